// Runs a script file to completion for plain code.
#include "QvlExpression/QvlEvalScriptTask.h"

#include "QvlNode/QvlOMStored.h"

namespace Qvl {

void EvalScriptTask::run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>&,
                         const OMScopePtr& scope, const std::string& scriptFilePath,
                         HandleReturnValue handleReturnValue) {
    // The task that runs is the wrapper itself (WrapperTask::timeslice).
    auto& self = static_cast<EvalScriptTask&>(*task);
    OMStored::evalScript_yielding(task, result, scope, scriptFilePath, handleReturnValue, &self.fStage);
}

} // namespace Qvl

// Runs a script file to completion for plain code.
#include "QvlExpression/QvlEvalScriptTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

EvalScriptTask::EvalScriptTask(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                               const std::string& scriptFilePath, HandleReturnValue handleReturnValue)
    : Task(NO_TIMEOUT, nullptr),
      fWrapped_this(wrapped_this),
      fScope(scope),
      fScriptFilePath(scriptFilePath),
      fHandleReturnValue(handleReturnValue) {}

std::shared_ptr<Task> EvalScriptTask::factory(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                                              const std::string& scriptFilePath,
                                              HandleReturnValue handleReturnValue) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<EvalScriptTask>(wrapped_this, scope, scriptFilePath, handleReturnValue);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr EvalScriptTask::call(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                               const std::string& scriptFilePath, HandleReturnValue handleReturnValue) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(wrapped_this, scope, scriptFilePath, handleReturnValue);
        SANITY_CHECK(task);
        Task* const evalScript = task.get();
        SANITY_CHECK(evalScript->runToCompletion());
        retVal = evalScript->getResult();
    QVL_BLOCK_END
    return retVal;
}

void EvalScriptTask::timeslice() {
    OMStored::evalScript_yielding(shared_from_this(), fRetValNode, fScope, fScriptFilePath, fHandleReturnValue);
}

} // namespace Qvl

// Runs a stored node's resumable evaluation to completion for plain code.
#include "QvlExpression/QvlEvalTask.h"

#include "QvlNode/QvlOMStored.h"

namespace Qvl {

void EvalTask::run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>& wrapped_this,
                   const OMScopePtr& scope, HandleReturnValue handleReturnValue) {
    wrapped_this->eval_yielding(task, result, scope, handleReturnValue);
}

} // namespace Qvl

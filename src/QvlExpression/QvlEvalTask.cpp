// Runs a stored node's resumable evaluation to completion for plain code.
#include "QvlExpression/QvlEvalTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

EvalTask::EvalTask(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                   HandleReturnValue handleReturnValue)
    : Task(NO_TIMEOUT, nullptr), fWrapped_this(wrapped_this), fScope(scope), fHandleReturnValue(handleReturnValue) {}

std::shared_ptr<Task> EvalTask::factory(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                                        HandleReturnValue handleReturnValue) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<EvalTask>(wrapped_this, scope, handleReturnValue);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr EvalTask::call(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                         HandleReturnValue handleReturnValue) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(wrapped_this, scope, handleReturnValue);
        SANITY_CHECK(task);
        Task* const eval = task.get();
        SANITY_CHECK(eval->runToCompletion());
        retVal = eval->getResult();
    QVL_BLOCK_END
    return retVal;
}

void EvalTask::timeslice() { fWrapped_this->eval_yielding(shared_from_this(), fRetValNode, fScope, fHandleReturnValue); }

} // namespace Qvl

// Runs an expression's resumable get to completion for plain code.
#include "QvlExpression/QvlExpressionGetterTask.h"

#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"

namespace Qvl {

ExpressionGetterTask::ExpressionGetterTask(const std::shared_ptr<OMExpression>& wrapped_this,
                                           AccessType accessType, const OMScopePtr& scope, ScriptPhase phase)
    : Task(NO_TIMEOUT, nullptr), fWrapped_this(wrapped_this), fAccessType(accessType), fScope(scope), fPhase(phase) {}

std::shared_ptr<Task> ExpressionGetterTask::factory(const std::shared_ptr<OMExpression>& wrapped_this,
                                                    AccessType accessType, const OMScopePtr& scope,
                                                    ScriptPhase phase) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<ExpressionGetterTask>(wrapped_this, accessType, scope, phase);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr ExpressionGetterTask::call(const std::shared_ptr<OMExpression>& wrapped_this, AccessType accessType,
                                     const OMScopePtr& scope, ScriptPhase phase) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(wrapped_this, accessType, scope, phase);
        SANITY_CHECK(task);
        Task* const getter = task.get();
        SANITY_CHECK(getter->runToCompletion());
        retVal = getter->getResult();
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr ExpressionGetterTask::call(const std::shared_ptr<OMExpression>& wrapped_this, const OMScopePtr& scope) {
    return call(wrapped_this, AccessType::GET, scope, ScriptPhase::RUN);
}

void ExpressionGetterTask::timeslice() {
    fWrapped_this->get_yielding(shared_from_this(), fRetValNode, fAccessType, fScope, fPhase);
}

} // namespace Qvl

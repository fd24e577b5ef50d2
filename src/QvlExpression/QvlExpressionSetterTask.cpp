// A task that assigns a value through an expression.
#include "QvlExpression/QvlExpressionSetterTask.h"

#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"

namespace Qvl {

ExpressionSetterTask::ExpressionSetterTask(const std::shared_ptr<OMExpression>& wrapped_this, OMNodePtr& value,
                                           const OMScopePtr& scope, ScriptPhase phase)
    : Task(NO_TIMEOUT, nullptr), fWrapped_this(wrapped_this), fValue(value), fScope(scope), fPhase(phase) {}

std::shared_ptr<Task> ExpressionSetterTask::factory(const std::shared_ptr<OMExpression>& wrapped_this,
                                                    OMNodePtr& value, const OMScopePtr& scope, ScriptPhase phase) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<ExpressionSetterTask>(wrapped_this, value, scope, phase);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

void ExpressionSetterTask::timeslice() {
    fWrapped_this->set_yielding(shared_from_this(), fResultFlag, fValue, fScope, fPhase);
}

} // namespace Qvl

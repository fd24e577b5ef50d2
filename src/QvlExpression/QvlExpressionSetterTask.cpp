// A task that assigns a value through an expression.
#include "QvlExpression/QvlExpressionSetterTask.h"

#include "QvlExpression/QvlOMExpression.h"

namespace Qvl {

void ExpressionSetterTask::run(const TaskPtr& task, bool& success, const std::shared_ptr<OMExpression>& wrapped_this,
                               OMNodePtr& value, const OMScopePtr& scope, ScriptPhase phase) {
    wrapped_this->set_yielding(task, success, value, scope, phase);
}

} // namespace Qvl

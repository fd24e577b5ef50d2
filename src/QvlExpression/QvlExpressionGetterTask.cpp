// Runs an expression's resumable get to completion for plain code.
#include "QvlExpression/QvlExpressionGetterTask.h"

#include "QvlExpression/QvlOMExpression.h"

namespace Qvl {

void ExpressionGetterTask::run(const TaskPtr& task, OMNodePtr& result,
                               const std::shared_ptr<OMExpression>& wrapped_this, AccessType accessType,
                               const OMScopePtr& scope, ScriptPhase phase) {
    wrapped_this->get_yielding(task, result, accessType, scope, phase);
}

} // namespace Qvl

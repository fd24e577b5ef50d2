// Runs an expression's resumable get to completion for plain code that needs its value at once.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of the expression's five-argument `get_yielding`; the value goes to
// the task's result node. The expression and the scope are held by shared handle.
class ExpressionGetterTask : public virtual Task {
public:
    ExpressionGetterTask(const std::shared_ptr<OMExpression>& wrapped_this, AccessType accessType,
                         const OMScopePtr& scope, ScriptPhase phase);

    // Empty (after a logged check) when there is no expression.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMExpression>& wrapped_this, AccessType accessType,
                                         const OMScopePtr& scope, ScriptPhase phase);
    // The expression's value, empty when it yields none.
    static OMNodePtr call(const std::shared_ptr<OMExpression>& wrapped_this, AccessType accessType,
                          const OMScopePtr& scope, ScriptPhase phase);
    // A plain run-time read: GET in ScriptPhase::RUN.
    static OMNodePtr call(const std::shared_ptr<OMExpression>& wrapped_this, const OMScopePtr& scope);

    void timeslice() override;

private:
    const std::shared_ptr<OMExpression> fWrapped_this;
    const AccessType fAccessType;
    const OMScopePtr fScope;
    const ScriptPhase fPhase;
};

} // namespace Qvl

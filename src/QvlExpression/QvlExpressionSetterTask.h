// A task that assigns a value through an expression with the expression's resumable set.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of the expression's `set_yielding`; its success goes to the task's
// result flag. The value handle is held by reference and must outlive the task; its creator starts the
// task or runs it to completion.
class ExpressionSetterTask : public virtual Task {
public:
    ExpressionSetterTask(const std::shared_ptr<OMExpression>& wrapped_this, OMNodePtr& value,
                         const OMScopePtr& scope, ScriptPhase phase);

    // Empty (after a logged check) when there is no expression.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMExpression>& wrapped_this, OMNodePtr& value,
                                         const OMScopePtr& scope, ScriptPhase phase);

    void timeslice() override;

private:
    const std::shared_ptr<OMExpression> fWrapped_this;
    OMNodePtr& fValue;
    const OMScopePtr fScope;
    const ScriptPhase fPhase;
};

} // namespace Qvl

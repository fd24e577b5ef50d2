// Runs a stored node's resumable evaluation to completion for plain code that needs the value at once.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// A task whose only work is one call of the stored node's `eval_yielding`; the value goes to the task's
// result node. The node and the scope are held by shared handle.
class EvalTask : public virtual Task {
public:
    EvalTask(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
             HandleReturnValue handleReturnValue);

    // Empty (after a logged check) when there is no node.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                                         HandleReturnValue handleReturnValue);
    // The node's value, empty when the evaluation gives none.
    static OMNodePtr call(const std::shared_ptr<OMStored>& wrapped_this, const OMScopePtr& scope,
                          HandleReturnValue handleReturnValue);

    void timeslice() override;

private:
    const std::shared_ptr<OMStored> fWrapped_this;
    const OMScopePtr fScope;
    const HandleReturnValue fHandleReturnValue;
};

} // namespace Qvl

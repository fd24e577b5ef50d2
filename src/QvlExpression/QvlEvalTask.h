// Runs a stored node's resumable evaluation to completion for plain code that needs the value at once.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of the stored node's `eval_yielding`: `call` gives the node's value, empty when
// the evaluation gives none; the factory makes no task (after a logged check) when there is no node. The node and
// the scope are held by shared handle. A task that acts on the value once it is there derives from it.
class EvalTask
    : public WrapperTask<EvalTask, OMNodePtr, std::shared_ptr<OMStored>, OMScopePtr, HandleReturnValue> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "eval";
    static constexpr bool CHECKS_WRAPPED_THIS = true;

    // The evaluation, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>& wrapped_this,
                    const OMScopePtr& scope, HandleReturnValue handleReturnValue);
};

} // namespace Qvl

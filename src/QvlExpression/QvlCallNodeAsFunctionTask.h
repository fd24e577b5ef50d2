// A started task that calls a Function node once, for callbacks.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// The task's only work is one call of the Function node's `callNodeAsFunction_yielding`; the call's value is its
// result node. Everything is held by copy. Its creator starts it and the event loop runs it; while the call runs,
// the scope names the given script file.
class CallNodeAsFunctionTask final
    : public WrapperTask<CallNodeAsFunctionTask, OMNodePtr, std::shared_ptr<OMStored>, bool, OMNodePtr, OMArgList,
                         OMScopePtr, std::string> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "callNodeAsFunction";

    // The call, resumed on each slice until it has finished. Without scope or function nothing starts, so the
    // task is idle after this slice and completes with no result; the checks quote the two under the names of
    // the task's held values (`fScope`, `fWrapped_this`).
    static void run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMStored>& wrapped_this,
                    bool isMethodCall, const OMNodePtr& thisNode, const OMArgList& arguments, const OMScopePtr& scope,
                    const std::string& scriptFilePath);
};

} // namespace Qvl

// Runs a node's resumable read-only child access by index to completion for plain code that needs its result at
// once.
#pragma once
#include <cstddef>
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of `accessOMNodeReadOnlyResolved_yielding`: `call` gives the access's success
// flag; the access has written `result`. The node, scope, argument list and result are held by reference: the task
// lives only inside `call`.
class AccessOMNodeReadOnlyResolvedByIdxTask final
    : public WrapperTask<AccessOMNodeReadOnlyResolvedByIdxTask, bool, const IOMNode&, const OMScopePtr&,
                         const OMArgList&, size_t, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNodeReadOnlyResolvedByIdx";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, const IOMNode& node, const OMScopePtr& scope,
                    const OMArgList& args, size_t index, OMNodePtr& result);
};

} // namespace Qvl

// Runs a node's resumable child access by index to completion for plain code that needs its result at once.
#pragma once
#include <cstddef>
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of `accessOMNodeResolved_yielding`: `call` gives the access's success flag; the
// access has written `result`. The node, scope, argument list and result are held by reference: the task lives only
// inside `call`.
class AccessOMNodeResolvedByIdxTask final
    : public WrapperTask<AccessOMNodeResolvedByIdxTask, bool, IOMNode&, const OMScopePtr&, const OMArgList&, AccessType,
                         size_t, OMNodePtr&> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "accessOMNodeResolvedByIdx";

    // The access, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, IOMNode& node, const OMScopePtr& scope, const OMArgList& args,
                    AccessType accessType, size_t index, OMNodePtr& result);
};

} // namespace Qvl

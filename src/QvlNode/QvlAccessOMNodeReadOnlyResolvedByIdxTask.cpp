// Runs a node's resumable read-only child access by index to completion for plain code.
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByIdxTask.h"

namespace Qvl {

void AccessOMNodeReadOnlyResolvedByIdxTask::run(const TaskPtr& task, bool& success, const IOMNode& node,
                                                const OMScopePtr& scope, const OMArgList& args, size_t index,
                                                OMNodePtr& result) {
    node.accessOMNodeReadOnlyResolved_yielding(task, success, scope, args, index, result);
}

} // namespace Qvl

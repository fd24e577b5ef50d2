// Runs a node's resumable child access by index to completion for plain code.
#include "QvlNode/QvlAccessOMNodeResolvedByIdxTask.h"

namespace Qvl {

void AccessOMNodeResolvedByIdxTask::run(const TaskPtr& task, bool& success, IOMNode& node, const OMScopePtr& scope,
                                        const OMArgList& args, AccessType accessType, size_t index, OMNodePtr& result) {
    node.accessOMNodeResolved_yielding(task, success, scope, args, accessType, index, result);
}

} // namespace Qvl

// Runs a node's resumable child access by key to completion for plain code.
#include "QvlNode/QvlAccessOMNodeResolvedByAttrTask.h"

namespace Qvl {

void AccessOMNodeResolvedByAttrTask::run(const TaskPtr& task, bool& success, IOMNode& node, const OMScopePtr& scope,
                                         const OMArgList& args, AccessType accessType, const std::string& attribute,
                                         OMNodePtr& result) {
    node.accessOMNodeResolved_yielding(task, success, scope, args, accessType, attribute, result);
}

} // namespace Qvl

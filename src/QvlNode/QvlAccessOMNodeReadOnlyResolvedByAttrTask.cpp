// Runs a node's resumable read-only child access by key to completion for plain code.
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByAttrTask.h"

namespace Qvl {

void AccessOMNodeReadOnlyResolvedByAttrTask::run(const TaskPtr& task, bool& success, const IOMNode& node,
                                                 const OMScopePtr& scope, const OMArgList& args,
                                                 const std::string& attribute, OMNodePtr& result) {
    node.accessOMNodeReadOnlyResolved_yielding(task, success, scope, args, attribute, result);
}

} // namespace Qvl

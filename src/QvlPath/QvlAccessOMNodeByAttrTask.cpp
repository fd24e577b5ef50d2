// Runs an accessor's resumable child access by key (with an access type) to completion for plain code.
#include "QvlPath/QvlAccessOMNodeByAttrTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void AccessOMNodeByAttrTask::run(const TaskPtr& task, bool& success, OMAccessor& accessor, AccessType accessType,
                                 const std::string& attribute, OMNodePtr& result) {
    accessor.accessOMNode_yielding(task, success, accessType, attribute, result);
}

} // namespace Qvl

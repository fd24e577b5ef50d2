// Runs an accessor's resumable child access by index (with an access type) to completion for plain code.
#include "QvlPath/QvlAccessOMNodeByIdxTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void AccessOMNodeByIdxTask::run(const TaskPtr& task, bool& success, OMAccessor& accessor, AccessType accessType,
                                size_t index, OMNodePtr& result) {
    accessor.accessOMNode_yielding(task, success, accessType, index, result);
}

} // namespace Qvl

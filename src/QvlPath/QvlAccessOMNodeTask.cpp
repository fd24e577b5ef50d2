// Runs an accessor's resumable access by reference path to completion for plain code.
#include "QvlPath/QvlAccessOMNodeTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void AccessOMNodeTask::run(const TaskPtr& task, bool& success, OMAccessor& accessor, AccessType accessType,
                           const std::string& reference, OMNodePtr& result, ReferenceType referenceType) {
    accessor.accessOMNode_yielding(task, success, accessType, reference, result, referenceType);
}

} // namespace Qvl

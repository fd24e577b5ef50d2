// Runs an accessor's resumable read-only access by reference path to completion for plain code.
#include "QvlPath/QvlAccessOMNodeReadOnlyTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void AccessOMNodeReadOnlyTask::run(const TaskPtr& task, bool& success, const OMAccessor& accessor,
                                   const std::string& reference, OMNodePtr& result, ReferenceType referenceType) {
    accessor.accessOMNodeReadOnly_yielding(task, success, reference, result, referenceType);
}

} // namespace Qvl

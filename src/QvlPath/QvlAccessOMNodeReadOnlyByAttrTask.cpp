// Runs an accessor's resumable read-only child access by key to completion for plain code.
#include "QvlPath/QvlAccessOMNodeReadOnlyByAttrTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void AccessOMNodeReadOnlyByAttrTask::run(const TaskPtr& task, bool& success, const OMAccessor& accessor,
                                         const std::string& attribute, OMNodePtr& result) {
    accessor.accessOMNodeReadOnly_yielding(task, success, attribute, result);
}

} // namespace Qvl

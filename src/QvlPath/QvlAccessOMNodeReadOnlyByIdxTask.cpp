// Runs an accessor's resumable read-only child access by index to completion for plain code.
#include "QvlPath/QvlAccessOMNodeReadOnlyByIdxTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void AccessOMNodeReadOnlyByIdxTask::run(const TaskPtr& task, bool& success, const OMAccessor& accessor, size_t index,
                                        OMNodePtr& result) {
    accessor.accessOMNodeReadOnly_yielding(task, success, index, result);
}

} // namespace Qvl

// Runs an accessor's resumable read-only child access by index to completion for plain code.
#include "QvlPath/QvlAccessOMNodeReadOnlyByIdxTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

AccessOMNodeReadOnlyByIdxTask::AccessOMNodeReadOnlyByIdxTask(const OMAccessor& accessor, size_t index, OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr),
      fAccessor(accessor),
      fIndex(index),
      fResult(result) {}

std::shared_ptr<Task> AccessOMNodeReadOnlyByIdxTask::factory(const OMAccessor& accessor, size_t index, OMNodePtr& result) {
    std::shared_ptr<Task> retVal = std::make_shared<AccessOMNodeReadOnlyByIdxTask>(accessor, index, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeReadOnlyByIdxTask::call(const OMAccessor& accessor, size_t index, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, index, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeReadOnlyByIdx = task.get();
        SANITY_CHECK(accessOMNodeReadOnlyByIdx->runToCompletion());
        retVal = accessOMNodeReadOnlyByIdx->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeReadOnlyByIdxTask::timeslice() {
    fAccessor.accessOMNodeReadOnly_yielding(shared_from_this(), fResultFlag, fIndex, fResult);
}

} // namespace Qvl

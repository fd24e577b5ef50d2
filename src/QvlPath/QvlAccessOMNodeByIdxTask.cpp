// Runs an accessor's resumable child access by index (with an access type) to completion for plain code.
#include "QvlPath/QvlAccessOMNodeByIdxTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

AccessOMNodeByIdxTask::AccessOMNodeByIdxTask(OMAccessor& accessor, AccessType accessType, size_t index, OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr),
      fAccessor(accessor),
      fAccessType(accessType),
      fIndex(index),
      fResult(result) {}

std::shared_ptr<Task> AccessOMNodeByIdxTask::factory(OMAccessor& accessor, AccessType accessType, size_t index, OMNodePtr& result) {
    std::shared_ptr<Task> retVal = std::make_shared<AccessOMNodeByIdxTask>(accessor, accessType, index, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeByIdxTask::call(OMAccessor& accessor, AccessType accessType, size_t index, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, accessType, index, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeByIdx = task.get();
        SANITY_CHECK(accessOMNodeByIdx->runToCompletion());
        retVal = accessOMNodeByIdx->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeByIdxTask::timeslice() {
    fAccessor.accessOMNode_yielding(shared_from_this(), fResultFlag, fAccessType, fIndex, fResult);
}

} // namespace Qvl

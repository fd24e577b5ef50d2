// Runs an accessor's resumable read-only child access by key to completion for plain code.
#include "QvlPath/QvlAccessOMNodeReadOnlyByAttrTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

AccessOMNodeReadOnlyByAttrTask::AccessOMNodeReadOnlyByAttrTask(const OMAccessor& accessor, const std::string& attribute, OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr),
      fAccessor(accessor),
      fAttribute(attribute),
      fResult(result) {}

std::shared_ptr<Task> AccessOMNodeReadOnlyByAttrTask::factory(const OMAccessor& accessor, const std::string& attribute, OMNodePtr& result) {
    std::shared_ptr<Task> retVal = std::make_shared<AccessOMNodeReadOnlyByAttrTask>(accessor, attribute, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeReadOnlyByAttrTask::call(const OMAccessor& accessor, const std::string& attribute, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, attribute, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeReadOnlyByAttr = task.get();
        SANITY_CHECK(accessOMNodeReadOnlyByAttr->runToCompletion());
        retVal = accessOMNodeReadOnlyByAttr->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeReadOnlyByAttrTask::timeslice() {
    fAccessor.accessOMNodeReadOnly_yielding(shared_from_this(), fResultFlag, fAttribute, fResult);
}

} // namespace Qvl

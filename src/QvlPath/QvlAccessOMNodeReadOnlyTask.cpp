// Runs an accessor's resumable read-only access by reference path to completion for plain code.
#include "QvlPath/QvlAccessOMNodeReadOnlyTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

AccessOMNodeReadOnlyTask::AccessOMNodeReadOnlyTask(const OMAccessor& accessor, const std::string& reference,
                                                   OMNodePtr& result, ReferenceType referenceType)
    : Task(NO_TIMEOUT, nullptr),
      fAccessor(accessor),
      fReference(reference),
      fResult(result),
      fReferenceType(referenceType) {}

std::shared_ptr<Task> AccessOMNodeReadOnlyTask::factory(const OMAccessor& accessor, const std::string& reference,
                                                        OMNodePtr& result, ReferenceType referenceType) {
    std::shared_ptr<Task> retVal =
        std::make_shared<AccessOMNodeReadOnlyTask>(accessor, reference, result, referenceType);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeReadOnlyTask::call(const OMAccessor& accessor, const std::string& reference, OMNodePtr& result,
                                    ReferenceType referenceType) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, reference, result, referenceType);
        SANITY_CHECK(task);
        Task* const accessOMNodeReadOnly = task.get();
        SANITY_CHECK(accessOMNodeReadOnly->runToCompletion());
        retVal = accessOMNodeReadOnly->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeReadOnlyTask::timeslice() {
    fAccessor.accessOMNodeReadOnly_yielding(shared_from_this(), fResultFlag, fReference, fResult, fReferenceType);
}

} // namespace Qvl

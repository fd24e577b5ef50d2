// Runs an accessor's resumable access by reference path to completion for plain code.
#include "QvlPath/QvlAccessOMNodeTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

AccessOMNodeTask::AccessOMNodeTask(OMAccessor& accessor, AccessType accessType, const std::string& reference,
                                   OMNodePtr& result, ReferenceType referenceType)
    : Task(NO_TIMEOUT, nullptr),
      fAccessor(accessor),
      fAccessType(accessType),
      fReference(reference),
      fResult(result),
      fReferenceType(referenceType) {}

std::shared_ptr<Task> AccessOMNodeTask::factory(OMAccessor& accessor, AccessType accessType,
                                                const std::string& reference, OMNodePtr& result,
                                                ReferenceType referenceType) {
    std::shared_ptr<Task> retVal =
        std::make_shared<AccessOMNodeTask>(accessor, accessType, reference, result, referenceType);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeTask::call(OMAccessor& accessor, AccessType accessType, const std::string& reference,
                            OMNodePtr& result, ReferenceType referenceType) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, accessType, reference, result, referenceType);
        SANITY_CHECK(task);
        Task* const accessOMNode = task.get();
        SANITY_CHECK(accessOMNode->runToCompletion());
        retVal = accessOMNode->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeTask::timeslice() {
    fAccessor.accessOMNode_yielding(shared_from_this(), fResultFlag, fAccessType, fReference, fResult, fReferenceType);
}

} // namespace Qvl

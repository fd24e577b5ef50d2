// Runs an accessor's resumable get by reference path to completion for plain code.
#include "QvlPath/QvlGetterTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

GetterTask::GetterTask(OMAccessor& accessor, const std::string& reference, ReferenceType referenceType)
    : Task(NO_TIMEOUT, nullptr), fAccessor(accessor), fReference(reference), fReferenceType(referenceType) {}

std::shared_ptr<Task> GetterTask::factory(OMAccessor& accessor, const std::string& reference,
                                          ReferenceType referenceType) {
    std::shared_ptr<Task> retVal = std::make_shared<GetterTask>(accessor, reference, referenceType);
    registerTask(retVal);
    return retVal;
}

OMNodePtr GetterTask::call(OMAccessor& accessor, const std::string& reference, ReferenceType referenceType) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, reference, referenceType);
        SANITY_CHECK(task);
        Task* const getter = task.get();
        SANITY_CHECK(getter->runToCompletion());
        retVal = getter->getResult();
    QVL_BLOCK_END
    return retVal;
}

void GetterTask::timeslice() { fAccessor.get_yielding(shared_from_this(), fRetValNode, fReference, fReferenceType); }

} // namespace Qvl

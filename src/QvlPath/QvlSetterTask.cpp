// Runs an accessor's resumable set by reference path to completion for plain code.
#include "QvlPath/QvlSetterTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

SetterTask::SetterTask(OMAccessor& accessor, const std::string& reference, OMNodePtr& value)
    : Task(NO_TIMEOUT, nullptr), fAccessor(accessor), fReference(reference), fValue(value) {}

std::shared_ptr<Task> SetterTask::factory(OMAccessor& accessor, const std::string& reference, OMNodePtr& value) {
    std::shared_ptr<Task> retVal = std::make_shared<SetterTask>(accessor, reference, value);
    registerTask(retVal);
    return retVal;
}

bool SetterTask::call(OMAccessor& accessor, const std::string& reference, OMNodePtr& value) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, reference, value);
        SANITY_CHECK(task);
        Task* const setter = task.get();
        SANITY_CHECK(setter->runToCompletion());
        retVal = setter->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void SetterTask::timeslice() { fAccessor.set_yielding(shared_from_this(), fResultFlag, fReference, fValue); }

} // namespace Qvl

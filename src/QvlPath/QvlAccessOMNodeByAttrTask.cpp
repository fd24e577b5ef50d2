// Runs an accessor's resumable child access by key (with an access type) to completion for plain code.
#include "QvlPath/QvlAccessOMNodeByAttrTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

AccessOMNodeByAttrTask::AccessOMNodeByAttrTask(OMAccessor& accessor, AccessType accessType, const std::string& attribute, OMNodePtr& result)
    : Task(NO_TIMEOUT, nullptr),
      fAccessor(accessor),
      fAccessType(accessType),
      fAttribute(attribute),
      fResult(result) {}

std::shared_ptr<Task> AccessOMNodeByAttrTask::factory(OMAccessor& accessor, AccessType accessType, const std::string& attribute, OMNodePtr& result) {
    std::shared_ptr<Task> retVal = std::make_shared<AccessOMNodeByAttrTask>(accessor, accessType, attribute, result);
    registerTask(retVal);
    return retVal;
}

bool AccessOMNodeByAttrTask::call(OMAccessor& accessor, AccessType accessType, const std::string& attribute, OMNodePtr& result) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(accessor, accessType, attribute, result);
        SANITY_CHECK(task);
        Task* const accessOMNodeByAttr = task.get();
        SANITY_CHECK(accessOMNodeByAttr->runToCompletion());
        retVal = accessOMNodeByAttr->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void AccessOMNodeByAttrTask::timeslice() {
    fAccessor.accessOMNode_yielding(shared_from_this(), fResultFlag, fAccessType, fAttribute, fResult);
}

} // namespace Qvl

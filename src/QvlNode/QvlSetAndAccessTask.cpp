// Runs a node's resumable set-and-access to completion for plain code.
#include "QvlNode/QvlSetAndAccessTask.h"

#include <limits>

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

SetAndAccessTask::SetAndAccessTask(IOMNode& node, OMNodePtr& value)
    : Task(NO_TIMEOUT, nullptr),
      fNode(node),
      fForm(VALUE_FORM),
      fIndex(std::numeric_limits<size_t>::max()),
      fValue(value) {}

SetAndAccessTask::SetAndAccessTask(IOMNode& node, const std::string& attribute, OMNodePtr& value)
    : Task(NO_TIMEOUT, nullptr),
      fNode(node),
      fForm(ATTRIBUTE_FORM),
      fAttribute(attribute),
      fIndex(std::numeric_limits<size_t>::max()),
      fValue(value) {}

SetAndAccessTask::SetAndAccessTask(IOMNode& node, size_t index, OMNodePtr& value)
    : Task(NO_TIMEOUT, nullptr), fNode(node), fForm(INDEX_FORM), fIndex(index), fValue(value) {}

std::shared_ptr<Task> SetAndAccessTask::factory(IOMNode& node, OMNodePtr& value) {
    std::shared_ptr<Task> retVal = std::make_shared<SetAndAccessTask>(node, value);
    registerTask(retVal);
    return retVal;
}

std::shared_ptr<Task> SetAndAccessTask::factory(IOMNode& node, const std::string& attribute, OMNodePtr& value) {
    std::shared_ptr<Task> retVal = std::make_shared<SetAndAccessTask>(node, attribute, value);
    registerTask(retVal);
    return retVal;
}

std::shared_ptr<Task> SetAndAccessTask::factory(IOMNode& node, size_t index, OMNodePtr& value) {
    std::shared_ptr<Task> retVal = std::make_shared<SetAndAccessTask>(node, index, value);
    registerTask(retVal);
    return retVal;
}

bool SetAndAccessTask::runTask(const std::shared_ptr<Task>& task) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(task);
        Task* const setAndAccess = task.get();
        SANITY_CHECK(setAndAccess->runToCompletion());
        retVal = setAndAccess->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

bool SetAndAccessTask::call(IOMNode& node, OMNodePtr& value) { return runTask(factory(node, value)); }

bool SetAndAccessTask::call(IOMNode& node, const std::string& attribute, OMNodePtr& value) {
    return runTask(factory(node, attribute, value));
}

bool SetAndAccessTask::call(IOMNode& node, size_t index, OMNodePtr& value) {
    return runTask(factory(node, index, value));
}

void SetAndAccessTask::timeslice() {
    switch (fForm) {
    case VALUE_FORM:
        fNode.setAndAccess_yielding(shared_from_this(), fResultFlag, fValue);
        break;
    case ATTRIBUTE_FORM:
        fNode.setAndAccess_yielding(shared_from_this(), fResultFlag, fAttribute, fValue);
        break;
    case INDEX_FORM:
        fNode.setAndAccess_yielding(shared_from_this(), fResultFlag, fIndex, fValue);
        break;
    }
}

} // namespace Qvl

// Runs a node's resumable set-and-access to completion for plain code.
#include "QvlNode/QvlSetAndAccessTask.h"

#include <limits>

namespace Qvl {

namespace {
// Brings three kinds of set-and-access under the single argument list that WrapperTask takes: each
// `call` adds a form and fills the arguments it lacks, and `run` picks the node's overload by that
// form. An index call with 3 reaches `run` as INDEX, an empty key and 3. The form alone decides,
// so this filler is never compared with an index.
constexpr size_t UNUSED_INDEX = std::numeric_limits<size_t>::max();
} // namespace

bool SetAndAccessTask::call(IOMNode& node, OMNodePtr& value) {
    return WrapperTask::call(node, SetAndAccessForm::VALUE, std::string(), UNUSED_INDEX, value);
}

bool SetAndAccessTask::call(IOMNode& node, const std::string& attribute, OMNodePtr& value) {
    return WrapperTask::call(node, SetAndAccessForm::ATTRIBUTE, attribute, UNUSED_INDEX, value);
}

bool SetAndAccessTask::call(IOMNode& node, size_t index, OMNodePtr& value) {
    return WrapperTask::call(node, SetAndAccessForm::INDEX, std::string(), index, value);
}

void SetAndAccessTask::run(const TaskPtr& task, bool& success, IOMNode& node, SetAndAccessForm form,
                           const std::string& attribute, size_t index, OMNodePtr& value) {
    // `success` is set only through the node's call, so a new form needs its own case.
    switch (form) {
    case SetAndAccessForm::VALUE:
        node.setAndAccess_yielding(task, success, value);
        break;
    case SetAndAccessForm::ATTRIBUTE:
        node.setAndAccess_yielding(task, success, attribute, value);
        break;
    case SetAndAccessForm::INDEX:
        node.setAndAccess_yielding(task, success, index, value);
        break;
    }
}

} // namespace Qvl

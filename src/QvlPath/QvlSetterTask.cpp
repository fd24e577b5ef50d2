// Runs an accessor's resumable set by reference path to completion for plain code.
#include "QvlPath/QvlSetterTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void SetterTask::run(const TaskPtr& task, bool& success, OMAccessor& accessor, const std::string& reference,
                     OMNodePtr& value) {
    accessor.set_yielding(task, success, reference, value);
}

} // namespace Qvl

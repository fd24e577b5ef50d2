// Runs an accessor's resumable get by reference path to completion for plain code.
#include "QvlPath/QvlGetterTask.h"

#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

void GetterTask::run(const TaskPtr& task, OMNodePtr& result, OMAccessor& accessor, const std::string& reference,
                     ReferenceType referenceType) {
    accessor.get_yielding(task, result, reference, referenceType);
}

} // namespace Qvl

// Runs one slice of a service's tree work as a task.
#include "QvlService/QvlServiceTimesliceTask.h"

namespace Qvl {

void ServiceTimesliceTask::run(const std::shared_ptr<Task>& task, bool& success,
                               const std::shared_ptr<Service_abstract>& service) {
    service->Service_abstract::timeslice_yielding(task, success);
}

} // namespace Qvl

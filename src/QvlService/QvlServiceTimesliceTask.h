// Runs one slice of a service's tree work (its due events, then its children's slices) as a task, so that
// plain code can run it to completion on the spot or hand it to a creator that gives it time.
#pragma once
#include <memory>

#include "QvlService/QvlService_abstract.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of the base slice of the service, `Service_abstract::timeslice_yielding`,
// also for a service whose own slice does more (the coordinator's); `call` gives its success. The service is
// held by shared handle.
class ServiceTimesliceTask final
    : public WrapperTask<ServiceTimesliceTask, bool, std::shared_ptr<Service_abstract>> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "serviceTimeslice";
    static constexpr bool CHECKS_WRAPPED_THIS = true;

    static void run(const std::shared_ptr<Task>& task, bool& success, const std::shared_ptr<Service_abstract>& service);
};

} // namespace Qvl

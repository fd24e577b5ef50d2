// The interface of objects that get time slices from the coordinator's task.
#pragma once
#include <memory>

namespace Qvl {

class Task;

class ITimeConsumer {
public:
    virtual ~ITimeConsumer() = default;
    // One resumable slice of the object's work on the task; `success` is meaningful once it has finished.
    virtual void timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) = 0;
};

} // namespace Qvl

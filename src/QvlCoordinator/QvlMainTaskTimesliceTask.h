// The coordinator's main task: runs the coordinator's slice in every pass of the event loop, and is the
// parent of the tasks of the standard-input run mode.
#pragma once
#include <memory>

#include "QvlTask/QvlTask.h"

namespace Qvl {

// Its operation, the coordinator's slice, repeats its cycle until the coordinator is terminating and idle.
// Once the coordinator is terminating the task hands its children the mark that completes them when idle.
class MainTaskTimesliceTask : public virtual Task {
public:
    // The task, registered, not started; no time-out, no input stream.
    static std::shared_ptr<Task> factory();

    MainTaskTimesliceTask() : Task(NO_TIMEOUT, nullptr) {}

    // The script's exit() here asks the coordinator to terminate; the task itself goes on.
    void exit() override;
    void handleCompletion() override { Task::handleCompletion(); }
    // Idle only when its own operation is idle and it has nothing left to do (hasNoMoreSubTasks).
    bool isIdle() const override;
    // No child task, no other task active, and the coordinator idle.
    static bool hasNoMoreSubTasks(const std::shared_ptr<Task>& mainTask);
    void timeslice() override;
    // A termination signal does not abort it: it runs the termination.
    bool isAbortedBySignal() const override { return false; }
    // Its cycle always ends with a yield; whether the coordinator was busy is the sleep rule's to say.
    bool isBusyWhenYielding() const override { return false; }
};

} // namespace Qvl

// The coordinator's main task.
#include "QvlCoordinator/QvlMainTaskTimesliceTask.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Drives the coordinator from the event loop: timeslice() runs the coordinator's slice, and exit()
// only requests the termination, which timeslice() later turns into the mark that ends the task
// when idle. Idleness is judged over the task, its children, other active tasks and the
// coordinator together.
std::shared_ptr<Task> MainTaskTimesliceTask::factory() {
    std::shared_ptr<Task> task = std::make_shared<MainTaskTimesliceTask>();
    registerTask(task);
    return task;
}

void MainTaskTimesliceTask::exit() {
    if (!InternalCoordinator::getInternalCoordinator()) {
        LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
        return;
    }
    InternalCoordinator::terminate();
}

bool MainTaskTimesliceTask::isIdle() const {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) {
        LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
        // Without a coordinator the task does not count as idle, whereas hasNoMoreSubTasks() then
        // answers true.
        return false;
    }
    return Task::isIdle() && fChildTasks.empty() && internalCoordinator->isIdle() && !Task::hasActiveTasksBesides(this);
}

bool MainTaskTimesliceTask::hasNoMoreSubTasks(const std::shared_ptr<Task>& mainTask) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!mainTask || !internalCoordinator) return true;
    return !mainTask->hasChildTasks() && !Task::hasActiveTasksBesides(mainTask.get()) && internalCoordinator->isIdle();
}

void MainTaskTimesliceTask::timeslice() {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) {
        LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
        return;
    }
    internalCoordinator->timeslice_yielding(shared_from_this(), fResultFlag);
    // Asked after the slice, so a termination requested during it marks the task in the same pass.
    if (InternalCoordinator::isTerminating()) fTerminateWhenIdle = true;
}

} // namespace Qvl

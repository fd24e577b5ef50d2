// The tasks that wait for one thing: entered once each, woken together, or served in turn.
#include "QvlTask/QvlTaskWaitList.h"

#include <algorithm>

#include "QvlTask/QvlTask.h"

namespace Qvl {

namespace {
// A task whose turn it is has been woken for it (wakeEach) and comes to take it; one that has ended, or waits again
// before it took its turn (for something else), does not come.
bool isOutOfLine(const std::weak_ptr<Task>& entry) {
    const std::shared_ptr<Task> task = entry.lock();
    return !task || task->isTaskCompleted() || task->isWaiting();
}
} // namespace

void TaskWaitList::add(const std::shared_ptr<Task>& task) {
    if (!task) return;
    // Tasks that have ended leave their places to the next.
    fTasks.erase(std::remove_if(fTasks.begin(), fTasks.end(),
                                [](const std::weak_ptr<Task>& entry) { return entry.expired(); }),
                 fTasks.end());
    const bool known = std::any_of(fTasks.begin(), fTasks.end(),
                                   [&task](const std::weak_ptr<Task>& entry) { return entry.lock() == task; });
    if (!known) fTasks.push_back(task);
}

void TaskWaitList::wakeAll() {
    std::vector<std::weak_ptr<Task>> waiting;
    waiting.swap(fTasks);
    for (const std::weak_ptr<Task>& entry : waiting) {
        if (const std::shared_ptr<Task> task = entry.lock()) task->wake();
    }
}

bool TaskWaitList::takeTurn(const std::shared_ptr<Task>& task) {
    const auto first = std::find_if_not(fTasks.begin(), fTasks.end(), isOutOfLine);
    fTasks.erase(fTasks.begin(), first);
    if (fTasks.empty()) return true;
    if (fTasks.front().lock() != task) return false;
    fTasks.erase(fTasks.begin());
    return true;
}

void TaskWaitList::wakeEach() {
    for (const std::weak_ptr<Task>& entry : fTasks) {
        if (const std::shared_ptr<Task> task = entry.lock()) task->wake();
    }
}

void TaskWaitList::remove(const Task* task) {
    fTasks.erase(std::remove_if(fTasks.begin(), fTasks.end(),
                                [task](const std::weak_ptr<Task>& entry) { return entry.lock().get() == task; }),
                 fTasks.end());
}

} // namespace Qvl

// The tasks that wait for one thing: entered once each, woken together.
#include "QvlTask/QvlTaskWaitList.h"

#include <algorithm>

#include "QvlTask/QvlTask.h"

namespace Qvl {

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

} // namespace Qvl

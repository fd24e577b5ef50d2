// The tasks that wait for one thing to happen, each once, to be woken together when it has.
#pragma once
#include <memory>
#include <vector>

namespace Qvl {

class Task;

// Holds its tasks weakly: a task that ends while it waits simply drops out.
class TaskWaitList {
public:
    // Enters the task unless it waits here already.
    void add(const std::shared_ptr<Task>& task);
    // Wakes every task that waits here and forgets them all.
    void wakeAll();
    bool empty() const { return fTasks.empty(); }

private:
    std::vector<std::weak_ptr<Task>> fTasks;
};

} // namespace Qvl

// The tasks that wait for one thing to happen, each once, to be woken together when it has, or in turn.
#pragma once
#include <memory>
#include <vector>

namespace Qvl {

class Task;

// Holds its tasks weakly: a task that ends while it waits simply drops out. The tasks are kept in the order they
// came, which is their order of turns where a room that frees a little at a time is shared (takeTurn).
class TaskWaitList {
public:
    // Enters the task unless it waits here already.
    void add(const std::shared_ptr<Task>& task);
    // Wakes every task that waits here and forgets them all.
    void wakeAll();
    bool empty() const { return fTasks.empty(); }

    // Whether it is the task's turn: nobody waits here, or the task is the first here (it leaves the list then). The
    // tasks before it that do not come for their turn are dropped: those that ended, and those that wait again, not
    // woken for their turn (they wait for something else; one that comes back later queues again).
    bool takeTurn(const std::shared_ptr<Task>& task);
    // Wakes every task that waits here and keeps them, in their order: each takes its turn when it comes.
    void wakeEach();
    // The task waits here no more (it waits for something else now).
    void remove(const Task* task);

private:
    std::vector<std::weak_ptr<Task>> fTasks;
};

} // namespace Qvl

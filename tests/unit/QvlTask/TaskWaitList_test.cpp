// The tasks that wait for one thing: producers that share a room which frees one place at a time take it in turn,
// in the order they came to wait, however the scheduler walks them; one that does not come for its turn (it ended,
// or waits for something else) gives it to the next.
#include <string>

#include "QvlTask/QvlTaskWaitList.h"
#include "TaskTestHelpers.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace task_wait_list {

using namespace QvlTaskTesting;
using Qvl::Task;
using Qvl::TaskWaitList;

// The room the producers put into, as the scripts of a coordinator put their output into its one queue to main.
struct Room {
    int free = 0;
    std::string put;
    TaskWaitList turns;
};

// Puts `left` items, each named `label`: one at a time while there is room and it is the producer's turn, else it
// waits in the list (SiblingCoordinator::waitForRoom).
void produce_yielding(const TaskPtr& task, Room& room, char label, int& left) {
    enum Step : uint32_t { PUT = 1 };
    struct LocalVariableState : virtual Qvl::OMFunctionState {};
    Qvl::YieldingFrame<LocalVariableState> frame(task);
    QVL_STEPS_BEGIN(frame)
    case 0:
    case PUT:
        if (left == 0) QVL_FINISH(frame);
        if (room.free == 0 || !room.turns.takeTurn(task)) {
            room.turns.add(task);
            QVL_WAIT(frame, PUT);
        }
        --room.free;
        --left;
        room.put += label;
        QVL_NEXT(frame, PUT);
    QVL_STEPS_END(frame)
}

struct Producer {
    std::shared_ptr<TestTask> task;
    int left = 0;
};

// Starts a producer of `items` items named `label`.
void startProducer(Producer& producer, Room& room, char label, int items) {
    producer.left = items;
    producer.task = TestTask::create([&room, &producer, label](const TaskPtr& self, TestTask&) {
        produce_yielding(self, room, label, producer.left);
    });
    Task::startTask(producer.task);
}

// Producers A, B and C of `items` items each, started in that order; the scheduler walks them once (the newest
// first), and the room being full, each comes to wait: C, B, A.
void startThreeAndWalk(Room& room, Producer (&producers)[3], int items) {
    const char labels[] = {'A', 'B', 'C'};
    for (int k = 0; k < 3; ++k) startProducer(producers[k], room, labels[k], items);
    int64_t budget = 10000;
    Task::runActiveTasks(budget);
}

// One place frees, the waiting producers are woken keeping their turns (SiblingCoordinator::wakeProducers), and the
// scheduler walks once.
void freeOnePlace(Room& room) {
    ++room.free;
    room.turns.wakeEach();
    int64_t budget = 10000;
    Task::runActiveTasks(budget);
}

class TaskWaitListTest : public TaskTest {};

// Three producers, the room full: the scheduler walks the newest first, and before, the one walked first after a
// place freed took it every time ("CCCCBBBBAAAA": the others got nothing until it was done). Now each takes its
// turn, in the order they came to wait.
TEST_F(TaskWaitListTest, ProducersTakeARoomInTurn) {
    Room room;
    Producer producers[3];
    auto& [a, b, c] = producers;
    startThreeAndWalk(room, producers, 4);
    EXPECT_EQ(room.put, "");
    for (int place = 0; place < 12; ++place) freeOnePlace(room);
    EXPECT_EQ(room.put, "CBACBACBACBA");
    EXPECT_TRUE(a.task->isTaskCompleted() && b.task->isTaskCompleted() && c.task->isTaskCompleted());
    EXPECT_TRUE(room.turns.empty());
}

// The first in line ends when it is woken (it has nothing more to put: its script was ended), and then the next
// waits for something else (its reader is held) and is not woken for its turn: each time the turn goes to the one
// after it, and the one that waited elsewhere queues again when it comes back.
TEST_F(TaskWaitListTest, OneThatDoesNotComeGivesItsTurnToTheNext) {
    Room room;
    Producer producers[3];
    auto& [a, b, c] = producers;
    startThreeAndWalk(room, producers, 2);
    // In line: C, B, A.
    c.left = 0;
    freeOnePlace(room);
    EXPECT_EQ(room.put, "B");
    // In line: A, B. A waits for something else: woken, it is not.
    ++room.free;
    b.task->wake();
    int64_t budget = 10000;
    Task::runActiveTasks(budget);
    EXPECT_EQ(room.put, "BB");
    EXPECT_TRUE(b.task->isTaskCompleted());
    // A comes back and queues again: it is alone, and takes the room as it frees.
    a.task->wake();
    freeOnePlace(room);
    freeOnePlace(room);
    EXPECT_EQ(room.put, "BBAA");
    EXPECT_TRUE(a.task->isTaskCompleted());
    EXPECT_TRUE(c.task->isTaskCompleted());
}

} // namespace task_wait_list

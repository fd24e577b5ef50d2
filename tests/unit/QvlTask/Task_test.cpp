// Tasks: ids, registries and names, deadlines, the scheduler's shares, completion of parents and children,
// run to completion, termination hand-down, sleeping and waiting, parsing nest level and interaction levels.
#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamString.h"
#include "QvlTestDeadline.h"
#include "TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using Qvl::AsyncIOType;
using Qvl::InternalCoordinator;
using Qvl::Task;

// A slice body running work_yielding with the task's result flag as its success.
TestTask::Body worker(int& steps, int64_t stepCost, bool yieldEachStep, int finishAfter) {
    return [&steps, stepCost, yieldEachStep, finishAfter](const TaskPtr& self, TestTask& task) {
        work_yielding(self, task.resultFlag(), steps, stepCost, yieldEachStep, finishAfter);
    };
}

// Labels the tasks and records their completions in `events`.
void watch(Trace& events, std::initializer_list<std::pair<std::shared_ptr<TestTask>, const char*>> tasks) {
    for (const auto& [task, label] : tasks) {
        task->label = label;
        task->events = &events;
    }
}

int64_t runActive(int64_t budget) {
    Task::runActiveTasks(budget);
    return budget;
}

TEST_F(TaskTest, IdsStartAtOneWhetherRegisteredOrNot) {
    auto unregistered = std::make_shared<TestTask>(TestTask::Body{}, Task::NO_TIMEOUT);
    auto registered = TestTask::create();
    EXPECT_EQ(unregistered->getTaskId(), 1u);
    EXPECT_EQ(registered->getTaskId(), 2u);
    EXPECT_EQ(Task::getTaskById(1), nullptr);
    EXPECT_EQ(Task::getTaskById(2), registered);
}

TEST_F(TaskTest, RegistryRejectsEmptyAndDuplicateEntries) {
    Task::registerTask(nullptr);
    EXPECT_FALSE(Task::startTask(nullptr));
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'task' evaluates to false"), 2u);

    auto task = TestTask::create();
    Task::registerTask(task);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'iter == fTasksById.end()' evaluates to false"));
    EXPECT_EQ(Task::getTaskById(task->getTaskId()), task);

    Task::deregisterTask(task->getTaskId());
    EXPECT_EQ(Task::getTaskById(task->getTaskId()), nullptr);
    EXPECT_FALSE(logged("'iter != fTasksById.end()'"));
    Task::deregisterTask(task->getTaskId());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'iter != fTasksById.end()' evaluates to false"));
}

TEST_F(TaskTest, NameMapsToTheTaskThatSetItLast) {
    int steps = 0;
    auto first = TestTask::create(worker(steps, 0, false, 1));
    auto second = TestTask::create();
    first->setTaskName("job");
    EXPECT_EQ(Task::getTaskByName("job"), first);
    second->setTaskName("job");
    EXPECT_EQ(Task::getTaskByName("job"), second);
    EXPECT_EQ(first->getTaskName(), "job");

    // The first task completes: it gives up its name but leaves the newer task's entry alone.
    ASSERT_TRUE(first->runToCompletion());
    EXPECT_TRUE(first->isTaskCompleted());
    EXPECT_EQ(first->getTaskName(), "");
    EXPECT_EQ(Task::getTaskByName("job"), second);

    second->setTaskName("other");
    EXPECT_EQ(Task::getTaskByName("job"), nullptr);
    EXPECT_EQ(Task::getTaskByName("other"), second);
    second->setTaskName("");
    EXPECT_EQ(Task::getTaskByName("other"), nullptr);
    EXPECT_EQ(second->getTaskName(), "");

    // A name whose task has left the registry does not resolve.
    auto third = TestTask::create();
    third->setTaskName("gone");
    Task::deregisterTask(third->getTaskId());
    EXPECT_EQ(Task::getTaskByName("gone"), nullptr);
}

TEST_F(TaskTest, DeadlineFollowsTheTimeoutSetting) {
    // Each step costs 1000 us and ends the slice; the operation finishes after 20 steps.
    struct Case {
        const char* name;
        int64_t timeout;
        int64_t defaultTimeout;
        int64_t delayBeforeFirstSlice;
        bool timedOut;
        int steps;
    } cases[] = {
        {"no time-out", -2, 2500, 0, false, 20},
        {"0 times out after the first step", 0, 10000000, 0, true, 1},
        {"2500 us", 2500, 10000000, 0, true, 3},
        {"counted from the first slice", 2500, 10000000, 3600000000LL, true, 3},
        {"-1 takes the default", -1, 2500, 0, true, 3},
        {"other negatives take the default", -7, 2500, 0, true, 3},
        {"negative default means none", -1, -1, 0, false, 20},
        {"too large for the clock never expires", INT64_MAX, 10000000, 0, false, 20},
    };
    for (const auto& c : cases) {
        InternalCoordinator::setDefaultTimeoutMicroseconds(c.defaultTimeout);
        int steps = 0;
        auto task = TestTask::create(worker(steps, 1000, true, 20), c.timeout);
        ManualClock::advance(c.delayBeforeFirstSlice);
        for (int slice = 0; slice < 30 && !task->isTaskCompleted(); ++slice) task->runTimeslice(100000);
        EXPECT_TRUE(task->isTaskCompleted()) << c.name;
        EXPECT_EQ(task->isTimedOut(), c.timedOut) << c.name;
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(task->getResultFlag(), !c.timedOut) << c.name;
        EXPECT_EQ(task->frameCount(), 0u) << c.name;
    }
}

TEST_F(TaskTest, SharesAndCarryOverThreeTasks) {
    // A hungry task steps 1 us at a time until its slice is over; a light one spends 1000 us and yields.
    struct Case {
        const char* name;
        int64_t budget;
        bool hungry[3];  // tasks A, B, C, started in that order
        int64_t used[3];
        int64_t budgetBack;
    } cases[] = {
        {"busy tasks take what idle ones left", 10000, {true, true, false}, {3333, 5666, 1000}, 0},
        {"unused time comes back", 10000, {false, false, false}, {1000, 1000, 1000}, 6999},
        {"budget 0 still gives each one step", 0, {true, true, true}, {1, 1, 1}, 0},
    };
    const char* labels[] = {"A", "B", "C"};
    for (const auto& c : cases) {
        Task::resetStaticStateForTests();
        Trace order;
        int steps[3] = {0, 0, 0};
        std::vector<std::shared_ptr<TestTask>> tasks;
        for (int i = 0; i < 3; ++i) {
            const int64_t cost = c.hungry[i] ? 1 : 1000;
            const bool hungry = c.hungry[i];
            const char* label = labels[i];
            int& counter = steps[i];
            tasks.push_back(TestTask::create([&order, &counter, cost, hungry, label](const TaskPtr& self, TestTask& t) {
                order.push_back(label);
                work_yielding(self, t.resultFlag(), counter, cost, !hungry, 0);
            }));
            Task::startTask(tasks.back());
        }
        EXPECT_EQ(runActive(c.budget), c.budgetBack) << c.name;
        EXPECT_EQ(order, (Trace{"C", "B", "A"})) << c.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(steps[i] * (c.hungry[i] ? 1 : 1000), c.used[i]) << c.name << " task " << labels[i];
        }
    }
}

TEST_F(TaskTest, RunActiveTasksLeavesTheBudgetWhenNothingRuns) {
    EXPECT_EQ(runActive(500), 500);
    EXPECT_TRUE(logLines().empty());

    int steps = 0;
    auto task = TestTask::create(worker(steps, 0, true, 0));
    Task::startTask(task);
    EXPECT_EQ(runActive(-5), -5);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'availableMicroseconds >= 0' evaluates to false"));
    EXPECT_EQ(task->timesliceCalls, 0);
}

TEST_F(TaskTest, TaskFinishingInItsFirstSliceCompletesThere) {
    int steps = 0;
    auto task = TestTask::create(worker(steps, 0, false, 1));
    task->setTaskName("quick");
    Task::startTask(task);
    runActive(10000);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_EQ(task->completions, 1);
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(task->getTaskName(), "");
    EXPECT_EQ(Task::getTaskByName("quick"), nullptr);
    EXPECT_EQ(Task::getTaskById(task->getTaskId()), nullptr);
    // Neither the registry nor the active list holds it any more.
    EXPECT_EQ(task.use_count(), 1);
}

TEST_F(TaskTest, KeptAliveTaskWaitsWithoutSteppingThenCompletes) {
    int steps = 0;
    auto task = TestTask::create(worker(steps, 0, false, 1));
    task->setKeepAlive(true);
    Task::startTask(task);
    for (int i = 0; i < 3; ++i) runActive(10000);
    EXPECT_EQ(task->timesliceCalls, 1);
    EXPECT_FALSE(task->isTaskCompleted());
    EXPECT_TRUE(task->isIdle());
    EXPECT_EQ(Task::getTaskById(task->getTaskId()), task);

    task->setKeepAlive(false);
    runActive(10000);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_EQ(task->timesliceCalls, 1);
    EXPECT_EQ(task.use_count(), 1);
}

TEST_F(TaskTest, ExitEndsASuspendedTaskAfterOneMoreStep) {
    int steps = 0;
    auto task = TestTask::create(worker(steps, 0, true, 0));
    task->setKeepAlive(true);
    Task::startTask(task);
    runActive(10000);
    EXPECT_EQ(steps, 1);
    task->exit();
    EXPECT_TRUE(task->isAbortRequested());
    runActive(10000);
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_EQ(task->completions, 1);
    // An abort does not unwind: the suspended frame goes with the task.
    EXPECT_EQ(task->frameCount(), 1u);
}

TEST_F(TaskTest, ParentCompletesAfterItsChildren) {
    Trace events;
    int parentSteps = 0, firstSteps = 0, secondSteps = 0;
    auto parent = TestTask::create(worker(parentSteps, 0, false, 1));
    auto first = TestTask::create(worker(firstSteps, 0, true, 2));
    auto second = TestTask::create(worker(secondSteps, 0, true, 3));
    watch(events, {{parent, "parent"}, {first, "first"}, {second, "second"}});
    parent->registerChildTask(first);
    parent->registerChildTask(second);
    EXPECT_EQ(first->getParentTask(), parent);
    for (const auto& task : {parent, first, second}) Task::startTask(task);

    runActive(10000);
    EXPECT_TRUE(parentSteps == 1 && parent->getResultFlag());
    EXPECT_FALSE(parent->isIdle());
    EXPECT_FALSE(parent->isTaskCompleted());
    runActive(10000);
    EXPECT_TRUE(first->isTaskCompleted());
    EXPECT_FALSE(parent->isTaskCompleted());
    runActive(10000);
    EXPECT_TRUE(parent->isTaskCompleted());
    EXPECT_EQ(events, (Trace{"complete first", "parent forgets first", "complete second", "parent forgets second",
                             "complete parent"}));
    EXPECT_EQ(parent->timesliceCalls, 1);
    EXPECT_EQ(first->getParentTask(), nullptr);
    EXPECT_TRUE(logLines().empty());
}

// A child that serves its parent's own work alone (a statement splitter the parent feeds) does not hold it: once the
// parent's work is done the parent completes, and the child with it, however long the child would have waited. A
// child that holds its parent keeps it, as before.
class ServingTask : public TestTask {
public:
    using TestTask::TestTask;
    bool holdsParent() const override { return false; }
};

TEST_F(TaskTest, AChildThatDoesNotHoldItsParentCompletesWithIt) {
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "holds" : "serves");
        Task::resetStaticStateForTests();
        int parentSteps = 0;
        auto parent = TestTask::create(worker(parentSteps, 0, false, 1));
        // A child that waits to be woken, which nobody does.
        const TestTask::Body waits = [](const TaskPtr& self, TestTask&) { self->waitUntilWoken({}); };
        std::shared_ptr<TestTask> child;
        if (holds) {
            child = TestTask::create(waits);
        } else {
            child = std::make_shared<ServingTask>(waits, Task::NO_TIMEOUT);
            Task::registerTask(child);
        }
        child->setKeepAlive(true);
        parent->registerChildTask(child);
        Task::startTask(parent);
        Task::startTask(child);
        for (int pass = 0; pass < 3; ++pass) runActive(10000);
        EXPECT_EQ(parentSteps, 1);
        EXPECT_EQ(parent->isIdle(), !holds);
        EXPECT_EQ(parent->isTaskCompleted(), !holds);
        EXPECT_EQ(child->isTaskCompleted(), !holds);
        EXPECT_EQ(child->completions, holds ? 0 : 1);
        if (holds) child->exit();
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(TaskTest, CompletingAParentCompletesItsRemainingChildrenOnce) {
    Trace events;
    int steps[2] = {0, 0};
    int parentSteps = 0;
    auto grandparent = TestTask::create();
    auto parent = TestTask::create(worker(parentSteps, 0, true, 0));
    auto first = TestTask::create(worker(steps[0], 0, true, 0));
    auto second = TestTask::create(worker(steps[1], 0, true, 0));
    watch(events, {{grandparent, "grandparent"}, {parent, "parent"}, {first, "first"}, {second, "second"}});
    grandparent->registerChildTask(parent);
    parent->registerChildTask(first);
    parent->registerChildTask(second);
    // The walk takes the parent first, so the children are reached after they were completed with it.
    for (const auto& task : {first, second, parent}) Task::startTask(task);
    parent->exit();
    runActive(10000);

    // The parent's completion completes each child (which tells the parent) before the grandparent hears.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events.front(), "complete parent");
    EXPECT_EQ(events.back(), "grandparent forgets parent");
    for (const char* label : {"first", "second"}) {
        const auto completed = std::find(events.begin(), events.end(), std::string("complete ") + label);
        ASSERT_NE(completed, events.end());
        EXPECT_EQ(*(completed + 1), std::string("parent forgets ") + label);
    }
    for (const TestTask* child : {first.get(), second.get()}) {
        EXPECT_TRUE(child->isTaskCompleted());
        EXPECT_EQ(child->completions, 1);
        EXPECT_EQ(child->timesliceCalls, 0);
        EXPECT_EQ(Task::getTaskById(child->getTaskId()), nullptr);
    }
    // Gone from the active list as well.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(grandparent->childCount(), 0u);
    EXPECT_EQ(parent->childCount(), 0u);
    runActive(10000);
    EXPECT_EQ(first->timesliceCalls + second->timesliceCalls, 0);
    // No task was stepped or deregistered twice.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(TaskTest, ChildAdoptedByTwoParentsDoesNotStallCompletion) {
    auto firstParent = TestTask::create();
    auto secondParent = TestTask::create();
    auto child = TestTask::create();
    firstParent->registerChildTask(child);
    secondParent->registerChildTask(child);
    EXPECT_EQ(child->getParentTask(), secondParent);

    // The child's completion tells its own parent; the stale entry in the first parent is dropped.
    firstParent->exit();
    ASSERT_TRUE(firstParent->runTimeslice(1000));
    EXPECT_TRUE(firstParent->isTaskCompleted());
    EXPECT_TRUE(child->isTaskCompleted());
    EXPECT_EQ(child->completions, 1);
    EXPECT_EQ(firstParent->childCount(), 0u);
    EXPECT_EQ(secondParent->childCount(), 0u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(TaskTest, RunToCompletionAdvancesOtherTasksOnlyOutsideASlice) {
    int otherSteps = 0;
    auto other = TestTask::create(worker(otherSteps, 0, true, 0));
    Task::startTask(other);

    // Outside any slice: the other active tasks get one slice per step of the task.
    int innerSteps = 0;
    auto inner = TestTask::create(worker(innerSteps, 0, true, 3));
    ASSERT_TRUE(inner->runToCompletion());
    EXPECT_TRUE(inner->isTaskCompleted());
    EXPECT_TRUE(inner->getResultFlag());
    EXPECT_EQ(innerSteps, 3);
    EXPECT_EQ(otherSteps, 3);

    // Inside a slice: the nested task runs alone.
    int nestedSteps = 0, otherBefore = -1, otherAfter = -1;
    auto nested = TestTask::create(worker(nestedSteps, 0, true, 3));
    auto outer = TestTask::create([&](const TaskPtr&, TestTask&) {
        otherBefore = otherSteps;
        nested->runToCompletion();
        otherAfter = otherSteps;
    });
    Task::startTask(outer);
    runActive(10000);
    EXPECT_EQ(nestedSteps, 3);
    EXPECT_TRUE(nested->isTaskCompleted());
    EXPECT_EQ(otherAfter, otherBefore);
    EXPECT_EQ(otherSteps, otherAfter + 1);
    EXPECT_TRUE(outer->isTaskCompleted());
}

// A task run to completion outside any walk whose work never yields on its own (a script that computes, a yield
// that polls its callback) still ends a slice at each pass budget, and the other active tasks get their pass there:
// they see its work advance a slice at a time, not only at its end. With no other task started its work goes on
// uncut, in one call of its slice.
// The computing task of the two tests below: kSteps steps of kStepCost each, a few pass budgets in all.
constexpr int64_t kStepCost = 1000;
constexpr int kSteps = 35;
// The steps of kStepCost in one pass budget of the settings.
int stepsPerPassBudget() {
    const int64_t budget = Qvl::RuntimeContext::settings().internalCoordinatorTimesliceMicroseconds;
    EXPECT_EQ(budget % kStepCost, 0);
    EXPECT_LT(budget / kStepCost, kSteps);
    return static_cast<int>(budget / kStepCost);
}

TEST_F(TaskTest, RunToCompletionOutsideASliceServesTheOtherTasksAtEachSliceEnd) {
    const int stepsPerSlice = stepsPerPassBudget();

    int computed = 0;
    std::vector<int> seen;
    int otherSteps = 0;
    auto other = TestTask::create([&](const TaskPtr& self, TestTask& task) {
        seen.push_back(computed);
        work_yielding(self, task.resultFlag(), otherSteps, 0, true, 0);
    });
    Task::startTask(other);
    auto computing = TestTask::create(worker(computed, kStepCost, false, kSteps));
    ASSERT_TRUE(computing->runToCompletion());
    EXPECT_TRUE(computing->getResultFlag());
    EXPECT_EQ(computed, kSteps);
    // A pass at each slice end, and one after the last step.
    std::vector<int> expected;
    for (int done = stepsPerSlice; done < kSteps; done += stepsPerSlice) expected.push_back(done);
    expected.push_back(kSteps);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(computing->timesliceCalls, static_cast<int>(expected.size()));

    // Alone, nothing cuts the work.
    Task::resetStaticStateForTests();
    int alone = 0;
    auto lone = TestTask::create(worker(alone, kStepCost, false, kSteps));
    ASSERT_TRUE(lone->runToCompletion());
    EXPECT_EQ(alone, kSteps);
    EXPECT_EQ(lone->timesliceCalls, 1);
    EXPECT_TRUE(logLines().empty());
}

// The coordinator as the scheduler sees it between two walks (RuntimeContext::quiescentSleepMicroseconds): quiet
// until its next due time, which the pass after it takes care of, and work at hand for as many passes as `pending`.
struct FakeCoordinator {
    static inline Qvl::TaskClock::TimePoint nextDue{};
    static inline int pending = 0;
    static inline bool alwaysAtWork = false;
    static int64_t quietMicroseconds() {
        if (alwaysAtWork || pending > 0) return 0;
        const auto now = Qvl::TaskClock::now();
        return now >= nextDue ? 0 : std::chrono::duration_cast<std::chrono::microseconds>(nextDue - now).count();
    }
    // One pass of the coordinator's own work.
    static void pass() {
        if (pending > 0) --pending;
        if (Qvl::TaskClock::now() >= nextDue) nextDue = Qvl::TaskClock::now() + std::chrono::hours(1);
    }
};

// A slice end at which the coordinator has nothing to do (after its first pass) does not cut the work: the slice
// goes on until something falls due; the coordinator's work at hand gets further passes, up to MAX_SERVED_PASSES.
TEST_F(TaskTest, RunToCompletionOutsideASliceIsCutOnlyWhenTheCoordinatorHasWork) {
    const int stepsPerSlice = stepsPerPassBudget();
    const int dueStep = 2 * stepsPerSlice + 2;  // falls due in the middle of the third slice
    ASSERT_LT(dueStep, kSteps);
    struct Case {
        const char* name;
        bool due;          // something falls due after dueStep steps
        int pending;       // passes of work at hand after the first slice
        bool alwaysAtWork;
        std::vector<int> passesAt;  // the steps done when each pass of the other task began
    };
    std::vector<int> busy(Task::MAX_SERVED_PASSES, stepsPerSlice);
    for (int done = 2 * stepsPerSlice; done < kSteps; done += stepsPerSlice) {
        busy.insert(busy.end(), Task::MAX_SERVED_PASSES, done);
    }
    busy.insert(busy.end(), Task::MAX_SERVED_PASSES, kSteps);
    const Case cases[] = {
        // The first slice end serves (the coordinator's word holds only after a pass); then none until the due time,
        // at which the slice is cut; the rest runs whole, with a pass after its last step.
        {"quiet until a due time", true, 0, false, {stepsPerSlice, dueStep, kSteps}},
        {"work at hand for three passes", false, 3, false, {stepsPerSlice, stepsPerSlice, stepsPerSlice, kSteps}},
        {"always at work", false, 0, true, busy},
    };
    const Qvl::RuntimeContext::Hooks installed = Qvl::RuntimeContext::hooks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task::resetStaticStateForTests();
        const auto start = Qvl::TaskClock::now();
        FakeCoordinator::nextDue =
            c.due ? start + std::chrono::microseconds(dueStep * kStepCost) : start + std::chrono::hours(1);
        FakeCoordinator::pending = 0;
        FakeCoordinator::alwaysAtWork = c.alwaysAtWork;
        Qvl::RuntimeContext::Hooks hooks = installed;
        hooks.quiescentSleepMicroseconds = &FakeCoordinator::quietMicroseconds;
        Qvl::RuntimeContext::installHooks(hooks);
        int computed = 0;
        int otherSteps = 0;
        std::vector<int> passesAt;
        auto other = TestTask::create([&](const TaskPtr& self, TestTask& task) {
            passesAt.push_back(computed);
            if (passesAt.size() == 1) FakeCoordinator::pending = c.pending;
            FakeCoordinator::pass();
            work_yielding(self, task.resultFlag(), otherSteps, 0, true, 0);
        });
        Task::startTask(other);
        auto computing = TestTask::create(worker(computed, kStepCost, false, kSteps));
        const bool ran = computing->runToCompletion();
        Qvl::RuntimeContext::installHooks(installed);
        ASSERT_TRUE(ran);
        EXPECT_EQ(computed, kSteps);
        EXPECT_EQ(passesAt, c.passesAt);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(TaskTest, RunToCompletionEndsWhenTheParentCompletesTheTaskMeanwhile) {
    // The child would wait for ever; its parent, advanced between the child's steps, is aborted and
    // completes it. The run ends there, and the child's completion runs once.
    int parentSteps = 0, childSteps = 0;
    auto parent = TestTask::create(worker(parentSteps, 0, true, 0));
    auto child = TestTask::create(worker(childSteps, 0, true, 0));
    parent->registerChildTask(child);
    Task::startTask(parent);
    parent->exit();
    ASSERT_TRUE(child->runToCompletion());
    EXPECT_TRUE(parent->isTaskCompleted());
    EXPECT_TRUE(child->isTaskCompleted());
    EXPECT_EQ(childSteps, 1);
    EXPECT_EQ(child->completions, 1);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(TaskTest, RunTimesliceRefusesACompletedTask) {
    int steps = 0;
    auto task = TestTask::create(worker(steps, 0, false, 1));
    ASSERT_TRUE(task->runToCompletion());
    EXPECT_FALSE(task->runTimeslice(1000));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fIsTaskCompleted' evaluates to false"));
    EXPECT_EQ(task->timesliceCalls, 1);
}

TEST_F(TaskTest, TerminateWhenIdleMovesDownOneGenerationPerSlice) {
    std::shared_ptr<TestTask> tasks[3];  // grandparent, parent, child; each kept alive after its work
    int steps[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        tasks[i] = TestTask::create(worker(steps[i], 0, false, 1));
        tasks[i]->setKeepAlive(true);
        if (i > 0) tasks[i - 1]->registerChildTask(tasks[i]);
        Task::startTask(tasks[i]);  // the walk takes the youngest generation first
    }
    tasks[0]->setTerminateWhenIdle();
    runActive(10000);  // the grandparent hands the flag to the parent
    runActive(10000);  // the parent hands it to the child
    for (const auto& task : tasks) EXPECT_FALSE(task->isTaskCompleted());
    runActive(10000);  // the child completes, then the parent, then the grandparent
    for (const auto& task : tasks) EXPECT_TRUE(task->isTaskCompleted());
}

TEST_F(TaskTest, SleepsOnlyWhenAsked) {
    struct Case {
        bool sleep;
        int64_t setting;
        int64_t slept;
    } cases[] = {{true, 700, 700}, {false, 700, 0}, {true, -3, 0}};
    for (const auto& c : cases) {
        InternalCoordinator::setEventLoopSleepMicroseconds(c.setting);
        ManualClock::sleptMicroseconds = 0;
        auto task = TestTask::create([&c](const TaskPtr& self, TestTask&) {
            if (c.sleep) self->yieldAndSleep();
            else self->yield();
        });
        task->runTimeslice(1000);
        EXPECT_EQ(ManualClock::sleptMicroseconds, c.slept) << c.sleep << " " << c.setting;
    }
}

TEST_F(TaskTest, ParsingNestLevelNeverGoesBelowZero) {
    struct Case {
        int step;
        bool ok;
        int64_t level;
        const char* logText;
    } cases[] = {
        {1, true, 1, nullptr},
        {-1, true, 0, nullptr},
        {-1, false, 0, "SANITY_CHECK failed: 'step == 1 || fParsingNestLevel > 0' evaluates to false"},
        {2, false, 0, "SANITY_CHECK failed: 'step == 1 || step == -1' evaluates to false"},
        {0, false, 0, "SANITY_CHECK failed: 'step == 1 || step == -1' evaluates to false"},
    };
    auto task = TestTask::create();
    for (const auto& c : cases) {
        clearLogLines();
        EXPECT_EQ(task->updateParsingNestLevel(c.step), c.ok) << c.step;
        EXPECT_EQ(task->getParsingNestLevel(), c.level) << c.step;
        if (c.logText) EXPECT_TRUE(logged(c.logText)) << c.step;
        else EXPECT_TRUE(logLines().empty()) << c.step;
    }
}

TEST_F(TaskTest, InteractionLevelStackReturnsTheDroppedLevel) {
    auto task = TestTask::create();
    EXPECT_TRUE(task->pushInteractionLevel(AsyncIOType::NO_ASYNC_IO));
    EXPECT_TRUE(task->pushInteractionLevel(AsyncIOType::ASYNC_IO));
    EXPECT_EQ(task->popInteractionLevel(), AsyncIOType::ASYNC_IO);
    EXPECT_FALSE(task->usesAsyncIO());
    EXPECT_EQ(task->popInteractionLevel(), AsyncIOType::NO_ASYNC_IO);
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(task->popInteractionLevel(), AsyncIOType::NONE);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fInteractionLevelStack.empty()' evaluates to false"));
}

TEST_F(TaskTest, UsesAsyncIOByLevelThenParent) {
    const auto none = AsyncIOType::NONE;
    struct Case {
        AsyncIOType own;
        bool hasParent;
        AsyncIOType parentLevel;
        bool expected;
        bool logsUnexpected;
    } cases[] = {
        {AsyncIOType::NO_ASYNC_IO, true, AsyncIOType::ASYNC_IO, false, false},
        {AsyncIOType::ASYNC_IO, false, none, true, false},
        {AsyncIOType::FROM_STREAM_OR_PARENT, false, none, false, false},
        {AsyncIOType::FROM_STREAM_OR_PARENT, true, AsyncIOType::ASYNC_IO, true, false},
        {AsyncIOType::FROM_STREAM_OR_PARENT, true, AsyncIOType::NO_ASYNC_IO, false, false},
        {AsyncIOType::FROM_STREAM_OR_PARENT, true, AsyncIOType::FROM_STREAM_OR_PARENT, false, false},
        {static_cast<AsyncIOType>(7), true, AsyncIOType::ASYNC_IO, false, true},
        {AsyncIOType::FROM_STREAM_OR_PARENT, true, none, false, true},
    };
    for (const auto& c : cases) {
        clearLogLines();
        auto task = TestTask::create();
        auto parent = TestTask::create();
        task->setInteractionLevel(c.own);
        parent->setInteractionLevel(c.parentLevel);
        if (c.hasParent) parent->registerChildTask(task);
        EXPECT_EQ(task->usesAsyncIO(), c.expected) << static_cast<int>(c.own) << " " << c.hasParent;
        EXPECT_EQ(logged("unexpected fInteractionLevel"), c.logsUnexpected) << static_cast<int>(c.own);
    }
}

// A task whose own stream is a prompted stream reads interactive input; any other own stream leaves the
// answer to its parent.
TEST_F(TaskTest, UsesAsyncIOWhenItsOwnStreamIsPrompted) {
    const auto prompted = Qvl::IOStreamPrompted::factory(Qvl::InputStreamString::factory(""), nullptr);
    auto task = TestTask::create();
    task->setInputStream(prompted);
    EXPECT_TRUE(task->usesAsyncIO());
    auto child = TestTask::create();
    child->setInputStream(Qvl::InputStreamString::factory(""));
    task->registerChildTask(child);
    EXPECT_TRUE(child->usesAsyncIO());
    task->setInteractionLevel(AsyncIOType::NO_ASYNC_IO);
    EXPECT_FALSE(child->usesAsyncIO());
}

// Without a stream in the family, the topmost task makes the default prompted stream over the coordinator's
// streams, keeps it, and every task of the family shares it.
TEST_F(TaskTest, DefaultInputStreamIsMadeOnceByTheTopmostTask) {
    auto top = TestTask::create();
    auto middle = TestTask::create();
    auto bottom = TestTask::create();
    top->registerChildTask(middle);
    middle->registerChildTask(bottom);
    const auto stream = std::dynamic_pointer_cast<Qvl::IOStreamPrompted>(bottom->getInputStream());
    ASSERT_TRUE(stream);
    EXPECT_EQ(top->getInputStream(), stream);
    EXPECT_EQ(middle->getInputStream(), stream);
    EXPECT_EQ(bottom->getInputStream(), stream);
    EXPECT_EQ(stream->getNestedInputStream(), InternalCoordinator::inputStreamFactory());
    EXPECT_EQ(stream->getNestedOutputStream(), InternalCoordinator::outputStreamFactory());
    EXPECT_TRUE(bottom->usesAsyncIO());
}

class MarkerTask : public TestTask {
public:
    MarkerTask() : TestTask(Body{}, NO_TIMEOUT) {}
};

TEST_F(TaskTest, AncestorSearchAnswersFromItsCache) {
    auto marker = std::make_shared<MarkerTask>();
    auto plain = TestTask::create();
    auto child = TestTask::create();
    marker->registerChildTask(child);
    EXPECT_EQ(child->findSelfOrAncestor<MarkerTask>(), marker);
    EXPECT_EQ(marker->findSelfOrAncestor<MarkerTask>(), marker);
    plain->registerChildTask(child);
    EXPECT_EQ(child->findSelfOrAncestor<MarkerTask>(), marker);

    auto orphan = TestTask::create();
    EXPECT_EQ(orphan->findSelfOrAncestor<MarkerTask>(), nullptr);
    marker->registerChildTask(orphan);
    EXPECT_EQ(orphan->findSelfOrAncestor<MarkerTask>(), nullptr);

    // The cache is weak: a found task that has gone is no longer returned.
    marker.reset();
    EXPECT_EQ(child->findSelfOrAncestor<MarkerTask>(), nullptr);
}

// A task that keeps script errors gets the first one logged by its work: its own slices, a child's, a task run to
// completion inside its slice. An unrelated task that runs meanwhile (while the keeper runs to completion outside
// any slice) keeps its errors to itself, and an error logged outside any task, or after the keeper has given its
// place up, is kept by nobody. Kept whether the script error log is on or off.
TEST_F(TaskTest, ScriptErrorsGoToTheTaskWhoseWorkLoggedThem) {
    const auto logs = [](const char* first, const char* second) {
        return [first, second](const TaskPtr&, TestTask&) {
            Qvl::OMNode::logScriptError(first);
            if (second) Qvl::OMNode::logScriptError(second);
        };
    };
    struct Case {
        const char* label;
        bool logOn;
        std::function<void(const std::shared_ptr<TestTask>& keeper, std::string& kept)> run;
        const char* kept;
    };
    const Case cases[] = {
        {"its own slice", false,
         [&](const std::shared_ptr<TestTask>& keeper, std::string& kept) {
             keeper->keepFirstScriptErrorIn(&kept);
             keeper->runToCompletion();
         },
         "own first"},
        {"a child's slice", true,
         [&](const std::shared_ptr<TestTask>& keeper, std::string& kept) {
             auto child = TestTask::create(logs("child first", "child second"));
             keeper->registerChildTask(child);
             keeper->keepFirstScriptErrorIn(&kept);
             Task::startTask(child);
             runActive(10000);
         },
         "child first"},
        {"a task run to completion inside its slice", false,
         [&](const std::shared_ptr<TestTask>&, std::string& kept) {
             auto nested = TestTask::create(logs("nested first", nullptr));
             auto outer = TestTask::create([nested](const TaskPtr&, TestTask&) { nested->runToCompletion(); });
             outer->keepFirstScriptErrorIn(&kept);
             Task::startTask(outer);
             runActive(10000);
             outer->keepFirstScriptErrorIn(nullptr);
         },
         "nested first"},
        {"an unrelated task run meanwhile", false,
         [&](const std::shared_ptr<TestTask>&, std::string& kept) {
             auto other = TestTask::create(logs("other", nullptr));
             Task::startTask(other);
             int steps = 0;
             auto keeper = TestTask::create(worker(steps, 0, true, 2));
             keeper->keepFirstScriptErrorIn(&kept);
             keeper->runToCompletion();
             keeper->keepFirstScriptErrorIn(nullptr);
             EXPECT_GT(other->timesliceCalls, 0);
         },
         ""},
        {"outside any task", true,
         [&](const std::shared_ptr<TestTask>& keeper, std::string& kept) {
             keeper->keepFirstScriptErrorIn(&kept);
             Qvl::OMNode::logScriptError("nobody's");
         },
         ""},
        {"after the place is given up", false,
         [&](const std::shared_ptr<TestTask>& keeper, std::string& kept) {
             keeper->keepFirstScriptErrorIn(&kept);
             keeper->keepFirstScriptErrorIn(nullptr);
             keeper->runToCompletion();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Qvl::OMNode::setLogScriptError(c.logOn);
        Qvl::OMNode::setScriptErrorLogFile(tempDir() + "script-errors.log");
        std::string kept;
        {
            auto keeper = TestTask::create(logs("own first", "own second"));
            c.run(keeper, kept);
            EXPECT_EQ(kept, c.kept);
            keeper->keepFirstScriptErrorIn(nullptr);
        }
        EXPECT_FALSE(Task::isAnyTaskKeepingScriptErrors());
        Task::releaseAllTasks();
    }
    Qvl::OMNode::setLogScriptError(false);
}

TEST_F(TaskTest, SteadyClockEndsSlicesAndDeadlines) {
    Qvl::TaskClock::setSourceForTests({});
    // A 2 ms slice of 0-cost steps that never complete ends by the clock, or never: the hang deadline bounds it.
    int steps = 0;
    auto hungry = TestTask::create(worker(steps, 0, false, 0));
    const auto started = Qvl::TaskClock::now();
    ASSERT_TRUE(hungry->runTimeslice(2000));
    const int64_t elapsed = Qvl::TaskClock::microsecondsSince(started);
    EXPECT_GE(elapsed, 2000);
    EXPECT_LT(elapsed, QvlTesting::kHangDeadlineMicroseconds);
    EXPECT_GT(steps, 1);
    EXPECT_FALSE(hungry->isTaskCompleted());

    int timedSteps = 0;
    auto timed = TestTask::create(worker(timedSteps, 0, false, 0), 0);
    ASSERT_TRUE(timed->runTimeslice(Task::RUN_TO_COMPLETION));
    EXPECT_TRUE(timed->isTimedOut());
    EXPECT_EQ(timedSteps, 1);
}

} // namespace

namespace {

// Looks whether `arrived` holds, waiting (until `wakeAt` at the latest) while it does not.
void lookAndWait_yielding(const TaskPtr& task, int& looks, const std::function<bool()>& arrived,
                          Qvl::TaskClock::TimePoint wakeAt) {
    enum Step : uint32_t { LOOK = 1 };
    struct LocalVariableState : virtual Qvl::OMFunctionState {};
    Qvl::YieldingFrame<LocalVariableState> frame(task);
    QVL_STEPS_BEGIN(frame)
    case 0:
    case LOOK:
        ++looks;
        if (arrived()) QVL_FINISH(frame);
        QVL_WAIT_UNTIL(frame, LOOK, wakeAt);
    QVL_STEPS_END(frame)
}

} // namespace

// A waiting task is left out of the scheduler's walk and is not busy until one of its wake-ups comes; then it
// looks again (or, timed out or aborted, completes). Nothing else steps it: a walk after the wait runs it not.
TEST_F(TaskTest, WaitingTaskIsNotSteppedUntilWoken) {
    enum class Wakeup { WAKE_CALL, CHILD_END, WAKE_AT, DEADLINE, ABORT };
    struct Case {
        const char* name;
        Wakeup wakeup;
        bool completes;  // the wake-up ends the task (a time-out, an abort) instead of what it waits for
    } cases[] = {
        {"wake()", Wakeup::WAKE_CALL, false},
        {"a child's end", Wakeup::CHILD_END, false},
        {"its wake time", Wakeup::WAKE_AT, false},
        {"its deadline", Wakeup::DEADLINE, true},
        {"an abort", Wakeup::ABORT, true},
    };
    for (const Case& c : cases) {
        Task::resetStaticStateForTests();
        const Qvl::TaskClock::TimePoint never{};
        const Qvl::TaskClock::TimePoint wakeAt =
            c.wakeup == Wakeup::WAKE_AT ? ManualClock::now() + std::chrono::milliseconds(50) : never;
        int looks = 0;
        bool arrived = false;
        auto waiter = TestTask::create(
            [&](const TaskPtr& self, TestTask&) {
                lookAndWait_yielding(self, looks, [&arrived]() { return arrived; }, wakeAt);
            },
            c.wakeup == Wakeup::DEADLINE ? 20000 : Task::NO_TIMEOUT);
        std::shared_ptr<TestTask> child;
        if (c.wakeup == Wakeup::CHILD_END) {
            child = TestTask::create();
            child->setKeepAlive(true);
            waiter->registerChildTask(child);
            Task::startTask(child);
        }
        Task::startTask(waiter);
        Task::takeBusyYield();
        runActive(10000);
        ASSERT_EQ(looks, 1) << c.name;
        EXPECT_TRUE(waiter->isWaiting()) << c.name;
        EXPECT_FALSE(Task::takeBusyYield()) << c.name;
        EXPECT_FALSE(Task::hasRunnableTasksBesides(nullptr)) << c.name;
        const Qvl::TaskClock::TimePoint due = Task::nextDueTime();
        const Qvl::TaskClock::TimePoint expectedDue =
            c.wakeup == Wakeup::WAKE_AT    ? wakeAt
            : c.wakeup == Wakeup::DEADLINE ? ManualClock::now() + std::chrono::milliseconds(20)
                                           : never;
        EXPECT_TRUE(due == expectedDue) << c.name;
        // Time passes short of any wake-up: the waiter is not stepped.
        ManualClock::advance(10000);
        for (int walk = 0; walk < 3; ++walk) runActive(10000);
        EXPECT_EQ(looks, 1) << c.name;
        EXPECT_FALSE(waiter->isTaskCompleted()) << c.name;

        // What it waits for arrives, except where the wake-up ends the task: that one looks once more in vain.
        arrived = !c.completes;
        switch (c.wakeup) {
        case Wakeup::WAKE_CALL: waiter->wake(); break;
        case Wakeup::CHILD_END: child->setKeepAlive(false); break;
        case Wakeup::WAKE_AT: ManualClock::advance(40000); break;
        case Wakeup::DEADLINE: ManualClock::advance(10000); break;
        case Wakeup::ABORT: waiter->setAbortRequested(true); break;
        }
        EXPECT_TRUE(Task::hasRunnableTasksBesides(nullptr)) << c.name;
        runActive(10000);
        if (c.wakeup == Wakeup::CHILD_END) runActive(10000);  // the child completes first, then the waiter looks
        EXPECT_EQ(looks, 2) << c.name;
        EXPECT_TRUE(waiter->isTaskCompleted()) << c.name;
        EXPECT_EQ(waiter->isTimedOut(), c.wakeup == Wakeup::DEADLINE) << c.name;
    }
}

// Helpers for the task engine tests: a manual clock, a task whose slice runs a test body, and the
// fixture that installs both.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvlTask/QvlTask.h"
#include "QvlTask/QvlYielding.h"
#include "QvlTestFixture.h"

namespace QvlTaskTesting {

using TaskPtr = std::shared_ptr<Qvl::Task>;
using Trace = std::vector<std::string>;

// A clock that moves only when a test step or a requested sleep moves it.
struct ManualClock {
    static Qvl::TaskClock::TimePoint current;
    static int64_t sleptMicroseconds;

    static Qvl::TaskClock::TimePoint now() { return current; }
    static void sleep(int64_t microseconds);
    static void advance(int64_t microseconds) { current += std::chrono::microseconds(microseconds); }
    // Starts well away from the clock's zero, which stands for "never". The clock is read at every
    // `stepsPerRead`th step test.
    static void install(int32_t stepsPerRead = 1);
};

// A task whose slice runs `body` with its own handle.
class TestTask : public Qvl::Task {
public:
    using Body = std::function<void(const TaskPtr& self, TestTask& task)>;

    TestTask(Body body, int64_t timeoutMicroseconds)
        : Task(timeoutMicroseconds, nullptr), fBody(std::move(body)) {}

    // Created and registered, like the factories of the real task classes.
    static std::shared_ptr<TestTask> create(Body body = {}, int64_t timeoutMicroseconds = NO_TIMEOUT);

    void timeslice() override;
    void handleCompletion() override;
    void handleChildCompletion(const std::shared_ptr<Task>& childTask) override;

    // Views of the protected state.
    size_t frameCount() const { return fFunctionStates.size(); }
    uint64_t cursor() const { return fFunctionStateIndex; }
    size_t childCount() const { return fChildTasks.size(); }
    bool& resultFlag() { return fResultFlag; }
    bool isTimedOut() const { return fIsTimedOut; }
    bool isStarted() const { return fIsTaskStarted; }
    void setTerminateWhenIdle() { fTerminateWhenIdle = true; }
    void setInteractionLevel(Qvl::AsyncIOType level) { fInteractionLevel = level; }
    void setInputStream(std::shared_ptr<Qvl::InputStream> stream) { fInputStream = std::move(stream); }

    int timesliceCalls = 0;
    int completions = 0;
    // When set, completion and child completion are recorded here with the task's label.
    Trace* events = nullptr;
    std::string label;

private:
    Body fBody;
};

// Plain steps without end, each advancing the clock by `stepCost` and counting in `steps`; with `yieldEachStep`
// every step also ends the slice. With `finishAfter` > 0 the operation finishes after that many steps.
void work_yielding(const TaskPtr& task, bool& success, int& steps, int64_t stepCost, bool yieldEachStep,
                   int finishAfter);

class TaskTest : public QvlTesting::Fixture {
protected:
    void SetUp() override;
};

} // namespace QvlTaskTesting

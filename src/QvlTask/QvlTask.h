// Cooperative tasks: one unit of work run in time slices on the process's one thread, the registries of
// tasks by id and name, the scheduler over the started tasks, completion and the parent/child relation,
// and the frame stack on which the task's resumable operations keep their locals (see QvlYielding.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlTask/QvlOMFunctionState.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

class InputStream;
class IOMNode;
template <class Frame>
class YieldingFrame;

// How a task decides whether it reads asynchronous input (its interaction level).
enum class AsyncIOType : int32_t {
    NONE = 0,                  // no level: what popping an empty level stack returns
    FROM_STREAM_OR_PARENT = 1, // asks its own input stream, then its parent
    ASYNC_IO = 2,              // reads asynchronous input
    NO_ASYNC_IO = 3,           // does not
};

// A task is always held by shared handles: the registry, the active list, its parent's child map and the
// code that runs it. Its life: a factory constructs and registers it; the creator starts it (the event
// loop then runs it slice by slice through runActiveTasks) or runs it to completion on the spot; it
// completes only inside its own runTimeslice, whose handleCompletion completes its remaining children,
// tells its parent, gives up its name and deregisters it.
//
// One slice (runTimeslice) calls `timeslice` on the first slice and afterwards only while a resumable
// operation of the task is suspended on its frame stack; the operation returns when `mustYield` says the
// slice is over. A task is idle once it has started, its frame stack is empty and it has no children that
// hold it (holdsParent); an idle task completes unless it is kept alive, and a timed-out or aborted task
// completes at the end of the slice.
class Task : public virtual std::enable_shared_from_this<Task> {
public:
    using TimePoint = TaskClock::TimePoint;

    // Time-out that never expires; as a budget of runTimeslice it means "run to completion".
    static constexpr int64_t NO_TIMEOUT = -2;
    static constexpr int64_t RUN_TO_COMPLETION = -2;
    // As a budget of runTimeslice: run to completion of the task's own operation (see runOwnWork).
    static constexpr int64_t RUN_OWN_WORK = -3;
    // Walks along the parent chain stop at this depth.
    static constexpr int MAX_TASK_CHAIN_DEPTH = 1000;
    // The most passes the active tasks get between two slices of a task run to completion (see runTimeslice).
    static constexpr int MAX_SERVED_PASSES = 16;

    // timeoutMicroseconds: NO_TIMEOUT (-2) for none; 0 or more counted from the start of the first slice;
    // any other negative value for the configured default time-out. The stream may be empty.
    Task(int64_t timeoutMicroseconds, std::shared_ptr<InputStream> inputStream);
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task();

    // A suspended deeper operation is waiting to be re-entered: the frame cursor is below the frame count.
    virtual bool isResuming() const { return hasSuspendedFrame(); }
    // The same test without a virtual call, for the hot paths.
    bool hasSuspendedFrame() const { return fFunctionStateIndex < fFunctionStates.size(); }
    // Ends the task at the end of its current slice: clears keep-alive and requests abort.
    virtual void exit();
    // Ends the current slice and sleeps eventLoopSleepMicroseconds before the task's next step.
    virtual void yieldAndSleep();
    // The nearest of this task and its ancestors whose dynamic type is `Wanted`, or null. The walk runs once
    // per task and class; later calls answer from the cache, whatever the parent chain has become since. The
    // cache is weak: a found task that has gone is no longer returned.
    template <class Wanted>
    std::shared_ptr<Wanted> findSelfOrAncestor() {
        for (const AncestorSearch& search : fAncestorSearches)
            if (*search.type == typeid(Wanted)) return std::static_pointer_cast<Wanted>(search.found.lock());
        std::shared_ptr<Wanted> found;
        std::shared_ptr<Task> task = weak_from_this().lock();
        for (int depth = 0; task && depth < MAX_TASK_CHAIN_DEPTH; ++depth) {
            if (auto* wanted = dynamic_cast<Wanted*>(task.get())) {
                found = std::shared_ptr<Wanted>(task, wanted);
                break;
            }
            task = task->getParentTask();
        }
        fAncestorSearches.push_back({&typeid(Wanted), found});
        return found;
    }
    // The task's own stream, else the nearest ancestor's.
    virtual std::shared_ptr<InputStream> getInputStream();
    virtual bool isAbortRequested() const { return fIsAbortRequested; }
    virtual bool isTaskCompleted() const { return fIsTaskCompleted; }
    // True once the task's time-out has expired; it then completes at the end of that slice.
    bool isTimedOut() const { return fIsTimedOut; }
    // Gives a task that has not started yet a time-out, in the terms of the constructor's argument.
    void setTimeoutMicroseconds(int64_t timeoutMicroseconds) { fTimeoutMicroseconds = timeoutMicroseconds; }
    virtual const std::string& getTaskName() const { return fTaskName; }
    // Empty when there is no parent or it is gone.
    virtual std::shared_ptr<Task> getParentTask() const { return fParentTask.lock(); }
    virtual int64_t getParsingNestLevel() const { return fParsingNestLevel; }
    // The result node set with setResult; empty when none was set.
    virtual std::shared_ptr<IOMNode> getResult() const;
    virtual bool getResultFlag() const { return fResultFlag; }
    virtual uint64_t getTaskId() const { return fTaskId; }
    // Forgets a child that has completed and clears its parent link.
    virtual void handleChildCompletion(const std::shared_ptr<Task>& childTask);
    // Completion: the remaining children complete, the parent is told, the name and the id are given up.
    // Overrides must run this base operation.
    virtual void handleCompletion();
    virtual bool isIdle() const;
    // Whether this task, as a child, keeps its parent from being idle. A child that only serves its parent's own
    // work, which nothing but the parent feeds (a statement splitter), does not: it completes with the parent.
    virtual bool holdsParent() const { return true; }
    // True once the slice is over (slice end reached or yield called), the deadline has passed, or a
    // termination signal waits to be taken; marks which. Reads the clock when a deadline or slice end is
    // set. Resumable operations ask it through mustYieldAfterStep after every step.
    virtual bool mustYield();
    // Restores the previous interaction level and returns the one dropped; NONE on an empty stack.
    virtual AsyncIOType popInteractionLevel();
    virtual bool pushInteractionLevel(AsyncIOType level);
    // The exit step of a resumable operation (see QvlYielding.h): keeps the frame of a suspended
    // operation, removes the frame of a finished one or of any once the task has timed out.
    virtual bool releaseFunctionState(const OMFunctionState* state);
    // Runs one slice: 0 or more microseconds of budget, RUN_TO_COMPLETION, RUN_OWN_WORK, or any other negative
    // value for a slice without end that still stops at a yield. Run to completion outside a walk over the active
    // tasks, the task's steps still end a slice at each pass budget, and the active tasks get their pass between
    // its slices: a task run so never keeps the coordinator from its pipes and its other tasks for longer.
    virtual bool runTimeslice(int64_t availableMicroseconds);
    virtual bool runToCompletion() { return runTimeslice(RUN_TO_COMPLETION); }
    // Runs the task as runToCompletion does until its own operation has finished, and no further: the children it
    // still has then (a request kept alive for the answer its callback waits for) are started tasks and go on in
    // the event loop, where whoever runs it decides how long they may take.
    bool runOwnWork() { return runTimeslice(RUN_OWN_WORK); }
    virtual void registerChildTask(const std::shared_ptr<Task>& childTask);
    virtual void setParentTask(const std::shared_ptr<Task>& parent) { fParentTask = parent; }
    virtual bool setAbortRequested(bool value) {
        fIsAbortRequested = value;
        return true;
    }
    virtual void setKeepAlive(bool value) { fKeepAlive = value; }
    // Names the task; the empty text removes its name. A name maps to the task that set it last.
    virtual void setTaskName(const std::string& name);
    virtual void setResult(const std::shared_ptr<IOMNode>& node) { fRetValNode = node; }
    // Ends the current slice: the next mustYield returns true.
    virtual void yield() { fIsTimesliceDone = true; }

    // Waiting, the one way a resumable operation waits for what arrives from outside its own steps (a remote
    // answer, a reply, a child task's end, a time point); QVL_WAIT in QvlYielding.h uses it. It ends the
    // slice, and the scheduler then leaves the task out of its walk, and does not count it as busy, until it
    // is woken: by wake(), by the end of one of its children, when `wakeAt` passes (the clock's zero: never),
    // when its own deadline passes, when an abort is requested or when a termination signal waits. The woken
    // task runs its next slice from the step named by the wait, which tests again whether what it waits for
    // has come.
    void waitUntilWoken(TimePoint wakeAt);
    // The same for input that a descriptor of the process's wait announces: also woken whenever that wait finds
    // a descriptor ready.
    void waitForInput(TimePoint wakeAt);
    void wake() { fIsWaiting = false; }
    // Wakes every task that waits for input (the process's wait found a descriptor ready).
    static void wakeInputWaiters();
    bool isWaiting() const { return fIsWaiting; }
    // True when the task has something to do now: it has not started, or it is not waiting and has work left
    // (a suspended operation, or its completion), or it waits and one of the wake-ups above has come.
    bool isRunnable(TimePoint now) const;
    // Whether a started task other than `task` is runnable now.
    static bool hasRunnableTasksBesides(const Task* task);
    // The earliest time point at which a started task must run again without being woken: a waiting task's
    // wake time or any task's deadline; the clock's zero when there is none.
    static TimePoint nextDueTime();
    // The concrete task's work, called by runTimeslice.
    virtual void timeslice() = 0;
    // Adds +1 or -1 to the parsing nest level, which never goes below 0.
    virtual bool updateParsingNestLevel(int step);
    // Whether the task reads asynchronous input, by its interaction level.
    virtual bool usesAsyncIO();

    // A statement of a read-evaluate-print loop, evaluated by the operation running now on this task. While it
    // is open, an evaluation that cannot go on (a call refused for depth, memory exhausted) fails the statement
    // instead of ending the task: the chain unwinds up to the loop, which drops what the statement left and
    // goes on with the next one.
    void openStatement();
    // True once the open statement has failed.
    bool isStatementFailed() const { return fStatement.failed; }
    // Ends the statement. After a failure the frames the statement left above the loop's go, and the levels it
    // had raised return to what they were when it opened.
    void closeStatement();
    // Fails the open statement and ends the slice; false when no statement is open.
    bool failStatement();

    // The frame stack as the resumable operations use it (QvlYielding.h): the frame at the cursor, the
    // cursor advancing, or null when the cursor is at the top.
    OMFunctionState* nextFunctionState() {
        if (fFunctionStateIndex >= fFunctionStates.size()) return nullptr;
        return fFunctionStates[fFunctionStateIndex++].get();
    }
    // Appends a new frame; the cursor advances past it.
    void pushFunctionState(std::unique_ptr<OMFunctionState> state) {
        fFunctionStates.push_back(std::move(state));
        ++fFunctionStateIndex;
    }
    // The checks that run after every step and at every exit of a resumable operation, answered inline in
    // the common case (no deadline and no slice end, or no clock read due yet; the frame released is the
    // one at the cursor) and otherwise by mustYield and releaseFunctionState. A yield and a pending signal
    // are seen at the first step after them; with a deadline or a slice end the clock is read at the first
    // step of each slice and then every TaskClock::stepsPerRead() steps.
    bool mustYieldAfterStep() {
        if (!fIsTimedOut && !fIsTimesliceDone && !Platform::isTerminationSignalPending() &&
            ((fDeadline == fNeverTimePoint && fTimesliceEnd == fNeverTimePoint) || --fStepsUntilClockRead > 0))
            return false;
        return mustYield();
    }
    // Counts steps that an operation ran at once, without a step test each, toward the next clock read, so
    // that a slice ends as close to its end with them as with the resumable steps they stand for. A slice between
    // whose ends the coordinator serves its other work (see runTimeslice) counts only the step tests: its end
    // shares no budget with other tasks, and the steps computed at once (a pass of a compiled loop stands for
    // some 40 in a few nanoseconds) would read the clock more often than the work between two reads.
    void countStepsDone(int32_t steps) {
        if (!fServesBetweenSlices && (fDeadline != fNeverTimePoint || fTimesliceEnd != fNeverTimePoint))
            fStepsUntilClockRead -= steps;
    }
    void releaseFrame(const OMFunctionState* state) {
        if (fIsTimedOut || fDeadline != fNeverTimePoint || fFunctionStateIndex == 0 ||
            fFunctionStateIndex > fFunctionStates.size() || fFunctionStates[fFunctionStateIndex - 1].get() != state) {
            releaseFunctionState(state);
            return;
        }
        --fFunctionStateIndex;
        if (state->fResumePoint != OMFunctionState::RESUME_DONE) return;
        if (fFunctionStateIndex + 1 == fFunctionStates.size()) {
            fFunctionStates.pop_back();
            return;
        }
        dropFramesFromCursor();
    }

    // Registries and the scheduler.
    static void registerTask(const std::shared_ptr<Task>& task);
    static void deregisterTask(uint64_t taskId);
    // Appends the task to the active list; start a task once.
    static bool startTask(const std::shared_ptr<Task>& task);
    // Gives every active task a slice out of the budget (last started first; an even share each plus
    // what the tasks walked before left), writes back what the walk did not use and removes the tasks
    // that completed. Does nothing while a walk further up the stack is in progress.
    static void runActiveTasks(int64_t& availableMicroseconds);
    static std::shared_ptr<Task> getTaskById(uint64_t taskId);
    static std::shared_ptr<Task> getTaskByName(const std::string& name);
    // True while a started task has not completed.
    static bool hasActiveTasks() { return !fActiveTasks.empty(); }
    // True while a started task other than `task` has not completed.
    static bool hasActiveTasksBesides(const Task* task);
    bool hasChildTasks() const { return !fChildTasks.empty(); }
    // Lets go of every task: the active list and the registries are emptied (the end of the program, tests).
    static void releaseAllTasks();

    // Puts the registries, the active list and the id counter back to their start values (tests).
    static void resetStaticStateForTests();

    // What takes a termination signal that a slice finds pending: the program installs it with the signal
    // handlers (it logs the signal, requests termination and aborts the script tasks). A slice ends at the
    // first step after a signal arrives, so that even a script that never yields gives way to it.
    using PendingSignalHandler = void (*)();
    static void setPendingSignalHandler(PendingSignalHandler handler) { fPendingSignalHandler = handler; }
    // True once since the last call when a task ended a slice with work left without waiting for outside
    // input (it sleeps for that): the event loop then runs the next pass without a sleep.
    static bool takeBusyYield() {
        const bool busy = fBusyYield;
        fBusyYield = false;
        return busy;
    }
    // Whether a slice of this task that ends with work left counts as busy; the coordinator's main task, whose
    // cycle always ends that way, says no.
    virtual bool isBusyWhenYielding() const { return true; }
    // Asked by an operation whose one step may take long (a text or an array growing by megabytes, a copy of
    // one; see LongWork) at bounded intervals of its work: true when it should give up at once because a
    // termination signal waits, or the task whose slice runs it, or a task that runs that one to completion,
    // has been aborted or has passed its deadline (which marks it timed out, as its next step test would).
    static bool mustStopLongWork();
    // Whether a termination signal aborts this task; the coordinator's main task runs the termination and
    // stays.
    virtual bool isAbortedBySignal() const { return true; }
    // Requests the abort of every registered task that a termination signal aborts and ends its slice; each
    // completes at the end of its current slice (at its next step when it is in the middle of one), a task run
    // to completion included.
    static void abortTasksForSignal();

    // Script errors kept for the work they explain. A task given a place keeps there the first script error
    // logged while its own slice runs, or the slice of a task below it (a descendant, or a task run to completion
    // inside its slice), not that of an unrelated task run meanwhile; nullptr gives the place up. The place must
    // stay valid while it is given.
    void keepFirstScriptErrorIn(std::string* place);
    // Hands a script error to the nearest task above the running one that keeps script errors, if any.
    static void noteScriptError(const char* message);
    // Whether a task keeps script errors: a script error text that only a log switched off would read is then
    // made all the same.
    static bool isAnyTaskKeepingScriptErrors() { return fScriptErrorKeepers != 0; }

protected:
    // Asked when the task's deadline has passed at the end of one of its slices, before it is marked timed out:
    // a task whose time-out measures something else than the time since its start (a remote request measures
    // the silence of the coordinator that serves it) moves fDeadline on and returns true. The base returns false.
    virtual bool extendsPassedDeadline(TimePoint) { return false; }

    std::unordered_map<uint64_t, std::shared_ptr<Task>> fChildTasks;
    // The frames of the resumable operations in progress, outermost first.
    std::vector<std::unique_ptr<OMFunctionState>> fFunctionStates;
    std::shared_ptr<InputStream> fInputStream;
    AsyncIOType fInteractionLevel = AsyncIOType::FROM_STREAM_OR_PARENT;
    std::vector<AsyncIOType> fInteractionLevelStack;
    bool fIsAbortRequested = false;
    bool fKeepAlive = false;
    bool fIsTaskCompleted = false;
    bool fIsTaskStarted = false;
    bool fIsTimedOut = false;
    // Completes the task once it is idle and has no children, even when kept alive; runTimeslice hands
    // it down to the children, one generation per slice.
    bool fTerminateWhenIdle = false;
    bool fIsTimesliceDone = false;
    bool fSleepRequested = false;
    // Whether the task waits (waitUntilWoken, waitForInput), whether for input, and until when at the latest.
    bool fIsWaiting = false;
    bool fWaitsForInput = false;
    TimePoint fWakeAt;
    // The frame cursor: while an operation at depth d runs it is d + 1; 0 while none is running.
    uint64_t fFunctionStateIndex = 0;
    std::string fTaskName;
    std::weak_ptr<Task> fParentTask;
    // The searches findSelfOrAncestor has run: the class searched for and the task found (empty when none).
    struct AncestorSearch {
        const std::type_info* type;
        std::weak_ptr<void> found;
    };
    std::vector<AncestorSearch> fAncestorSearches;
    int64_t fParsingNestLevel = 0;
    bool fResultFlag = false;
    std::shared_ptr<IOMNode> fRetValNode;
    uint64_t fTaskId = 0;
    // Fixed on the first slice; fNeverTimePoint when there is no time-out.
    TimePoint fDeadline;
    int64_t fTimeoutMicroseconds = NO_TIMEOUT;
    TimePoint fTimesliceEnd;
    // Step tests left until the next clock read; each slice starts at 1, so that its first step reads it.
    int32_t fStepsUntilClockRead = 1;
    // While the task runs to completion outside a walk over the active tasks, cut into slices between which the
    // active tasks get their pass (runTimeslice), and the latest end such a slice may be given (the deadline of
    // the tasks it works for; fNeverTimePoint for none).
    bool fServesBetweenSlices = false;
    TimePoint fServedWorkEnd;
    // Set once the active tasks have had a pass during this run: only after a pass does the coordinator's word
    // that it has nothing to do hold (its first pass opens its pipe, for one).
    bool fHasServedOthers = false;

    // The zero point of the clock: a deadline or slice end equal to it never expires.
    static constexpr TimePoint fNeverTimePoint{};

private:
    // Idle, the task completes in its next slice: no child holds it (holdsParent), and it is not kept alive (or it
    // is to end once idle).
    bool endsWhenIdle() const { return !hasChildrenThatHold() && (!fKeepAlive || fTerminateWhenIdle); }
    // Removes the frame at the cursor together with any frame left above it.
    void dropFramesFromCursor() {
        fFunctionStates.erase(fFunctionStates.begin() + static_cast<std::ptrdiff_t>(fFunctionStateIndex),
                              fFunctionStates.end());
    }
    template <class Frame>
    friend class YieldingFrame;

    // The deadline for a first slice starting at `now`.
    TimePoint deadlineFrom(TimePoint now) const;
    // At the end of a slice between whose ends the coordinator serves its other work: when it has none (after a
    // pass of the active tasks it would sleep now, and no descriptor of the process is ready), the slice goes on
    // for another pass budget at most, without unwinding the work, and true is returned.
    bool extendsServedSlice(TimePoint now);
    // True when the slice work of `first` and of the tasks it works for is over: one of them has been aborted or
    // has timed out, or has passed its deadline now (then marked timed out with `markTimedOut`).
    static bool isSliceWorkOver(Task* first, bool markTimedOut);
    // The nearest deadline of the tasks this one runs to completion for; fNeverTimePoint when none has one.
    TimePoint outerDeadline() const;
    // Run to completion and waiting: sleeps in the process's wait for as long as the runtime says nothing is at
    // hand, at most until this task's wake time, its deadline or (when it works for them) the outer deadline.
    void sleepWhileWaiting(bool worksForOuter);
    // Runs handleCompletion exactly once, marking the task completed first.
    void completeOnce();
    // One call of `timeslice`. Memory exhausted on the way ends the task with the error "out of memory"
    // instead of the process; what the slice had set is restored.
    void runWork();
    // Gives up the task's name at completion, leaving the entry alone when a newer task has taken it.
    void releaseTaskNameAtCompletion();

    // Set once handleCompletion has been run for this task.
    bool fIsCompletionHandled = false;
    // While a slice of this task runs: the task whose slice was running when it began (null when none), and
    // whether this one runs to completion inside it, begun while that slice's work was not over, so that its
    // work belongs to that slice too.
    Task* fOuterRunningTask = nullptr;
    bool fWorksForOuter = false;
    // Where this task keeps the first script error of its work (keepFirstScriptErrorIn), and how many tasks
    // keep one.
    std::string* fScriptErrorPlace = nullptr;
    static size_t fScriptErrorKeepers;
    // Drops the frames from frameIndex up (each restoring what it set when it goes) and returns the task's
    // levels to the ones given.
    void unwindTo(size_t frameIndex, int64_t parsingNestLevel, AsyncIOType interactionLevel, size_t interactionLevels);
    // True when a child that holds its parent (holdsParent) has not completed.
    bool hasChildrenThatHold() const;
    // The open statement: the frame cursor of the loop evaluating it and the levels of the task then.
    struct OpenStatement {
        bool open = false;
        bool failed = false;
        uint64_t frameIndex = 0;
        int64_t parsingNestLevel = 0;
        AsyncIOType interactionLevel = AsyncIOType::FROM_STREAM_OR_PARENT;
        size_t interactionLevels = 0;
    } fStatement;

    static uint64_t fLastTaskId;
    static std::unordered_map<uint64_t, std::shared_ptr<Task>> fTasksById;
    static std::unordered_map<std::string, uint64_t> fTaskIdsByName;
    static std::vector<std::shared_ptr<Task>> fActiveTasks;
    static bool fIsRunningActiveTasks;
    static PendingSignalHandler fPendingSignalHandler;
    static bool fBusyYield;
    // The task whose slice runs now, innermost first; null between slices.
    static Task* fRunningTask;
};

} // namespace Qvl

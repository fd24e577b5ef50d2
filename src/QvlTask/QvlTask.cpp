// Cooperative tasks: the slice loop, the scheduler over the active tasks, completion, registries and the
// task's own settings.
#include "QvlTask/QvlTask.h"

#include <algorithm>
#include <new>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlIOStreamPrompted.h"

namespace Qvl {

uint64_t Task::fLastTaskId = 0;
std::unordered_map<uint64_t, std::shared_ptr<Task>> Task::fTasksById;
std::unordered_map<std::string, uint64_t> Task::fTaskIdsByName;
std::vector<std::shared_ptr<Task>> Task::fActiveTasks;
bool Task::fIsRunningActiveTasks = false;
Task::PendingSignalHandler Task::fPendingSignalHandler = nullptr;
bool Task::fBusyYield = false;
Task* Task::fRunningTask = nullptr;
size_t Task::fScriptErrorKeepers = 0;

namespace {
// Marks a task as the one whose slice runs, for as long as the slice runs, however it ends.
class RunningTaskMark {
public:
    RunningTaskMark(Task*& running, Task* task, Task*& outer) : fRunning(running), fOuter(outer) {
        fOuter = fRunning;
        fRunning = task;
    }
    ~RunningTaskMark() {
        fRunning = fOuter;
        fOuter = nullptr;
    }
    RunningTaskMark(const RunningTaskMark&) = delete;
    RunningTaskMark& operator=(const RunningTaskMark&) = delete;

private:
    Task*& fRunning;
    Task*& fOuter;
};
} // namespace

Task::Task(int64_t timeoutMicroseconds, std::shared_ptr<InputStream> inputStream)
    : fInputStream(std::move(inputStream)),
      fTaskId(++fLastTaskId),
      fDeadline(fNeverTimePoint),
      fTimeoutMicroseconds(timeoutMicroseconds),
      fTimesliceEnd(fNeverTimePoint) {}

Task::~Task() {
    if (fScriptErrorPlace) --fScriptErrorKeepers;
}

void Task::exit() {
    setKeepAlive(false);
    setAbortRequested(true);
}

void Task::yieldAndSleep() {
    yield();
    fSleepRequested = true;
}

void Task::waitUntilWoken(TimePoint wakeAt) {
    yield();
    fIsWaiting = true;
    fWaitsForInput = false;
    fWakeAt = wakeAt;
}

void Task::waitForInput(TimePoint wakeAt) {
    waitUntilWoken(wakeAt);
    fWaitsForInput = true;
}

void Task::wakeInputWaiters() {
    for (const std::shared_ptr<Task>& active : fActiveTasks) {
        if (active->fWaitsForInput) active->wake();
    }
}

bool Task::isRunnable(TimePoint now) const {
    if (fIsTaskCompleted) return false;
    if (!fIsTaskStarted || fIsAbortRequested || fIsTimedOut) return true;
    if (fIsWaiting) {
        const TimePoint due = TaskClock::earlierOf(fWakeAt, fDeadline);
        return Platform::isTerminationSignalPending() || (due != fNeverTimePoint && now >= due);
    }
    // Nothing left but its completion, which its next slice runs unless children or keep-alive hold it.
    return !fFunctionStates.empty() || endsWhenIdle();
}

bool Task::hasRunnableTasksBesides(const Task* task) {
    const TimePoint now = TaskClock::now();
    for (const std::shared_ptr<Task>& active : fActiveTasks) {
        if (active.get() != task && active->isRunnable(now)) return true;
    }
    return false;
}

Task::TimePoint Task::nextDueTime() {
    TimePoint due = fNeverTimePoint;
    for (const std::shared_ptr<Task>& active : fActiveTasks) {
        if (active->fIsTaskCompleted) continue;
        if (active->fIsWaiting) due = TaskClock::earlierOf(due, active->fWakeAt);
        if (active->fIsTaskStarted) due = TaskClock::earlierOf(due, active->fDeadline);
    }
    return due;
}

std::shared_ptr<InputStream> Task::getInputStream() {
    // Asking the nearest ancestor with a stream; the walk is bounded so that a parent cycle cannot hang it.
    Task* task = this;
    std::shared_ptr<Task> holder;
    for (int depth = 0; depth < MAX_TASK_CHAIN_DEPTH; ++depth) {
        if (task->fInputStream) return task->fInputStream;
        std::shared_ptr<Task> parent = task->getParentTask();
        if (!parent) break;
        holder = std::move(parent);
        task = holder.get();
    }
    // No task of the family has a stream: the topmost one makes the default prompted stream over the
    // coordinator's streams and keeps it, so that the whole family shares it.
    task->fInputStream = IOStreamPrompted::factory(RuntimeContext::inputStreamFactory(),
                                                   RuntimeContext::outputStreamFactory());
    return task->fInputStream;
}

std::shared_ptr<IOMNode> Task::getResult() const {
    // Without a result node the task's answer is its flag; handing it out as a new Bool node comes with
    // the stored value node.
    return fRetValNode;
}

void Task::handleChildCompletion(const std::shared_ptr<Task>& childTask) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(childTask);
        auto iter = fChildTasks.find(childTask->getTaskId());
        SANITY_CHECK(iter != fChildTasks.end());
        fChildTasks.erase(iter);
        childTask->setParentTask(nullptr);
    QVL_BLOCK_END
}

void Task::handleCompletion() {
    // Keeps this task alive while its parent forgets it and the registry lets it go.
    const std::shared_ptr<Task> self = weak_from_this().lock();
    QVL_BLOCK_BEGIN
        while (!fChildTasks.empty()) {
            const uint64_t childId = fChildTasks.begin()->first;
            const std::shared_ptr<Task> childTask = fChildTasks.begin()->second;
            SANITY_CHECK(childTask);
            // The child completes here, once: it is marked completed so that nothing steps it again.
            childTask->completeOnce();
            // A child whose parent link names another task stays in this map; drop it so the loop ends.
            fChildTasks.erase(childId);
        }
    QVL_BLOCK_END
    if (const std::shared_ptr<Task> parent = getParentTask()) {
        // A parent waiting for its children looks again.
        parent->wake();
        parent->handleChildCompletion(self);
    }
    releaseTaskNameAtCompletion();
    deregisterTask(fTaskId);
}

bool Task::isIdle() const {
    if (fIsTaskCompleted) return true;
    return fIsTaskStarted && fFunctionStates.empty() && !hasChildrenThatHold();
}

bool Task::hasChildrenThatHold() const {
    for (const auto& [childId, childTask] : fChildTasks) {
        if (!childTask || childTask->holdsParent()) return true;
    }
    return false;
}

bool Task::mustStopLongWork() {
    return Platform::isTerminationSignalPending() || isSliceWorkOver(fRunningTask, true);
}

void Task::keepFirstScriptErrorIn(std::string* place) {
    if (place && !fScriptErrorPlace) ++fScriptErrorKeepers;
    if (!place && fScriptErrorPlace) --fScriptErrorKeepers;
    fScriptErrorPlace = place;
}

// The walk goes up from the running task to its parent, or, for a task without one that runs to completion
// inside another's slice, to that task; it ends at a task that runs a slice of its own and has no parent.
void Task::noteScriptError(const char* message) {
    if (fScriptErrorKeepers == 0) return;
    std::shared_ptr<Task> parent;
    Task* task = fRunningTask;
    for (int depth = 0; task && depth < MAX_TASK_CHAIN_DEPTH; ++depth) {
        if (task->fScriptErrorPlace) {
            if (task->fScriptErrorPlace->empty()) *task->fScriptErrorPlace = message;
            return;
        }
        parent = task->fParentTask.lock();
        task = parent ? parent.get() : task->fWorksForOuter ? task->fOuterRunningTask : nullptr;
    }
}

bool Task::isSliceWorkOver(Task* first, bool markTimedOut) {
    bool clockRead = false;
    TimePoint now;
    // A task run to completion inside another's slice does that slice's work: the outer task's time-out and
    // abort count for it too. The walk ends at the first task that runs a slice of its own.
    for (Task* task = first; task; task = task->fWorksForOuter ? task->fOuterRunningTask : nullptr) {
        if (task->fIsTimedOut || task->fIsAbortRequested) return true;
        if (task->fDeadline == fNeverTimePoint) continue;
        if (!clockRead) {
            now = TaskClock::now();
            clockRead = true;
        }
        if (now >= task->fDeadline) {
            if (markTimedOut) task->fIsTimedOut = true;
            return true;
        }
    }
    return false;
}

void Task::sleepWhileWaiting(bool worksForOuter) {
    if (Platform::isTerminationSignalPending()) return;
    int64_t sleep = RuntimeContext::quiescentSleepMicroseconds();
    if (sleep <= 0) return;
    const TimePoint limit =
        TaskClock::earlierOf(TaskClock::earlierOf(fWakeAt, fDeadline), worksForOuter ? outerDeadline() : fNeverTimePoint);
    if (limit != fNeverTimePoint) sleep = std::min(sleep, TaskClock::microsecondsUntil(limit, TaskClock::now()));
    if (sleep > 0) TaskClock::sleepMicroseconds(sleep);
}

Task::TimePoint Task::outerDeadline() const {
    TimePoint nearest = fNeverTimePoint;
    for (const Task* task = fOuterRunningTask; task; task = task->fWorksForOuter ? task->fOuterRunningTask : nullptr) {
        if (task->fDeadline != fNeverTimePoint && (nearest == fNeverTimePoint || task->fDeadline < nearest))
            nearest = task->fDeadline;
    }
    return nearest;
}

bool Task::mustYield() {
    if (fIsTimedOut || fIsTimesliceDone) return true;
    if (Platform::isTerminationSignalPending()) {
        fIsTimesliceDone = true;
        return true;
    }
    if (fDeadline == fNeverTimePoint && fTimesliceEnd == fNeverTimePoint) return false;
    fStepsUntilClockRead = fServesBetweenSlices ? TaskClock::servedStepsPerRead() : TaskClock::stepsPerRead();
    const TimePoint now = TaskClock::now();
    if (fDeadline != fNeverTimePoint && now >= fDeadline) {
        fIsTimedOut = true;
        return true;
    }
    if (fTimesliceEnd != fNeverTimePoint && now >= fTimesliceEnd) {
        if (fServesBetweenSlices && extendsServedSlice(now)) return false;
        fIsTimesliceDone = true;
        return true;
    }
    return false;
}

bool Task::extendsServedSlice(TimePoint now) {
    if (!fHasServedOthers) return false;
    // The time until the coordinator has something to do by itself; 0 while it has work now (a task to run, a
    // message to relay, a scan due), -1 while none runs.
    const int64_t rest = RuntimeContext::quiescentSleepMicroseconds();
    if (rest <= 0) return false;
    // A descriptor ready (a message at the own pipe, a process ended, a signal) is work for the coordinator.
    if (TaskClock::sleepMicroseconds(0)) return false;
    const int64_t budget = RuntimeContext::settings().internalCoordinatorTimesliceMicroseconds;
    const TimePoint end = TaskClock::earlierOf(
        TaskClock::addMicroseconds(now, std::min(rest, budget), fNeverTimePoint), fServedWorkEnd);
    if (end == fNeverTimePoint || end <= now) return false;
    fTimesliceEnd = end;
    return true;
}

AsyncIOType Task::popInteractionLevel() {
    AsyncIOType retVal = AsyncIOType::NONE;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fInteractionLevelStack.empty());
        retVal = fInteractionLevel;
        fInteractionLevel = fInteractionLevelStack.back();
        fInteractionLevelStack.pop_back();
    QVL_BLOCK_END
    return retVal;
}

bool Task::pushInteractionLevel(AsyncIOType level) {
    fInteractionLevelStack.push_back(fInteractionLevel);
    fInteractionLevel = level;
    return true;
}

bool Task::releaseFunctionState(const OMFunctionState* state) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(state);
        // The frame being released is the one at the cursor's last position: this operation's own.
        SANITY_CHECK(fFunctionStateIndex > 0 && fFunctionStateIndex <= fFunctionStates.size() &&
                     fFunctionStates[fFunctionStateIndex - 1].get() == state);
        --fFunctionStateIndex;
        // The exit shares the steps' countdown of clock reads.
        if (!fIsTimedOut && fDeadline != fNeverTimePoint && --fStepsUntilClockRead <= 0) {
            fStepsUntilClockRead = TaskClock::stepsPerRead();
            if (TaskClock::now() >= fDeadline) fIsTimedOut = true;
        }
        retVal = true;
        if (!fIsTimedOut && state->fResumePoint != OMFunctionState::RESUME_DONE) break;
        // Removes this operation's frame together with any frame left above it: callees normally remove
        // their own first, but an operation that finishes while a callee is suspended leaves that one.
        dropFramesFromCursor();
    QVL_BLOCK_END
    return retVal;
}

Task::TimePoint Task::deadlineFrom(TimePoint now) const {
    int64_t timeout = fTimeoutMicroseconds;
    if (timeout == NO_TIMEOUT) return fNeverTimePoint;
    if (timeout < 0) timeout = RuntimeContext::settings().defaultTimeoutMicroseconds;
    if (timeout < 0) return fNeverTimePoint;
    // A time-out too large for the clock never expires.
    return TaskClock::addMicroseconds(now, timeout, fNeverTimePoint);
}

bool Task::runTimeslice(int64_t availableMicroseconds) {
    bool retVal = false;
    // Keeps this task alive through its own completion.
    const std::shared_ptr<Task> self = weak_from_this().lock();
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fIsTaskCompleted);
        const TimePoint now = TaskClock::now();
        if (!fIsTaskStarted) fDeadline = deadlineFrom(now);
        fTimesliceEnd = availableMicroseconds >= 0
                            ? TaskClock::addMicroseconds(now, availableMicroseconds, fNeverTimePoint)
                            : fNeverTimePoint;
        fIsTimesliceDone = false;
        fSleepRequested = false;
        fIsWaiting = false;
        fStepsUntilClockRead = 1;
        const bool ownWorkOnly = availableMicroseconds == RUN_OWN_WORK;
        const bool runToEnd = availableMicroseconds == RUN_TO_COMPLETION || ownWorkOnly;
        const RunningTaskMark runningMark(fRunningTask, this, fOuterRunningTask);
        // Run to completion inside another task's slice whose work is not over yet, this task does that slice's
        // work: its steps read the clock against the nearest deadline of the tasks it works for, and it stops
        // when theirs passes. Work begun after that (the one step a task with a time-out of 0 gets) runs out.
        fWorksForOuter = runToEnd && fOuterRunningTask && !isSliceWorkOver(fOuterRunningTask, false);
        const bool worksForOuter = fWorksForOuter;
        const TimePoint workEnd = worksForOuter ? outerDeadline() : fNeverTimePoint;
        if (worksForOuter && fTimesliceEnd == fNeverTimePoint) fTimesliceEnd = workEnd;
        // Run to completion outside any walk over the active tasks (a script of the coordinator's own, the
        // statements of standard input, a task they run to completion in turn), the work still goes in slices of
        // one pass budget while other tasks are started: at the end of each, the walk below gives them their pass,
        // so that whatever the work computes or polls for, the coordinator serves its pipes and its other tasks
        // (the callbacks of the answers that came) meanwhile. A slice end at which the coordinator has nothing to
        // do does not cut the work (extendsServedSlice). With none started, or inside a walk, where nothing else
        // could run, the work goes on uncut.
        const bool servesBetweenSlices = runToEnd && !fIsRunningActiveTasks;
        const int64_t passBudget = RuntimeContext::settings().internalCoordinatorTimesliceMicroseconds;
        fServedWorkEnd = workEnd;
        fHasServedOthers = false;
        TimePoint sliceStart = now;
        bool slept = false;
        while (!fIsTimesliceDone) {
            fServesBetweenSlices = servesBetweenSlices && !fActiveTasks.empty();
            if (fServesBetweenSlices) {
                fTimesliceEnd =
                    TaskClock::earlierOf(TaskClock::addMicroseconds(sliceStart, passBudget, fNeverTimePoint), workEnd);
                fStepsUntilClockRead = 1;
            } else if (servesBetweenSlices) {
                fTimesliceEnd = workEnd;
            }
            // A task whose top-level operation has finished is never stepped again.
            if (fIsTaskStarted && fFunctionStates.empty()) {
                fIsTimesliceDone = true;
            } else {
                runWork();
                fIsTaskStarted = true;
            }
            if (fServesBetweenSlices) {
                // The other active tasks advance while this one runs to completion: a pass, and, in a coordinator
                // that runs, further passes while it still has work at hand (a message it relays takes a few of its
                // cycles), up to MAX_SERVED_PASSES and one pass budget, as long as this task's slice; then its next
                // slice begins.
                const TimePoint servedUntil =
                    TaskClock::addMicroseconds(TaskClock::now(), passBudget, fNeverTimePoint);
                int passes = 0;
                do {
                    int64_t budget = passBudget;
                    runActiveTasks(budget);
                    sliceStart = TaskClock::now();
                } while (++passes < MAX_SERVED_PASSES && !fActiveTasks.empty() &&
                         !Platform::isTerminationSignalPending() && sliceStart < servedUntil &&
                         RuntimeContext::quiescentSleepMicroseconds() == 0);
                fHasServedOthers = true;
            }
            if (Platform::isTerminationSignalPending() && fPendingSignalHandler) fPendingSignalHandler();
            if (fDeadline != fNeverTimePoint) {
                const TimePoint checked = TaskClock::now();
                if (checked >= fDeadline && !extendsPassedDeadline(checked)) fIsTimedOut = true;
            }
            // The slice this task works for is over (its task timed out or was aborted): this one ends too.
            if (worksForOuter && isSliceWorkOver(fOuterRunningTask, true)) fIsAbortRequested = true;
            if (fSleepRequested) {
                TaskClock::sleepMicroseconds(RuntimeContext::settings().eventLoopSleepMicroseconds);
                fSleepRequested = false;
                slept = true;
            }
            // Run to completion, a waiting task holds the thread, and the walk above advances the tasks it may
            // wait for. When nothing is at hand, the process sleeps in its wait, which a descriptor that becomes
            // ready (the awaited answer at the own pipe) ends early, and never past this task's wake time or a
            // deadline it works to; then the task looks again.
            // So too when the task's own operation has finished and only its children hold it (a request kept
            // alive for the answer its callback waits for): they advance in that walk, and the process sleeps
            // until one of them has something to do.
            const bool ownWorkDone = fIsTaskStarted && fFunctionStates.empty();
            const bool childrenHoldIt = ownWorkDone && !ownWorkOnly && hasChildrenThatHold();
            if (runToEnd && (fIsWaiting || childrenHoldIt)) {
                if (!fIsWaiting) fWakeAt = fNeverTimePoint;
                fIsWaiting = false;
                sleepWhileWaiting(worksForOuter);
            }
            const bool idle = isIdle();
            if (fIsTimedOut || fIsAbortRequested) fIsTaskCompleted = true;
            if (idle && endsWhenIdle()) fIsTaskCompleted = true;
            if (fIsTaskCompleted) {
                fIsTimesliceDone = true;
            } else if (runToEnd && !idle) {
                // A run to completion does not end on a yield; it steps the task again. A run of the own work
                // ends with that work.
                fIsTimesliceDone = ownWorkOnly && ownWorkDone;
            } else if (idle) {
                fIsTimesliceDone = true;
            }
        }
        fServesBetweenSlices = false;
        if (fTerminateWhenIdle) {
            for (auto& [childId, childTask] : fChildTasks) {
                if (childTask) childTask->fTerminateWhenIdle = true;
            }
        }
        // A task that gave up its slice with work left, and not to wait for outside input, goes on in the next
        // pass: the event loop must not sleep before it.
        if (!runToEnd && !slept && !fIsWaiting && !fIsTaskCompleted && isBusyWhenYielding() && !isIdle()) {
            fBusyYield = true;
        }
        if (fIsTaskCompleted) completeOnce();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void Task::runWork() {
    const int64_t parsingNestLevel = fParsingNestLevel;
    const AsyncIOType interactionLevel = fInteractionLevel;
    const size_t interactionLevels = fInteractionLevelStack.size();
    try {
        timeslice();
    } catch (const std::bad_alloc&) {
        LOG_ERROR("out of memory");
        OMNode::logScriptError("out of memory");
        // Inside a statement of a read-evaluate-print loop only the statement fails: its frames and levels go
        // when the loop, whose own frame has stayed, closes it on its next step.
        if (fStatement.open && fStatement.frameIndex <= fFunctionStates.size()) {
            fFunctionStateIndex = 0;
            failStatement();
            return;
        }
        // The one exception the system catches. The operations of the slice have unwound on the way here, and
        // their guards have given back the depth and walk counts they held. Their frames go now, and with each
        // what it restores when it goes (a script path it pushed, say); the task's own levels return to what
        // they were before the slice, and the task ends at the end of it without a result.
        unwindTo(0, parsingNestLevel, interactionLevel, interactionLevels);
        fRetValNode.reset();
        fResultFlag = false;
        setKeepAlive(false);
        setAbortRequested(true);
        yield();
    }
}

void Task::openStatement() {
    fStatement.open = true;
    fStatement.failed = false;
    fStatement.frameIndex = fFunctionStateIndex;
    fStatement.parsingNestLevel = fParsingNestLevel;
    fStatement.interactionLevel = fInteractionLevel;
    fStatement.interactionLevels = fInteractionLevelStack.size();
}

void Task::closeStatement() {
    if (fStatement.failed && fStatement.frameIndex <= fFunctionStates.size()) {
        unwindTo(fStatement.frameIndex, fStatement.parsingNestLevel, fStatement.interactionLevel,
                 fStatement.interactionLevels);
    }
    fStatement = OpenStatement();
}

void Task::unwindTo(size_t frameIndex, int64_t parsingNestLevel, AsyncIOType interactionLevel,
                    size_t interactionLevels) {
    // Moved out before they go, so that what a frame restores when it goes finds the stack in one piece.
    std::vector<std::unique_ptr<OMFunctionState>> frames(
        std::make_move_iterator(fFunctionStates.begin() + static_cast<std::ptrdiff_t>(frameIndex)),
        std::make_move_iterator(fFunctionStates.end()));
    fFunctionStates.resize(frameIndex);
    fFunctionStateIndex = frameIndex;
    frames.clear();
    fParsingNestLevel = parsingNestLevel;
    fInteractionLevel = interactionLevel;
    if (fInteractionLevelStack.size() > interactionLevels) fInteractionLevelStack.resize(interactionLevels);
}

bool Task::failStatement() {
    if (!fStatement.open) return false;
    fStatement.failed = true;
    yield();
    return true;
}

void Task::completeOnce() {
    if (fIsCompletionHandled) return;
    fIsCompletionHandled = true;
    fIsTaskCompleted = true;
    handleCompletion();
}

void Task::releaseTaskNameAtCompletion() {
    if (fTaskName.empty()) return;
    auto iter = fTaskIdsByName.find(fTaskName);
    if (iter != fTaskIdsByName.end() && iter->second == fTaskId) fTaskIdsByName.erase(iter);
    fTaskName.clear();
}

void Task::registerChildTask(const std::shared_ptr<Task>& childTask) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(childTask);
        fChildTasks.insert_or_assign(childTask->getTaskId(), childTask);
        childTask->setParentTask(weak_from_this().lock());
    QVL_BLOCK_END
}

void Task::setTaskName(const std::string& name) {
    if (name == fTaskName) return;
    if (!fTaskName.empty()) {
        fTaskIdsByName.erase(fTaskName);
        fTaskName.clear();
    }
    if (name.empty()) return;
    fTaskIdsByName.insert_or_assign(name, getTaskId());
    fTaskName = name;
}

bool Task::updateParsingNestLevel(int step) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(step == 1 || step == -1);
        SANITY_CHECK(step == 1 || fParsingNestLevel > 0);
        fParsingNestLevel += step;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Task::usesAsyncIO() {
    const Task* task = this;
    std::shared_ptr<Task> holder;
    for (int depth = 0; depth < MAX_TASK_CHAIN_DEPTH; ++depth) {
        switch (task->fInteractionLevel) {
        case AsyncIOType::NO_ASYNC_IO:
            return false;
        case AsyncIOType::ASYNC_IO:
            return true;
        case AsyncIOType::FROM_STREAM_OR_PARENT:
            break;
        default:
            LOG_ERROR("unexpected fInteractionLevel");
            return false;
        }
        // A task reading a prompted stream of its own reads interactive input.
        if (fastCast<const IOStreamPrompted>(task->fInputStream.get())) return true;
        holder = task->getParentTask();
        if (!holder) return false;
        task = holder.get();
    }
    return false;
}

void Task::registerTask(const std::shared_ptr<Task>& task) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(task);
        auto iter = fTasksById.find(task->getTaskId());
        SANITY_CHECK(iter == fTasksById.end());
        fTasksById.emplace(task->getTaskId(), task);
    QVL_BLOCK_END
}

void Task::deregisterTask(uint64_t taskId) {
    QVL_BLOCK_BEGIN
        auto iter = fTasksById.find(taskId);
        SANITY_CHECK(iter != fTasksById.end());
        // The registry's handle may be the last one; the task goes once the entry is gone.
        const std::shared_ptr<Task> task = std::move(iter->second);
        fTasksById.erase(iter);
    QVL_BLOCK_END
}

bool Task::startTask(const std::shared_ptr<Task>& task) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(task);
        fActiveTasks.push_back(task);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void Task::runActiveTasks(int64_t& availableMicroseconds) {
    QVL_BLOCK_BEGIN
        if (fActiveTasks.empty()) QVL_LEAVE;
        SANITY_CHECK(availableMicroseconds >= 0);
        if (fIsRunningActiveTasks) QVL_LEAVE;
        fIsRunningActiveTasks = true;
        // Tasks started during the walk are appended behind `count` and wait for the next call.
        const size_t count = fActiveTasks.size();
        const int64_t share = availableMicroseconds / static_cast<int64_t>(count);
        int64_t carry = 0;
        // Read once for the walk, and only when a task waits.
        TimePoint now = fNeverTimePoint;
        for (size_t index = count; index-- > 0;) {
            const std::shared_ptr<Task> task = fActiveTasks[index];
            const int64_t slice = share + carry;
            // A task completed earlier in this walk (with its parent) is not run, nor is one that waits and
            // has not been woken; its share passes on.
            if (task->fIsTaskCompleted) {
                carry = slice;
                continue;
            }
            if (task->fIsWaiting) {
                if (now == fNeverTimePoint) now = TaskClock::now();
                if (!task->isRunnable(now)) {
                    carry = slice;
                    continue;
                }
            }
            const TimePoint started = TaskClock::now();
            task->runTimeslice(slice);
            const int64_t elapsed = TaskClock::microsecondsSince(started);
            carry = slice > elapsed ? slice - elapsed : 0;
        }
        availableMicroseconds = carry;
        // Completed tasks are moved out first and dropped at the end of the block, so that a task
        // destroyed with its last handle finds the list in one piece.
        std::vector<std::shared_ptr<Task>> completed;
        size_t kept = 0;
        for (size_t index = 0; index < fActiveTasks.size(); ++index) {
            if (fActiveTasks[index]->fIsTaskCompleted) {
                completed.push_back(std::move(fActiveTasks[index]));
            } else {
                if (kept != index) fActiveTasks[kept] = std::move(fActiveTasks[index]);
                ++kept;
            }
        }
        fActiveTasks.erase(fActiveTasks.begin() + static_cast<std::ptrdiff_t>(kept), fActiveTasks.end());
        fIsRunningActiveTasks = false;
    QVL_BLOCK_END
}

std::shared_ptr<Task> Task::getTaskById(uint64_t taskId) {
    auto iter = fTasksById.find(taskId);
    return iter == fTasksById.end() ? nullptr : iter->second;
}

std::shared_ptr<Task> Task::getTaskByName(const std::string& name) {
    auto nameIter = fTaskIdsByName.find(name);
    if (nameIter == fTaskIdsByName.end()) return nullptr;
    return getTaskById(nameIter->second);
}

void Task::abortTasksForSignal() {
    for (const auto& [taskId, task] : fTasksById) {
        if (task && task->isAbortedBySignal()) {
            task->setKeepAlive(false);
            task->setAbortRequested(true);
            // A task in the middle of its slice (the signal was taken by a task it runs to completion) asks
            // only the pending mark, its deadline and its slice end after each step, and the mark is gone now:
            // its slice ends at its next step, so that it completes instead of running on for good.
            task->yield();
        }
    }
}

bool Task::hasActiveTasksBesides(const Task* task) {
    for (const std::shared_ptr<Task>& active : fActiveTasks) {
        if (active.get() != task && !active->fIsTaskCompleted) return true;
    }
    return false;
}

void Task::releaseAllTasks() {
    // Moved out before they are dropped, so that destructors see empty registries.
    auto active = std::move(fActiveTasks);
    auto byId = std::move(fTasksById);
    fActiveTasks.clear();
    fTasksById.clear();
    fTaskIdsByName.clear();
}

void Task::resetStaticStateForTests() {
    releaseAllTasks();
    fIsRunningActiveTasks = false;
    fBusyYield = false;
    fLastTaskId = 0;
}

} // namespace Qvl

// The event loop and the coordinator's own time slice.
//
// One thread does all the work. The event loop runs in passes: each pass writes what standard output and error
// hold for a slow reader as far as they take it, gives the active tasks one budget of
// `internalCoordinatorTimesliceMicroseconds` (the coordinator's main task among them, which runs the
// coordinator's slice below), then waits. The wait is one poll of the process's poller (the signal self-pipe,
// standard input while a stream waits for it, the readiness set of the pipes, the folder watch, the set of the
// watched processes' ends, standard output and error while they hold what their reader has not taken), for the
// interval of the sleep rule, never past the run's deadline;
// a descriptor that becomes ready ends it early. Nothing in a pass waits for a reader of standard output.
//
// Work run to completion outside the loop (the run's own script file, the statements of standard input) is cut by
// Task::runTimeslice into slices of the same budget, and between two of them the active tasks get one pass as here,
// without the wait: whatever such work computes, or polls for in yield(ms, f), the coordinator serves its pipes and
// its other tasks (the callbacks of the answers that came) every slice or so.
//
// Sleep rule (computeEventLoopSleepMicroseconds), with s = `eventLoopSleepMicroseconds`:
//   - activity since the last pass (messages relayed, a descriptor ready, a pass that used its whole budget
//     because a script computes, a task that gave up its slice with work left): no sleep, and a grace of two
//     coordinator slices with no sleep;
//   - then the idle clock starts: no sleep for 1 ms, s up to 5 s, 5 s up to 30 s, 10 s after that;
//   - before any activity at all: 10 s once two coordinator slices have begun;
//   - in place of all that, after a pass that was not busy and leaves the coordinator quiescent (isQuiescent:
//     every task but the main task waits or is idle, the coordinator's cycle is complete, nothing is queued to
//     relay or write but what waits for its reader to make room, no string read and not taken, no sibling has
//     work in progress, not terminating): until something falls due (computeQuiescentSleepMicroseconds: a
//     waiting task's wake time, a task's deadline, the scan of the known siblings while a remote request waits
//     for its answer or, on the main coordinator, another coordinator waits to hear that a process has ended, and
//     a process it depends on is not known yet, or its end is told by no watch of its own (ProcessEnds), the
//     configuration scan on the main coordinator, the check of the own proxy file while the pipe folder is not
//     watched, and at most kQuiescentSleepMicroseconds (a run that has forgone the folder watches: until its look
//     at its own files at rest, ownFilesRestMicroseconds after the last, however long),
//     after which the scans that are overdue run). A descriptor that becomes ready (an answer or a connection at
//     the own pipe, input, a signal, room at a reader that a write waits for) ends the sleep at once. A script
//     waiting for a remote answer, an idle server and a server whose reader does not read so sleep instead of
//     polling.
//
// Coordinator slice, one cycle (timeslice_yielding), each step followed by the yield test:
//   0  the end when terminating and idle; else count the slice, what standard output and error hold written as
//      far as they take it (a script run to completion waits for room without the event loop), the messaging
//      step (the pipes' pending work, the own pipe's lines for half a coordinator slice at most, its writers in
//      turn, the queue relayed), the session data file when it is kept up to date;
//   1  the scan of the known siblings (at most once an interval, and at once when a watched process has ended: a
//      killed one forgotten, pending requests to ended coordinators failed, ended children reaped on the main
//      coordinator);
//   2  on the main coordinator the pipe-folder scan, 3 the configuration scan (others go on at 4);
//   4  the class tests of every live object, when self-tests are on outside the console and standard input;
//   5  the second messaging step (without a new look at the read sockets' readiness: what the step-0 look found);
//   6  the service tree's slice (queued events, the services' slices), resumable;
//   7  on the main coordinator the check that the pid file still names this process (once a scan interval);
//   8  end of the cycle: the main task yields, the next cycle starts with its next slice.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "QvlCoordinator/QvlFolderWatches.h"
#include "QvlCoordinator/QvlMainTaskTimesliceTask.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTask/QvlYielding.h"
#include "QvlTest/QvlTest.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlScopedCount.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

bool InternalCoordinator::isTimePointPassed(TaskClock::TimePoint timePoint) {
    if (timePoint == TaskClock::TimePoint{}) return false;
    return TaskClock::now() > timePoint;
}

int64_t InternalCoordinator::computeEventLoopSleepMicroseconds() {
    EventLoopState& loop = sState.eventLoop;
    const TaskClock::TimePoint now = TaskClock::now();
    const int64_t s = getEventLoopSleepMicroseconds();
    if (takeMessagingActivityCount() != 0 || loop.otherActivity) {
        loop.otherActivity = false;
        loop.lastActivityTimesliceCount = loop.coordinatorTimesliceCount;
        loop.idleClockPending = true;
        return 0;
    }
    if (loop.coordinatorTimesliceCount - loop.lastActivityTimesliceCount < 2) return 0;
    if (loop.idleClockPending) {
        loop.idleClockPending = false;
        const TaskClock::TimePoint never{};
        loop.idleSleepFrom = TaskClock::addMicroseconds(now, 1000, never);
        loop.idleSleepTimes5From = TaskClock::addMicroseconds(now, 5000000, never);
        loop.idleSleepTimes10From = TaskClock::addMicroseconds(now, 30000000, never);
    }
    if (now > loop.idleSleepTimes10From) return 10 * s;
    if (now > loop.idleSleepTimes5From) return 5 * s;
    if (now > loop.idleSleepFrom) return s;
    return 0;
}

bool InternalCoordinator::isQuiescent() const {
    if (RuntimeContext::lifecycle().terminating || sState.eventLoop.cycleInProgress) return false;
    if (sState.processingMessageQueue != 0 || !fMessageQueue.empty() || Pipes::hasUnsentDataNotWaiting() ||
        Pipes::hasUnreadData())
        return false;
    if (SiblingCoordinator::hasSiblingAtWork() || !areServicesIdleBesidesSiblings()) return false;
    return !Task::hasRunnableTasksBesides(fMainTask.get());
}

bool InternalCoordinator::areServicesIdleBesidesSiblings() const {
    for (const std::shared_ptr<const IObject>& child : getChildren()) {
        if (fastCast<const SiblingCoordinator>(child.get())) continue;
        const IService* service = fastCast<const IService>(child.get());
        if (service && !service->isIdle()) return false;
    }
    return true;
}

int64_t InternalCoordinator::computeQuiescentSleepMicroseconds() const {
    const TaskClock::TimePoint now = TaskClock::now();
    TaskClock::TimePoint due = Task::nextDueTime();
    // That scan ends the requests sent to a coordinator that has ended since, and looks again whether a process that
    // another coordinator asked after, and that had let go of its pid file but still ran, has ended: on its timer
    // only for what no watch of a process's end tells (a watch's descriptor ends the sleep itself).
    if (needsActiveScans()) due = TaskClock::earlierOf(due, SiblingCoordinator::getNextActiveSiblingsScan());
    // A line in doubt is judged at the latest when its writer's time is up.
    due = TaskClock::earlierOf(due, nextDoubtDeadline());
    if (isMainCoordinator()) due = TaskClock::earlierOf(due, SiblingCoordinator::getNextConfigSiblingsScan());
    // A proxy file removed from outside ends the sleep through the watch of the pipe folder; without that watch (the
    // user's watch instances ran out) nothing would tell, and the others' messages would find no pipe for as long as
    // the sleep lasts: the own proxy check falls due as when the coordinator works. A run that has forgone the
    // watches is reached by main alone: it wakes for that look as seldom as main's connection to it allows
    // (ownFilesRestMicroseconds), and for nothing else at rest, so that many of them waiting side by side leave the
    // processors to the coordinators they wait on. Only just after it made a request does it look once a scan
    // interval at rest too: the coordinator that serves the request looks for the requester's pid file at its first
    // scans after the script began, for ServedRequests::kLookScans scan intervals while none holds it, and a file
    // taken from outside meanwhile is written again before that search ends.
    constexpr int64_t kLongest = std::numeric_limits<int64_t>::max() / kRequesterSearchScans;
    const int64_t interval = std::clamp<int64_t>(getScanActiveSiblingsIntervalMicroseconds(), 0, kLongest);
    const bool requesterSearched = now < TaskClock::addMicroseconds(fRemoteRequests.lastMade(),
                                                                    kRequesterSearchScans * interval,
                                                                    TaskClock::TimePoint::max());
    const bool restsForOwnFiles = fNamedPipeHandle != 0 && FolderWatches::isForgone() && !requesterSearched;
    if (fNamedPipeHandle != 0 && !FolderWatches::isPipeFolderWatched()) {
        due = TaskClock::earlierOf(due, restsForOwnFiles ? fOwnFilesRestLook : fNextOwnProxyCheck);
    }
    if (due == TaskClock::TimePoint{}) return kQuiescentSleepMicroseconds;
    const int64_t until = TaskClock::microsecondsUntil(due, now);
    return restsForOwnFiles ? until : std::min(kQuiescentSleepMicroseconds, until);
}

int64_t InternalCoordinator::sleepBetweenWalksMicroseconds() {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = fSingleton;
    if (!internalCoordinator || !internalCoordinator->fMainTask) return -1;
    if (!internalCoordinator->isQuiescent()) return 0;
    return internalCoordinator->computeQuiescentSleepMicroseconds();
}

bool InternalCoordinator::runEventLoopUntil(int64_t durationMicroseconds, const std::function<bool()>& mustStop) {
    const std::shared_ptr<Task> mainTask = fMainTask;
    if (!mainTask) return true;
    if (mainTask->isTaskCompleted() && mainTask->isIdle()) return true;
    const TaskClock::TimePoint never{};
    const TaskClock::TimePoint start = TaskClock::now();
    const int64_t budget = getInternalCoordinatorTimesliceMicroseconds();
    const TaskClock::TimePoint deadline =
        durationMicroseconds >= 0 ? TaskClock::addMicroseconds(start, durationMicroseconds, never) : never;
    // Counts a run of the event loop for as long as it lasts.
    const ScopedCount runMark(sState.eventLoop.runDepth);
    for (;;) {
        // Between the passes of the outermost run no task is in the middle of a step, so no caller has a GUID
        // in hand without a hold: the GUIDs nothing holds may go (a self-test keeps its own in hand).
        if (runMark.isOutermost() && !Test::isRunning()) GUIDClass::releaseUnheldWhenDue();
        // What standard output and error hold goes out as far as their readers take it (their room ends the wait).
        flushStandardOutputs();
        if (Platform::isTerminationSignalPending()) takePendingSignal();
        // A second signal: the run ends without waiting for the coordinator to become idle.
        if (isTerminationForced()) break;
        if (isTimePointPassed(deadline)) break;
        if (!sState.isInServiceTimeslice && mustStop && mustStop()) break;
        const TaskClock::TimePoint passStart = TaskClock::now();
        int64_t passBudget = budget;
        Task::runActiveTasks(passBudget);
        if (mainTask->isTaskCompleted()) break;
        // A run that may end now ends without a last sleep.
        if (!sState.isInServiceTimeslice && mustStop && mustStop()) break;
        // A pass that used its whole budget is busy (a script computes), and so is one after which a task has
        // work left (a statement handed on to the parsing task): no sleep after it.
        const bool busyYield = Task::takeBusyYield();
        const bool busy = busyYield || TaskClock::microsecondsSince(passStart) >= budget;
        if (busy) sState.eventLoop.otherActivity = true;
        // A pass that did all it found (messages relayed and written) may end in the quiescent sleep at once:
        // whatever comes next arrives as a readiness. One that used its budget or left a task busy may not.
        int64_t sleep = computeEventLoopSleepMicroseconds();
        if (!busy && isQuiescent()) sleep = computeQuiescentSleepMicroseconds();
        if (sleep <= 0) continue;
        // A sleep that would pass the deadline ends there, and so does the run.
        bool sleepsToDeadline = false;
        if (deadline != never) {
            const TaskClock::TimePoint now = TaskClock::now();
            if (now >= deadline) break;
            const int64_t remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
            if (remaining <= sleep) {
                sleep = remaining;
                sleepsToDeadline = true;
            }
        }
        // A descriptor that became ready (input, a signal) is activity: the next pass handles it at once.
        if (TaskClock::sleepMicroseconds(sleep)) {
            sState.eventLoop.otherActivity = true;
        } else if (sleepsToDeadline) {
            break;
        }
    }
    return true;
}

bool InternalCoordinator::runEventLoop(int64_t timesliceMicroseconds) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = fSingleton;
    if (!internalCoordinator) {
        LOG_ERROR(ASSIGN_FAILED_TEXT);
        return false;
    }
    return internalCoordinator->runEventLoopUntil(timesliceMicroseconds, nullptr);
}

// The main task's own operation is always suspended between cycles, so its idle test would never hold while the
// coordinator runs: the test is on its children, the other tasks and the coordinator. An answer still awaited from
// another coordinator is work left too.
bool InternalCoordinator::hasNothingLeftToDo() const {
    return MainTaskTimesliceTask::hasNoMoreSubTasks(fMainTask) && !fRemoteRequests.hasPending();
}

bool InternalCoordinator::runEventLoopUntilNoMoreSubTasks(int64_t timesliceMicroseconds) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = fSingleton;
    if (!internalCoordinator) {
        LOG_ERROR(ASSIGN_FAILED_TEXT);
        return false;
    }
    // The first pass always runs; after it the run ends once the coordinator has nothing left to do.
    bool hasRun = false;
    // A run that has ended for a fault of its own has nothing left to do but end, whatever it still holds.
    return internalCoordinator->runEventLoopUntil(timesliceMicroseconds, [&hasRun, &internalCoordinator]() {
        const bool mustRun = !hasRun;
        hasRun = true;
        return !mustRun && (hasEndedForFault() || internalCoordinator->hasNothingLeftToDo());
    });
}

namespace {
// Logs each request of the run that ended because its coordinator ended and that nobody waited for; their count.
size_t tellUnseenEnds(RemoteRequests& requests) {
    const std::vector<std::string> lines = requests.takeUnseenEnds();
    for (const std::string& line : lines) LOG_ERROR(line);
    return lines.size();
}
} // namespace

bool InternalCoordinator::runEventLoopUntilRequestsDone(int64_t delayMicroseconds, size_t& cutOff) {
    cutOff = 0;
    const std::shared_ptr<InternalCoordinator> internalCoordinator = fSingleton;
    if (!internalCoordinator) {
        LOG_ERROR(ASSIGN_FAILED_TEXT);
        return false;
    }
    RemoteRequests& requests = internalCoordinator->fRemoteRequests;
    const std::shared_ptr<Task> mainTask = internalCoordinator->fMainTask;
    // The silence of a request counts from the end of the run's own work at the earliest.
    TaskClock::TimePoint start = TaskClock::now();
    int64_t runMicroseconds = delayMicroseconds;
    for (;;) {
        runEventLoopUntilNoMoreSubTasks(runMicroseconds);
        // A signal ends the run as it ends it anywhere; so does a fault of its own files, which the run has told in
        // its one line: it ends at once, whatever requests it still holds, and names none of them.
        if (isEndingForSignal() || isTerminationForced() || hasEndedForFault()) return true;
        // No further run would do anything (quit() ended the coordinator's work).
        const bool workEnded = !mainTask || mainTask->isTaskCompleted();
        if (!requests.hasPending() && !workEnded && !isTerminating() && requests.hasRunningCallBacks()) {
            // The run above may have ended (at its deadline) with the callback of an answer it took still running,
            // or not yet begun when the answer came in its last pass. A callback is the run's own work, as its
            // script was: it runs to its end, unbounded by the quit delay, and the requests it makes are waited for
            // as the script's are, their silence counted from its end.
            internalCoordinator->runEventLoopUntil(-1, [&requests]() {
                return requests.hasPending() || !requests.hasRunningCallBacks() || hasEndedForFault();
            });
            start = TaskClock::now();
            runMicroseconds = delayMicroseconds;
            continue;
        }
        if (!requests.hasPending()) {
            cutOff = tellUnseenEnds(requests);
            return true;
        }
        // A quit delay of 0 waits for nothing.
        if (workEnded || delayMicroseconds <= 0) break;
        const TaskClock::TimePoint now = TaskClock::now();
        const TaskClock::TimePoint answering =
            RemoteRequests::answeringUntil(std::max(start, requests.lastHeardOfAny()), delayMicroseconds, now);
        if (answering == TaskClock::TimePoint{}) break;
        runMicroseconds = answering == TaskClock::TimePoint::max() ? -1 : TaskClock::microsecondsUntil(answering, now);
    }
    cutOff = tellUnseenEnds(requests);
    const std::vector<std::string> names = requests.describePending();
    const unsigned long long delayMilliseconds = static_cast<unsigned long long>(delayMicroseconds / 1000);
    for (const std::string& name : names) {
        LOG_ERROR(Utils::stringFormat("%s was cut off by the quit delay: no word from it for %llu ms", name.c_str(),
                                      delayMilliseconds));
    }
    requests.endAllPending("cut off by the quit delay");
    cutOff += names.size();
    // The coordinators asked are told that nobody waits for those scripts any more (so that they end them now).
    sendWhatIsQueued(delayMicroseconds);
    return true;
}

void InternalCoordinator::sendWhatIsQueued(int64_t durationMicroseconds) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = fSingleton;
    if (!internalCoordinator || isEndingForSignal() || isTerminationForced()) return;
    // The step that begins the next cycle of the coordinator's slice sends what is queued.
    const int64_t cycles = sState.eventLoop.coordinatorTimesliceCount;
    internalCoordinator->runEventLoopUntil(durationMicroseconds, [&internalCoordinator, cycles]() {
        return sState.eventLoop.coordinatorTimesliceCount > cycles && internalCoordinator->fMessageQueue.empty() &&
               !Pipes::hasUnsentDataNotWaiting();
    });
}

bool InternalCoordinator::isTerminatingAndIdle() {
    if (!fSingleton) return true;
    return RuntimeContext::lifecycle().terminating && fSingleton->isIdle();
}

bool InternalCoordinator::isIdle() const {
    const bool processing = sState.processingMessageQueue != 0;
    const bool queued = !fMessageQueue.empty();
    const bool servicesBusy = !Service_abstract::isIdle();
    // Output still queued for another coordinator is held for up to the quit delay after terminate(), so that
    // nothing written just before the end is lost.
    const bool holdingWrites =
        RuntimeContext::lifecycle().terminating && Pipes::hasUnsentData() &&
        !isTimePointPassed(TaskClock::addMicroseconds(sState.terminateTime, sState.settings.delayQuitMicroseconds,
                                                      TaskClock::TimePoint{}));
    const bool holdingPipe = isHoldingSiblingResponsesForTermination();
    const bool idle = !processing && !queued && !servicesBusy && !holdingWrites && !holdingPipe;
    if (RuntimeContext::lifecycle().terminating && Logger::getLogLevel() >= 3) {
        if (idle) LOG_NOTE("fIsTerminating and isIdle");
        if (processing) LOG_NOTE("fIsTerminating but not idle because fIsProcessingMessageQueue");
        if (queued) LOG_NOTE("fIsTerminating but not idle because ! fMessageQueue.empty()");
        if (servicesBusy) LOG_NOTE("fIsTerminating but not idle because inherited ! Service_abstract::isIdle()");
        if (holdingWrites) LOG_NOTE("fIsTerminating but not idle because write pipes not idle");
        if (holdingPipe) LOG_NOTE("fIsTerminating but not idle because isHoldingSiblingResponsesForTermination()");
    }
    return idle;
}

void InternalCoordinator::timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) {
    enum Step : uint32_t {
        ACTIVE_SIBLINGS = 1,
        PIPE_FOLDER_SIBLINGS = 2,
        CONFIG_SIBLINGS = 3,
        OBJECT_TESTS = 4,
        AFTER_OBJECT_TESTS = 5,
        SERVICE_TREE = 6,
        PID_CHECK = 8,
    };
    struct LocalVariableState : virtual OMFunctionState {
        bool result = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (isTerminatingAndIdle()) {
            success = true;
            QVL_FINISH(frame);
        }
        noteCoordinatorTimeslice();
        sState.eventLoop.cycleInProgress = true;
        flushStandardOutputs();
        frame->result = handleMessagingTimeslice(true);
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        if (sState.settings.updateSessionData) updateSessionData();
        QVL_NEXT(frame, ACTIVE_SIBLINGS);
    case ACTIVE_SIBLINGS:
        frame->result = SiblingCoordinator::scanForActiveSiblings();
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        if (!isMainCoordinator()) QVL_NEXT(frame, OBJECT_TESTS);
        QVL_NEXT(frame, PIPE_FOLDER_SIBLINGS);
    case PIPE_FOLDER_SIBLINGS:
        frame->result = SiblingCoordinator::scanForNamedPipeSiblings();
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        QVL_NEXT(frame, CONFIG_SIBLINGS);
    case CONFIG_SIBLINGS:
        frame->result = SiblingCoordinator::scanForConfigSiblings();
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        QVL_NEXT(frame, OBJECT_TESTS);
    case OBJECT_TESTS:
        if (!getIsInteractive() && !getReadStdIn() && sState.settings.runTests) {
            frame->result = Object::testObjectsInIDToObjectMap();
            QVL_NEXT(frame, AFTER_OBJECT_TESTS);
        }
        sState.isInServiceTimeslice = true;
        frame->result = handleMessagingTimeslice(false);
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        QVL_NEXT(frame, SERVICE_TREE);
    case AFTER_OBJECT_TESTS:
        if (!frame->result) LOG_ERROR("testObjectsInIDToObjectMap failed");
        sState.isInServiceTimeslice = true;
        frame->result = handleMessagingTimeslice(false);
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        QVL_NEXT(frame, SERVICE_TREE);
    QVL_CALL_STEP(frame, SERVICE_TREE, Service_abstract::timeslice_yielding(task, frame->result))
    QVL_AFTER_CALL(SERVICE_TREE)
        sState.isInServiceTimeslice = false;
        if (!frame->result) LOG_WARNING("EXPECTED failed: 'result' evaluates to false");
        if (!isMainCoordinator()) {
            sState.eventLoop.cycleInProgress = false;
            QVL_YIELD(frame, 0);
        }
        frame->result = verifyPublishedPidWhenDue();
        QVL_NEXT(frame, PID_CHECK);
    case PID_CHECK:
        if (!frame->result) {
            LOG_ERROR("published pid has changed; another coordinator node has taken over. Terminating");
            // Not an end asked for: the run has failed.
            endRunForFault();
        }
        sState.eventLoop.cycleInProgress = false;
        QVL_YIELD(frame, 0);
    QVL_STEPS_END(frame)
}

std::shared_ptr<Task> InternalCoordinator::getMainTask() const { return fMainTask; }

bool InternalCoordinator::startConsoleTask() {
    const std::shared_ptr<Task> consoleTask =
        ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), getCoordinatorScope(), nullptr);
    if (consoleTask) Task::startTask(consoleTask);
    fConsoleTask = consoleTask;
    fConsoleTaskStarted = true;
    return true;
}

bool InternalCoordinator::isConsoleTaskDone() const {
    if (!fConsoleTaskStarted) return false;
    const std::shared_ptr<Task> consoleTask = fConsoleTask.lock();
    return !consoleTask || consoleTask->isTaskCompleted();
}

} // namespace Qvl

// The resumable-operation protocol, written once: entry (take or create the operation's frame), the step
// loop with the yield test after every step, call steps and their continuation points, finish and exit.
// Every `*_yielding` operation of the system is written with these helpers.
//
// A resumable operation may stop in the middle when its task's slice is over and continue at the same
// step on the task's next slice. Its locals that must survive that live in a frame, a struct named
// `LocalVariableState` declared inside the operation with `OMFunctionState` as virtual base, kept on the
// task's frame stack. The frame is created on the operation's first call and reused at every resumption.
//
// Shape: `void name_yielding(const std::shared_ptr<Task>& task, <out-parameters>, <in-parameters>)`. The
// out-parameters (a success flag, a result node) are meaningful once the operation has finished.
//
//     void readNumber_yielding(const std::shared_ptr<Task>& task, bool& success, int64_t& number,
//                              const std::shared_ptr<InputStream>& stream) {
//         enum Step : uint32_t { READ_DIGIT = 1 };   // the resume points after the first, by name
//         struct LocalVariableState : virtual OMFunctionState {
//             int character = 0;
//         };
//         YieldingFrame<LocalVariableState> frame(task);
//         if (frame.isStarting()) {       // a fresh call: the out-parameters get their start values
//             success = false;
//             number = 0;
//         }
//         QVL_STEPS_BEGIN(frame)
//         case 0:                          // first step: start values of the frame members
//             frame->character = -2;
//             QVL_NEXT(frame, READ_DIGIT);
//         QVL_CALL_STEP(frame, READ_DIGIT, stream->getChar_yielding(task, frame->character))
//         QVL_AFTER_CALL(READ_DIGIT)      // the callee has finished: read what it left in the frame
//             SANITY_CHECK(frame->character != -1);   // a failed check finishes the operation
//             if (frame->character < '0' || frame->character > '9') {
//                 success = true;
//                 QVL_FINISH(frame);
//             }
//             number = number * 10 + (frame->character - '0');
//             stream->advance();
//             QVL_NEXT(frame, READ_DIGIT);
//         QVL_STEPS_END(frame)
//     }
//
// How it runs:
// - Entry. `YieldingFrame` takes the frame at the task's cursor when a suspended call is being re-entered,
//   else creates the operation's frame (resume point 0) and pushes it. Either way the cursor advances.
// - Step loop. While the resume point is not done, the step with that number runs, then the loop ends if the
//   task says the slice is over (mustYieldAfterStep, which reads the clock only every few steps). The test
//   follows the step, so every call makes at least one step, even with a budget of 0. Step numbers are any
//   distinct values from 1 below 1000000, named by an `enum Step` local to the operation; 0 is the first step;
//   a point that matches no step finishes the operation.
// - Plain step: does bounded work that never suspends, then names the next point (QVL_NEXT).
// - Call step N (QVL_CALL_STEP): calls another resumable operation with the same task, passing members
//   of the frame (or the out-parameters) as its out-parameters. When the callee has finished, the point
//   becomes its continuation 1000000 + N (QVL_AFTER_CALL(N) labels it); when the callee suspended, the
//   point stays N, this operation suspends too, and on resumption step N calls the callee again, which
//   continues from its own frame. A call step must therefore call the same operation with the same
//   arguments each time it runs.
// - Yield step (QVL_YIELD, QVL_YIELD_AND_SLEEP): ends the slice and names the next point; the task has work
//   left and counts as busy (QVL_YIELD_AND_SLEEP: it sleeps once first).
// - Wait step (QVL_WAIT, QVL_WAIT_UNTIL, QVL_WAIT_FOR_INPUT): ends the slice and names the next point, like a
//   yield, and the task then waits (Task::waitUntilWoken): the scheduler leaves it out of its walk and does not
//   count it as busy, so the event loop may sleep in its poll, until what it waits for wakes it (the end of a
//   child task, such as the request task of a remote script or data message, whose answer ends it;
//   Task::wake()), until the time point of QVL_WAIT_UNTIL passes, for QVL_WAIT_FOR_INPUT also when the
//   process's wait finds a descriptor ready, or until its deadline passes, an abort is requested or a
//   termination signal waits. The step named then runs on the next slice and tests again whether what it waits
//   for has come, waiting again when not:
//       case WAIT:
//           if (!frame->request->isTaskCompleted()) QVL_WAIT(frame, WAIT);
//   Run to completion, a wait only ends the slice: the task looks again at once.
// - Finish (QVL_FINISH): the point becomes done after the results were stored, success or failure alike.
//   The checking macros (SANITY_CHECK, ASSIGN, ...) may be used directly in a step: a failed check
//   finishes the operation. A check or QVL_FINISH inside a loop within a step leaves only that loop;
//   follow the loop with QVL_LEAVE_IF_LEFT (after checks) or `if (!frame.isRunning()) break;` (after
//   QVL_FINISH).
// - Exit: when `frame` goes out of scope the task's releaseFunctionState moves the cursor back and
//   keeps the frame of a suspended operation, or removes it once the operation is done or the task has
//   timed out. A time-out thus unwinds the whole call chain in one slice, and no continuation step runs
//   after it was noticed. Never `return` from inside a step.
//
// Rules: every way through a step ends in QVL_NEXT, QVL_FINISH, QVL_YIELD... or a failed check; a new point
// takes effect only when no callee of the step is suspended. Frame members are the only locals that
// survive a suspension. Hold no pointer or reference to another frame, nor into the task's frame vector,
// across a call; the frame itself stays in place while the operation runs, so `frame->member` is safe.
#pragma once
#include <cstdint>
#include <memory>

#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlOMFunctionState.h"
#include "QvlTask/QvlStackGuard.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// The continuation point of call step N.
constexpr uint32_t continuationOf(uint32_t step) { return OMFunctionState::CONTINUATION_BASE + step; }

// How deep resumable operations are nested on the machine stack, over all tasks: a wrapper task run to
// completion inside a step nests on the same stack. Every running operation holds one level, re-entered
// ones included. A new operation is refused, so that runaway script recursion ends in a failed call ("call
// depth exceeded") instead of overflowing the stack, once the stack left on the thread comes within the
// guard's reserve (QvlStackGuard.h), which holds in every build and under any stack size limit, or once
// MAX_DEPTH levels are taken, whichever comes first.
struct YieldingDepth {
    static constexpr uint32_t MAX_DEPTH = 8000;
    static inline uint32_t fDepth = 0;
};

// Entry and exit of one call of a resumable operation, and access to its frame.
template <class Frame>
class YieldingFrame {
public:
    explicit YieldingFrame(const std::shared_ptr<Task>& task) : fTask(task.get()) {
        if (!fTask) {
            Logger::logError(__FILE__, __LINE__, QVL_SIGNATURE, QVL_SANITY_CHECK_TEXT("task"));
            fIsStarting = true;
            return;
        }
        OMFunctionState* const state = fTask->nextFunctionState();
        if (!state) {
            if (YieldingDepth::fDepth >= YieldingDepth::MAX_DEPTH || !StackGuard::hasRoom()) {
                // Refused like a call without task: no frame, no step, the out-parameters keep their
                // start values, and the caller sees a finished callee. The task cannot do its work
                // any more: it ends at the end of this slice, its chain unwinding without running a
                // further step, so that no half-computed value is taken for its result. Inside a
                // statement of a read-evaluate-print loop only that statement ends, the same way.
                Logger::logError(__FILE__, __LINE__, QVL_SIGNATURE, "call depth exceeded");
                if (!fTask->failStatement()) endTask();
                fIsStarting = true;
                return;
            }
            // The level is taken once the frame is on the stack: a frame that cannot be made (memory
            // exhausted) leaves the count as it was.
            Frame* const made = new Frame();
            std::unique_ptr<OMFunctionState> created(made);
            fTask->pushFunctionState(std::move(created));
            fFrame = made;
            ++YieldingDepth::fDepth;
            fIsStarting = true;
            return;
        }
        fFrame = dynamic_cast<Frame*>(state);
        if (fFrame) ++YieldingDepth::fDepth;
        if (!fFrame) {
            // The chain was re-entered in another order than it was built: the frame stack no longer
            // matches the calls, so the task cannot go on. It ends at the end of this slice.
            Logger::logError(__FILE__, __LINE__, QVL_SIGNATURE,
                             "the frame at the cursor belongs to another operation; the task ends");
            --fTask->fFunctionStateIndex;
            endTask();
            fIsStarting = true;
        }
    }
    ~YieldingFrame() {
        if (!fFrame) return;
        --YieldingDepth::fDepth;
        fTask->releaseFrame(fFrame);
    }
    YieldingFrame(const YieldingFrame&) = delete;
    YieldingFrame& operator=(const YieldingFrame&) = delete;

    // True on a fresh call (and when the entry failed): the out-parameters take their start values.
    bool isStarting() const { return fIsStarting; }
    // True while the operation has steps to run.
    bool isRunning() const { return fFrame && fFrame->fResumePoint != OMFunctionState::RESUME_DONE; }
    uint32_t point() const { return fFrame->fResumePoint; }
    Frame* operator->() const { return fFrame; }
    Task& task() const { return *fTask; }

    // Names the next point; ignored while a callee of the step is suspended.
    void next(uint32_t point) {
        if (fTask->fFunctionStateIndex >= fTask->fFunctionStates.size()) fFrame->fResumePoint = point;
    }
    void finish() { fFrame->fResumePoint = OMFunctionState::RESUME_DONE; }

private:
    // The task ends at the end of the current slice.
    void endTask() {
        fTask->setKeepAlive(false);
        fTask->setAbortRequested(true);
        fTask->yield();
    }

    Task* fTask = nullptr;
    Frame* fFrame = nullptr;
    bool fIsStarting = false;
};

} // namespace Qvl

// The step loop: a `switch` over the resume point between these two. `qvlLeave` lets the checking
// macros end the operation from a step.
#define QVL_STEPS_BEGIN(frame)          \
    while ((frame).isRunning()) {       \
        bool qvlLeave = false;          \
        switch ((frame).point()) {
#define QVL_STEPS_END(frame)                       \
        default:                                   \
            (frame).finish();                      \
            break;                                 \
        }                                          \
        if (qvlLeave) (frame).finish();            \
        if ((frame).task().mustYieldAfterStep()) break; \
    }

// Ends the step and names the next one.
#define QVL_NEXT(frame, point) \
    {                          \
        (frame).next(point);   \
        break;                 \
    }
// Ends the step and the operation.
#define QVL_FINISH(frame) \
    {                     \
        (frame).finish(); \
        break;            \
    }
// Ends the step and the slice, and names the next step.
#define QVL_YIELD(frame, point)    \
    {                              \
        (frame).task().yield();    \
        (frame).next(point);       \
        break;                     \
    }
// The same for an operation waiting for input that arrives asynchronously: the task sleeps once.
#define QVL_YIELD_AND_SLEEP(frame, point)  \
    {                                      \
        (frame).task().yieldAndSleep();    \
        (frame).next(point);               \
        break;                             \
    }
// Ends the step and the slice, names the next step, and waits until woken (see the wait step above), at the
// latest when the time point passes (the clock's zero: no time point).
#define QVL_WAIT_UNTIL(frame, point, wakeAt)          \
    {                                                 \
        (frame).task().waitUntilWoken(wakeAt);        \
        (frame).next(point);                          \
        break;                                        \
    }
// The same without a time point.
#define QVL_WAIT(frame, point) QVL_WAIT_UNTIL(frame, point, ::Qvl::TaskClock::TimePoint{})
// The same for input a descriptor of the process's wait announces: also woken when that wait finds one ready.
#define QVL_WAIT_FOR_INPUT(frame, point, wakeAt)      \
    {                                                 \
        (frame).task().waitForInput(wakeAt);          \
        (frame).next(point);                          \
        break;                                        \
    }
// Call step N: the whole step, case label included. `...` is the call of the resumable operation.
#define QVL_CALL_STEP(frame, n, ...)                                                \
    case (n): {                                                                     \
        static_assert((n) >= 1 && (n) < 1000000, "call step numbers are 1 to 999999"); \
        __VA_ARGS__;                                                                \
        (frame).next(::Qvl::continuationOf(n));                                     \
        break;                                                                      \
    }
// The label of the continuation of call step N.
#define QVL_AFTER_CALL(n) case ::Qvl::continuationOf(n):

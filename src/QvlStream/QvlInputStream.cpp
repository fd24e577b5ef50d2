// The base of the input streams: the resumable peek that turns "no data yet" into a pause of the task.
#include "QvlStream/QvlInputStream.h"

#include "QvlTask/QvlYielding.h"

namespace Qvl {

InputStream::~InputStream() = default;

void InputStream::getChar_yielding(const std::shared_ptr<Task>& task, int& character) {
    enum Step : uint32_t {
        END = 1,          // the pause was the end of the input
        NOTHING_YET = 2,  // an interactive reader peeks again later
    };
    // The common case, a character (or the end) at hand on a fresh call, needs no frame: nothing can
    // suspend, and a call that leaves no frame behind has finished.
    if (task && !task->isResuming()) {
        const int c = getChar();
        if (c != NO_DATA_YET) {
            fNoDataToldBeforeWait = false;
            character = c;
            return;
        }
        // A stream that is waited for until input comes says "no data yet" once first, without a pause, so that
        // its reader can show its prompt before the wait.
        if ((isWatchedForInput() || wakesReadersWhenFed()) && !fNoDataToldBeforeWait && task->usesAsyncIO()) {
            fNoDataToldBeforeWait = true;
            character = NO_DATA_YET;
            return;
        }
    }
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) character = NO_DATA_YET;
    QVL_STEPS_BEGIN(frame)
    case 0:
        character = getChar();
        if (character != NO_DATA_YET) QVL_FINISH(frame);
        // A task reading interactive input waits a little and peeks again; any other reader takes one
        // pause as the end of its input. Text written by another task of this thread arrives only when
        // that task gets the slice, so waiting for it never sleeps. A stream whose descriptor the process's
        // wait watches is waited for until that wait finds it ready (or a second has passed), so that a
        // console waiting for a key lets the loop sleep.
        if (frame.task().usesAsyncIO()) {
            if (isFedInProcess()) {
                if (!wakesReadersWhenFed()) QVL_YIELD(frame, NOTHING_YET);
                wakeWhenFed(task);
                QVL_WAIT(frame, NOTHING_YET);
            }
            if (isWatchedForInput()) {
                QVL_WAIT_FOR_INPUT(frame, NOTHING_YET, TaskClock::fromNow(kInputLookMicroseconds));
            }
            QVL_YIELD_AND_SLEEP(frame, NOTHING_YET);
        }
        QVL_YIELD(frame, END);
    case END:
        setEOF();
        character = END_OF_INPUT;
        QVL_FINISH(frame);
    case NOTHING_YET:
        character = NO_DATA_YET;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The synchronous wrapper task: a task whose only work is one resumable operation, so that plain code can run
// the operation to completion on the spot (`call`) or hand the task to a creator that runs it (`factory`).
// Each wrapper is a thin named class over this template, beside the operation it wraps (QvlEvalTask.h,
// QvlGetterTask.h, QvlSetAndAccessTask.h …).
#pragma once
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

// How `call`, `factory` and the constructor take what the task holds: a reference as it is, a number, flag or
// enumeration by value, anything else by const reference.
template <class Held>
using WrapperParameter = std::conditional_t<std::is_reference_v<Held> || std::is_scalar_v<Held>, Held, const Held&>;

// `Named` is the wrapper class itself, `Outcome` what its `call` gives back: `bool` for the task's result flag,
// `std::shared_ptr<IOMNode>` for its result node; `Held` are the operation's inputs in the order of `call`.
// A value type is held as a copy that lives as long as the task; a reference type as the reference, for a task
// that lives only inside `call` (or whose creator keeps the referred objects alive while it runs).
//
// The named class provides
//     static constexpr const char* CALL_NAME = "eval";    the task's name in the check texts of `call`
//     static void run(const std::shared_ptr<Task>& task, Outcome& outcome, WrapperParameter<Held>... held);
//                                                         one call of the operation, again on each slice
//                                                         while it is suspended
// and, when an empty first handle must make no task, `static constexpr bool CHECKS_WRAPPED_THIS = true`.
// `using WrapperTask::WrapperTask;` takes over the constructor.
template <class Named, class Outcome, class... Held>
class WrapperTask : public Task {
    static_assert(std::is_same_v<Outcome, bool> || std::is_same_v<Outcome, std::shared_ptr<IOMNode>>,
                  "a wrapper gives back the result flag or the result node");

public:
    explicit WrapperTask(WrapperParameter<Held>... held) : Task(NO_TIMEOUT, nullptr), fHeld(held...) {}

    // The task, registered and not started; empty (after a logged check) when the named class refuses an
    // empty first handle and gets one.
    static std::shared_ptr<Task> factory(WrapperParameter<Held>... held) {
        std::shared_ptr<Task> retVal;
        QVL_BLOCK_BEGIN
            if constexpr (checksWrappedThis()) {
                const auto& wrapped_this = std::get<0>(std::forward_as_tuple(held...));
                SANITY_CHECK(wrapped_this);
            }
            retVal = std::make_shared<Named>(held...);
            registerTask(retVal);
        QVL_BLOCK_END
        return retVal;
    }

    // Makes the task, runs it to completion and gives back its outcome: false or an empty handle when no
    // task was made.
    static Outcome call(WrapperParameter<Held>... held) { return callTask(factory(held...)); }

    // Makes the task, runs its own operation to the end (Task::runOwnWork) and gives back its outcome: what the
    // operation leaves running (a request kept for the answer its callback waits for) goes on in the event loop.
    static Outcome callOwnWork(WrapperParameter<Held>... held) { return callTask(factory(held...), true); }

    // Runs a task its factory made (and its maker may have prepared) to completion, or only its own operation, and
    // gives back its outcome: false or an empty handle without a task.
    static Outcome callTask(const std::shared_ptr<Task>& task, bool ownWorkOnly = false) {
        Outcome retVal{};
        QVL_BLOCK_BEGIN
            SANITY_CHECK(task);
            if (!(ownWorkOnly ? task->runOwnWork() : task->runToCompletion())) {
                LOG_ERROR(std::string("SANITY_CHECK failed: '") + Named::CALL_NAME +
                          "->runToCompletion()' evaluates to false");
                QVL_LEAVE
            }
            if constexpr (std::is_same_v<Outcome, bool>) {
                retVal = task->getResultFlag();
            } else {
                retVal = task->getResult();
            }
        QVL_BLOCK_END
        return retVal;
    }

    void timeslice() override {
        std::apply([this](auto&... held) { Named::run(shared_from_this(), outcome(), held...); }, fHeld);
    }

private:
    static constexpr bool checksWrappedThis() {
        if constexpr (requires { Named::CHECKS_WRAPPED_THIS; }) {
            return Named::CHECKS_WRAPPED_THIS;
        } else {
            return false;
        }
    }

    Outcome& outcome() {
        if constexpr (std::is_same_v<Outcome, bool>) {
            return fResultFlag;
        } else {
            return fRetValNode;
        }
    }

    const std::tuple<Held...> fHeld;
};

} // namespace Qvl

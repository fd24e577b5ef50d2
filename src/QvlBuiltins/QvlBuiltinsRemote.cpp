// What the built-ins that ask other coordinators share: the options of a remote eval, the start of its request,
// and the value a waiting built-in gives once the request has ended.
#include <limits>

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlTask.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {
namespace Builtins {

// Saturates instead of overflowing, since signed overflow is undefined in C++. The limit is
// INT64_MAX / 1000 = 9223372036854775, so 1500 gives 1500000, while 9223372036854776 gives
// INT64_MAX and its negative gives INT64_MIN. The comparison has to come before the
// multiplication.
int64_t microsecondsFromMilliseconds(int64_t milliseconds) {
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000;
    if (milliseconds > limit) return std::numeric_limits<int64_t>::max();
    if (milliseconds < -limit) return std::numeric_limits<int64_t>::min();
    return milliseconds * 1000;
}

// True only once request.task holds a started request. On false, request.wait and
// request.timeoutMicroseconds may already be filled in, so a caller has to go by the return value
// and not by those fields.
bool startRemoteScript(const std::shared_ptr<Task>& task, const OMExpressionLValueResolution& resolution,
                       uint64_t firstOption, const std::string& targetText, const std::string& script, OpCode opCode,
                       const OMScopePtr& scope, RemoteRequest& request) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        SANITY_CHECK(internalCoordinator);
        bool timeoutGiven = false;
        bool callbackGiven = false;
        bool waitGiven = false;
        bool waitValue = false;
        std::shared_ptr<OMStored> callback;
        int64_t timeoutMicroseconds = Task::NO_TIMEOUT;
        const uint64_t count = resolution.getArgumentCount();
        // Options are told apart by their type, not their position: the last Int, Function or Bool
        // wins over earlier ones of its type, and null or other kinds are skipped.
        for (uint64_t i = firstOption; i < count; ++i) {
            const OMNodePtr option = resolution.getArgument(i);
            if (!option) continue;
            switch (option->getType()) {
            case OMType::Int:
                timeoutMicroseconds = microsecondsFromMilliseconds(option->getInt());
                timeoutGiven = true;
                break;
            case OMType::Function:
                callback = OMStored::rewrapFactory(*option);
                callbackGiven = true;
                break;
            case OMType::Bool:
                waitValue = option->getBool();
                waitGiven = true;
                break;
            default:
                break;
            }
        }
        // A Bool option decides alone. Without one, only a callback given with no timeout lets the
        // script go on: no options waits, a Function alone does not, a Function with 500 does.
        request.wait = waitGiven ? waitValue : (timeoutGiven || !callbackGiven);
        // A waiting script is not left hanging by an answer that never comes (a service path that names
        // nothing on a live coordinator).
        if (request.wait && !timeoutGiven) timeoutMicroseconds = RuntimeContext::settings().remoteTimeoutMicroseconds;
        // Kept for the timeout line in remoteRequestOutcome. A call that neither waits nor gave an
        // Int keeps Task::NO_TIMEOUT here.
        request.timeoutMicroseconds = timeoutMicroseconds;
        std::string tail;
        std::shared_ptr<IObject> targetAddress = Address_abstract::factoryFromURL(targetText, tail);
        if (!targetAddress) {
            OMNode::logScriptError("invalid target address");
            QVL_LEAVE
        }
        // The address is moved into the call, so targetAddress must not be used after it. The
        // scope must not be null, as it is dereferenced here.
        request.task = internalCoordinator->runRemoteScript(task, std::move(targetAddress), script, opCode,
                                                            scope->getCurrentScriptFilePath(), callback,
                                                            timeoutMicroseconds, scope);
        if (!request.task) {
            LOG_ERROR("SANITY_CHECK failed: 'runRemoteScriptTask' evaluates to false");
            QVL_LEAVE
        }
        if (request.wait) markWaitedFor(request);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A null task, or one that is no IRemoteRequest, fails the cast and is left as it is.
void markWaitedFor(const RemoteRequest& request) {
    if (auto* remote = dynamic_cast<IRemoteRequest*>(request.task.get())) remote->setWaitedFor();
}

// Meant for a request whose task has completed, as sendData calls it. A null result means no
// value.
OMNodePtr remoteRequestOutcome(const RemoteRequest& request) {
    const Task* task = request.task.get();
    if (!task) return OMNodePtr();
    bool answered = false;
    const std::string* failureText = nullptr;
    if (const auto* remote = dynamic_cast<const IRemoteRequest*>(task)) {
        // A data message without a Function callback awaits no answer.
        if (!remote->isAnswerAwaited()) return task->getResult();
        answered = remote->isAnswered();
        // Points at the request's own text without copying it; request.task keeps it alive during
        // this call.
        failureText = &remote->getFailureText();
    }
    // An answer goes before any failure text. A task that is no IRemoteRequest never counts as
    // answered and ends at the timeout line below.
    if (answered) return task->getResult();
    if (failureText && !failureText->empty()) {
        OMNode::logScriptError(failureText->c_str());
    } else {
        // The line gives microseconds, so a timeout of 1500 ms reads as 1500000 us. The cast makes
        // the argument match %llu.
        OMNode::logScriptError(Utils::stringFormat("remote request timed out after %llu us",
                                                   static_cast<unsigned long long>(request.timeoutMicroseconds))
                                   .c_str());
    }
    return OMNodePtr();
}

} // namespace Builtins
} // namespace Qvl

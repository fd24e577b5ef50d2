// The requesting side of a remote script.
#include "QvlCoordinator/QvlRunRemoteScriptTask.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlCallNodeAsFunctionTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlRuntime/QvlRuntimeContext.h"

namespace Qvl {

// Sends one script to another coordinator and sees the wait for its answer through to an end. The
// first slice queues the request, and the result node arrives later through
// handleEventScriptResults, which may start the callback as a child task. When the deadline passes
// first, extendsPassedDeadline decides whether there is still time. fAnswered, fKeptAlive and the
// weak reference to the queued message are the shared state: the other methods set them, and
// handleCompletion reads them to decide whether the request must still be withdrawn.
RunRemoteScriptTask::RunRemoteScriptTask(std::shared_ptr<IObject> targetAddressObj, int64_t clientSequenceNumber,
                                         const std::string& script, OpCode opCode,
                                         const std::string& scriptFilePath,
                                         const std::shared_ptr<OMStored>& callBackFunction,
                                         int64_t timeoutMicroseconds, const OMScopePtr& scope)
    : Task(timeoutMicroseconds, nullptr),
      fCallBackFunction(callBackFunction),
      fClientSequenceNumber(clientSequenceNumber),
      fOpCode(opCode),
      fScope(scope),
      fScriptFilePath(scriptFilePath),
      fScript(script),
      fTargetAddressObj(std::move(targetAddressObj)) {}

std::shared_ptr<Task> RunRemoteScriptTask::factory(std::shared_ptr<IObject> targetAddressObj,
                                                   int64_t clientSequenceNumber, const std::string& script,
                                                   OpCode opCode, const std::string& scriptFilePath,
                                                   const std::shared_ptr<OMStored>& callBackFunction,
                                                   int64_t timeoutMicroseconds, const OMScopePtr& scope) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(targetAddressObj);
        // The check must come first, because the address is moved from here. Shared ownership from
        // make_shared is also what lets weak_from_this in handleCompletion give a pointer.
        retVal = std::make_shared<RunRemoteScriptTask>(std::move(targetAddressObj), clientSequenceNumber, script,
                                                       opCode, scriptFilePath, callBackFunction,
                                                       timeoutMicroseconds, scope);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

// The failure lines name the task's values by its getters.
bool RunRemoteScriptTask::queueRequest(InternalCoordinator& internalCoordinator) {
    // Stays false when a check below leaves the block, so true can come only from
    // queueRequestMessage.
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IOMNode> messageNode = OMStored::mapFactory();
        SANITY_CHECK(messageNode);
        OMAccessor messageNodeAccessor(messageNode);
        SANITY_CHECK_AS("messageNodeAccessor.set(\"clientSequenceNr\", runRemoteScriptTask->getClientSequenceNumber())",
                        messageNodeAccessor.set("clientSequenceNr", fClientSequenceNumber));
        const std::string clientSessionId = internalCoordinator.remoteRequests().getClientSessionGUID()->toString();
        SANITY_CHECK_AS("messageNodeAccessor.set(\"clientSessionId\", getClientSessionGUID()->toString())",
                        messageNodeAccessor.set("clientSessionId", clientSessionId));
        SANITY_CHECK_AS("messageNodeAccessor.set(\"script\", runRemoteScriptTask->getScript())",
                        messageNodeAccessor.set("script", fScript));
        const std::shared_ptr<IObject>& targetAddressObj = fTargetAddressObj;
        // The target is held as a plain IObject and narrowed only now: factory checks that there
        // is an object, not that it is an address.
        ASSIGN_CONST_TYPED_FAST(IAddress, targetAddress, targetAddressObj);
        std::shared_ptr<const IObject> queued;
        retVal = internalCoordinator.queueRequestMessage(
            targetAddress, fOpCode, messageNode,
            "ASSIGN_TYPED failed: 'IMessage message = Message::factoryFromSenderDestinationAddressOpCodeOMNode( "
            "shared_from_this(), targetAddress, runRemoteScriptTask->getOpCode(), messageNode);'",
            &queued);
        // Held weakly, so the task does not prolong the message's life. Once its last owner lets
        // go, lock() in handleCompletion gives null.
        fQueuedMessage = queued;
    QVL_BLOCK_END
    return retVal;
}

void RunRemoteScriptTask::timeslice() {
    // The shared pointer keeps the coordinator alive while queueRequest works on a plain reference
    // to it.
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) {
        LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
        return;
    }
    queueRequest(*internalCoordinator);
}

bool RunRemoteScriptTask::handleEventScriptResults(const std::shared_ptr<OMStored>& resultNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(resultNode);
        // Set before the callback is looked at: from here on the deadline is no longer extended
        // and handleCompletion withdraws nothing, whatever becomes of the callback.
        fAnswered = true;
        // A callback node of another type counts as no callback. The answer is then fully handled,
        // so the result is true.
        if (!fCallBackFunction || fCallBackFunction->getType() != OMType::Function) {
            setKeepAlive(false);
            retVal = true;
            QVL_LEAVE
        }
        OMArgList arguments = OMNode::resolvedArgumentListFactory();
        arguments->push_back(resultNode);
        const std::shared_ptr<Task> callTask = CallNodeAsFunctionTask::factory(fCallBackFunction, false, OMNodePtr(),
                                                                                arguments, fScope, fScriptFilePath);
        SANITY_CHECK(callTask);
        // The child is registered before keep-alive is cleared, so the task has something to wait
        // for at every moment. In the other order it could end before its callback had run.
        registerChildTask(callTask);
        setKeepAlive(false);
        Task::startTask(callTask);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RunRemoteScriptTask::extendsPassedDeadline(TimePoint now) {
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    // A negative time-out of the task's own stands for the configured default, while 0 is taken as
    // given. With -1 and a default of 5000000 the timeout is 5 seconds; if the default is negative
    // too, nothing is extended.
    const int64_t timeout =
        fTimeoutMicroseconds >= 0 ? fTimeoutMicroseconds : RuntimeContext::settings().defaultTimeoutMicroseconds;
    if (fAnswered || !internalCoordinator || timeout < 0) return false;
    const TimePoint answering = RemoteRequests::answeringUntil(
        internalCoordinator->remoteRequests().lastHeardOf(fClientSequenceNumber), timeout, now);
    // As an answer here fNeverTimePoint means there is no more time, whereas stored in fDeadline
    // it means no deadline at all. This test therefore has to come before the assignment.
    if (answering == fNeverTimePoint) return false;
    // Past the clock's end: no deadline.
    fDeadline = answering == TimePoint::max() ? fNeverTimePoint : answering;
    return true;
}

// Clearing keep-alive also clears fKeptAlive, so it is the abort request that later tells
// handleCompletion the request was still waited for. fAnswered stays false, which marks the kept
// text as a failure.
void RunRemoteScriptTask::failRequest(const std::string& failureText) {
    fFailureText = failureText;
    setKeepAlive(false);
    setAbortRequested(true);
}

// The task keeps its own copy of the flag because handleCompletion needs to know whether it was
// still set at the end.
void RunRemoteScriptTask::setKeepAlive(bool value) {
    fKeptAlive = value;
    Task::setKeepAlive(value);
}

// Still kept alive, timed out or aborted: the request was still waited for when the task ended. One that
// completed of itself (nobody waits for its answer) leaves its message to go out.
void RunRemoteScriptTask::handleCompletion() {
    // Never read, only held: requestEnded may release the coordinator's hold on this task, and the
    // base class call below still needs a live object.
    const std::shared_ptr<Task> self = weak_from_this().lock();
    if (!fAnswered && (fKeptAlive || isTimedOut() || isAbortRequested())) {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator =
                InternalCoordinator::getInternalCoordinator()) {
            const std::shared_ptr<const IObject> queued = fQueuedMessage.lock();
            internalCoordinator->remoteRequests().requestEnded(RemoteRequests::Kind::SCRIPT, fClientSequenceNumber,
                                                             queued.get());
        }
    }
    // Runs in every case, also when the answer came or there is no coordinator left to tell.
    Task::handleCompletion();
}

} // namespace Qvl

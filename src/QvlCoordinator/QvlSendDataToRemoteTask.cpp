// The requesting side of a data message.
#include "QvlCoordinator/QvlSendDataToRemoteTask.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

// Sends one data message, a request or a reply, through the coordinator. Both kinds share the same
// path from timeslice to queueRequest; the opcode decides which client session goes along and
// whether an early end withdraws the message. The callback is not called here: the task only
// stores it with its scope and script path, and markAnswered records that the reply came. A
// reply's session has to be set before the first slice, since queueRequest reads it then.
SendDataToRemoteTask::SendDataToRemoteTask(std::shared_ptr<IObject> targetAddressObj, int64_t clientSequenceNumber,
                                           const std::string& data, OpCode opCode, const std::string& callBackID,
                                           const std::string& scriptFilePath,
                                           const std::shared_ptr<OMStored>& callBackFunction,
                                           int64_t timeoutMicroseconds, const OMScopePtr& scope)
    : Task(timeoutMicroseconds, nullptr),
      fTargetAddressObj(std::move(targetAddressObj)),
      fClientSequenceNumber(clientSequenceNumber),
      fData(data),
      fOpCode(opCode),
      fCallBackID(callBackID),
      fScriptFilePath(scriptFilePath),
      fCallBackFunction(callBackFunction),
      fScope(scope) {}

std::shared_ptr<Task> SendDataToRemoteTask::factory(std::shared_ptr<IObject> targetAddressObj,
                                                    int64_t clientSequenceNumber, const std::string& data,
                                                    OpCode opCode, const std::string& callBackID,
                                                    const std::string& scriptFilePath,
                                                    const std::shared_ptr<OMStored>& callBackFunction,
                                                    int64_t timeoutMicroseconds, const OMScopePtr& scope) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(targetAddressObj);
        // Built only after the check, since the move leaves targetAddressObj empty.
        retVal = std::make_shared<SendDataToRemoteTask>(std::move(targetAddressObj), clientSequenceNumber, data,
                                                        opCode, callBackID, scriptFilePath, callBackFunction,
                                                        timeoutMicroseconds, scope);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

// The failure lines name the task's values by its getters.
bool SendDataToRemoteTask::queueRequest(InternalCoordinator& internalCoordinator) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<const IAddress> targetAddress =
            std::dynamic_pointer_cast<const IAddress>(fTargetAddressObj);
        // The cast gives null for an object that is not an address. Testing it first means that no
        // Map is built for a message that cannot be addressed, and the method returns false.
        if (!targetAddress)
            QVL_CHECK_FAIL(logError, "ASSIGN_CONST_TYPED failed: 'IAddress targetAddress = "
                                     "sendDataToRemoteTask->getTargetAddressObj();'")
        const std::shared_ptr<IOMNode> messageNode = OMStored::mapFactory();
        SANITY_CHECK(messageNode);
        OMAccessor messageNodeAccessor(messageNode);
        SANITY_CHECK_AS("messageNodeAccessor.set(\"clientSequenceNr\", "
                        "sendDataToRemoteTask->getClientSequenceNumber())",
                        messageNodeAccessor.set("clientSequenceNr", fClientSequenceNumber));
        SANITY_CHECK_AS("messageNodeAccessor.set(\"data\", sendDataToRemoteTask->getData())",
                        messageNodeAccessor.set("data", fData));
        // Set even when the id is empty, unlike the session below, which is left out when there is
        // none.
        SANITY_CHECK_AS("messageNodeAccessor.set(\"callBackID\", sendDataToRemoteTask->getCallBackID())",
                        messageNodeAccessor.set("callBackID", fCallBackID));
        // A request carries this run's session; a reply the session of the request it answers, if it had one.
        GUIDClass* sessionGUID = fOpCode == OpCode::DATA_REPLY
                                     ? fClientSessionGUID.get()
                                     : internalCoordinator.remoteRequests().getClientSessionGUID();
        // A reply for which setClientSessionGUID was never called goes out with clientSequenceNr,
        // data and callBackID only. Without this test toString would be called on a null GUID.
        if (!GUIDClass::isNull(sessionGUID)) {
            SANITY_CHECK(messageNodeAccessor.set("clientSessionId", sessionGUID->toString()));
        }
        std::shared_ptr<const IObject> queued;
        retVal = internalCoordinator.queueRequestMessage(
            targetAddress, fOpCode, messageNode,
            "ASSIGN_TYPED failed: 'IMessage message = Message::factoryFromSenderDestinationAddressOpCodeOMNode( "
            "shared_from_this(), targetAddress, sendDataToRemoteTask->getOpCode(), messageNode);'",
            &queued);
        // Only a weak reference stays behind, so whoever holds the message decides how long it
        // lives; handleCompletion offers it for withdrawal if it still exists.
        fQueuedMessage = queued;
    QVL_BLOCK_END
    return retVal;
}

void SendDataToRemoteTask::timeslice() {
    // Held for the whole slice, because queueRequest gets only a reference.
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) {
        LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
        return;
    }
    queueRequest(*internalCoordinator);
}

// The null test has to precede getType. The opcode plays no part here, so a reply that has a
// Function callback also gives true, and handleCompletion rules that case out itself.
bool SendDataToRemoteTask::isAnswerAwaited() const {
    return fCallBackFunction && fCallBackFunction->getType() == OMType::Function;
}

// The text is kept for whoever waits on the request. The abort request matters for more than
// stopping the task: fKeptAlive is already false by the time handleCompletion runs, and the abort
// is then what still leads to the withdrawal.
void SendDataToRemoteTask::failRequest(const std::string& failureText) {
    fFailureText = failureText;
    setKeepAlive(false);
    setAbortRequested(true);
}

// Task gets the same value; the copy lets handleCompletion tell a request that was still being
// waited for from one that had been let go.
void SendDataToRemoteTask::setKeepAlive(bool value) {
    fKeptAlive = value;
    Task::setKeepAlive(value);
}

// Still kept alive, timed out or aborted: the request was still waited for when the task ended. One that
// completed of itself (nobody waits for its answer) leaves its message to go out.
void SendDataToRemoteTask::handleCompletion() {
    // Keeps the task alive to the end of this method, even if requestEnded drops the last other
    // reference to it.
    const std::shared_ptr<Task> self = weak_from_this().lock();
    // A reply answers somebody else's request, so there is no wait of its own to end, with or
    // without a callback.
    const bool awaited = isAnswerAwaited() && fOpCode != OpCode::DATA_REPLY;
    // For a request with a Function callback that timed out before markAnswered, all parts hold
    // and it is withdrawn. After markAnswered the same time-out withdraws nothing.
    if (awaited && !fAnswered && (fKeptAlive || isTimedOut() || isAbortRequested())) {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator =
                InternalCoordinator::getInternalCoordinator()) {
            // Null once the message is gone. Otherwise the local pointer keeps it alive while
            // requestEnded works with the raw one.
            const std::shared_ptr<const IObject> queued = fQueuedMessage.lock();
            internalCoordinator->remoteRequests().requestEnded(RemoteRequests::Kind::DATA_REQUEST, fClientSequenceNumber,
                                                             queued.get());
        }
    }
    // Reached on all paths, so the task completes even when there was nothing to withdraw.
    Task::handleCompletion();
}

} // namespace Qvl

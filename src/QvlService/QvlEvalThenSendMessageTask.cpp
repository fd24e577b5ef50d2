// The serving side of a remote script: the evaluation task that answers with "evalResult" (the output
// built-ins of a served script find it in their task's family and send their text to its requester).
#include "QvlService/QvlEvalThenSendMessageTask.h"

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlUtils/QvlPipePacket.h"

namespace Qvl {

namespace {
// Why a value that holds itself does not cross: its copy would never end.
constexpr const char* COPY_HOLDS_ITSELF_TEXT = "copy of a container that holds itself";
} // namespace

EvalThenSendMessageTask::EvalThenSendMessageTask(
    const std::shared_ptr<OMStored>& wrapped_this, const std::shared_ptr<OMScope>& scope,
    std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj,
    int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber, GUIDClass* serviceSessionGUID,
    GUIDClass* clientSessionGUID, OpCode opCode, HandleReturnValue returnValueHandling)
    : EvalTask(wrapped_this, scope, returnValueHandling),
      fClientSessionGUID(clientSessionGUID),
      fClientSequenceNumber(clientSequenceNumber),
      fDestinationAddressObj(std::move(destinationAddressObj)),
      fSenderObj(std::move(senderObj)),
      fOpCode(opCode),
      fServiceSessionGUID(serviceSessionGUID),
      fServiceSessionSequenceNumber(serviceSessionSequenceNumber) {
    keepFirstScriptErrorIn(&fFirstScriptError);
}

void EvalThenSendMessageTask::setScriptDidNotParse(const std::string& firstScriptError) {
    fScriptParsed = false;
    fFirstScriptError = firstScriptError;
}

void EvalThenSendMessageTask::abandon() {
    fAbandoned = true;
    exit();
    wake();
}

std::shared_ptr<Task> EvalThenSendMessageTask::factory(
    const std::shared_ptr<OMStored>& wrapped_this, const std::shared_ptr<OMScope>& scope,
    std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj,
    int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber, GUIDClass* serviceSessionGUID,
    GUIDClass* clientSessionGUID, OpCode opCode, HandleReturnValue returnValueHandling) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<EvalThenSendMessageTask>(
            wrapped_this, scope, std::move(senderObj), std::move(destinationAddressObj), serviceSessionSequenceNumber,
            clientSequenceNumber, serviceSessionGUID, clientSessionGUID, opCode, returnValueHandling);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

bool EvalThenSendMessageTask::isFailedScriptResult(const std::shared_ptr<IOMNode>& result) {
    return !result || result->getType() == OMType::Error;
}

void EvalThenSendMessageTask::handleCompletion() {
    keepFirstScriptErrorIn(nullptr);
    EvalTask::handleCompletion();
    // A coordinator ended by a termination signal ends before answering, whether or not the signal cut the script
    // short: the coordinator's queue takes no answer made after the signal (InternalCoordinator::queueMessage).
    if (fAbandoned) return;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        const std::shared_ptr<IOMNode> messageNode = OMStored::mapFactory();
        OMAccessor messageNodeAccessor(messageNode);
        if (fServiceSessionSequenceNumber != 0) {
            SANITY_CHECK(messageNodeAccessor.set("serviceSequenceNr", fServiceSessionSequenceNumber));
        }
        if (fClientSequenceNumber != 0) {
            SANITY_CHECK(messageNodeAccessor.set("clientSequenceNr", fClientSequenceNumber));
        }
        if (!GUIDClass::isNull(fServiceSessionGUID)) {
            SANITY_CHECK_AS("messageNodeAccessor.set(\"serviceSessionId\", fServiceSessionGUID)",
                            messageNodeAccessor.set("serviceSessionId", fServiceSessionGUID->toString()));
        }
        if (!GUIDClass::isNull(fClientSessionGUID)) {
            SANITY_CHECK_AS("messageNodeAccessor.set(\"clientSessionId\", fClientSessionGUID)",
                            messageNodeAccessor.set("clientSessionId", fClientSessionGUID->toString()));
        }
        // No value gives an Undefined result.
        const std::shared_ptr<IOMNode> result = fRetValNode ? fRetValNode : OMStored::undefinedFactory();
        SANITY_CHECK_AS("messageNodeAccessor.set(\"result\", fRetValNode)", messageNodeAccessor.set("result", result));
        // A script that did not parse, or whose evaluation ended with a script error, has failed, as it fails a
        // local run of the same script.
        const bool success = fScriptParsed && !isFailedScriptResult(fRetValNode);
        SANITY_CHECK(messageNodeAccessor.set("success", success));
        // A script that did not parse or ended with an error value says which, and why; one that ran and gave
        // no value has no reason to give.
        const char* failure = !fScriptParsed ? IRemoteRequest::SCRIPT_DID_NOT_RUN
                              : fRetValNode && fRetValNode->getType() == OMType::Error
                                  ? IRemoteRequest::SCRIPT_ENDED_WITH_AN_ERROR
                                  : nullptr;
        if (failure) {
            std::string failureText = failure;
            if (!fFirstScriptError.empty()) failureText += ": " + fFirstScriptError;
            SANITY_CHECK(messageNodeAccessor.set(IRemoteRequest::FAILURE_KEY, failureText));
        }
        // The value crosses as data, whole: every container of it, as deep as a copy may be (the answer's map is
        // one level more). A value that cannot be written whole (deeper, or holding itself) is a copy that fails:
        // the answer gives the error value and says why, at once, as a failed script's answer does.
        // The answer that gives the error value and says why; false when it cannot be made.
        const auto failWith = [&messageNodeAccessor](const std::string& why) {
            OMNode::logScriptError(why.c_str());
            return messageNodeAccessor.set("result", OMStored::errorFactory()) &&
                   messageNodeAccessor.set("success", false) &&
                   messageNodeAccessor.set(IRemoteRequest::FAILURE_KEY, why);
        };
        std::string payload;
        const OMAccessor::WholeText whole = messageNodeAccessor.stringifyWhole(payload, OMNode::MAX_WALK_DEPTH + 1);
        if (whole != OMAccessor::WholeText::WHOLE) {
            SANITY_CHECK(failWith(whole == OMAccessor::WholeText::TOO_DEEP ? OMNode::COPY_TOO_DEEP_TEXT
                                                                            : COPY_HOLDS_ITSELF_TEXT));
            payload = messageNodeAccessor.stringify();
        }
        std::shared_ptr<IObject> resultMessage = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            fSenderObj, fDestinationAddressObj, fOpCode, payload);
        SANITY_CHECK(resultMessage);
        // An answer for another coordinator crosses as one message: one longer than a message holds is a failure at
        // once that says why, as a value that cannot be copied whole is. Only a long payload is measured (its
        // escaped line is at most four times as long), and an answer for this coordinator itself does not cross.
        if (payload.size() > PipePacket::MAX_STRING_LENGTH / 4 && !internalCoordinator->resolveAddress(fDestinationAddressObj)) {
            const std::string line = Message::pipeLine(resultMessage);
            if (!Message::fitsInPipe(line)) {
                SANITY_CHECK(failWith(Message::tooLongText("answer", line.size())));
                resultMessage = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
                    fSenderObj, fDestinationAddressObj, fOpCode, messageNodeAccessor.stringify());
                SANITY_CHECK(resultMessage);
            }
        }
        SANITY_CHECK(internalCoordinator->queueMessage(resultMessage));
    QVL_BLOCK_END
}

} // namespace Qvl

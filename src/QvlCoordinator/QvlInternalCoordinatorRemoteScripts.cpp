// The coordinator's part in remote scripts and data requests: the coordinator of this host that a request goes
// to, the handler that takes the answers among the messages addressed to the coordinator, and the forwarding
// to its remote requests.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <algorithm>

#include "QvlAddress/QvlIAddress.h"
#include "QvlCoordinator/QvlCoordinatorNotice.h"
#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlParser/QvlDataText.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// As the relay routes the request: to a coordinator of this host, or to another host's gateway unless the host
// callback takes it; on any coordinator but the main one, through the main one.
RemoteRequests::Route InternalCoordinator::requestRoute(const std::shared_ptr<IObject>& targetAddressObj) const {
    RemoteRequests::Route route;
    const IAddress* address = fastCast<const IAddress>(targetAddressObj.get());
    if (!address || address->isInternalCoordinatorAddress()) return route;
    if (isLocalHost(address->getHostName())) {
        const std::string& name = address->getCoordinatorName();
        if (name == getCoordinatorName()) return route;
        route.coordinatorName = name;
    } else if (fHostCallBack) {
        return route;
    }
    route.viaMain = !isMainCoordinator() && route.coordinatorName != MAIN_COORDINATOR_NAME;
    return route;
}

void InternalCoordinator::watchServedRequest(const std::shared_ptr<Task>& task,
                                             const std::shared_ptr<const IObject>& requesterAddressObj,
                                             GUIDClass* clientSessionGUID, int64_t clientSequenceNr) {
    const IAddress* address = fastCast<const IAddress>(requesterAddressObj.get());
    if (!address || !task) return;
    const std::shared_ptr<const IObject> resolved = address->resolved();
    const IAddress* requester = fastCast<const IAddress>(resolved.get());
    // A requester on another host has no pid file here; a script run for this coordinator itself ends with it.
    if (!requester || !isLocalHost(requester->getHostName())) return;
    const std::string& name = requester->getCoordinatorName();
    if (name.empty() || name == getCoordinatorName()) return;
    fServedRequests.watch(task, name, GUIDClass::isNull(clientSessionGUID) ? std::string() : clientSessionGUID->toString(),
                          clientSequenceNr);
}

void InternalCoordinator::checkPendingRequestProcesses() {
    judgeDoubtedLines();
    fRemoteRequests.checkPendingProcesses(fLinesReceived);
    if (!fEndQuestions.empty()) answerEndQuestions(true);
}

namespace {
// Whether the process runs: as the watch of its end tells (the main coordinator watches the processes of the
// coordinators it relays for), else a look at it.
bool isWatchedProcessRunning(uint32_t processId) {
    switch (ProcessEnds::lookUp(processId)) {
    case ProcessEnds::Known::RUNS: return true;
    case ProcessEnds::Known::ENDED: return false;
    case ProcessEnds::Known::NOTHING: break;
    }
    return Process::isRunning(processId);
}
} // namespace

TaskClock::TimePoint InternalCoordinator::nextDoubtDeadline() const {
    // One whose time is up waits for the next scan on its timer (needsActiveScans).
    TaskClock::TimePoint earliest{};
    for (const DoubtedLine& line : fDoubtedLines) {
        if (!isTimePointPassed(line.until)) earliest = TaskClock::earlierOf(earliest, line.until);
    }
    return earliest;
}

bool InternalCoordinator::needsActiveScans() const {
    const bool doubtOnTimer = std::any_of(fDoubtedLines.begin(), fDoubtedLines.end(), [](const DoubtedLine& line) {
        return !line.end || !line.end->isTold() || isTimePointPassed(line.until);
    });
    return fRemoteRequests.needsScans() || doubtOnTimer ||
           fEndQuestions.isWaitingForUntoldProcess(
               [](uint32_t processId) { return ProcessEnds::lookUp(processId) != ProcessEnds::Known::NOTHING; });
}

void InternalCoordinator::answerEndQuestions(bool lookAtProcesses) {
    if (lookAtProcesses) fEndQuestions.lookAtProcesses(&isWatchedProcessRunning);
    // Queued behind what the own pipe took of the process, and so relayed behind it. A requester that has ended is
    // not answered, and neither is a question made of requests whose writer does not hold the pid file of the
    // requester they name (any process of this user may write under another's name).
    fEndQuestions.answerReady([](uint32_t processId) { return hasTakenAllOf(processId); },
                              [this](const EndQuestions::Question& question) {
                                  if (!isWatchedProcessRunning(question.requesterProcessId)) return;
                                  if (!question.asked &&
                                      findPidFileHolder(question.requester) != question.requesterProcessId) {
                                      return;
                                  }
                                  CoordinatorNotice notice;
                                  notice.kind = CoordinatorNotice::Kind::COORDINATOR_ENDED;
                                  notice.coordinator = question.coordinator;
                                  notice.processId = question.processId;
                                  notice.requests = question.requests;
                                  notice.requestsWhole = question.whole;
                                  if (std::shared_ptr<IObject> answer = notice.toMessage(question.requester)) {
                                      queueMessage(std::move(answer));
                                  }
                              });
}

void InternalCoordinator::noteRelayedRequest(const IMessage& message, const std::string& coordinatorName,
                                             uint32_t processId) {
    const OpCode opCode = message.getOpCode();
    if (isAnswer(opCode)) {
        // An answer written to its requester: nothing of that request is left to tell.
        if (fEndQuestions.getRelayed().empty()) return;
        const ICoordinatorNameAddress* from =
            fastCast<const ICoordinatorNameAddress>(message.getSenderAddressObj().get());
        int64_t number = 0;
        if (from && DataText::leadingInt(message.getPayloadStr(), "clientSequenceNr", number)) {
            fEndQuestions.answered(coordinatorName, from->getCoordinatorName(), number);
        }
        return;
    }
    if (opCode != OpCode::EVAL && opCode != OpCode::EVAL_FILE && opCode != OpCode::DATA_REQUEST) return;
    // A request made here is this coordinator's own; one brought in otherwise than by a process of this machine has
    // no requester here to tell.
    const Message* concrete = fastCast<const Message>(&message);
    const uint32_t writer = concrete ? concrete->getWriterProcessId() : 0;
    if (writer == 0 || processId == 0) return;
    const ICoordinatorNameAddress* sender = fastCast<const ICoordinatorNameAddress>(message.getSenderAddressObj().get());
    if (!sender) return;
    const std::string& requester = sender->getCoordinatorName();
    if (requester.empty() || requester == coordinatorName || requester == getCoordinatorName()) return;
    // The request's number leads its payload as this program writes it (a data request's callback name before it).
    int64_t number = 0;
    if (DataText::leadingInt(message.getPayloadStr(), "clientSequenceNr", number) && number > 0) {
        fEndQuestions.relayed(requester, writer, coordinatorName, processId, number);
    }
}

void InternalCoordinator::relayedProcessLetGo(const std::string& coordinatorName, uint32_t processId) {
    if (!fEndQuestions.processLetGo(coordinatorName, processId, !isWatchedProcessRunning(processId))) return;
    answerEndQuestions(false);
}

std::shared_ptr<Task> InternalCoordinator::runRemoteScript(const std::shared_ptr<Task>& parentTask,
                                                           std::shared_ptr<IObject> targetAddressObj,
                                                           const std::string& script, OpCode opCode,
                                                           const std::string& scriptFilePath,
                                                           const std::shared_ptr<OMStored>& callBackFunction,
                                                           int64_t timeoutMicroseconds,
                                                           const std::shared_ptr<OMScope>& scope) {
    RemoteRequests::Route route = requestRoute(targetAddressObj);
    return fRemoteRequests.runRemoteScript(parentTask, std::move(route), std::move(targetAddressObj), script,
                                           opCode, scriptFilePath, callBackFunction, timeoutMicroseconds, scope);
}

std::shared_ptr<Task> InternalCoordinator::sendDataToRemote(const std::shared_ptr<Task>& parentTask,
                                                            std::shared_ptr<IObject> targetAddressObj,
                                                            const std::string& data, OpCode opCode,
                                                            const std::string& callBackID,
                                                            const std::string& scriptFilePath,
                                                            const std::shared_ptr<OMStored>& callBackFunction,
                                                            int64_t timeoutMicroseconds,
                                                            const std::shared_ptr<OMScope>& scope) {
    RemoteRequests::Route route = requestRoute(targetAddressObj);
    return fRemoteRequests.sendDataToRemote(parentTask, std::move(route), std::move(targetAddressObj), data,
                                            opCode, callBackID, scriptFilePath, callBackFunction, timeoutMicroseconds,
                                            scope);
}

bool InternalCoordinator::handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(EventListener::handleEvent(eventHandlerName, eventObj));
        if (eventHandlerName != "scriptResults") {
            retVal = true;
            QVL_LEAVE
        }
        ASSIGN_TYPED_FAST(IEvent, event, eventObj);
        ASSIGN_CONST_TYPED_FAST(IMessage, message, event->getPayloadObj());
        if (message->getOpCode() == OpCode::DATA_REPLY) {
            SANITY_CHECK(handleEventDataResults(message));
        } else if (message->getOpCode() == OpCode::EVAL_RESULT) {
            SANITY_CHECK(handleEventScriptResults(message));
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::handleEventScriptResults(const std::shared_ptr<const IMessage>& message) {
    return fRemoteRequests.handleEventScriptResults(message);
}

bool InternalCoordinator::handleEventDataResults(const std::shared_ptr<const IMessage>& message) {
    return fRemoteRequests.handleEventDataResults(message);
}

bool InternalCoordinator::setDataRequestCallBack(const std::shared_ptr<OMScope>& scope, const std::string& callBackID,
                                                 const std::shared_ptr<OMStored>& callBackFunction,
                                                 const std::string& scriptFilePath) {
    return fRemoteRequests.setDataRequestCallBack(scope, callBackID, callBackFunction, scriptFilePath);
}

std::shared_ptr<Task> InternalCoordinator::handleDataRequest(std::shared_ptr<const IObject> senderAddressObj,
                                                             const std::string& callBackID, const std::string& data,
                                                             int64_t serviceSequenceNr, int64_t clientSequenceNr,
                                                             GUIDClass* serviceSessionGUID,
                                                             GUIDClass* clientSessionGUID) {
    return fRemoteRequests.handleDataRequest(std::move(senderAddressObj), callBackID, data, serviceSequenceNr,
                                             clientSequenceNr, serviceSessionGUID, clientSessionGUID);
}

bool InternalCoordinator::queueRequestMessage(const std::shared_ptr<const IObject>& targetAddress, OpCode opCode,
                                              const std::shared_ptr<IOMNode>& messageNode,
                                              const char* messageFailedText,
                                              std::shared_ptr<const IObject>* queued) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IMessage> message = std::dynamic_pointer_cast<IMessage>(
            Message::factoryFromSenderDestinationAddressOpCodeOMNode(shared_from_this(), targetAddress, opCode,
                                                                     messageNode));
        if (!message) QVL_CHECK_FAIL(logError, messageFailedText)
        SANITY_CHECK_AS("queueMessage(message)", queueMessage(message));
        if (queued) *queued = message;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

namespace {
// The map of an answer that ends a request with the failure text: the number and client session of the request
// that `carrier` names, "success" false and the text. Empty, with `namesRequest` false, when the carrier's payload
// is no map; empty after a failed check otherwise.
std::shared_ptr<IOMNode> failureAnswerNode(const IMessage& carrier, const std::string& failureText,
                                           bool& namesRequest) {
    std::shared_ptr<IOMNode> retVal;
    namesRequest = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMStored> carrierNode = carrier.getAsOMNode();
        if (!carrierNode || carrierNode->getType() != OMType::Map) QVL_LEAVE
        namesRequest = true;
        const OMAccessor requestAccessor(carrierNode);
        const std::shared_ptr<IOMNode> answerNode = OMStored::mapFactory();
        SANITY_CHECK(answerNode);
        OMAccessor answerAccessor(answerNode);
        SANITY_CHECK(answerAccessor.set("clientSequenceNr", requestAccessor.getInt("clientSequenceNr")));
        if (requestAccessor.getType("clientSessionId") == OMType::String) {
            SANITY_CHECK(answerAccessor.set("clientSessionId", requestAccessor.getString("clientSessionId")));
        }
        SANITY_CHECK(answerAccessor.set("success", false));
        SANITY_CHECK(answerAccessor.set(RemoteRequests::FAILURE_KEY, failureText));
        retVal = answerNode;
    QVL_BLOCK_END
    return retVal;
}
} // namespace

bool InternalCoordinator::refuseRequest(const std::shared_ptr<const IObject>& requestObj,
                                        const std::string& failureText) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const IMessage* request = fastCast<const IMessage>(requestObj.get());
        SANITY_CHECK(request);
        OpCode answerOpCode = OpCode::EVAL_RESULT;
        switch (request->getOpCode()) {
        case OpCode::EVAL:
        case OpCode::EVAL_FILE:
            break;
        case OpCode::DATA_REQUEST:
            answerOpCode = OpCode::DATA_REPLY;
            break;
        default:
            // Only a request is answered: a reply or an output text whose receiver has gone is dropped.
            retVal = true;
            QVL_LEAVE
        }
        QVL_LEAVE_IF_LEFT
        // Only a request that carries its number can be matched by its sender.
        bool namesRequest = false;
        const std::shared_ptr<IOMNode> answerNode = failureAnswerNode(*request, failureText, namesRequest);
        if (!namesRequest) {
            Message::notePeerFault(PeerFault::BAD_PAYLOAD, *request, "whose payload names no request to answer");
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(answerNode);
        if (Logger::getLogLevel() >= 3) LOG_NOTE(Utils::stringFormat("request refused: %s", failureText.c_str()));
        retVal = queueRequestMessage(request->getSenderAddressObj(), answerOpCode, answerNode,
                                     "ASSIGN_TYPED failed: 'IMessage message = "
                                     "Message::factoryFromSenderDestinationAddressOpCodeOMNode( shared_from_this(), "
                                     "request->getSenderAddressObj(), answerOpCode, answerNode);'");
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> InternalCoordinator::makeFailureAnswer(const IMessage& carrier, OpCode answerOpCode,
                                                                const std::shared_ptr<const IObject>& receiverAddress,
                                                                const std::string& failureText) {
    bool namesRequest = false;
    const std::shared_ptr<IOMNode> answerNode = failureAnswerNode(carrier, failureText, namesRequest);
    if (!answerNode) return nullptr;
    return Message::factoryFromSenderDestinationAddressOpCodeOMNode(shared_from_this(), receiverAddress, answerOpCode,
                                                                    answerNode);
}

} // namespace Qvl

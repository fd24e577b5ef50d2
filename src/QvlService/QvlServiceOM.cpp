// The object-model service: its factories, the request protocol and the parse and evaluation of scripts.
#include "QvlService/QvlServiceOM.h"

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlTraits.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlService/QvlEvalThenSendMessageTask.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string ServiceOM::TYPENAME = "ServiceOM";
const std::string ServiceOM::SERVICE_NAME = "net.quorvalen.service.objectmodel";

struct ServiceOM::Request : ReceivedMessage {
    OpCode opCode = OpCode::NONE;
    std::shared_ptr<OMStored> node;
    GUIDClass* clientSessionGUID = nullptr;
    GUIDClass* serviceSessionGUID = nullptr;
    int64_t clientSequenceNr = 0;
};

namespace {
// The requests that run or reach scripts, served only for a trusted origin.
bool isScriptRequest(OpCode opCode) {
    return opCode == OpCode::OPEN_SESSION || opCode == OpCode::CLOSE_SESSION || opCode == OpCode::EVAL ||
           opCode == OpCode::EVAL_FILE || opCode == OpCode::DATA_REQUEST;
}

// Made in this process, or read from a peer that passed the transport's same-user check.
bool isTrustedOrigin(const std::shared_ptr<const IObject>& messageObj) {
    const std::shared_ptr<const Message> message = std::dynamic_pointer_cast<const Message>(messageObj);
    return message && (message->getOrigin() == Message::Origin::IN_PROCESS ||
                       message->getOrigin() == Message::Origin::AUTHENTICATED_PEER);
}

// A session id: a String with hexadecimal digits; anything else counts as absent.
GUIDClass* sessionGUIDOf(const OMAccessor& request, const char* key) {
    const std::string text = request.getString(key);
    if (text.empty()) return nullptr;
    GUIDClass* guid = GUIDClass::factoryFromString(text);
    return GUIDClass::isNull(guid) ? nullptr : guid;
}
} // namespace

ServiceOM::ServiceOM(const std::string& name, const std::shared_ptr<OMScope>& scope) : fName(name), fOMScope(scope) {}

std::shared_ptr<IObject> ServiceOM::factory() {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        if (!IInternalCoordinator::current()) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        retVal = factoryFromNameOMScope("default", RuntimeContext::createCoordinatorScope());
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> ServiceOM::factoryFromNameOMScope(const std::string& name,
                                                          const std::shared_ptr<OMScope>& scope) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
        if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
        const std::shared_ptr<OMScope> serviceScope = scope ? scope : RuntimeContext::createCoordinatorScope();
        retVal = wrapAndAttach(new ServiceOM(name, serviceScope), internalCoordinator,
                               QVL_SANITY_CHECK_TEXT("serviceOM->attachToParent(internalCoordinator)"));
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOM::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, ServiceOM, factory)
}

bool ServiceOM::setOMScope(const std::shared_ptr<OMScope>& scope) {
    fOMScope = scope;
    return true;
}

std::shared_ptr<OMStored> ServiceOM::parseScript(const std::string& script) {
    std::shared_ptr<OMStored> retVal;
    fParseError.clear();
    QVL_BLOCK_BEGIN
        std::shared_ptr<OMStored> scriptNode = OMStored::undefinedFactory();
        // A script that does not parse is its requester's fault, told in the answer (see handleEval), or, cut
        // short by a termination signal, nothing said of the script at all.
        if (!ParseTask::call(scriptNode, script, fParseError)) QVL_LEAVE
        retVal = std::move(scriptNode);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IOMNode> ServiceOM::evalScriptNode(const std::shared_ptr<IOMNode>& scriptNode,
                                                   const std::shared_ptr<OMScope>& scope) {
    std::shared_ptr<IOMNode> retVal;
    QVL_BLOCK_BEGIN
        if (!scriptNode || !scope) QVL_LEAVE
        if (scriptNode->getType() != OMType::Expression) {
            retVal = scriptNode;
            QVL_LEAVE
        }
        ASSIGN_TYPED(OMStored, scriptOMNode, scriptNode);
        retVal = EvalTask::call(scriptOMNode, scope, HandleReturnValue::UNWRAP);
    QVL_BLOCK_END
    return retVal;
}

ServiceOMSession ServiceOM::sessionOf(const Request& request, bool& found) const {
    found = false;
    if (!request.serviceSessionGUID) return ServiceOMSession();
    const auto session = fSessions.find(request.serviceSessionGUID);
    if (session == fSessions.end()) return ServiceOMSession();
    found = true;
    return session->second;
}

void ServiceOM::advanceSequenceNr(const Request& request) {
    if (!request.serviceSessionGUID) return;
    // Looked up again: the parse before may have given other tasks time, and the session may be gone.
    const auto session = fSessions.find(request.serviceSessionGUID);
    if (session != fSessions.end()) ++session->second.fServiceSequenceNr;
}

bool ServiceOM::receiveMessage(std::shared_ptr<const IObject> messageObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        Request request;
        if (!receiveMessagePrologue(messageObj, request)) QVL_LEAVE
        const std::shared_ptr<IInternalCoordinator>& internalCoordinator = request.internalCoordinator;
        request.opCode = request.message->getOpCode();
        if (!isScriptRequest(request.opCode)) {
            Message::notePeerFault(PeerFault::UNKNOWN_KIND, *request.message,
                                   "which the object-model service does not take");
            retVal = true;
            QVL_LEAVE
        }
        if (!isTrustedOrigin(messageObj)) {
            LOG_ERROR("script request refused: sender not authenticated");
            retVal = true;
            QVL_LEAVE
        }

        std::shared_ptr<OMStored> incomingMessageNode = request.message->getAsOMNode();
        // A coordinator that ends for a termination signal takes no request from then on (one may have cut this
        // parse short): it ends before answering, as its requesters are told.
        if (Platform::hasReceivedTerminationSignal()) {
            retVal = true;
            QVL_LEAVE
        }
        if (!incomingMessageNode) {
            Message::notePeerFault(PeerFault::BAD_PAYLOAD, *request.message, "whose payload is empty or does not parse");
            retVal = true;
            QVL_LEAVE
        }
        request.node = incomingMessageNode;
        if (incomingMessageNode->getType() == OMType::Map) {
            const OMAccessor incomingMessageNodeAccessor(incomingMessageNode);
            request.clientSessionGUID = sessionGUIDOf(incomingMessageNodeAccessor, "clientSessionId");
            request.serviceSessionGUID = sessionGUIDOf(incomingMessageNodeAccessor, "serviceSessionId");
            if (incomingMessageNodeAccessor.getType("clientSequenceNr") == OMType::Int) {
                request.clientSequenceNr = incomingMessageNodeAccessor.getInt("clientSequenceNr");
            }
        }

        // The immediate reply; only openSession and closeSession send it.
        std::shared_ptr<IOMNode> outgoingMessageNode = OMStored::mapFactory();
        SANITY_CHECK(outgoingMessageNode);
        OMAccessor outgoingMessageNodeAccessor(outgoingMessageNode);
        SANITY_CHECK(outgoingMessageNodeAccessor.set("success", false));
        if (GUIDClass* clientSessionGUID = request.clientSessionGUID) {
            SANITY_CHECK(outgoingMessageNodeAccessor.set("clientSessionId", clientSessionGUID->toString()));
        }

        if (request.opCode == OpCode::OPEN_SESSION) {
            // Every request opens a new session, also one that names a session or repeats a client session.
            GUIDClass* serviceSessionGUID = GUIDClass::randomFactory();
            SANITY_CHECK(serviceSessionGUID);
            SANITY_CHECK(outgoingMessageNodeAccessor.set( "serviceSessionId", serviceSessionGUID->toString()));
            ServiceOMSession session;
            session.fScope = RuntimeContext::scopeFactory(fOMScope, OMScope::FUNCTION_SCOPE);
            SANITY_CHECK(session.fScope);
            fSessions[serviceSessionGUID] = session;
            SANITY_CHECK(outgoingMessageNodeAccessor.set( "success", true));
        } else if (request.opCode == OpCode::CLOSE_SESSION) {
            const auto session =
                request.serviceSessionGUID ? fSessions.find(request.serviceSessionGUID) : fSessions.end();
            if (session != fSessions.end()) {
                fSessions.erase(session);
                SANITY_CHECK(outgoingMessageNodeAccessor.set("success", true));
            }
        } else if (request.opCode == OpCode::EVAL || request.opCode == OpCode::EVAL_FILE) {
            retVal = handleEval(request);
            QVL_LEAVE
        } else {
            retVal = handleDataRequest(request);
            QVL_LEAVE
        }

        const std::shared_ptr<const IAddress>& senderAddress = request.senderAddress;
        ASSIGN_CONST_TYPED(IMessage, resultMessage, Message::factoryFromSenderDestinationAddressOpCodeOMNode( shared_from_this(), senderAddress, OpCode::EVAL_RESULT, outgoingMessageNode ));
        SANITY_CHECK(internalCoordinator->queueMessage(resultMessage));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOM::handleEval(const Request& request) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        // The script text, or for evalFile the path of the file that holds it.
        std::string script;
        bool hasScript = false;
        const OMType payloadType = request.node->getType();
        if (payloadType == OMType::String) {
            script = request.node->getAsString();
            hasScript = true;
        } else if (payloadType == OMType::Map) {
            const OMAccessor requestAccessor(request.node);
            hasScript = requestAccessor.getType("script") != OMType::Undefined;
            script = requestAccessor.getAsString("script");
        }
        // A missing file, a folder or anything else that is no regular file is no request: nothing is sent.
        if (request.opCode == OpCode::EVAL_FILE) {
            if (script.empty() || !Dirs::fileExists(script)) {
                retVal = true;
                QVL_LEAVE
            }
            script = Dirs::readFile(script);
            hasScript = !script.empty();
        }
        // A request without a script is none. An empty script text is a script without statements: its value is
        // Undefined, as a local eval("") gives.
        if (!hasScript) {
            retVal = true;
            QVL_LEAVE
        }

        bool sessionFound = false;
        ServiceOMSession session = sessionOf(request, sessionFound);
        // A script that does not parse is evaluated as Undefined, so that the requester still gets an answer;
        // the answer says it failed, and why.
        std::shared_ptr<IOMNode> scriptNode = parseScript(script);
        // A termination signal came meanwhile (it may have cut the parse short): no script starts, and the
        // requester is told that this coordinator ended before answering, not that its script did not run.
        if (Platform::hasReceivedTerminationSignal()) {
            retVal = true;
            QVL_LEAVE
        }
        const bool parsed = scriptNode != nullptr;
        if (!parsed) scriptNode = OMStored::undefinedFactory();
        if (!session.fScope) {
            session.fScope = RuntimeContext::scopeFactory(fOMScope, OMScope::FUNCTION_SCOPE);
            SANITY_CHECK(session.fScope);
        }
        if (const GUIDAddress_trait* guidSender = dynamic_cast<const GUIDAddress_trait*>(request.senderAddress.get())) {
            // A null pointer and the null GUID's object both count as "no GUID".
            SANITY_CHECK_AS("upstreamCoordinatorGUID", !GUIDClass::isNull(guidSender->getUpstreamCoordinatorGUID()));
            SANITY_CHECK_AS("senderGUID", !GUIDClass::isNull(guidSender->getAddressedGUID()));
        }
        ASSIGN_TYPED(OMStored, scriptOMNode, scriptNode);
        const std::shared_ptr<Task> task = EvalThenSendMessageTask::factory(
            scriptOMNode, session.fScope, shared_from_this(), request.senderAddress, session.fServiceSequenceNr,
            request.clientSequenceNr, request.serviceSessionGUID, request.clientSessionGUID, OpCode::EVAL_RESULT,
            HandleReturnValue::UNWRAP);
        if (sessionFound) advanceSequenceNr(request);
        if (!parsed) {
            if (auto* evalTask = dynamic_cast<EvalThenSendMessageTask*>(task.get())) {
                evalTask->setScriptDidNotParse(fParseError);
            }
        }
        Task::startTask(task);
        request.internalCoordinator->watchServedRequest(task, request.senderAddress, request.clientSessionGUID,
                                                        request.clientSequenceNr);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceOM::handleDataRequest(const Request& request) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const OMAccessor incomingMessageNodeAccessor(request.node);
        const std::string callBackID =
            request.node->getType() == OMType::Map ? incomingMessageNodeAccessor.getAsString("callBackID") : std::string();
        if (callBackID.empty()) {
            Message::notePeerFault(PeerFault::BAD_PAYLOAD, *request.message, "whose payload names no callback id");
            retVal = true;
            QVL_LEAVE
        }
        const std::string data = incomingMessageNodeAccessor.getAsString("data");
        bool sessionFound = false;
        const ServiceOMSession session = sessionOf(request, sessionFound);
        const std::shared_ptr<Task> handleDataRequestTask = request.internalCoordinator->handleDataRequest(
            request.senderAddress, callBackID, data, session.fServiceSequenceNr, request.clientSequenceNr,
            request.serviceSessionGUID, request.clientSessionGUID);
        if (sessionFound) advanceSequenceNr(request);
        if (!handleDataRequestTask) {
            Message::notePeerFault(PeerFault::UNKNOWN_REQUEST, *request.message,
                                   "which names the callback id " + Utils::quoteString(callBackID.substr(0, 64)) +
                                       ", not registered here");
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

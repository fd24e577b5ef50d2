// Messages: factories, the wire form and its peer-safe reading, equality and the payload as a node.
#include "QvlMessage/QvlMessage.h"

#include <charconv>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlData/QvlDataNull.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlDataText.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlSerializer/QvlSerializer_abstract.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string Message::TYPENAME = "Message";

namespace {

// What another process may make this one create: a message at the top, and inside it only addresses and
// the null value. Classes with a plain factory (services, the coordinator, serializers) are never made from
// outside text.
bool isAcceptedFromPeer(const std::string& typeName, uint32_t depth) {
    if (depth == 0) return typeName == Message::TYPENAME;
    return typeName == InternalAddress::TYPENAME || typeName == LocalUnresolvedAddress::TYPENAME ||
           typeName == RemoteUnresolvedAddress::TYPENAME || typeName == LocalResolvedAddress::TYPENAME ||
           typeName == RemoteResolvedAddress::TYPENAME || typeName == DataNull::TYPENAME;
}

// True when the object is an address.
bool isAddress(const IObject* object) {
    return fastCast<const IAddress>(object) != nullptr;
}

// Digits only, and a value that fits the 32 bits of an opcode; anything else is refused rather than cut.
bool parseOpCode(const std::string& opCodeStr, OpCode& opCode) {
    uint32_t value = 0;
    const char* begin = opCodeStr.data();
    const char* end = begin + opCodeStr.size();
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end) return false;
    opCode = static_cast<OpCode>(value);
    return true;
}

} // namespace

Message::Message(std::shared_ptr<const IObject> senderAddressObj, std::shared_ptr<const IObject> receiverAddressObj,
                 OpCode opCode, const std::string& payload, Origin origin)
    : fOpCode(opCode),
      fPayload(payload),
      fSenderAddressObj(std::move(senderAddressObj)),
      fReceiverAddressObj(std::move(receiverAddressObj)),
      fOrigin(origin) {}

std::shared_ptr<IObject> Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
    std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj, OpCode opCode,
    const std::string& payload) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<const IObject> senderAddress;
        if (isAddress(senderObj.get())) {
            senderAddress = senderObj;
        } else if (senderObj) {
            std::shared_ptr<const IObject> serviceAddress = Address_abstract::serviceAddressOf(senderObj);
            if (isAddress(serviceAddress.get())) senderAddress = std::move(serviceAddress);
        }
        SANITY_CHECK(senderAddress);
        SANITY_CHECK(destinationAddressObj);
        retVal = std::shared_ptr<IObject>(
            new Message(std::move(senderAddress), std::move(destinationAddressObj), opCode, payload, Origin::IN_PROCESS),
            Message::deleter, HandleAllocator());
        Object::registerObjectID(retVal);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> Message::factoryFromSenderDestinationAddressOpCodeOMNode(
    std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj, OpCode opCode,
    std::shared_ptr<IOMNode> messageNode) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(messageNode);
        OMAccessor messageNodeAccessor(messageNode);
        ASSIGN_TYPED(IMessage, message, Message::factoryFromSenderDestinationAddressOpCodePayloadStr( senderObj, destinationAddressObj, opCode, messageNodeAccessor.stringify()));
        retVal = std::dynamic_pointer_cast<IObject>(message);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> Message::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        Message* message = new Message(nullptr, nullptr, OpCode::NONE, "", Origin::UNVERIFIED);
        std::shared_ptr<IObject> messageObj(message, Message::deleter, HandleAllocator());
        Object::registerObjectID(messageObj);
        SANITY_CHECK(message->serializeDeserializeContent( SerializeDeserialize::DESERIALIZE, serializerObj));
        retVal = std::move(messageObj);
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> Message::deserializeFromPeerStr(const std::string& text, const char** fault) {
    const char* wrong = nullptr;
    std::shared_ptr<IObject> messageObj;
    {
        // The checks deep in the read would each log the peer's fault as a failed check of this process.
        const LogSilence silence;
        bool wholeTextRead = false;
        messageObj = Data_abstract::deserializeFromStr(text, &isAcceptedFromPeer, wholeTextRead);
        Message* message = fastCast<Message>(messageObj.get());
        if (!message) {
            wrong = "it cannot be read as a message";
        } else if (!wholeTextRead) {
            wrong = "it is cut short or followed by more text";
        } else if (!isAddress(message->fSenderAddressObj.get()) || !isAddress(message->fReceiverAddressObj.get())) {
            wrong = "its sender or receiver is not an address";
        } else {
            message->fOrigin = Origin::UNVERIFIED;
        }
        // What a refused text made goes while the silence holds.
        if (wrong != nullptr) messageObj.reset();
    }
    if (wrong != nullptr && fault) *fault = wrong;
    return messageObj;
}

void Message::notePeerFault(PeerFault kind, const IMessage& message, std::string_view what) {
    // A termination signal may have cut the payload's parse short: no fault of the peer, and the run ends for it.
    if (Platform::hasReceivedTerminationSignal()) return;
    const Message* concrete = fastCast<const Message>(&message);
    const uint32_t writer = concrete ? concrete->fWriterProcessId : 0;
    PeerFaultLog::note(kind, writer, [&]() {
        const uint32_t opCode = static_cast<uint32_t>(message.getOpCode());
        const std::string kindText = opCode <= static_cast<uint32_t>(OpCode::DATA_REPLY)
                                         ? "of kind " + Object::opCodeToString(message.getOpCode())
                                         : "of opcode " + std::to_string(opCode);
        std::string from = writer != 0 ? "process " + std::to_string(writer) : std::string("this process");
        const auto* sender = fastCast<const ICoordinatorNameAddress>(message.getSenderAddressObj().get());
        if (sender) from += " under the name " + Utils::encodeString(sender->getCoordinatorName());
        // The payload came from outside: only its start is shown, quoted, so that it cannot forge log lines.
        return RuntimeContext::settings().coordinatorName + ": a message " + kindText + " from " + from + " " +
               std::string(what) + ", dropped: " + Utils::quoteString(message.getPayloadStr().substr(0, 64));
    });
}

bool Message::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, Message, factoryFromSerialized)
}

void Message::deleter(Message* message) {
    if (message != nullptr) {
        message->fSenderAddressObj.reset();
        message->fReceiverAddressObj.reset();
    }
    Data_abstract::deleter(message);
}

std::string Message::pipeLine(const std::shared_ptr<const IObject>& messageObj) {
    std::string line = Utils::escapeIPC(Data_abstract::serializeToStr(messageObj));
    line += '\n';
    return line;
}

bool Message::fitsInPipe(const std::string& line) { return line.size() <= PipePacket::MAX_STRING_LENGTH; }

std::string Message::tooLongText(const char* what, uint64_t bytes) {
    return Utils::stringFormat("%s of %llu bytes too long for a message between coordinators (at most %llu bytes)",
                               what, static_cast<unsigned long long>(bytes),
                               static_cast<unsigned long long>(PipePacket::MAX_STRING_LENGTH));
}

bool Message::opCodeTriggersLaunch(OpCode opCode) {
    return opCode == OpCode::PING || opCode == OpCode::EVAL || opCode == OpCode::EVAL_FILE ||
           opCode == OpCode::DATA_REQUEST;
}

bool Message::setReceiverAddressObj(std::shared_ptr<const IObject> newReceiverAddressObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(newReceiverAddressObj);
        fReceiverAddressObj = std::move(newReceiverAddressObj);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OMStored> Message::getAsOMNode() const {
    if (fPayload.empty()) return nullptr;
    // A payload of plain data (what stringify writes of values) is read without the parser, whose nesting cap
    // sits below the values a message carries: an answer's map holds a value that may nest containers as deep
    // as a copy may (OMNode::MAX_WALK_DEPTH). Deeper text, or text that is no plain data (a function, an
    // expression), is parsed as before.
    if (std::shared_ptr<OMStored> plain = DataText::readPlainValue(fPayload, OMNode::MAX_WALK_DEPTH + 1)) return plain;
    std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
    // A payload that does not parse gives no node, without a word, in the script error log neither (it is no
    // script's error): it may be a peer's, and its receiver counts it (notePeerFault). So does a parse cut short by a
    // termination signal, no fault of the payload: the run ends for the signal, and what the message asked for with
    // it.
    const bool logScriptError = OMNode::getLogScriptError();
    if (logScriptError) OMNode::setLogScriptError(false);
    const bool parsed = node && ParseTask::call(node, fPayload);
    if (logScriptError) OMNode::setLogScriptError(true);
    return parsed ? node : nullptr;
}

bool Message::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                          const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ISerializer* serializer = Serializer_abstract::asSerializer(serializerObj);
        SANITY_CHECK(serializer);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            SANITY_CHECK(Data_abstract::serialize(fSenderAddressObj, serializerObj));
            SANITY_CHECK(Data_abstract::serialize(fReceiverAddressObj, serializerObj));
            const std::string opCodeStr = std::to_string(static_cast<uint32_t>(fOpCode));
            SANITY_CHECK(serializer->putString(opCodeStr));
            SANITY_CHECK(serializer->putString(fPayload));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            SANITY_CHECK(! serializer->atEnd());
            fSenderAddressObj = Data_abstract::factoryFromTypePrefixedSerialized(serializerObj);
            fReceiverAddressObj = Data_abstract::factoryFromTypePrefixedSerialized(serializerObj);
            const std::string opCodeStr = serializer->getString();
            fOpCode = OpCode::NONE;
            if (!opCodeStr.empty()) {
                SANITY_CHECK(Utils::isNumeric(opCodeStr));
                SANITY_CHECK(parseOpCode(opCodeStr, fOpCode));
            }
            fPayload = serializer->getString();
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Message::operator==(const IObject& other) const {
    const Message* otherMessage = fastCast<const Message>(&other);
    if (otherMessage == nullptr) return false;
    if (otherMessage == this) return true;
    auto sameAddress = [](const std::shared_ptr<const IObject>& a, const std::shared_ptr<const IObject>& b) {
        return a == b || (a && b && *a == *b);
    };
    return sameAddress(fSenderAddressObj, otherMessage->fSenderAddressObj) &&
           sameAddress(fReceiverAddressObj, otherMessage->fReceiverAddressObj) && fPayload == otherMessage->fPayload;
}

} // namespace Qvl

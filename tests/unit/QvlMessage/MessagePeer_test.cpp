// Text from another process: what deserializeFromPeerStr makes a message of, and everything it refuses.
#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlUtils/QvlUtils.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

class MessagePeerTest : public MessagingTest {
protected:
    std::string goodText() {
        std::shared_ptr<IObject> m = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            InternalAddress::factoryFromIndices("svc/0"),
            LocalResolvedAddress::factoryFromGUIDs(GUIDClass::randomFactory(), ownGUID()), OpCode::EVAL,
            "{script: \"1 + 1\"}");
        return Data_abstract::serializeToStr(m);
    }
};

TEST_F(MessagePeerTest, AcceptsWhatAPeerSends) {
    const std::string text = goodText();
    std::shared_ptr<IObject> read = Message::deserializeFromPeerStr(text);
    ASSERT_EQ(typeOf(read), "Message");
    auto m = std::dynamic_pointer_cast<Message>(read);
    EXPECT_EQ(m->getOrigin(), Message::Origin::UNVERIFIED);
    EXPECT_EQ(Data_abstract::serializeToStr(read), text);
    EXPECT_TRUE(*Message::deserializeFromPeerStr(Data_abstract::serializeToStr(read)) == *read);
    // A 10 MB payload with every byte value reads right.
    std::string payload(10 << 20, 'x');
    for (size_t i = 0; i < 256; ++i) payload[i] = static_cast<char>(i);
    std::shared_ptr<IObject> big = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        InternalAddress::factory(), InternalAddress::factory(), OpCode::EVAL, payload);
    std::shared_ptr<IObject> bigRead = Message::deserializeFromPeerStr(Data_abstract::serializeToStr(big));
    ASSERT_TRUE(bigRead);
    EXPECT_EQ(std::dynamic_pointer_cast<Message>(bigRead)->getPayloadStr(), payload);
}

// Every refusal returns nothing, says what was wrong in its fault, logs no line (the fault is the peer's, which
// its caller counts) and leaves the object count as it was.
TEST_F(MessagePeerTest, RefusesBadText) {
    const std::string good = goodText();
    const std::string guid = GUIDClass::randomFactory()->toString();
    const std::string address = "InternalAddress\nsvc/0\n";
    auto withOpCode = [&](const std::string& opCode) { return "Message\n" + address + address + opCode + "\np\n"; };
    std::string nestedMessages;
    for (int i = 0; i < 100000; ++i) nestedMessages += "Message\n";
    const std::string unreadable = "it cannot be read as a message";
    const std::string notWhole = "it is cut short or followed by more text";
    const std::string notAddressed = "its sender or receiver is not an address";
    struct Case {
        std::string label;
        std::string text;
        // The fault; empty: any.
        std::string fault;
    };
    std::vector<Case> cases = {
        {"empty", "", unreadable},
        {"opcode beyond 32 bits", withOpCode("4294967296"), unreadable},
        {"negative opcode", withOpCode("-1"), unreadable},
        {"opcode with blank", withOpCode(" 5"), unreadable},
        {"opcode 12a", withOpCode("12a"), unreadable},
        {"unknown type at the top", "NoSuchType\n", unreadable},
        {"event at the top", "Event\nmessageReceived\nDataNull\n", unreadable},
        {"coordinator as sender", "Message\nInternalCoordinator\n" + address + "12\np\n", notAddressed},
        {"serializer as receiver", "Message\n" + address + "SimpleSerializer\n12\np\n", notAddressed},
        {"data string as sender", "Message\nDataString\nx\n" + address + "12\np\n", unreadable},
        {"raw NUL in a type name", std::string("Message\nInternal") + '\0' + "Address\nsvc/0\n" + address + "12\np\n",
         unreadable},
        {"escaped NUL in a type name", "Message\nInternal\\x00Address\nsvc/0\n" + address + "12\np\n", unreadable},
        {"unknown escape in the type line", "Message\nInternal\\qAddress\nsvc/0\n" + address + "12\np\n", unreadable},
        {"100,000 nested messages", nestedMessages, unreadable},
        {"null sender", "Message\nDataNull\n" + address + "12\np\n", notAddressed},
        {"null receiver", "Message\n" + address + "DataNull\n12\np\n", notAddressed},
        {"resolved address with empty GUID", "Message\nLocalResolvedAddress\n\n" + guid + "\nname\n" + address + "12\np\n",
         unreadable},
        {"text after the message", good + "more\n", notWhole},
    };
    // Cut after every line, and inside the last one.
    size_t position = 0;
    while ((position = good.find('\n', position)) != std::string::npos && position + 1 < good.size()) {
        ++position;
        cases.push_back({"cut after " + std::to_string(position) + " bytes", good.substr(0, position), ""});
    }
    cases.push_back({"last line feed missing", good.substr(0, good.size() - 1), notWhole});

    // Every line a read could log gets through.
    Logger::setLogLevel(4);
    const uint64_t objectsBefore = Object::getObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        const char* fault = nullptr;
        EXPECT_FALSE(Message::deserializeFromPeerStr(c.text, &fault));
        ASSERT_NE(fault, nullptr);
        if (!c.fault.empty()) { EXPECT_EQ(std::string(fault), c.fault); }
        EXPECT_TRUE(logLines().empty()) << logLines().front();
        EXPECT_EQ(Object::getObjectCount(), objectsBefore);
    }
    // The read leaves the log level as it found it.
    EXPECT_EQ(Logger::getLogLevel(), 4);
}

} // namespace
} // namespace QvlMessagingTesting

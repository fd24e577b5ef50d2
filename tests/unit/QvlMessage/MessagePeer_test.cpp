// Text from another process: what deserializeFromPeerStr makes a message of, and everything it refuses.
#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlData/QvlData_abstract.h"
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

// Every refusal logs a line and leaves the object count as it was.
TEST_F(MessagePeerTest, RefusesBadText) {
    const std::string good = goodText();
    const std::string guid = GUIDClass::randomFactory()->toString();
    const std::string address = "InternalAddress\nsvc/0\n";
    auto withOpCode = [&](const std::string& opCode) { return "Message\n" + address + address + opCode + "\np\n"; };
    std::string nestedMessages;
    for (int i = 0; i < 100000; ++i) nestedMessages += "Message\n";
    struct Case {
        std::string label;
        std::string text;
        std::string logLine;
    };
    std::vector<Case> cases = {
        {"empty", "", "SANITY_CHECK failed: '! serializer->atEnd()' evaluates to false"},
        {"opcode beyond 32 bits", withOpCode("4294967296"), "SANITY_CHECK failed: 'parseOpCode(opCodeStr, fOpCode)'"},
        {"negative opcode", withOpCode("-1"), "SANITY_CHECK failed: 'Utils::isNumeric(opCodeStr)' evaluates to false"},
        {"opcode with blank", withOpCode(" 5"), "SANITY_CHECK failed: 'Utils::isNumeric(opCodeStr)' evaluates to false"},
        {"opcode 12a", withOpCode("12a"), "SANITY_CHECK failed: 'Utils::isNumeric(opCodeStr)' evaluates to false"},
        {"unknown type at the top", "NoSuchType\n", "type not accepted from a peer: \"NoSuchType\""},
        {"event at the top", "Event\nmessageReceived\nDataNull\n", "type not accepted from a peer: \"Event\""},
        {"coordinator as sender", "Message\nInternalCoordinator\n" + address + "12\np\n",
         "type not accepted from a peer: \"InternalCoordinator\""},
        {"serializer as receiver", "Message\n" + address + "SimpleSerializer\n12\np\n",
         "type not accepted from a peer: \"SimpleSerializer\""},
        {"data string as sender", "Message\nDataString\nx\n" + address + "12\np\n",
         "type not accepted from a peer: \"DataString\""},
        {"raw NUL in a type name", std::string("Message\nInternal") + '\0' + "Address\nsvc/0\n" + address + "12\np\n",
         "type not accepted from a peer: \"Internal\\x00Address\""},
        {"escaped NUL in a type name", "Message\nInternal\\x00Address\nsvc/0\n" + address + "12\np\n",
         "type not accepted from a peer"},
        {"unknown escape in the type line", "Message\nInternal\\qAddress\nsvc/0\n" + address + "12\np\n",
         "type not accepted from a peer: \"InternalqAddress\""},
        {"100,000 nested messages", nestedMessages, "type not accepted from a peer: \"Message\""},
        {"null sender", "Message\nDataNull\n" + address + "12\np\n", "its sender or receiver is not an address"},
        {"null receiver", "Message\n" + address + "DataNull\n12\np\n", "its sender or receiver is not an address"},
        {"resolved address with empty GUID", "Message\nLocalResolvedAddress\n\n" + guid + "\nname\n" + address + "12\np\n",
         "SANITY_CHECK failed: 'fAddressedGUID' evaluates to false"},
        {"text after the message", good + "more\n", "cut short or followed by more text"},
    };
    // Cut after every line, and inside the last one.
    size_t position = 0;
    while ((position = good.find('\n', position)) != std::string::npos && position + 1 < good.size()) {
        ++position;
        cases.push_back({"cut after " + std::to_string(position) + " bytes", good.substr(0, position), "ERROR"});
    }
    cases.push_back({"last line feed missing", good.substr(0, good.size() - 1), "cut short or followed by more text"});

    const uint64_t objectsBefore = Object::getObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        EXPECT_FALSE(Message::deserializeFromPeerStr(c.text));
        EXPECT_TRUE(logged(c.logLine)) << (logLines().empty() ? std::string("no line") : logLines().back());
        EXPECT_EQ(Object::getObjectCount(), objectsBefore);
    }
    // Nothing a peer sent made a coordinator or a serializer of its own.
    EXPECT_FALSE(logged("wrapped deserialization factory"));
}

} // namespace
} // namespace QvlMessagingTesting

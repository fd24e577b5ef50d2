// Messages: factories, the payload as a node, the wire form, equality, the dump and the IPC log.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlTask/QvlTask.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

[[maybe_unused]] const bool kSignalsResetForPayloads = QvlTesting::addResetHook([] {
    Platform::resetTerminationSignalsForTests();
    Task::setPendingSignalHandler(nullptr);
});

class MessageTest : public MessagingTest {
protected:
    static std::shared_ptr<Message> message(std::shared_ptr<const IObject> sender, std::shared_ptr<const IObject> receiver,
                                            OpCode opCode, const std::string& payload) {
        return std::dynamic_pointer_cast<Message>(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            std::move(sender), std::move(receiver), opCode, payload));
    }
    static std::shared_ptr<Message> simple(const std::string& payload, OpCode opCode = OpCode::EVAL) {
        return message(InternalAddress::factoryFromIndices("a/0"),
                       LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Other", "b/0"), opCode, payload);
    }
    static std::shared_ptr<OMStored> parsed(const std::string& text) {
        std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
        EXPECT_TRUE(ParseTask::call(node, text));
        return node;
    }
};

TEST_F(MessageTest, Factories) {
    std::shared_ptr<Message> m = simple("{}", OpCode::PING);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getOpCode(), OpCode::PING);
    EXPECT_EQ(m->getOrigin(), Message::Origin::IN_PROCESS);
    EXPECT_EQ(typeOf(m->getSenderAddressObj()), "InternalAddress");
    EXPECT_NE(m->getID(), 0u);

    clearLogLines();
    EXPECT_FALSE(message(nullptr, InternalAddress::factory(), OpCode::PING, ""));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'senderAddress' evaluates to false"));
    // A sender that is neither an address nor a service.
    EXPECT_FALSE(message(Event::factoryFromNamePayload("e", nullptr), InternalAddress::factory(), OpCode::PING, ""));
    clearLogLines();
    EXPECT_FALSE(message(InternalAddress::factory(), nullptr, OpCode::PING, ""));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'destinationAddressObj' evaluates to false"));
    clearLogLines();
    EXPECT_FALSE(Message::factoryFromSenderDestinationAddressOpCodeOMNode(InternalAddress::factory(),
                                                                           InternalAddress::factory(), OpCode::EVAL, nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'messageNode' evaluates to false"));

    // setReceiverAddressObj
    clearLogLines();
    EXPECT_FALSE(m->setReceiverAddressObj(nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'newReceiverAddressObj' evaluates to false"));
    std::shared_ptr<const IObject> receiver = InternalAddress::factoryFromIndices("c/0");
    EXPECT_TRUE(m->setReceiverAddressObj(receiver));
    EXPECT_EQ(m->getReceiverAddressObj(), receiver);
    EXPECT_TRUE(m->setReceiverAddressObj(receiver));
}

TEST_F(MessageTest, PayloadAsNode) {
    std::shared_ptr<IObject> built = Message::factoryFromSenderDestinationAddressOpCodeOMNode(
        InternalAddress::factory(), InternalAddress::factory(), OpCode::EVAL, parsed("{b1: true}"));
    auto m = std::dynamic_pointer_cast<Message>(built);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getPayloadStr(), "{\"b1\":true}");
    std::shared_ptr<OMStored> node = m->getAsOMNode();
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->getType() == OMType::Map);

    // No node, and no line, for a payload that is empty or does not parse: it may be a peer's, whose receiver
    // counts it.
    clearLogLines();
    EXPECT_FALSE(simple("")->getAsOMNode());
    EXPECT_FALSE(simple("{unclosed: ")->getAsOMNode());
    EXPECT_FALSE(simple("[[[")->getAsOMNode());
    EXPECT_TRUE(logLines().empty());
}

// A payload carries a value as deep as a copy may be inside the map of an answer: its reader takes 1001 levels of
// plain data, past the parser's nesting cap, and refuses one more as it refuses any text it cannot read (no node, no
// line).
TEST_F(MessageTest, APayloadAsDeepAsAnAnswerReadsWhole) {
    const size_t levels = OMNode::MAX_WALK_DEPTH + 1;
    const std::string value = std::string(levels - 1, '[') + "0.1" + std::string(levels - 1, ']');
    const std::shared_ptr<OMStored> node = simple("{\"clientSequenceNr\":1, \"result\":" + value + "}")->getAsOMNode();
    ASSERT_TRUE(node);
    OMNodePtr inner = OMAccessor(node).getOMNode("result");
    size_t depth = 0;
    while (inner && inner->getType() == OMType::Array) {
        inner = (*inner->asStoredNode()->getArray())[0];
        ++depth;
    }
    EXPECT_EQ(depth, levels - 1);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->getFloat(), 0.1);
    clearLogLines();
    EXPECT_FALSE(simple("{\"result\":[" + value + "]}")->getAsOMNode());
    EXPECT_TRUE(logLines().empty());
}

// A termination signal that comes as the payload is parsed cuts the parse short (the program's handler takes it and
// aborts the tasks): no node, and no error line, for the payload is not at fault; the run ends for the signal. The
// same payload without a signal gives its map.
TEST_F(MessageTest, APayloadWhoseParseASignalCutsGivesNoNodeAndNoError) {
    std::string payload = "{";
    for (int i = 0; i < 1000; ++i) payload += (i == 0 ? "k" : ", k") + std::to_string(i) + ": " + std::to_string(i);
    payload += "}";
    const std::shared_ptr<Message> m = simple(payload);
    ASSERT_TRUE(m);
    const std::shared_ptr<OMStored> whole = m->getAsOMNode();
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->getType() == OMType::Map);

    ASSERT_TRUE(Platform::installTerminationSignals());
    Task::setPendingSignalHandler([] {
        Platform::takeTerminationSignal();
        Task::abortTasksForSignal();
    });
    clearLogLines();
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_FALSE(m->getAsOMNode());
    EXPECT_FALSE(Platform::isTerminationSignalPending()) << "the parse took the signal";
    EXPECT_FALSE(logged("ERROR")) << (logLines().empty() ? "" : logLines().front());
}

TEST_F(MessageTest, WireFormAndEquality) {
    std::shared_ptr<Message> m = simple("payload \"with\" quotes\nand lines", OpCode::EVAL);
    const std::string text = Data_abstract::serializeToStr(m);
    std::shared_ptr<IObject> readBack = Data_abstract::deserializeFromStr(text);
    ASSERT_EQ(typeOf(readBack), "Message");
    auto read = std::dynamic_pointer_cast<Message>(readBack);
    EXPECT_TRUE(*read == *m);
    EXPECT_EQ(read->getOpCode(), OpCode::EVAL);
    EXPECT_EQ(read->getPayloadStr(), m->getPayloadStr());
    EXPECT_EQ(read->getOrigin(), Message::Origin::UNVERIFIED);

    // The opcode is not compared; the payload is.
    EXPECT_TRUE(*simple("x", OpCode::PING) == *simple("x", OpCode::EVAL));
    EXPECT_FALSE(*simple("x") == *simple("y"));
    EXPECT_FALSE(*simple("x") == *InternalAddress::factory());

    struct Case {
        std::string opCodeLine;
        bool ok;
        OpCode opCode;
    };
    const Case cases[] = {
        {"", true, OpCode::NONE},        {"12", true, OpCode::EVAL},    {"17", true, static_cast<OpCode>(17)},
        {"4294967295", true, static_cast<OpCode>(4294967295u)},         {"4294967296", false, OpCode::NONE},
        {"12a", false, OpCode::NONE},   {"-1", false, OpCode::NONE},   {" 5", false, OpCode::NONE},
        {"+5", false, OpCode::NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opCodeLine);
        const std::string wire = "Message\nInternalAddress\na/0\nInternalAddress\nb/0\n" + c.opCodeLine + "\npay\n";
        std::shared_ptr<IObject> object = Data_abstract::deserializeFromStr(wire);
        EXPECT_EQ(static_cast<bool>(object), c.ok);
        if (object) { EXPECT_EQ(std::dynamic_pointer_cast<Message>(object)->getOpCode(), c.opCode); }
    }
    EXPECT_FALSE(Message::registerDeregisterClass(static_cast<RegisterDeregister>(2)));
}

TEST_F(MessageTest, OpCodeTriggersLaunch) {
    for (uint32_t code = 0; code <= 17; ++code) {
        const bool expected = code == 2 || code == 12 || code == 13 || code == 15;
        EXPECT_EQ(Message::opCodeTriggersLaunch(static_cast<OpCode>(code)), expected) << code;
    }
}

// Each address is shown in full the first time and by its alias after that.
TEST_F(MessageTest, DumpAliases) {
    std::shared_ptr<const IObject> sender = LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Some", "a/0");
    std::shared_ptr<const IObject> receiver =
        RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("Far", "b/0", "farhost");
    const std::string first = message(sender, receiver, OpCode::EVAL, "say \"hi\"\n")->toString();
    EXPECT_NE(first.find(":\n"), std::string::npos);
    EXPECT_NE(first.find("    A1 = LocalUnresolvedAddress Coordinator = Some Indices = a/0\n"), std::string::npos);
    EXPECT_NE(first.find("    A2 = RemoteUnresolvedAddress Coordinator = Far Indices = b/0 Hostname = farhost\n"),
              std::string::npos);
    EXPECT_NE(first.find("  opcode = eval(12)\n  sender = A1\n  receiver = A2\n"), std::string::npos);
    EXPECT_NE(first.find("  payload = \"say \\\"hi\\\"\\n\"\n\n"), std::string::npos);
    const std::string second = message(sender, receiver, OpCode::PING, "")->toString();
    EXPECT_EQ(second.find("    A"), std::string::npos);
    EXPECT_NE(second.find("  opcode = ping(2)\n  sender = A1\n  receiver = A2\n"), std::string::npos);
    // Two addresses that resolve to nothing keep aliases of their own.
    const std::string third = message(InternalAddress::factoryFromIndices("x/0"),
                                      InternalAddress::factoryFromIndices("y/0"), OpCode::PING, "")->toString();
    EXPECT_NE(third.find("  sender = A3\n  receiver = A4\n"), std::string::npos);
}

// The alias table is emptied once it is full: an address that comes again after that is shown in full under a new
// alias, while every alias still names the one address it was given to.
TEST_F(MessageTest, DumpAliasTableIsEmptiedWhenFull) {
    const auto dumpFrom = [](size_t client) {
        return message(LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("client" + std::to_string(client), "a/0"),
                       LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Server", "b/0"), OpCode::PING, "")
            ->toString();
    };
    EXPECT_NE(dumpFrom(0).find("    A1 = LocalUnresolvedAddress Coordinator = client0 Indices = a/0\n"), std::string::npos);
    EXPECT_NE(dumpFrom(0).find("  sender = A1\n  receiver = A2\n"), std::string::npos);
    // Alias 2 is the receiver's: the table is full with the sender of alias LIMIT, and the next new sender empties it.
    for (size_t client = 1; client + 1 < Message::ALIAS_TABLE_LIMIT; ++client) {
        ASSERT_NE(dumpFrom(client).find("  sender = A" + std::to_string(client + 2) + "\n"), std::string::npos) << client;
    }
    EXPECT_NE(dumpFrom(0).find("  sender = A1\n  receiver = A2\n"), std::string::npos);
    const size_t next = Message::ALIAS_TABLE_LIMIT + 1;  // the first alias after the table was emptied
    const std::string emptied = dumpFrom(next);
    EXPECT_NE(emptied.find("    A" + std::to_string(next) + " = LocalUnresolvedAddress Coordinator = client" +
                           std::to_string(next) + " Indices = a/0\n"),
              std::string::npos)
        << emptied;
    EXPECT_NE(emptied.find("    A" + std::to_string(next + 1) + " = LocalUnresolvedAddress Coordinator = Server"),
              std::string::npos)
        << emptied;
    const std::string again = dumpFrom(0);
    EXPECT_NE(again.find("    A" + std::to_string(next + 2) + " = LocalUnresolvedAddress Coordinator = client0"),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("  sender = A" + std::to_string(next + 2) + "\n  receiver = A" + std::to_string(next + 1)),
              std::string::npos)
        << again;
}

TEST_F(MessageTest, IpcLogWritesAPrivateFile) {
    const std::string path = tempDir() + "ipc.log";
    std::shared_ptr<Message> m = simple("p1");
    // Off: nothing is written and no alias is used up.
    Message::logIPCMessage(m);
    Message::setIpcMessageLogFile(path);
    Message::logIPCMessage(m);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);

    Message::setLogIPC(true);
    Message::logIPCMessage(m);
    Message::logIPCMessage(simple("p2"));
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("    A1 = "), std::string::npos);
    EXPECT_NE(content.find("payload = \"p1\"\n\n\n"), std::string::npos);
    EXPECT_NE(content.find("payload = \"p2\"\n\n\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A log file that cannot be opened drops the entry quietly.
    clearLogLines();
    Message::setIpcMessageLogFile(tempDir() + "missing/folder/ipc.log");
    Message::logIPCMessage(m);
    EXPECT_FALSE(logged("ERROR"));
    // Not a message.
    Message::logIPCMessage(InternalAddress::factory());
    EXPECT_TRUE(logged("ASSIGN_CONST_TYPED failed: 'IMessage ipcMessage = ipcMessageObj;'"));
}

TEST_F(MessageTest, IpcLogWithoutFileWritesStandardError) {
    Message::setLogIPC(true);
    testing::internal::CaptureStderr();
    Message::logIPCMessage(simple("to stderr"));
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("payload = \"to stderr\"\n\n\n"), std::string::npos);
    EXPECT_NE(written.find("  opcode = eval(12)\n"), std::string::npos);
}

} // namespace
} // namespace QvlMessagingTesting

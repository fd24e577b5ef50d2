// The ping service: every message answered with a "ping_reply" carrying its payload; one per process.
#include "QvlService/QvlServicePing.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

// Drives the process's one ping service in two ways. The first test goes through the fixture: send
// queues a message on the coordinator, drain runs it until idle, and the replies are read from the
// recorder. The second calls the service directly with input it must refuse, and tells the
// refusals apart by their log lines.
class ServicePingTest : public ServiceTest {};

TEST_F(ServicePingTest, AnswersEveryOpcode) {
    auto ping = ServicePing::factory();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping, ServicePing::factory());
    EXPECT_EQ(std::dynamic_pointer_cast<IService>(ping)->getName(), "net.quorvalen.service.ping");
    EXPECT_EQ(std::dynamic_pointer_cast<IService>(ping)->getServiceName(), "net.quorvalen.service.ping");
    for (OpCode opCode : {OpCode::PING, OpCode::NONE, OpCode::EVAL, OpCode::PING_REPLY, static_cast<OpCode>(99)}) {
        SCOPED_TRACE(static_cast<int>(opCode));
        // The recorder keeps what earlier passes received, so without this the second opcode would
        // find two messages.
        recorder->messages.clear();
        send("qvl:////net.quorvalen.service.ping", opCode, "x\ny");
        drain();
        // Stops the test here on a missing reply, because the next lines index the first element.
        ASSERT_EQ(recorder->messages.size(), 1u);
        EXPECT_EQ(recorder->messages[0]->getOpCode(), OpCode::PING_REPLY);
        EXPECT_EQ(recorder->messages[0]->getPayloadStr(), "x\ny");
    }
    // An empty payload comes back empty.
    recorder->messages.clear();
    send("qvl:////net.quorvalen.service.ping", OpCode::PING, "");
    drain();
    // One empty string means an empty reply arrived; no reply at all would give an empty vector.
    ASSERT_EQ(answers(OpCode::PING_REPLY), std::vector<std::string>{""});
}

TEST_F(ServicePingTest, FailedChecks) {
    auto ping = std::dynamic_pointer_cast<IReceiver>(ServicePing::factory());
    clearLogLines();
    EXPECT_FALSE(ping->receiveMessage(InternalAddress::factory()));
    EXPECT_TRUE(logged("ASSIGN_CONST_TYPED failed: 'IMessage message = messageObj;'"));
    // A message read from text whose sender is no address.
    auto message = Data_abstract::deserializeFromStr("Message\nDataNull\nDataNull\n2\npayload\n");
    // Reading the text succeeds even with a null sender; only the receipt below refuses it.
    ASSERT_TRUE(message);
    clearLogLines();
    EXPECT_FALSE(ping->receiveMessage(message));
    EXPECT_TRUE(logged("ASSIGN_CONST_TYPED failed: 'IAddress senderAddress = message->getSenderAddressObj();'"));
    EXPECT_TRUE(coordinator()->isIdle());

    clearLogLines();
    EXPECT_FALSE(ServicePing::registerDeregisterClass(static_cast<RegisterDeregister>(7)));
    EXPECT_TRUE(logged("no registerDeregister"));
    // A valid value passes the selector check, so this failure comes from registerFactory
    // returning false.
    EXPECT_FALSE(ServicePing::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::registerFactory( TYPENAME, ServicePing::factory)' evaluates to false"));
}

} // namespace
} // namespace QvlServiceTesting

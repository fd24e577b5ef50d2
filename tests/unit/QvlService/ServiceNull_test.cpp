// The null service: a fixed node of the tree that answers nothing.
#include "QvlService/QvlServiceLog.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceOM.h"
#include "QvlService/QvlServicePing.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

// Checks that the null service is one shared node which takes a message without replying, and that
// its existence hangs on the coordinator. The first test sends through the coordinator's queue and
// drains it; the second takes the coordinator away, expects the built-in factories to give null,
// then brings it back.
class ServiceNullTest : public ServiceTest {};

TEST_F(ServiceNullTest, AnswersNothing) {
    auto null = std::dynamic_pointer_cast<Service_abstract>(ServiceNull::factory());
    ASSERT_TRUE(null);
    // A second factory call must give the same node, not a new one.
    EXPECT_EQ(std::static_pointer_cast<IObject>(null), ServiceNull::factory());
    EXPECT_EQ(null->getName(), "net.quorvalen.service.null");
    EXPECT_EQ(null->getServiceName(), "net.quorvalen.service.null");
    auto received = std::make_shared<MessageRecorder>();
    // Attached before the send: with no reply to look for, this recorder is the only proof that
    // the message arrived.
    ASSERT_TRUE(null->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "seen", received));
    send("qvl:////net.quorvalen.service.null", OpCode::PING, "x");
    drain();
    EXPECT_EQ(received->messages.size(), 1u);
    EXPECT_EQ(received->messages[0]->getPayloadStr(), "x");
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_TRUE(coordinator()->isIdle());
    EXPECT_FALSE(Object::getFactory("ServiceNull").wrappedFactoryIsNull());
}

// Without a coordinator (while it goes) no built-in service is made, and none is kept.
TEST_F(ServiceNullTest, NothingWithoutCoordinator) {
    // The reset must precede the mark, since a reset also ends the shutting-down state, as the
    // later one here relies on.
    InternalCoordinator::resetStaticStateForTests();
    InternalCoordinator::markShuttingDown();
    for (auto factory : {&ServiceNull::factory, &ServicePing::factory, &ServiceLog::factory, &ServiceOM::factory}) {
        // Cleared for each factory, so the count of 1 below belongs to that call alone.
        clearLogLines();
        EXPECT_FALSE(factory());
        EXPECT_EQ(loggedCount("ASSIGN failed: 'internalCoordinator = std::dynamic_pointer_cast<Qvl::InternalCoordinator>("
                              "Qvl::InternalCoordinator::factory());'"),
                  1u);
    }
    EXPECT_FALSE(ServiceOM::factoryFromNameOMScope("x", nullptr));
    // The next coordinator makes them anew under itself.
    InternalCoordinator::resetStaticStateForTests();
    ASSERT_TRUE(InternalCoordinator::registerLocalHostName("localhost"));
    auto null = std::dynamic_pointer_cast<Service_abstract>(ServiceNull::factory());
    ASSERT_TRUE(null);
    EXPECT_EQ(null->getParentObj(), std::static_pointer_cast<const IObject>(coordinator()));
    // Exactly one child of that name, so index 0 below can only be the new node.
    EXPECT_EQ(coordinator()->getChildCountByName(ServiceNull::SERVICE_NAME), 1u);
    EXPECT_EQ(coordinator()->getChildByNameIndex(ServiceNull::SERVICE_NAME, 0), std::static_pointer_cast<const IObject>(null));
}

} // namespace
} // namespace QvlServiceTesting

// The null service: a fixed node of the tree that answers nothing.
#include "QvlService/QvlServiceNull.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

class ServiceNullTest : public ServiceTest {};

TEST_F(ServiceNullTest, AnswersNothing) {
    auto null = std::dynamic_pointer_cast<Service_abstract>(ServiceNull::factory());
    ASSERT_TRUE(null);
    EXPECT_EQ(std::static_pointer_cast<IObject>(null), ServiceNull::factory());
    EXPECT_EQ(null->getName(), "net.quorvalen.service.null");
    EXPECT_EQ(null->getServiceName(), "net.quorvalen.service.null");
    auto received = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(null->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "seen", received));
    send("qvl:////net.quorvalen.service.null", OpCode::PING, "x");
    drain();
    EXPECT_EQ(received->messages.size(), 1u);
    EXPECT_EQ(received->messages[0]->getPayloadStr(), "x");
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_TRUE(coordinator()->isIdle());
    EXPECT_FALSE(Object::getFactory("ServiceNull").wrappedFactoryIsNull());
}

} // namespace
} // namespace QvlServiceTesting

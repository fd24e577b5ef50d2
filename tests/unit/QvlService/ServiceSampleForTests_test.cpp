// The sample service: any number under any parent; every message answered with a "ping" carrying its payload.
#include "QvlService/QvlServiceNull.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

class ServiceSampleForTestsTest : public ServiceTest {};

TEST_F(ServiceSampleForTestsTest, AnswersWithAPing) {
    auto null = ServiceNull::factory();
    auto first = sample(null, "twin");
    auto second = sample(null, "twin");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    auto nullService = asService(null);
    EXPECT_TRUE(nullService->ownsChild(first));
    EXPECT_TRUE(nullService->ownsChild(second));
    EXPECT_EQ(nullService->getChildCountByName("twin"), 2u);
    EXPECT_EQ(asService(first)->getServiceName(), "net.quorvalen.service.test.sample");
    // Under a sample service, too.
    ASSERT_TRUE(sample(first, "inner"));

    for (uint64_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        recorder->messages.clear();
        send("qvl:////net.quorvalen.service.null/0/twin/" + std::to_string(index) + "/inner", OpCode::EVAL, "p");
        send("qvl:////net.quorvalen.service.null/0/twin/" + std::to_string(index), OpCode::EVAL_RESULT, "q");
        drain();
        // The inner service exists under the first twin only.
        EXPECT_EQ(answers(OpCode::PING), index == 0 ? (std::vector<std::string>{"p", "q"}) : std::vector<std::string>{"q"});
    }
}

TEST_F(ServiceSampleForTestsTest, RegistersNothing) {
    EXPECT_TRUE(ServiceSampleForTests::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_TRUE(ServiceSampleForTests::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_TRUE(Object::getFactory("ServiceSampleForTests").wrappedFactoryIsNull());
    clearLogLines();
    EXPECT_FALSE(ServiceSampleForTests::registerDeregisterClass(static_cast<RegisterDeregister>(2)));
    EXPECT_TRUE(logged("no registerDeregister"));
    // A parent that is no service takes nothing, but the sample exists.
    clearLogLines();
    EXPECT_TRUE(sample(InternalAddress::factory(), "orphan"));
    EXPECT_FALSE(logged("ERROR"));
}

} // namespace
} // namespace QvlServiceTesting

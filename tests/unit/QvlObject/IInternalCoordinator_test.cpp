// The one accessor of the coordinator object below the coordinator: it is the coordinator's own object, made on
// the first call with its built-in services, and empty without a line while the coordinator goes away.
#include <memory>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::IInternalCoordinator;
using Qvl::InternalCoordinator;

class IInternalCoordinatorTest : public QvlTesting::Fixture {};

TEST_F(IInternalCoordinatorTest, CurrentMakesTheCoordinatorOnFirstUse) {
    // No coordinator object yet: the process counts as terminating.
    ASSERT_TRUE(InternalCoordinator::isTerminating());
    const std::shared_ptr<IInternalCoordinator> first = IInternalCoordinator::current();
    ASSERT_TRUE(first);
    EXPECT_FALSE(InternalCoordinator::isTerminating());
    EXPECT_EQ(first, IInternalCoordinator::current());
    const std::shared_ptr<InternalCoordinator> concrete = InternalCoordinator::getInternalCoordinator();
    EXPECT_EQ(first.get(), static_cast<IInternalCoordinator*>(concrete.get()));
    // Made with its built-in services under it.
    const auto service = std::dynamic_pointer_cast<Qvl::IService>(Qvl::ServiceNull::factory());
    ASSERT_TRUE(service);
    EXPECT_EQ(service->getParentObj().get(), static_cast<const Qvl::IObject*>(concrete.get()));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(IInternalCoordinatorTest, CurrentIsEmptyAndSilentWhileTheCoordinatorGoes) {
    InternalCoordinator::markShuttingDown();
    EXPECT_FALSE(IInternalCoordinator::current());
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    EXPECT_TRUE(logLines().empty());
    // Once the state is fresh again, the next call makes a new one.
    InternalCoordinator::resetStaticStateForTests();
    EXPECT_TRUE(IInternalCoordinator::current());
}

} // namespace

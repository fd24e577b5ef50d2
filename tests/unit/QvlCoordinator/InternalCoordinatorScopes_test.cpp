// The coordinator's scopes: its own scope, the eval scopes made under it, and scopes under a given parent.
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl;

class InternalCoordinatorScopesTest : public QvlTesting::Fixture {};

TEST_F(InternalCoordinatorScopesTest, CoordinatorScopeAndItsChildren) {
    // Asked first, a new child already finds the coordinator scope as its parent.
    const std::shared_ptr<OMScope> first = InternalCoordinator::createCoordinatorScope();
    const std::shared_ptr<OMScope> coordinator = InternalCoordinator::getCoordinatorScope();
    ASSERT_TRUE(coordinator);
    EXPECT_EQ(InternalCoordinator::getCoordinatorScope(), coordinator);
    EXPECT_EQ(coordinator->getScopeKind(), OMScope::EVAL_SCOPE);
    EXPECT_FALSE(coordinator->getParentScope());
    EXPECT_EQ(first->getParentScope(), coordinator);

    const std::shared_ptr<OMScope> second = InternalCoordinator::createCoordinatorScope();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getParentScope(), coordinator);
    EXPECT_EQ(second->getScopeKind(), OMScope::EVAL_SCOPE);

    struct Case {
        std::shared_ptr<OMScope> parent;
        uint32_t kind;
        std::shared_ptr<OMScope> expectedParent;
        uint32_t expectedKind;
    };
    const Case cases[] = {
        {nullptr, OMScope::FUNCTION_SCOPE, coordinator, OMScope::EVAL_SCOPE},  // no parent: an eval scope
        {nullptr, OMScope::ROOT_SCOPE, coordinator, OMScope::EVAL_SCOPE},
        {second, OMScope::FUNCTION_SCOPE, second, OMScope::FUNCTION_SCOPE},
        {second, OMScope::EVAL_SCOPE, second, OMScope::EVAL_SCOPE},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<OMScope> scope = InternalCoordinator::scopeFactory(c.parent, c.kind);
        ASSERT_TRUE(scope);
        EXPECT_EQ(scope->getParentScope(), c.expectedParent);
        EXPECT_EQ(scope->getScopeKind(), c.expectedKind);
        EXPECT_EQ(scope->getType(), OMType::Map);
    }
    // A variable of the coordinator scope is seen from its children.
    coordinator->getMap()->emplace("x", OMStored::factory(int64_t{5}));
    EXPECT_EQ(second->getOMNode("x")->getInt(), 5);
}

TEST_F(InternalCoordinatorScopesTest, ResetDropsTheCoordinatorScope) {
    const std::shared_ptr<OMScope> before = InternalCoordinator::getCoordinatorScope();
    InternalCoordinator::resetStaticStateForTests();
    EXPECT_NE(InternalCoordinator::getCoordinatorScope(), before);
}

} // namespace

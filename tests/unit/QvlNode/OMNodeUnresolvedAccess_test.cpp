// Child access with an argument list that still needs evaluation: the arguments are evaluated first, then
// the resolving access runs with the evaluated list.
#include <gtest/gtest.h>

#include "QvlExpression/LValueTestHelpers.h"

namespace QvlLValueTesting {
namespace {

class OMNodeUnresolvedAccessTest : public LValueTest {
protected:
    template <class Key>
    static bool access(const OMNodePtr& target, const OMArgList& unresolved, AccessType accessType, const Key& key,
                       OMNodePtr& result, const OMScopePtr& scope, int64_t budget = AT_ONCE) {
        bool success = false;
        CallTask::run(
            [&](const Qvl::TaskPtr& task) {
                target->accessOMNodeUnresolved_yielding(task, success, scope, unresolved, accessType, key, result);
            },
            budget);
        return success;
    }
};

TEST_F(OMNodeUnresolvedAccessTest, WithoutArgumentsItIsTheResolvingAccess) {
    const StoredPtr k = makeInt(1);
    const StoredPtr map = makeMap({{"k", k}});
    const StoredPtr array = makeArray({});
    const OMScopePtr scope = scopeWith();
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        OMNodePtr result;
        EXPECT_TRUE(access(map, noArgs(), AccessType::GET, std::string("k"), result, scope, budget));
        EXPECT_EQ(result, OMNodePtr(k));
        result.reset();
        EXPECT_TRUE(access(array, noArgs(), AccessType::GET_CREATE, size_t{2}, result, scope, budget));
        ASSERT_TRUE(result);
        EXPECT_EQ(array->getSize(), 3u);
        EXPECT_EQ(array->getOMNode(size_t{2}), result);
        result.reset();
        EXPECT_FALSE(access(map, noArgs(), AccessType::GET, std::string("absent"), result, scope, budget));
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeUnresolvedAccessTest, ArgumentsAreEvaluatedBeforeTheAccess) {
    const StoredPtr map = makeMap({{"k", makeInt(1)}});
    const OMScopePtr scope = scopeWith();
    std::shared_ptr<FakeExpression> argument;
    const OMArgList unresolved = args({valueOf(makeInt(5), &argument)});
    OMNodePtr result;
    // A stored node takes no arguments in a child access, so the access finds nothing; the argument was read.
    EXPECT_FALSE(access(map, unresolved, AccessType::GET, std::string("k"), result, scope));
    EXPECT_FALSE(result);
    EXPECT_EQ(argument->getCalls, 1);
    EXPECT_EQ(argument->seenAccessType, AccessType::GET);
    EXPECT_EQ(argument->seenPhase, ScriptPhase::RUN);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeUnresolvedAccessTest, AnArgumentWithoutValueStopsTheAccess) {
    const StoredPtr array = makeArray({});
    const OMScopePtr scope = scopeWith();
    OMNodePtr result;
    // The argument stays an expression: the access is not made, so nothing is created.
    EXPECT_FALSE(access(array, args({valueOf(makeExpressionNode("a + 1"))}), AccessType::GET_CREATE, size_t{0},
                        result, scope));
    EXPECT_EQ(array->getSize(), 0u);
}

} // namespace
} // namespace QvlLValueTesting

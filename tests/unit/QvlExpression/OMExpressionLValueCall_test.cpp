// Calls of an expression's value: a Function runs in its own scope, any other value is the call's value, and
// assigning to a call writes into the returned node.
#include <gtest/gtest.h>

#include "LValueTestHelpers.h"

namespace QvlLValueTesting {
namespace {

class OMExpressionLValueCallTest : public LValueTest {};

TEST_F(OMExpressionLValueCallTest, CallsAFunctionValue) {
    const StoredPtr seven = makeInt(7);
    const OMScopePtr scope = scopeWith({{"g", function("", {"p"}, name("p"))}, {"seven", seven}});
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        EXPECT_EQ(get(call(name("g"), args({name("seven")})), scope, AccessType::GET, ScriptPhase::RUN, budget),
                  OMNodePtr(seven));
        // A missing argument is bound as Undefined.
        const OMNodePtr none = get(call(name("g"), args()), scope, AccessType::GET, ScriptPhase::RUN, budget);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->getType(), OMType::Undefined);
    }
    // The call's own scope is gone afterwards: the parameter is no variable of the caller.
    EXPECT_FALSE(scope->contains("p"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueCallTest, ValueThatIsNoFunctionIsTheValue) {
    const StoredPtr five = makeInt(5);
    const OMScopePtr scope = scopeWith({{"five", five}});
    std::shared_ptr<FakeExpression> argument;
    const OMNodePtr lValue = call(name("five"), args({valueOf(makeInt(1), &argument)}));
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        EXPECT_EQ(get(lValue, scope, AccessType::GET, ScriptPhase::RUN, budget), OMNodePtr(five));
    }
    // The arguments were evaluated all the same.
    EXPECT_EQ(argument->getCalls, 2);
}

TEST_F(OMExpressionLValueCallTest, AssigningToACallWritesTheReturnedNode) {
    // f() returns the variable x's node; f() = 9 gives x the value 9.
    const StoredPtr x = makeInt(1);
    const OMScopePtr scope = scopeWith({{"f", function("f", {}, name("x"))}, {"x", x}});
    OMNodePtr value = makeInt(9);
    ASSERT_TRUE(set(call(name("f"), args()), value, scope));
    EXPECT_EQ(value, OMNodePtr(x));
    EXPECT_EQ(intOf(x), 9);
}

TEST_F(OMExpressionLValueCallTest, NoValueWhileFoldingOrWithoutParts) {
    const OMScopePtr scope = scopeWith({{"f", function("f", {}, name("x"))}});
    EXPECT_FALSE(get(call(name("f"), args()), scope, AccessType::GET, ScriptPhase::PARSE));
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(get(call(OMNodePtr(), args()), scope));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fParent' evaluates to false"));
    EXPECT_FALSE(get(call(name("f"), noArgs()), scope));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fUnresolvedArgumentList' evaluates to false"));
}

} // namespace
} // namespace QvlLValueTesting

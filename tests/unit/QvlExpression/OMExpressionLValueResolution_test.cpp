// Resolution of an l-value's arguments and parent into the resolution record: the this-node, the argument
// numbering of built-ins and methods, and the silent failures.
#include <gtest/gtest.h>

#include "LValueTestHelpers.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"

namespace QvlLValueTesting {
namespace {

using Qvl::OMExpressionLValueResolution;

// Checks the record that resolving an l-value fills in: the this-node, the evaluated arguments and
// the flag that takes the this-node out of the numbering. The helper takes the l-value out of its
// node, runs the resolution as a task and returns its success, after which a test inspects the
// record. While the flag is false, a this-node is argument 0 and the written arguments follow it;
// when it is true, numbering starts at the first written argument. Failing is not the same as
// resolving to an Error node: a read through a missing parent succeeds and has that node as its
// this-node.
class OMExpressionLValueResolutionTest : public LValueTest {
protected:
    // Runs the resolution of the l-value held by `expressionNode`; false when it failed.
    static bool resolve(const OMNodePtr& expressionNode, OMExpressionLValueResolution& resolution,
                        const OMScopePtr& scope, AccessType accessType = AccessType::GET,
                        ScriptPhase phase = ScriptPhase::RUN, int64_t budget = AT_ONCE) {
        // The node passed in must hold an OMExpressionLValue; for any other expression the cast
        // gives null, and the call below would have no object.
        const auto lValue = std::dynamic_pointer_cast<OMExpressionLValue>(expressionNode->getExpression());
        bool success = false;
        CallTask::run(
            [&](const Qvl::TaskPtr& task) {
                // Writes to `success` and `resolution` by reference, so both are read only after
                // CallTask::run has returned.
                lValue->resolve_yielding(task, success, accessType, scope, phase, resolution);
            },
            budget);
        return success;
    }
};

TEST_F(OMExpressionLValueResolutionTest, ThisNodeAndArgumentNumbering) {
    const StoredPtr s = makeString("text");
    const StoredPtr v = makeInt(5);
    const StoredPtr f = function("f", {}, name("this"));
    // Gives the method cases their three situations: f holds a Function, n holds a plain Int, and
    // g is absent.
    const StoredPtr obj = makeMap({{"f", f}, {"n", makeInt(3)}});
    const OMScopePtr scope = scopeWith({{"s", s}, {"v", v}, {"obj", obj}});
    struct Case {
        const char* what;
        OMNodePtr lValue;
        // The expected getOmitThisArgument. It is true only for the case that calls a member
        // holding a Function.
        bool omit;
        std::vector<OMNodePtr> expected;  // the arguments in order
    };
    // With obj.f(v) the count is 1 and argument 0 is v, while obj.n(v) has the count 2 with obj at
    // 0 and v at 1. s.length() and length(s) must look alike: s is argument 0 whether it stands
    // before the dot or in the parentheses.
    const Case cases[] = {
        {"s.length()", builtIn(Token::_length, name("s"), args()), false, {s}},
        {"length(s)", builtIn(Token::_length, OMNodePtr(), args({name("s")})), false, {s}},
        {"s.push(v)", builtIn(Token::_push, name("s"), args({name("v")})), false, {s, v}},
        {"obj.f(v): a method", name("f", name("obj"), args({name("v")})), true, {v}},
        {"obj.n(v): no method", name("n", name("obj"), args({name("v")})), false, {obj, v}},
        {"obj.g(v): no member", name("g", name("obj"), args({name("v")})), false, {obj, v}},
        {"obj.f: not called", name("f", name("obj")), false, {obj}},
        {"s.length", builtIn(Token::_length, name("s")), false, {s}},
    };
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        for (const Case& c : cases) {
            // A new record for each case, so that no argument or flag of the previous one can
            // satisfy the checks.
            OMExpressionLValueResolution resolution;
            ASSERT_TRUE(resolve(c.lValue, resolution, scope, AccessType::GET, ScriptPhase::RUN, budget)) << c.what;
            EXPECT_EQ(resolution.getOmitThisArgument(), c.omit) << c.what;
            // Stops the test on a wrong count, because the loop below asks for that many
            // arguments.
            ASSERT_EQ(resolution.getArgumentCount(), c.expected.size()) << c.what;
            for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(resolution.getArgument(i), c.expected[i]) << c.what;
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueResolutionTest, ArgumentsAreEvaluatedInOrder) {
    const OMScopePtr scope = scopeWith({{"x", makeInt(1)}});
    std::shared_ptr<FakeExpression> counted;
    const OMNodePtr lValue = name("f", OMNodePtr(), args({name("x"), valueOf(makeInt(2), &counted), makeString("3")}));
    OMExpressionLValueResolution resolution;
    ASSERT_TRUE(resolve(lValue, resolution, scope));
    // Without a parent there is no this-node, so argument 0 is x, the first one written.
    EXPECT_FALSE(resolution.getThisNode());
    ASSERT_EQ(resolution.getArgumentCount(), 3u);
    EXPECT_EQ(intOf(resolution.getArgument(0)), 1);
    EXPECT_EQ(intOf(resolution.getArgument(1)), 2);
    EXPECT_EQ(resolution.getArgument(2)->getString(), "3");
    // The argument was evaluated once, by the resolution; getArgument above only handed out the
    // stored result.
    EXPECT_EQ(counted->getCalls, 1);
    EXPECT_EQ(counted->seenAccessType, AccessType::GET);
}

TEST_F(OMExpressionLValueResolutionTest, FailuresWithoutMessage) {
    const OMScopePtr scope = scopeWith({{"a", makeMap({})}});
    // An operand that still is an expression after evaluation is not resolved at run time.
    const OMNodePtr unresolved = makeExpressionNode("a + 1");
    struct Case {
        const char* what;
        OMNodePtr lValue;
        // Only the first two cases fail because of the phase. The others run in RUN, so each must
        // fail for the reason it names.
        ScriptPhase phase;
    };
    const Case cases[] = {
        {"parse phase", name("a"), ScriptPhase::PARSE},
        {"parse phase, built-in", builtIn(Token::_sysInfo, OMNodePtr(), args()), ScriptPhase::PARSE},
        {"built-in name without parentheses", builtIn(Token::_sysInfo), ScriptPhase::RUN},
        {"unresolved parent", name("b", valueOf(unresolved)), ScriptPhase::RUN},
        {"unresolved argument", name("f", OMNodePtr(), args({valueOf(unresolved)})), ScriptPhase::RUN},
    };
    for (const Case& c : cases) {
        OMExpressionLValueResolution resolution;
        EXPECT_FALSE(resolve(c.lValue, resolution, scope, AccessType::GET, c.phase)) << c.what;
        // A failed resolution leaves no this-node in the record, also when it was the parent that
        // could not be resolved.
        EXPECT_FALSE(resolution.getThisNode()) << c.what;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueResolutionTest, BareNamesAndBuiltInCallsResolveWithoutThisNode) {
    const OMScopePtr scope = scopeWith();
    // The empty list from args() makes the built-in a call without arguments, which resolves; the
    // same name with no list at all is among the failures above.
    for (const OMNodePtr& lValue : {OMNodePtr(name("x")), OMNodePtr(builtIn(Token::_sysInfo, OMNodePtr(), args()))}) {
        OMExpressionLValueResolution resolution;
        EXPECT_TRUE(resolve(lValue, resolution, scope));
        EXPECT_FALSE(resolution.getThisNode());
    }
    // Resolving a bare name reads nothing: a missing variable is neither reported nor created.
    EXPECT_FALSE(scope->contains("x"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueResolutionTest, ScopeIsRequiredAndBecomesAMap) {
    OMExpressionLValueResolution resolution;
    EXPECT_FALSE(resolve(name("x"), resolution, OMScopePtr()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));

    const OMScopePtr scope = scopeWith({{"x", makeInt(1)}});
    // Turns the scope into an Int, which drops its variable x.
    ASSERT_TRUE(scope->set(int64_t{7}));
    EXPECT_TRUE(resolve(name("y", OMNodePtr(), args()), resolution, scope));
    EXPECT_EQ(scope->getType(), OMType::Map);
    // The scope is a Map again but an empty one: x does not come back, and resolving the call of y
    // creates no entry either.
    EXPECT_EQ(scope->getSize(), 0u);
}

TEST_F(OMExpressionLValueResolutionTest, ParentTakesTheAccessTypeOfTheLValue) {
    // On the left of an assignment (GET_CREATE) a missing parent variable is created; a read does not.
    const OMScopePtr scope = scopeWith();
    // The read has to come first, because the write below creates `a` and would hide whether the
    // read had done so.
    OMExpressionLValueResolution read;
    EXPECT_TRUE(resolve(name("b", name("a")), read, scope, AccessType::GET));
    EXPECT_FALSE(scope->contains("a"));
    ASSERT_TRUE(read.getThisNode());
    EXPECT_EQ(read.getThisNode()->getType(), OMType::Error);

    OMExpressionLValueResolution write;
    EXPECT_TRUE(resolve(name("b", name("a")), write, scope, AccessType::GET_CREATE));
    ASSERT_TRUE(scope->contains("a"));
    // The this-node is the very node now held in the scope, not a copy of it.
    EXPECT_EQ(write.getThisNode(), scope->getOMNode("a"));
}

} // namespace
} // namespace QvlLValueTesting

// The built-in functions on arrays and containers: push, pop and size.
#include <gtest/gtest.h>

#include "BuiltinsTestHelpers.h"

namespace QvlBuiltinsTesting {
namespace {

// Calls push, pop and size both as plain functions, through callBuiltIn, and as members of a
// value, through callMember, and runs whole scripts through runScript. Results are compared in two
// ways: by node identity, as OMNodePtr, where the same node must come back, and by the text of
// describe, where the value counts. Some tests read the script error log at the end, so a built-in
// that starts or stops reporting an error shows up there.
class BuiltinsArraysTest : public BuiltinsTest {};

TEST_F(BuiltinsArraysTest, PushAppendsTheNodeAndGivesIt) {
    const StoredPtr array = makeArray({makeInt(1)});
    const StoredPtr element = makeString("kept");
    const OMScopePtr scope = scopeWith({{"a", array}, {"v", element}});
    // push(a, v) and a.push(v) append the node of v itself.
    const OMNodePtr pushed = callBuiltIn(Token::_push, {name("a"), name("v")}, scope);
    EXPECT_EQ(pushed, OMNodePtr(element));
    EXPECT_EQ(callMember(Token::_push, name("a"), {name("v")}, scope), OMNodePtr(element));
    // One element at the start and two pushes of v make 3; the last slot must hold the very node
    // of v, not an equal one.
    ASSERT_EQ(array->getSize(), 3u);
    EXPECT_EQ((*array->getArray())[2], OMNodePtr(element));
    // A literal of the script is appended as a copy: the script's own node stays untouched.
    const StoredPtr literal = makeInt(5);
    const OMNodePtr pushedLiteral = callMember(Token::_push, name("a"), {literal}, scope);
    ASSERT_TRUE(pushedLiteral);
    EXPECT_NE(pushedLiteral, OMNodePtr(literal));
    EXPECT_EQ(describe(pushedLiteral), "Int 5");
    // Writing 6 through the returned node must change the array's last element and leave the
    // literal at 5, which shows that push returns the copy it stored.
    pushedLiteral->set(int64_t{6});
    EXPECT_EQ(describe(literal), "Int 5");
    EXPECT_EQ(describe(array), "Array [ 1, kept, kept, 6 ]");
    EXPECT_TRUE(scriptErrorLog().empty());
}

// A literal pushed again and again (a loop, a function called twice) gives independent elements, and the
// script's own literal keeps its value.
TEST_F(BuiltinsArraysTest, PushedLiteralsAreIndependentCopies) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"a = []; for (i = 0; i < 2; i = i + 1) { a.push(7); } a[0] = 5; a", "Array [ 5, 7 ]"},
        {"a = []; for (i = 0; i < 2; i = i + 1) { a.push('s'); } a[1] += 't'; a", "Array [ s, st ]"},
        {"a = []; for (i = 0; i < 2; i = i + 1) { a.push({x: 1}); } a[0].x = 5; a", "Array [ { x: 5 }, { x: 1 } ]"},
        {"f = function() { a = []; a.push(3); a[0] = 4; return a; }; f(); f()", "Array [ 4 ]"},
    };
    // In the first script both passes push the same literal 7, so a[0] = 5 must leave a[1] at 7.
    // In the last one the second f() must again give one element.
    for (const Case& c : cases) EXPECT_EQ(describe(runScript(c.script)), c.expected) << c.script;
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsArraysTest, PushOnANonArrayIsAnError) {
    EXPECT_EQ(describe(callBuiltIn(Token::_push, {makeInt(1), makeInt(2)})), "Error");
    EXPECT_EQ(scriptErrorLog(), "push failed\n");
}

TEST_F(BuiltinsArraysTest, PopTakesTheLastElement) {
    const StoredPtr last = makeString("z");
    const StoredPtr array = makeArray({makeInt(1), last});
    const StoredPtr empty = makeArray({});
    const OMScopePtr scope = scopeWith({{"a", array}, {"e", empty}, {"n", makeInt(1)}});
    EXPECT_EQ(callMember(Token::_pop, name("a"), {}, scope), OMNodePtr(last));
    EXPECT_EQ(describe(array), "Array [ 1 ]");
    EXPECT_EQ(describe(callBuiltIn(Token::_pop, {name("e")}, scope)), "Undefined");
    // An Int has nothing to pop: the call gives Undefined, as for an empty array, and n keeps its
    // value.
    EXPECT_EQ(describe(callBuiltIn(Token::_pop, {name("n")}, scope)), "Undefined");
    EXPECT_EQ(describe(scope->getOMNode("n")), "Int 1");
    EXPECT_EQ(describe(empty), "Array [  ]");
}

TEST_F(BuiltinsArraysTest, SizeCountsChildren) {
    struct Case {
        OMNodePtr argument;
        const char* expected;
    };
    const Case cases[] = {
        {makeArray({makeInt(1), makeInt(2)}), "Int 2"},
        {makeMap({{"a", makeInt(1)}}), "Int 1"},
        {makeString("abc"), "Int 0"},
        {makeInt(7), "Int 0"},
    };
    // Elements and map entries count as children, characters do not: 'abc' gives 0, not 3, and no
    // case is an error.
    for (const Case& c : cases) {
        EXPECT_EQ(describe(callBuiltIn(Token::_size, {c.argument})), c.expected) << describe(c.argument);
    }
}

} // namespace
} // namespace QvlBuiltinsTesting

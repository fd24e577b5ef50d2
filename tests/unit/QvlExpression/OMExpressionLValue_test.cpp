// The l-value family's structure: factories and kinds, argument lists, hash, script text, equality and
// order, the local-variable scan, the resolution record and the identifier of a bare name.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>

#include "LValueTestHelpers.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"

namespace QvlLValueTesting {
namespace {

using Qvl::OMExpression;
using Qvl::OMExpressionLValueResolution;

// Each test builds its expressions through the factory overloads and checks what they return,
// print or log. Where several inputs share one rule, they sit in a local Case table that a loop
// walks. A closing check that the log is empty proves that no sanity check fired on the way, so a
// right answer reached through a failed check still fails the test.
class OMExpressionLValueTest : public LValueTest {};

// The type of the second factory argument selects the class: an argument list gives kind 2, an
// integer index 3, an index node 4, a token 5 and a string 6. These codes also decide the order
// between kinds, so renumbering them changes sorting as well as this table.
TEST_F(OMExpressionLValueTest, FactoriesMakeTheKindsAndKeepTheArgumentList) {
    const OMNodePtr parent = name("a");
    const OMArgList list = args({makeInt(1)});
    struct Case {
        LValuePtr lValue;
        uint32_t kind;
        bool builtIn;
    };
    // The explicit uint64_t and OMNodePtr wrappers pick the overload. A constant index and a
    // computed index are different kinds, even where the index node is just a literal integer.
    const Case cases[] = {
        {OMExpressionLValue::factory(parent, list), 2, false},
        {OMExpressionLValue::factory(parent, uint64_t{3}, list), 3, false},
        {OMExpressionLValue::factory(parent, OMNodePtr(makeInt(0)), list), 4, false},
        {OMExpressionLValue::factory(parent, Token::_length, list), 5, true},
        {OMExpressionLValue::factory(parent, std::string("b"), list), 6, false},
    };
    for (const Case& c : cases) {
        // An assertion rather than an expectation, because the next lines dereference the pointer.
        ASSERT_TRUE(c.lValue);
        EXPECT_EQ(c.lValue->getExpressionType(), c.kind);
        EXPECT_EQ(c.lValue->isBuiltInCall(), c.builtIn);
        EXPECT_EQ(c.lValue->getParent(), parent);
        EXPECT_EQ(c.lValue->getUnresolvedArgumentList(), list);
    }
    // A missing list stays null and is not turned into an empty one. That difference is what
    // separates the plain name x from the call x().
    EXPECT_FALSE(OMExpressionLValue::factory(OMNodePtr(), "x", noArgs())->getUnresolvedArgumentList());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueTest, ComputedIndexNeedsAnIndexNode) {
    // The factory hands back a null pointer and logs, so a caller has to test the result before
    // using it.
    EXPECT_FALSE(OMExpressionLValue::factory(name("a"), OMNodePtr(), noArgs()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'indexExpression' evaluates to false"));
}

// Setting a list replaces the earlier one as a whole; nothing is appended. An empty list is a
// valid value, a null one is refused with false and a log line.
TEST_F(OMExpressionLValueTest, SetArgumentListReplacesAndRefusesNone) {
    const LValuePtr lValue = OMExpressionLValue::factory(OMNodePtr(), "f", noArgs());
    const OMArgList first = args();
    const OMArgList second = args({makeInt(2)});
    EXPECT_TRUE(lValue->setArgumentList(first));
    EXPECT_TRUE(lValue->setArgumentList(second));
    EXPECT_EQ(lValue->getUnresolvedArgumentList(), second);
    EXPECT_FALSE(lValue->setArgumentList(noArgs()));
    // The refused call must leave the previous list in place, not clear it.
    EXPECT_EQ(lValue->getUnresolvedArgumentList(), second);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'unresolvedArgumentList' evaluates to false"));
}

// The expected values are pinned as numbers, so a change to a multiplier or an offset shows up
// here even if equal expressions still hash alike.
TEST_F(OMExpressionLValueTest, HashesByKindWithArgumentsAndWithoutParent) {
    const StoredPtr one = makeInt(1);
    const StoredPtr two = makeInt(2);
    // Arguments add their hashes to the value of the expression, in unsigned arithmetic that wraps
    // on overflow. A sum does not depend on order, so swapping two arguments keeps the hash, and
    // only equality can tell such calls apart.
    const uint64_t argumentSum = one->hash() + two->hash();
    const OMNodePtr indexNode = makeInt(7);
    struct Case {
        LValuePtr lValue;
        uint64_t expected;
    };
    // Both token entries have the form 112118899 + n * 52441: n is 66 for _yield, and 55 for
    // _sysInfo, which gives 115003154. An empty list adds nothing, as f() shows with the bare
    // 1113854845, while two arguments add exactly argumentSum. The computed index takes its hash
    // from the index node, multiplied by 11 before the offset is added.
    const Case cases[] = {
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), 12638214688348470383ULL},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_sysInfo, args()), 115003154},
        {OMExpressionLValue::factory(name("f"), args()), 1113854845},
        {OMExpressionLValue::factory(name("a"), uint64_t{3}, noArgs()), 1112222254},
        {OMExpressionLValue::factory(name("a"), uint64_t{3}, args({one, two})), 1112222254 + argumentSum},
        {OMExpressionLValue::factory(name("f"), args({one, two})), 1113854845 + argumentSum},
        {OMExpressionLValue::factory(name("a"), indexNode, noArgs()), indexNode->hash() * 11 + 3443422},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_yield, noArgs()), 112118899 + 66 * 52441},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lValue->hash(), c.expected) << c.lValue->toString();

    // The parent takes no part.
    EXPECT_EQ(OMExpressionLValue::factory(name("a"), "x", noArgs())->hash(),
              OMExpressionLValue::factory(name("b"), "x", noArgs())->hash());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueTest, HashOfNamelessOrTokenlessIsZeroAndNotCached) {
    const LValuePtr nameless = OMExpressionLValue::factory(OMNodePtr(), "", noArgs());
    const LValuePtr tokenless = OMExpressionLValue::factory(OMNodePtr(), Token::_none, noArgs());
    // The second round tells a recomputed zero from a stored one: if the first zero were cached,
    // the second call would skip the check.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(nameless->hash(), 0u);
        EXPECT_EQ(tokenless->hash(), 0u);
    }
    // Two rounds must leave two messages of each sort, one for every call.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: '! fIdentifier.empty()' evaluates to false"), 2u);
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'fToken != Token::_none' evaluates to false"), 2u);
}

TEST_F(OMExpressionLValueTest, ScriptText) {
    const OMNodePtr a = name("a");
    struct Case {
        LValuePtr lValue;
        std::string expected;
    };
    // A member without arguments is written as a quoted index, and a quote inside the name is
    // escaped because it would otherwise end the string early. With arguments the dot form is used
    // if the name can stand after a dot; "m x" cannot, so it keeps the brackets. The name length2
    // only begins like a built-in and still gets the dot. The largest index prints as an unsigned
    // number, not as -1. The last two rows differ only in an empty list against a null one.
    const Case cases[] = {
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), "x"},
        {OMExpressionLValue::factory(a, "b", noArgs()), "a[\"b\"]"},
        {OMExpressionLValue::factory(a, "q\"t", noArgs()), "a[\"q\\\"t\"]"},
        {OMExpressionLValue::factory(OMNodePtr(), "f", args()), "f()"},
        // A member call is written with '.': `a["m"](1, y)` would read as a call of the member's value.
        {OMExpressionLValue::factory(a, "m", args({makeInt(1), name("y")})), "a.m(1, y)"},
        {OMExpressionLValue::factory(a, "m x", args({makeInt(1)})), "a[\"m x\"](1)"},
        {OMExpressionLValue::factory(a, "length2", args()), "a.length2()"},
        // A call of a value: a bare name before it would read as a call by name.
        {OMExpressionLValue::factory(name("g"), args({name("x"), makeInt(2)})), "(g)(x, 2)"},
        {OMExpressionLValue::factory(name("m", a, args()), args({name("x")})), "a.m()(x)"},
        {OMExpressionLValue::factory(a, uint64_t{3}, noArgs()), "a[3]"},
        {OMExpressionLValue::factory(a, std::numeric_limits<uint64_t>::max(), noArgs()), "a[18446744073709551615]"},
        {OMExpressionLValue::factory(a, OMNodePtr(name("i")), noArgs()), "a[i]"},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_length, args({name("s")})), "length(s)"},
        {OMExpressionLValue::factory(name("s"), Token::_length, args()), "s.length()"},
        {OMExpressionLValue::factory(name("s"), Token::_length, noArgs()), "s.length"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.lValue->toString(), c.expected);
    EXPECT_TRUE(logLines().empty());
}

// A call of a value and both index kinds have nothing to write in front of the parentheses or
// brackets when the parent is null. They answer with empty text and log, instead of printing a
// fragment such as [1].
TEST_F(OMExpressionLValueTest, TextWithoutParentOfTheParentKinds) {
    EXPECT_EQ(OMExpressionLValue::factory(OMNodePtr(), args())->toString(), "");
    EXPECT_EQ(OMExpressionLValue::factory(OMNodePtr(), uint64_t{1}, noArgs())->toString(), "");
    EXPECT_EQ(OMExpressionLValue::factory(OMNodePtr(), OMNodePtr(makeInt(1)), noArgs())->toString(), "");
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'fParent' evaluates to false"), 3u);
}

TEST_F(OMExpressionLValueTest, EqualityIgnoresTheParentAndComparesArgumentsByIdentity) {
    // Shared by both sides of some rows, so that their argument lists hold the very same node.
    // Each makeInt(1) written inside a row makes a separate node, which counts as different
    // despite the equal value.
    const StoredPtr one = makeInt(1);
    const OMNodePtr i = name("i");
    struct Case {
        LValuePtr left;
        LValuePtr right;
        bool equal;
    };
    // Because the parent is ignored, a.x equals b.x and f() equals g() when the callee is a value;
    // code that must tell these apart has to compare the parents itself. The argument list does
    // count: f() differs from f, and f(1) from f(1, 1) even with one shared node. The last row
    // pairs two kinds, which are unequal without a log line.
    const Case cases[] = {
        {OMExpressionLValue::factory(name("a"), "x", noArgs()), OMExpressionLValue::factory(name("b"), "x", noArgs()),
         true},
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), OMExpressionLValue::factory(OMNodePtr(), "y", noArgs()),
         false},
        // f(1) parsed twice: two different literal nodes.
        {OMExpressionLValue::factory(OMNodePtr(), "f", args({makeInt(1)})),
         OMExpressionLValue::factory(OMNodePtr(), "f", args({makeInt(1)})), false},
        {OMExpressionLValue::factory(OMNodePtr(), "f", args({one})),
         OMExpressionLValue::factory(OMNodePtr(), "f", args({one})), true},
        {OMExpressionLValue::factory(OMNodePtr(), "f", args()), OMExpressionLValue::factory(OMNodePtr(), "f", noArgs()),
         false},
        {OMExpressionLValue::factory(OMNodePtr(), "f", args({one})),
         OMExpressionLValue::factory(OMNodePtr(), "f", args({one, one})), false},
        {OMExpressionLValue::factory(name("a"), uint64_t{1}, noArgs()),
         OMExpressionLValue::factory(name("b"), uint64_t{1}, noArgs()), true},
        {OMExpressionLValue::factory(name("a"), uint64_t{1}, noArgs()),
         OMExpressionLValue::factory(name("a"), uint64_t{2}, noArgs()), false},
        {OMExpressionLValue::factory(name("a"), i, noArgs()), OMExpressionLValue::factory(name("b"), i, noArgs()), true},
        {OMExpressionLValue::factory(name("a"), OMNodePtr(name("i")), noArgs()),
         OMExpressionLValue::factory(name("a"), OMNodePtr(name("i")), noArgs()), false},
        {OMExpressionLValue::factory(name("f"), args()), OMExpressionLValue::factory(name("g"), args()), true},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_pop, args()),
         OMExpressionLValue::factory(OMNodePtr(), Token::_pop, args()), true},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_pop, args()),
         OMExpressionLValue::factory(OMNodePtr(), Token::_push, args()), false},
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), OMExpressionLValue::factory(OMNodePtr(), args()),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(*c.left == *c.right, c.equal) << c.left->toString() << " vs " << c.right->toString();
        // Equality is checked from both sides, since each operand's own operator is the one that
        // runs.
        EXPECT_EQ(*c.right == *c.left, c.equal) << c.right->toString() << " vs " << c.left->toString();
        EXPECT_EQ(*c.left != *c.right, !c.equal);
        // Equal expressions must hash alike, or a hashed container would miss them. The reverse is
        // not asked for, because different expressions may share a hash.
        if (c.equal) {
            EXPECT_EQ(c.left->hash(), c.right->hash());
        }
    }
    EXPECT_TRUE(logLines().empty());
}

// The contents are picked to disagree with the kind order where possible: _yield stands before the
// name a, and index 99 before the computed index 9. Comparing contents ahead of the kind code
// would therefore fail here.
TEST_F(OMExpressionLValueTest, KindsOrderByKindCodeFirst) {
    // One expression of every kind, in kind order; 1 and 7 to 10 are stand-ins of the other classes.
    const std::vector<std::shared_ptr<OMExpression>> ordered = {
        std::make_shared<FakeExpression>("break", 1),
        OMExpressionLValue::factory(name("z"), args({makeInt(9)})),
        OMExpressionLValue::factory(name("z"), uint64_t{99}, noArgs()),
        OMExpressionLValue::factory(name("z"), OMNodePtr(makeInt(9)), noArgs()),
        OMExpressionLValue::factory(OMNodePtr(), Token::_yield, noArgs()),
        OMExpressionLValue::factory(OMNodePtr(), "a", noArgs()),
        std::make_shared<FakeExpression>("-a", 7),
        std::make_shared<FakeExpression>("a + b", 8),
        std::make_shared<FakeExpression>("a ? b : c", 9),
        std::make_shared<FakeExpression>("a, b", 10),
    };
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            const uint32_t kind = ordered[i]->getExpressionType();
            if (i == j || kind < 2 || kind > 6) continue;
            EXPECT_EQ(*ordered[i] < *ordered[j], i < j) << i << " < " << j;
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueTest, OrderWithinAKind) {
    // Both nodes live until the test ends, so their addresses stay distinct and fixed. Which one
    // is lower may change from run to run, so the test sorts them instead of assuming creation
    // order.
    const StoredPtr one = makeInt(1);
    const StoredPtr two = makeInt(2);
    // Argument nodes order by address; `low` is the one at the smaller address.
    const OMNodePtr low = std::less<const Qvl::IOMNode*>()(one.get(), two.get()) ? OMNodePtr(one) : OMNodePtr(two);
    // The sorting goes through std::less because the built-in < on pointers to unrelated objects
    // has no specified result. If low is one, the argument address row compares (one, one) with
    // (one, two), and the second position decides.
    const OMNodePtr high = low == OMNodePtr(one) ? OMNodePtr(two) : OMNodePtr(one);
    struct Case {
        const char* what;
        LValuePtr smaller;
        LValuePtr greater;
    };
    // Two rows guard against signed comparison. The byte 0xC3 is 195 and sorts after z, which is
    // 122, but as a signed char it would be -61 and come first. Likewise 1 << 63 would be negative
    // as a signed integer and land before 1. An absent list sorts after every list tried here, so
    // f() comes before f.
    const Case cases[] = {
        {"identifiers byte-wise", OMExpressionLValue::factory(OMNodePtr(), "a", noArgs()),
         OMExpressionLValue::factory(OMNodePtr(), "b", noArgs())},
        {"a prefix first", OMExpressionLValue::factory(OMNodePtr(), "ab", noArgs()),
         OMExpressionLValue::factory(OMNodePtr(), "abc", noArgs())},
        {"bytes unsigned", OMExpressionLValue::factory(OMNodePtr(), "z", noArgs()),
         OMExpressionLValue::factory(OMNodePtr(), "\xc3\xa9", noArgs())},
        {"arguments before none", OMExpressionLValue::factory(OMNodePtr(), "f", args()),
         OMExpressionLValue::factory(OMNodePtr(), "f", noArgs())},
        {"shorter list first", OMExpressionLValue::factory(OMNodePtr(), "f", args({one})),
         OMExpressionLValue::factory(OMNodePtr(), "f", args({one, two}))},
        {"argument address", OMExpressionLValue::factory(OMNodePtr(), "f", args({one, low})),
         OMExpressionLValue::factory(OMNodePtr(), "f", args({one, high}))},
        {"index 0 before 1", OMExpressionLValue::factory(name("a"), uint64_t{0}, noArgs()),
         OMExpressionLValue::factory(name("a"), uint64_t{1}, noArgs())},
        {"indexes unsigned", OMExpressionLValue::factory(name("a"), uint64_t{1}, noArgs()),
         OMExpressionLValue::factory(name("a"), uint64_t{1} << 63, noArgs())},
        {"index node address", OMExpressionLValue::factory(name("a"), low, noArgs()),
         OMExpressionLValue::factory(name("a"), high, noArgs())},
        {"tokens", OMExpressionLValue::factory(OMNodePtr(), Token::_abs, noArgs()),
         OMExpressionLValue::factory(OMNodePtr(), Token::_yield, noArgs())},
        {"calls by arguments", OMExpressionLValue::factory(name("f"), args()),
         OMExpressionLValue::factory(name("f"), noArgs())},
    };
    // Sorted containers need a strict order: exactly one direction holds for two different
    // entries, and nothing is less than itself. The <= and > operators have to agree with that.
    for (const Case& c : cases) {
        EXPECT_TRUE(*c.smaller < *c.greater) << c.what;
        EXPECT_FALSE(*c.greater < *c.smaller) << c.what;
        EXPECT_TRUE(*c.smaller <= *c.greater) << c.what;
        EXPECT_TRUE(*c.greater > *c.smaller) << c.what;
        EXPECT_FALSE(*c.smaller < *c.smaller) << c.what;
        EXPECT_TRUE(*c.smaller <= *c.smaller) << c.what;
        EXPECT_FALSE(*c.smaller > *c.smaller) << c.what;
    }
    EXPECT_TRUE(logLines().empty());
}

// An equal kind code does not prove an equal class. A FakeExpression that reports the l-value's
// own code gets past a comparison of codes, and the dynamic_cast then yields null, which the
// operators must answer with false rather than dereference.
TEST_F(OMExpressionLValueTest, OtherClassWithTheSameKindCode) {
    struct Case {
        LValuePtr lValue;
        const char* equalLog;  // empty: equality answers false silently
        const char* lessLog;
    };
    // Only the built-in kind logs on equality; the other four answer false in silence. Less-than
    // logs for all five, and the call kind has a message of its own because its check contains the
    // cast itself.
    const Case cases[] = {
        {OMExpressionLValue::factory(name("f"), args()), "",
         "SANITY_CHECK failed: 'dynamic_cast<const OMExpressionLValueCall*>(&other)' evaluates to false"},
        {OMExpressionLValue::factory(name("a"), uint64_t{1}, noArgs()), "",
         "SANITY_CHECK failed: 'otherVariable' evaluates to false"},
        {OMExpressionLValue::factory(name("a"), OMNodePtr(makeInt(1)), noArgs()), "",
         "SANITY_CHECK failed: 'otherVariable' evaluates to false"},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_pop, args()),
         "SANITY_CHECK failed: 'otherVariable' evaluates to false",
         "SANITY_CHECK failed: 'otherVariable' evaluates to false"},
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), "",
         "SANITY_CHECK failed: 'otherVariable' evaluates to false"},
    };
    for (const Case& c : cases) {
        const FakeExpression impostorObject("x", c.lValue->getExpressionType());
        // Both sides as expressions, so that the l-value's own operators are the ones called.
        const OMExpression& impostor = impostorObject;
        const OMExpression& lValue = *c.lValue;
        // The log is emptied before each operator, so that a message left by equality cannot
        // satisfy the check made for less-than.
        clearLogLines();
        EXPECT_FALSE(lValue == impostor);
        // Tests the first character: an empty string literal starts with the terminating zero and
        // selects the silent branch.
        if (*c.equalLog) {
            EXPECT_TRUE(logged(c.equalLog));
        } else {
            EXPECT_TRUE(logLines().empty()) << c.lValue->toString();
        }
        clearLogLines();
        EXPECT_FALSE(lValue < impostor);
        EXPECT_TRUE(logged(c.lessLog)) << c.lValue->toString();
    }
}

// Both helpers take any expression, so they have to cope with one that carries no argument list.
// Each logs once and answers false, which means that false from both does not prove a position in
// the order.
TEST_F(OMExpressionLValueTest, ArgumentListComparisonNeedsAnLValue) {
    const LValuePtr lValue = OMExpressionLValue::factory(OMNodePtr(), "f", args());
    const FakeExpression other("x", 8);
    EXPECT_FALSE(lValue->compareArgumentListEqual(other));
    EXPECT_FALSE(lValue->compareArgumentListLess(other));
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'otherVariable' evaluates to false"), 2u);
}

// The flag is passed in and out. On entry it says whether a name found here is to be recorded as a
// local; a name leaves it as it was, while the index, call and built-in kinds clear it and record
// nothing.
TEST_F(OMExpressionLValueTest, LocalVariableScan) {
    struct Case {
        LValuePtr lValue;
        bool flagBefore;
        bool flagAfter;
        std::set<std::string> locals;
    };
    // With the flag set, a.x records x just as the bare x does, so the parent makes no difference
    // at this level. With the flag clear, even a bare name records nothing.
    const Case cases[] = {
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), true, true, {"x"}},
        {OMExpressionLValue::factory(OMNodePtr(), "x", noArgs()), false, false, {}},
        {OMExpressionLValue::factory(name("a"), "x", noArgs()), true, true, {"x"}},
        {OMExpressionLValue::factory(name("a"), uint64_t{1}, noArgs()), true, false, {}},
        {OMExpressionLValue::factory(name("a"), OMNodePtr(makeInt(1)), noArgs()), true, false, {}},
        {OMExpressionLValue::factory(name("f"), args()), true, false, {}},
        {OMExpressionLValue::factory(OMNodePtr(), Token::_pop, args()), true, false, {}},
    };
    for (const Case& c : cases) {
        // A fresh signature for every case, since recorded names would otherwise carry over into
        // the next expected set.
        const std::shared_ptr<Qvl::FunctionSignature> signature = Qvl::FunctionSignature::factory();
        // A copy, because the scan changes the variable it is given and the table is const.
        bool flag = c.flagBefore;
        // True comes back whether or not a name was recorded, so the result must not be read as
        // "found a local".
        EXPECT_TRUE(c.lValue->scanForLocalVariables(signature, flag));
        EXPECT_EQ(flag, c.flagAfter) << c.lValue->toString();
        EXPECT_EQ(signature->getLocalVariables(), c.locals) << c.lValue->toString();
    }
}

TEST_F(OMExpressionLValueTest, ResolutionNumbersArgumentsAfterAPassedThisNode) {
    const StoredPtr self = makeString("s");
    const StoredPtr first = makeInt(1);
    const StoredPtr second = makeInt(2);
    struct Case {
        const char* what;
        OMNodePtr thisNode;
        // When set, the this-node stays stored but takes no argument number, and the list starts
        // at 0.
        bool omit;
        OMArgList list;
        uint64_t count;
        std::vector<OMNodePtr> expected;  // arguments 0, 1, ...; a null entry: a new Undefined node
    };
    // For a.push(v) the this-node is argument 0 and v is argument 1, so the count is 2 and
    // argument 2 is already past the end. With the this-node omitted, v moves down to 0 and the
    // count is 1. The last row reads three positions past the end, to show that the filler is not
    // limited to the first one.
    const Case cases[] = {
        {"s.length()", self, false, args(), 1, {self, nullptr}},
        {"length(s)", nullptr, false, args({self}), 1, {self, nullptr}},
        {"a.push(v)", self, false, args({first}), 2, {self, first, nullptr}},
        {"method: this omitted", self, true, args({first}), 1, {first, nullptr}},
        {"two arguments", nullptr, false, args({first, second}), 2, {first, second, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        OMExpressionLValueResolution resolution;
        // Setting a null this-node is refused with a log line, which would break the check for an
        // empty log at the end.
        if (c.thisNode) {
            EXPECT_TRUE(resolution.setThisNode(c.thisNode));
        }
        resolution.setOmitThisArgument(c.omit);
        resolution.fResolvedArgumentList = c.list;
        EXPECT_EQ(resolution.getArgumentCount(), c.count) << c.what;
        // The expected vector is longer than the count on purpose, so the loop also reads
        // positions past the last argument.
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const OMNodePtr argument = resolution.getArgument(i);
            ASSERT_TRUE(argument) << c.what << " " << i;
            if (c.expected[i]) {
                EXPECT_EQ(argument, c.expected[i]) << c.what << " " << i;
            } else {
                EXPECT_EQ(argument->getType(), OMType::Undefined) << c.what << " " << i;
                // Two reads of the same missing argument give two nodes, so a change made to one
                // cannot show up in the other.
                EXPECT_NE(argument, resolution.getArgument(i)) << "a new node every time";
            }
        }
    }
    EXPECT_TRUE(logLines().empty());
}

// Without a list, a missing argument is a null pointer and not an Undefined node. Code that reads
// arguments has to handle null unless it knows that a list was set.
TEST_F(OMExpressionLValueTest, ResolutionWithoutArgumentList) {
    OMExpressionLValueResolution resolution;
    EXPECT_EQ(resolution.getArgumentCount(), 0u);
    EXPECT_FALSE(resolution.getArgument(0));
    const StoredPtr self = makeString("s");
    resolution.setThisNode(self);
    // s.length without parentheses: the this-node is still argument 0, nothing follows it.
    EXPECT_EQ(resolution.getArgumentCount(), 1u);
    EXPECT_EQ(resolution.getArgument(0), self);
    EXPECT_FALSE(resolution.getArgument(1));
    // The refused null leaves the earlier this-node in place, as the next line confirms.
    EXPECT_FALSE(resolution.setThisNode(OMNodePtr()));
    EXPECT_EQ(resolution.getThisNode(), self);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'thisNode' evaluates to false"));
}

TEST_F(OMExpressionLValueTest, IdentifierOfABareNameOnly) {
    struct Case {
        OMNodePtr node;
        std::string expected;
    };
    // A call by name such as f() still yields f, because arguments do not matter, only the absence
    // of a parent. A string node with the text abc yields nothing: its text is a value, not a
    // name. The empty answers are ordinary results and leave no log line, so callers may ask any
    // of these node kinds.
    const Case cases[] = {
        {name("abc"), "abc"},
        {name("f", OMNodePtr(), args()), "f"},
        {name("b", name("a")), ""},
        {indexed(name("a"), 0), ""},
        {builtIn(Token::_sysInfo, OMNodePtr(), args()), ""},
        {call(name("f"), args()), ""},
        {makeString("abc"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->getAsIdentifier(), c.expected) << c.node->toString();
    EXPECT_TRUE(logLines().empty());
}

} // namespace
} // namespace QvlLValueTesting

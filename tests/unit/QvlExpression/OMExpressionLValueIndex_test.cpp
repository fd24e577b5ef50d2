// Elements by number and by computed index: reading, writing in place, growing Arrays, keys from values, and
// the error value of a missing element.
#include <gtest/gtest.h>

#include "LValueTestHelpers.h"

namespace QvlLValueTesting {
namespace {

// Checks element access through l-values whose index is either a fixed number (indexed) or an
// expression of its own (indexBy). The tests bind containers in a scope, send an l-value through
// get or set and compare the node that comes back, mostly by identity, with the one the container
// holds. The main read and write tables run with both budgets, so slicing the evaluation must not
// change a result. Two outcomes count as failure and must not be confused: an Error node when the
// element cannot be reached, and an empty pointer when there is no evaluation to speak of.
class OMExpressionLValueIndexTest : public LValueTest {};

TEST_F(OMExpressionLValueIndexTest, Reads) {
    const StoredPtr first = makeInt(10);
    const StoredPtr second = makeInt(20);
    const StoredPtr k = makeString("kv");
    const StoredPtr empty = makeString("empty key");
    const StoredPtr array = makeArray({first, second});
    // The key "1" is a decoy: if the Int 1 were turned into text, m[one] would give `second`
    // instead of an Error. The entry under the empty key is what the index -1 must find.
    const StoredPtr map = makeMap({{"k", k}, {"", empty}, {"1", second}});
    const OMScopePtr scope = scopeWith({{"a", array},
                                        {"m", map},
                                        {"one", makeInt(1)},
                                        {"minus", makeInt(-1)},
                                        {"key", makeString("k")},
                                        {"digits", makeString("1")}});
    struct Case {
        const char* what;
        OMNodePtr lValue;
        // An empty pointer here means that an Error node is expected, not that get returns an
        // empty pointer.
        OMNodePtr expected;
    };
    const Case cases[] = {
        {"a[0]", indexed(name("a"), 0), first},
        {"a[1]", indexed(name("a"), 1), second},
        {"a[one]", indexBy(name("a"), name("one")), second},
        {"a[digits]: a text of digits reads the element", indexBy(name("a"), name("digits")), second},
        {"m[key] reads m.k", indexBy(name("m"), name("key")), k},
        {"m[minus] reads the empty key", indexBy(name("m"), name("minus")), empty},
        {"m[one] reads the key 1", indexBy(name("m"), name("one")), OMNodePtr()},
    };
    // Both budgets evaluate the same l-value objects, so the second round also shows that an
    // earlier run left nothing behind in them.
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        for (const Case& c : cases) {
            const OMNodePtr value = get(c.lValue, scope, AccessType::GET, ScriptPhase::RUN, budget);
            if (c.expected) {
                EXPECT_EQ(value, c.expected) << c.what;
            } else {
                // An Int index never selects a Map's key.
                ASSERT_TRUE(value) << c.what;
                EXPECT_EQ(value->getType(), OMType::Error) << c.what;
            }
        }
    }
}

TEST_F(OMExpressionLValueIndexTest, MissingElementsAreErrors) {
    enableScriptErrorLog();
    const OMScopePtr scope =
        scopeWith({{"a", makeArray({makeInt(1)})}, {"minus", makeInt(-1)}, {"n", makeInt(3)}, {"m", makeMap({})}});
    // The five ways to miss: a fixed index past the end, the same index computed, a negative
    // index, an Int that has no elements, and a key the Map lacks.
    const OMNodePtr cases[] = {
        indexed(name("a"), 9),
        indexBy(name("a"), makeInt(9)),
        indexBy(name("a"), name("minus")),
        indexed(name("n"), 0),
        indexBy(name("m"), makeString("absent")),
    };
    for (const OMNodePtr& lValue : cases) {
        const OMNodePtr value = get(lValue, scope);
        ASSERT_TRUE(value) << lValue->toString();
        EXPECT_EQ(value->getType(), OMType::Error) << lValue->toString();
    }
    const std::string log = scriptErrorLog();
    size_t count = 0;
    // Counts the message over the whole log, resuming one character after each hit. Equality with
    // the number of cases catches both a silent failure and one that is reported twice.
    for (size_t at = log.find("cannot access index"); at != std::string::npos; at = log.find("cannot access index", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, std::size(cases));
}

TEST_F(OMExpressionLValueIndexTest, WritesKeepTheElementInPlace) {
    for (int64_t budget : {AT_ONCE, STEPWISE}) {
        // The containers are rebuilt for each budget because the writes change them: in a second
        // round over the same Map the key "new" would already exist.
        const StoredPtr element = makeInt(1);
        const StoredPtr a = makeArray({element, makeInt(2)});
        const StoredPtr m = makeMap({{"k", makeInt(3)}});
        const OMScopePtr scope = scopeWith({{"a", a}, {"m", m}, {"i", makeInt(0)}, {"key", makeString("k")}});
        struct Case {
            const char* what;
            OMNodePtr lValue;
            // A function rather than a node, because the element is looked up both before and
            // after the write, and m["new"] has none until then.
            std::function<OMNodePtr()> target;
        };
        const Case cases[] = {
            {"a[0]", indexed(name("a"), 0), [&] { return a->getOMNode(size_t{0}); }},
            {"a[i]", indexBy(name("a"), name("i")), [&] { return a->getOMNode(size_t{0}); }},
            {"m[key]", indexBy(name("m"), name("key")), [&] { return m->getOMNode("k"); }},
            {"m[\"new\"]", indexBy(name("m"), makeString("new")), [&] { return m->getOMNode("new"); }},
        };
        // Counts up before each use, so the cases write 101, 102, 103 and 104. A value left over
        // from an earlier case can therefore not pass for the new one.
        int64_t next = 100;
        for (const Case& c : cases) {
            // For m["new"] this is an Error node, since the key is still missing; the identity
            // check below is skipped for it.
            const OMNodePtr before = c.target();
            const StoredPtr given = makeInt(++next);
            OMNodePtr value = given;
            ASSERT_TRUE(set(c.lValue, value, scope, budget)) << c.what;
            // The element takes a copy of the value: the node in the container stays, and the assignment
            // evaluates to it.
            EXPECT_EQ(value, c.target()) << c.what;
            if (before->getType() != OMType::Error) {  // the element existed
                EXPECT_EQ(value, before) << c.what;
            }
            EXPECT_NE(value, OMNodePtr(given)) << c.what;
            EXPECT_EQ(intOf(value), next) << c.what;
        }
        EXPECT_EQ(a->getOMNode(size_t{0}), OMNodePtr(element));
        // a[0] and a[i] with i = 0 reach the same element: the first writes 101, the second 102,
        // and the node is still the one the Array was built with.
        EXPECT_EQ(intOf(element), 102);
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMExpressionLValueIndexTest, WritePastTheEndGrowsTheArray) {
    const StoredPtr a = makeArray({makeInt(1)});
    const OMScopePtr scope = scopeWith({{"a", a}});
    OMNodePtr value = makeInt(7);
    ASSERT_TRUE(set(indexed(name("a"), 3), value, scope));
    // Writing index 3 into an Array of one element gives the size 3 + 1 = 4. The gap at 1 and 2 is
    // filled with real Undefined nodes, not with empty pointers.
    ASSERT_EQ(a->getSize(), 4u);
    EXPECT_EQ(a->getOMNode(size_t{1})->getType(), OMType::Undefined);
    EXPECT_EQ(a->getOMNode(size_t{2})->getType(), OMType::Undefined);
    EXPECT_EQ(intOf(a->getOMNode(size_t{3})), 7);
}

TEST_F(OMExpressionLValueIndexTest, LeftSideIsEvaluatedWithGetCreate) {
    // In m[k] = v the index is evaluated like the rest of the left side, so the missing variable k is
    // created by the assignment.
    const StoredPtr m = makeMap({});
    const OMScopePtr scope = scopeWith({{"m", m}});
    OMNodePtr value = makeInt(1);
    ASSERT_TRUE(set(indexBy(name("m"), name("k")), value, scope));
    ASSERT_TRUE(scope->contains("k"));
    EXPECT_EQ(scope->getOMNode("k")->getType(), OMType::Undefined);
    // The Undefined index reads as its text.
    EXPECT_EQ(intOf(m->getOMNode("undefined")), 1);
}

TEST_F(OMExpressionLValueIndexTest, WriteIntoAValueWithoutElementsFails) {
    enableScriptErrorLog();
    const StoredPtr n = makeInt(3);
    const OMScopePtr scope = scopeWith({{"n", n}});
    for (const OMNodePtr& lValue : {OMNodePtr(indexed(name("n"), 0)), OMNodePtr(indexBy(name("n"), makeString("k")))}) {
        // Asks for the left side of an assignment without handing in a value, so that the Error
        // node itself can be examined.
        const OMNodePtr value = get(lValue, scope, AccessType::GET_CREATE);
        ASSERT_TRUE(value) << lValue->toString();
        EXPECT_EQ(value->getType(), OMType::Error) << lValue->toString();
    }
    EXPECT_EQ(intOf(n), 3);
    EXPECT_NE(scriptErrorLog().find("cannot access index"), std::string::npos);
}

TEST_F(OMExpressionLValueIndexTest, NoValueWhileFoldingOrWithoutParent) {
    const OMScopePtr scope = scopeWith({{"a", makeArray({makeInt(1)})}});
    EXPECT_FALSE(get(indexed(name("a"), 0), scope, AccessType::GET, ScriptPhase::PARSE));
    EXPECT_FALSE(get(indexBy(name("a"), makeInt(0)), scope, AccessType::GET, ScriptPhase::PARSE));
    // Has to come before the accesses without a parent, which do log. While folding, the missing
    // value is normal and is not reported.
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(get(indexed(OMNodePtr(), 0), scope));
    EXPECT_FALSE(get(indexBy(OMNodePtr(), makeInt(0)), scope));
    // One message from each of the two kinds of l-value.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'fParent' evaluates to false"), 2u);
    // Here the parent is present and only the scope is missing, so a different check reports it.
    EXPECT_FALSE(get(indexed(name("a"), 0), OMScopePtr()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
}

} // namespace
} // namespace QvlLValueTesting

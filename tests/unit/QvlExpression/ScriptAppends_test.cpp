// Appending to a text: `s += t` and `s = s + t` add to the variable's own text when nothing else holds it,
// and every other holder of the text keeps the value it had.
#include <cstddef>
#include <set>
#include <string>

#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

using ScriptAppends = ScriptTest;

// Each script also runs in the smallest slices, where every assignment takes the resumable way.
TEST_F(ScriptAppends, OtherHoldersOfTheTextKeepTheirValue) {
    const Case cases[] = {
        {"s = 'ab'; s += 'c'; s += 1; s = s + 'd' + true; s", "\"abc1dtrue\""},
        {"s = ''; i = 0; while (i < 50) { s += 'xy'; i = i + 1 }; [s.length, s.substr(97)]", "[100, \"yxy\"]"},
        // Another variable holds a copy.
        {"s = 'ab'; t = s; s += 'c'; t += 'd'; [s, t]", "[\"abc\", \"abd\"]"},
        // An array element and a map member that were given the variable hold its node: an append to the
        // variable leaves them as they were, an append through the element changes the variable too.
        {"s = 'ab'; a = [s]; s += 'c'; [s, a[0]]", "[\"abc\", \"ab\"]"},
        {"s = 'ab'; m = {k: s}; s = s + 'c'; [s, m.k]", "[\"abc\", \"ab\"]"},
        {"s = 'ab'; a = [s]; a[0] += 'd'; s += 'e'; [s, a[0]]", "[\"abde\", \"abd\"]"},
        // A function argument, appended to inside the function and outside while the function holds it.
        {"function f(x) { x += 'y'; return x; } s = 'a'; t = f(s); [s, t]", "[\"a\", \"ay\"]"},
        {"function g(x) { s += 'z'; return x + '!'; } s = 'a'; t = g(s); [s, t]", "[\"az\", \"a!\"]"},
        // The text on the right is the variable itself, or holds it.
        {"s = 'ab'; s += s; s = s + 'c' + s; s", "\"ababcabab\""},
        // The value of the assignment is a copy where it is kept.
        {"s = 'a'; t = (s += 'b'); s += 'c'; [s, t]", "[\"abc\", \"ab\"]"},
        // Not a text on the left: numbers add, a number and a text concatenate.
        {"n = 1; n += 2; n = n + 'x'; n += 3; n", "\"3x3\""},
        {"s = 'v'; s = 1 + s; s", "\"1v\""},
    };
    checkWholeAndInSmallestSlices(cases);
}

// A text that nothing else holds stays in its node and grows in place: over many appends its buffer grows
// only a few times, as it doubles. A text that something else holds (here an array element) is copied into a
// new node, and the holder keeps the old one.
TEST_F(ScriptAppends, AnUnsharedTextGrowsInItsOwnNode) {
    run("s = 'a'; t = 'b'; held = [t]");
    // Only the addresses are kept: a handle of the test's own would be one more holder of the node.
    const Qvl::IOMNode* const node = var("s").get();
    const Qvl::IOMNode* const sharedNode = var("t").get();
    ASSERT_TRUE(node && sharedNode);
    std::set<size_t> capacities;
    for (int i = 0; i < 1000; ++i) {
        run("s += 'x'; t += 'y'");
        const Qvl::OMStored* const stored = var("s")->asStoredNode();
        ASSERT_TRUE(stored && stored->getStringPayload());
        capacities.insert(stored->getStringPayload()->capacity());
    }
    EXPECT_EQ(var("s").get(), node);
    EXPECT_NE(var("t").get(), sharedNode);
    EXPECT_LE(capacities.size(), 12u);
    EXPECT_EQ(runText("[s.length, t.length, held[0]]"), "[1001, 1001, \"b\"]");
}

} // namespace

// The reference path syntax and the accessor's access by reference path: splitting, compiling segments into
// match nodes, the normal form, and reading, creating and assigning through paths with the three reference
// types.
#include <limits>

#include "PathTestHelpers.h"
#include "QvlNode/QvlOperators.h"
#include "QvlPath/QvlMatchNode.h"
#include "QvlPath/QvlMatchNodeCompareMatch.h"
#include "QvlPath/QvlMatchNodeExactMatch.h"
#include "QvlPath/QvlMatchNodeFunction.h"
#include "QvlPath/QvlMatchNodeRange.h"
#include "QvlPath/QvlMatchNodeRegExp.h"

namespace QvlPathTesting {
namespace {

using namespace Qvl;

// Also 18446744073709551615. The tests use it for an open upper end, as in "[3-]" or "*x", and for
// a quantifier count too large for 64 bits.
constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();

class OMAccessorPathTest : public NodeTest {};

// --- splitting --------------------------------------------------------------------------------------------

TEST_F(OMAccessorPathTest, SplitsIntoTrimmedNonEmptySegments) {
    // One reference and the segments expected from it, in order; escapes are already resolved in
    // the expected text.
    struct Case {
        std::string reference;
        std::vector<std::string> segments;
    };
    // An unescaped '[' starts a new segment, but a ']' does not end one: "a[1]x" gives "a" and
    // "[1]x". A '!' stays with the bracket only when it opens the segment, so "a/![2-5]" keeps
    // "![2-5]" while "a![5]" gives "a!" and "[5]". A segment whose very first character is '*' or
    // '{' keeps its brackets for the pattern; a blank or a '!' before the '*' turns that off, so
    // "*a[1]" stays whole but " *a[1]" splits. The NUL case passes its length 3, since a plain
    // literal would already end at the NUL.
    const Case cases[] = {
        {"/main/val2/", {"main", "val2"}},
        {"main//val2", {"main", "val2"}},
        {" main / val2 ", {"main", "val2"}},
        {"a\\/b", {"a/b"}},
        {"a\\", {"a"}},
        {"a\\[1]", {"a[1]"}},
        {"a[1][2]", {"a", "[1]", "[2]"}},
        {"a[1]x", {"a", "[1]x"}},
        {"*a[1]", {"*a[1]"}},
        {"!*a[1]", {"!*a", "[1]"}},
        {"a/![2-5]/ ![5]", {"a", "![2-5]", "![5]"}},
        {"a![5]", {"a!", "[5]"}},
        {" *a[1]", {"*a", "[1]"}},
        {"{}^t[1234]$/*.*/v1", {"{}^t[1234]$", "*.*", "v1"}},
        {"other/[\"val5\"]/[1]", {"other", "[\"val5\"]", "[1]"}},
        {std::string("a\0b", 3), {"a"}},
        {"", {}},
        {" / // ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(OMAccessor::parseReferenceSegments(c.reference), c.segments) << c.reference;
    // Odd input such as a trailing backslash, a NUL or nothing but separators is accepted silently
    // here.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMAccessorPathTest, NormalFormJoinsTheSegmentsFromTheIterator) {
    const std::string reference = "/main/ val2 //x/";
    // The iterator is taken by reference and moved on, so it has to be a named variable that
    // points into the same string as the first argument.
    std::string::const_iterator it = reference.cbegin();
    EXPECT_EQ(OMAccessor::parseReference(reference, it), "main/val2/x");
    EXPECT_TRUE(it == reference.cend());

    const std::string empty = "//";
    it = empty.cbegin();
    EXPECT_EQ(OMAccessor::parseReference(empty, it), "");
    // Unlike the plain split, which returns no segments for " / // " without a word, asking for a
    // normal form of nothing trips a sanity check and yields an empty string.
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! referenceSegments.empty()' evaluates to false"));
}

// The normal form splits again into the segments it was made of: an escaped '/', '[' or backslash inside a
// segment stays escaped, and what needs no escape is written as it is.
TEST_F(OMAccessorPathTest, NormalFormReadsAgainAsTheSameSegments) {
    struct Case {
        std::string reference;
        std::string normal;
    };
    // A bracket that began its own segment gets a separator in front, so "a[1]" becomes "a/[1]".
    // In "x\[1]y" the escape has to be written back, or the text would split into "x" and "[1]y".
    // After a leading '*' or '{' a '[' needs no escape, as it does not split there, but a '/'
    // still does, as in "{2}x[y\/z]".
    const Case cases[] = {
        {"/main/ val2 //x/", "main/val2/x"},
        {"a\\/b/c", "a\\/b/c"},
        {"x\\[1]y/z", "x\\[1]y/z"},
        {"p\\\\q", "p\\\\q"},
        {"other/[\"val5\"]/[1]", "other/[\"val5\"]/[1]"},
        {"a[1]", "a/[1]"},
        {"*a[b]/c", "*a[b]/c"},
        {"![2-5]/d", "![2-5]/d"},
        {"{2}x[y\\/z]", "{2}x[y\\/z]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        std::string::const_iterator it = c.reference.cbegin();
        const std::string normal = OMAccessor::parseReference(c.reference, it);
        EXPECT_EQ(normal, c.normal);
        // The segments are compared and not the texts, because the normal form may differ from the
        // input: "a[1]" and "a/[1]" are different strings with the same two segments.
        EXPECT_EQ(OMAccessor::parseReferenceSegments(normal), OMAccessor::parseReferenceSegments(c.reference));
    }
    EXPECT_TRUE(logLines().empty());
}

// More than 1000 segments: the first 1000 are read and the cut is logged once; exactly 1000 are no cut,
// whatever separators follow them.
TEST_F(OMAccessorPathTest, AReferenceIsReadUpTo1000Segments) {
    // Builds "s0/s1/.../s999/", so the last segment kept can be told from its neighbours by name.
    std::string exactly;
    for (int i = 0; i < 1000; ++i) {
        exactly += 's';
        exactly += std::to_string(i);
        exactly += '/';
    }
    // The added separators and the blank make only empty segments, which are dropped and must not
    // count towards the limit.
    EXPECT_EQ(OMAccessor::parseReferenceSegments(exactly + "// ").size(), 1000u);
    EXPECT_TRUE(logLines().empty());

    // Starts as true so that the check below proves the call writes false and does not just leave
    // the flag alone.
    bool isTruncated = true;
    std::shared_ptr<MatchNode> root = OMAccessor::parseReference(exactly, isTruncated);
    EXPECT_FALSE(isTruncated);

    // Two segments beyond the limit, yet only one log line is expected: the message belongs to the
    // cut, not to each dropped segment.
    root = OMAccessor::parseReference(exactly + "s1000/s1001", isTruncated);
    EXPECT_TRUE(isTruncated);
    EXPECT_EQ(loggedCount("max segment count reached"), 1u);
    size_t chainLength = 0;
    std::shared_ptr<MatchNode> last;
    for (std::shared_ptr<MatchNode> node = root; node; node = node->getChild()) {
        ++chainLength;
        // The loop ends on a null child, so the last node is remembered here for the name check
        // after it.
        last = node;
    }
    EXPECT_EQ(chainLength, 1000u);
    ASSERT_TRUE(std::dynamic_pointer_cast<MatchNodeExactMatch>(last));
    // Names count from 0, so the 1000th segment is "s999"; "s1000" here would mean one segment too
    // many was read.
    EXPECT_EQ(std::dynamic_pointer_cast<MatchNodeExactMatch>(last)->getIndexOrAttrName(), "s999");
}

// --- compiling --------------------------------------------------------------------------------------------

enum class Kind { EXACT, COMPARE, RANGE, REGEXP, FUNCTION, FAILS };

// One segment and what it compiles to: `text` is the exact name, the comparison text, the pattern, the
// function name or the logged failure; `op` the comparison; `a`..`b` the index range or the level range.
struct CompileCase {
    std::string segment;
    Kind kind;
    std::string text;
    // Compared only for ranges and regular expressions. A '!' before a comparison shows in `op`
    // instead, and the exact and function rows check just the class and the name.
    bool inverted = false;
    uint64_t a = 0;
    uint64_t b = 0;
    // Read for comparisons only; the default lets the other rows leave it out.
    BinOp op = BinOp::COMPARE_EQ;
};

TEST_F(OMAccessorPathTest, CompilesEachSegmentKind) {
    // A '!' before a comparison becomes the opposite operator, so "!<b" compiles to >= and "!=>b"
    // to <. Brackets make a range only if both ends are numbers that fit 64 bits and the first is
    // below the last; a missing end stands for 0 or MAX. Otherwise the content is an exact name:
    // "[2-5]" is the range 2..5, but "[5-5]", "[7-3]" and "[a-b-c]" are names. Quotes are removed
    // only as a matching pair, so "['x\"]" keeps both of its marks.
    const CompileCase cases[] = {
        {"abc", Kind::EXACT, "abc"},
        {"=abc", Kind::EXACT, "abc"},
        {"!abc", Kind::COMPARE, "abc", false, 0, 0, BinOp::COMPARE_NE},
        {"!=abc", Kind::COMPARE, "abc", false, 0, 0, BinOp::COMPARE_NE},
        {"!<b", Kind::COMPARE, "b", false, 0, 0, BinOp::COMPARE_GE},
        {"!>b", Kind::COMPARE, "b", false, 0, 0, BinOp::COMPARE_LE},
        {"!<=b", Kind::COMPARE, "b", false, 0, 0, BinOp::COMPARE_GT},
        {"!=>b", Kind::COMPARE, "b", false, 0, 0, BinOp::COMPARE_LT},
        {"<=v2", Kind::COMPARE, "v2", false, 0, 0, BinOp::COMPARE_LE},
        {"=<v2", Kind::COMPARE, "v2", false, 0, 0, BinOp::COMPARE_LE},
        {">=v2", Kind::COMPARE, "v2", false, 0, 0, BinOp::COMPARE_GE},
        {"=>v2", Kind::COMPARE, "v2", false, 0, 0, BinOp::COMPARE_GE},
        {"<v2", Kind::COMPARE, "v2", false, 0, 0, BinOp::COMPARE_LT},
        {">v2", Kind::COMPARE, "v2", false, 0, 0, BinOp::COMPARE_GT},
        {"!^v.*$", Kind::COMPARE, "^v.*$", false, 0, 0, BinOp::COMPARE_NE},
        {"[2-5]", Kind::RANGE, "", false, 2, 5},
        {"[-3]", Kind::RANGE, "", false, 0, 3},
        {"[3-]", Kind::RANGE, "", false, 3, MAX},
        {"[]", Kind::RANGE, "", false, 0, MAX},
        {"[-]", Kind::RANGE, "", false, 0, MAX},
        {"![2-5]", Kind::RANGE, "", true, 2, 5},
        {"[a-b-c]", Kind::EXACT, "a-b-c"},
        {"[x]", Kind::EXACT, "x"},
        {"[5]", Kind::EXACT, "5"},
        {"![5]", Kind::EXACT, "5"},
        {"[5-5]", Kind::EXACT, "5-5"},
        {"[7-3]", Kind::EXACT, "7-3"},
        {"['main']", Kind::EXACT, "main"},
        {"[\"val5\"]", Kind::EXACT, "val5"},
        {"['x\"]", Kind::EXACT, "'x\""},
        {"[99999999999999999999]", Kind::EXACT, "99999999999999999999"},
        {"[1-99999999999999999999]", Kind::EXACT, "1-99999999999999999999"},
        {"{}^v.*$", Kind::REGEXP, "^v.*$", false, 1, 1},
        {"{1}^v.*$", Kind::REGEXP, "^v.*$", false, 1, 1},
        {"{1,1}^v.*$", Kind::REGEXP, "^v.*$", false, 1, 1},
        {"{,2}x", Kind::REGEXP, "x", false, 0, 2},
        {"{1,3}x", Kind::REGEXP, "x", false, 1, 3},
        {"{0}x", Kind::REGEXP, "x", false, 1, 1},
        {"{2y", Kind::REGEXP, "y", false, 2, 2},
        {"{99999999999999999999999}x", Kind::REGEXP, "x", false, MAX, MAX},
        {"*", Kind::REGEXP, "", false, 0, MAX},
        {"+.+", Kind::REGEXP, ".+", false, 1, MAX},
        {"?x", Kind::REGEXP, "x", false, 0, 1},
        {"$v1", Kind::REGEXP, "v1", false, 1, 1},
        {"!*a", Kind::REGEXP, "a", true, 0, MAX},
        {"count()", Kind::FUNCTION, "count"},
        {"!count()", Kind::FUNCTION, "count"},
        {"select()", Kind::FUNCTION, "select"},
        {"myFilter()", Kind::FUNCTION, "myFilter"},
        {"!", Kind::FAILS, "empty inverted segment"},
        {"<", Kind::FAILS, "empty comparison segment"},
        {"!<=", Kind::FAILS, "empty comparison segment"},
        {"=", Kind::FAILS, "empty comparison segment"},
    };
    for (const CompileCase& c : cases) {
        // Each case starts with an empty log, so that the checks below speak of this segment
        // alone.
        clearLogLines();
        const std::shared_ptr<MatchNode> node = OMAccessor::parseReference(c.segment);
        SCOPED_TRACE(c.segment);
        if (c.kind == Kind::FAILS) {
            // A segment that cannot be compiled gives a null node plus a logged reason, and there
            // is nothing further to inspect.
            EXPECT_FALSE(node);
            EXPECT_TRUE(logged(c.text));
            continue;
        }
        // The ASSERT leaves the test on a null node, before the lines below would dereference it;
        // the remaining cases are then not run.
        ASSERT_TRUE(node);
        // A single segment must give a chain of one node.
        EXPECT_FALSE(node->getChild());
        EXPECT_TRUE(logLines().empty());
        switch (c.kind) {
        case Kind::EXACT: {
            // The cast gives null for any other node class, so it is the check of the kind itself.
            // The same holds in the other branches.
            const auto exact = std::dynamic_pointer_cast<MatchNodeExactMatch>(node);
            ASSERT_TRUE(exact);
            EXPECT_EQ(exact->getIndexOrAttrName(), c.text);
            break;
        }
        case Kind::COMPARE: {
            const auto compare = std::dynamic_pointer_cast<MatchNodeCompareMatch>(node);
            ASSERT_TRUE(compare);
            EXPECT_EQ(compare->getCompareStr(), c.text);
            EXPECT_EQ(compare->getBinOp(), c.op);
            // A comparison takes no quantifier and so applies to exactly one level.
            EXPECT_EQ(compare->getFrom(), 1u);
            EXPECT_EQ(compare->getTo(), 1u);
            break;
        }
        case Kind::RANGE: {
            const auto range = std::dynamic_pointer_cast<MatchNodeRange>(node);
            ASSERT_TRUE(range);
            EXPECT_EQ(range->isInverted(), c.inverted);
            EXPECT_EQ(range->getFirstIdx(), c.a);
            EXPECT_EQ(range->getLastIdx(), c.b);
            break;
        }
        case Kind::REGEXP: {
            const auto regExp = std::dynamic_pointer_cast<MatchNodeRegExp>(node);
            ASSERT_TRUE(regExp);
            EXPECT_EQ(regExp->getRegExpStr(), c.text);
            EXPECT_EQ(regExp->isInverted(), c.inverted);
            // The pattern is already checked when the segment is compiled, and the empty pattern
            // left over from a lone "*" counts as valid.
            EXPECT_TRUE(regExp->isRegExpValid());
            // The level range comes from the prefix: "*" gives 0..MAX, "+" gives 1..MAX, "?" gives
            // 0..1, and "$" or "{}" gives 1..1. In braces a single number sets both ends, so "{2y"
            // is 2..2 even without the closing brace, and "{,2}x" starts at 0. A count beyond 64
            // bits stops at MAX, whereas in brackets such a number turns the whole content into a
            // name.
            EXPECT_EQ(regExp->getFrom(), c.a);
            EXPECT_EQ(regExp->getTo(), c.b);
            break;
        }
        case Kind::FUNCTION: {
            const auto function = std::dynamic_pointer_cast<MatchNodeFunction>(node);
            ASSERT_TRUE(function);
            EXPECT_EQ(function->getFunctionName(), c.text);
            break;
        }
        // Failing cases have left through the `continue` above; the label keeps the switch
        // complete over the enumeration.
        case Kind::FAILS:
            break;
        }
    }
}

TEST_F(OMAccessorPathTest, ChainsSegmentsRootFirst) {
    // Four segments of four different kinds, so each step along getChild() can be told by its
    // class: function, regular expression, comparison, exact name.
    const std::shared_ptr<MatchNode> root = OMAccessor::parseReference("count()/*.*/<=v2/x");
    ASSERT_TRUE(root);
    EXPECT_TRUE(std::dynamic_pointer_cast<MatchNodeFunction>(root));
    const std::shared_ptr<MatchNode> second = root->getChild();
    EXPECT_TRUE(std::dynamic_pointer_cast<MatchNodeRegExp>(second));
    const std::shared_ptr<MatchNode> third = second->getChild();
    EXPECT_TRUE(std::dynamic_pointer_cast<MatchNodeCompareMatch>(third));
    const std::shared_ptr<MatchNode> fourth = third->getChild();
    EXPECT_TRUE(std::dynamic_pointer_cast<MatchNodeExactMatch>(fourth));
    EXPECT_FALSE(fourth->getChild());

    // A malformed segment anywhere gives no chain at all; the empty reference none and no log line.
    EXPECT_FALSE(OMAccessor::parseReference("a/b/!/c"));
    // The segments before the malformed one are fine and add no messages; the failure is reported
    // once for the whole reference.
    EXPECT_EQ(loggedCount("empty inverted segment"), 1u);
    clearLogLines();
    EXPECT_FALSE(OMAccessor::parseReference(""));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMAccessorPathTest, RegularExpressionsThatCannotBeMatchedSafelyAreInvalid) {
    struct Case {
        std::string segment;
        std::string logText;  // empty: no log line
    };
    // In "$?^v.*$" the '$' is taken as the quantifier, which leaves a '?' with nothing to repeat.
    // "a)(b" has as many opening as closing parentheses but in the wrong order. The C++ literal
    // "*(a)\\\\1" holds two backslashes, and the path escape reduces them to one, so the pattern
    // is (a)\1. The last case has 1025 bytes after its '*'. Plain syntax errors stay silent; the
    // two explicit limits are logged.
    const Case cases[] = {
        {"$?^v.*$", ""},
        {"*(", ""},
        {"*a)(b", ""},
        {"*(a)\\\\1", "back-references are not matched"},
        {"*" + std::string(1025, 'a'), "longer than 1024 bytes"},
    };
    for (const Case& c : cases) {
        clearLogLines();
        const auto regExp = std::dynamic_pointer_cast<MatchNodeRegExp>(OMAccessor::parseReference(c.segment));
        // An invalid pattern still gives a node, unlike a malformed segment such as "!", so a
        // caller learns of it only from isRegExpValid() or from the failing walk.
        ASSERT_TRUE(regExp) << c.segment;
        EXPECT_FALSE(regExp->isRegExpValid()) << c.segment;
        if (c.logText.empty()) {
            EXPECT_TRUE(logLines().empty()) << c.segment;
        } else {
            EXPECT_TRUE(logged(c.logText)) << c.segment;
        }
    }
    // The limit applies to the pattern without its quantifier: 1024 bytes after the '*' are still
    // accepted, one more is not.
    const auto longest =
        std::dynamic_pointer_cast<MatchNodeRegExp>(OMAccessor::parseReference("*" + std::string(1024, 'a')));
    ASSERT_TRUE(longest);
    EXPECT_TRUE(longest->isRegExpValid());
}

TEST_F(OMAccessorPathTest, QuantifierPrefixesAndPhaseTexts) {
    uint64_t from = 7;
    uint64_t to = 7;
    // A stale value, to show that a failing call empties the pattern and does not leave the old
    // text behind.
    std::string pattern = "old";
    EXPECT_FALSE(OMAccessor::extractRegExpStr("", from, to, pattern));
    EXPECT_EQ(pattern, "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! segmentRegExpStr.empty()' evaluates to false"));
    // The first character has to be a quantifier; a bare name is refused here, although it is a
    // valid segment elsewhere.
    EXPECT_FALSE(OMAccessor::extractRegExpStr("x", from, to, pattern));
    EXPECT_TRUE(logged("unexpected first char"));
    EXPECT_TRUE(OMAccessor::extractRegExpStr("{3,}a{2}", from, to, pattern));
    EXPECT_EQ(from, 3u);
    EXPECT_EQ(to, 1u);
    // Only the leading braces are the quantifier. A later "{2}" belongs to the regular expression
    // and stays in the pattern.
    EXPECT_EQ(pattern, "a{2}");

    EXPECT_EQ(OMAccessor::functionPhaseToStr(FunctionPhase::IGNORE), "ignore");
    EXPECT_EQ(OMAccessor::functionPhaseToStr(FunctionPhase::PROCESS), "process");
    EXPECT_EQ(OMAccessor::functionPhaseFromStr("ignore"), FunctionPhase::IGNORE);
    EXPECT_EQ(OMAccessor::functionPhaseFromStr("process"), FunctionPhase::PROCESS);
    clearLogLines();
    // NONE has a text, but asking for it is logged, so it serves as the fallback and not as a
    // regular phase.
    EXPECT_EQ(OMAccessor::functionPhaseToStr(FunctionPhase::NONE), "none");
    EXPECT_TRUE(logged("unxpected functionPhase"));
    // The names are compared with their case, so "Process" is unknown and gives NONE with a
    // message.
    EXPECT_EQ(OMAccessor::functionPhaseFromStr("Process"), FunctionPhase::NONE);
    EXPECT_TRUE(logged("unrecognized functionPhaseStr"));
}

// --- access -----------------------------------------------------------------------------------------------

TEST_F(OMAccessorPathTest, EquivalentReferencesReachTheSameNode) {
    const StoredPtr document = mainDocument();
    const OMNodePtr val2 = document->getOMNode("main")->getOMNode("val2");
    // Repeated, leading and trailing separators and blanks around names make no difference. A
    // bracket whose content is not a number is an exact name, with or without quotes.
    for (const char* reference : {"main/val2/", "/main/val2/", " main // val2", "main/[val2]", "main/['val2']"}) {
        const PathAccess access = readPath(document, reference);
        EXPECT_TRUE(access.success) << reference;
        EXPECT_EQ(access.result, val2) << reference;
    }
    // The size_t picks the overload that takes an index; the names beside it go to the one that
    // takes a key.
    const OMNodePtr element = document->getOMNode("other")->getOMNode("val5")->getOMNode(size_t{1});
    // A number reaches the Array element with or without brackets, and the bracket may follow the
    // name directly or after a separator.
    for (const char* reference : {"other/val5[1]", "other/val5/1", "other/[val5]/[1]", "other/[\"val5\"]/[1]"}) {
        const PathAccess access = readPath(document, reference);
        EXPECT_TRUE(access.success) << reference;
        EXPECT_EQ(access.result, element) << reference;
    }
    // Pins the counting from 0: index 1 has to be the element "y".
    EXPECT_EQ(element->getString(), "y");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMAccessorPathTest, ReferenceTypesShapeTheMatches) {
    const StoredPtr document = mainDocument();
    const OMNodePtr main = document->getOMNode("main");
    const OMNodePtr val1 = main->getOMNode("val1");

    // Two matches: val1, then main itself.
    PathAccess access = readPath(document, "main/*^v.*1$", OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
    ASSERT_TRUE(access.success);
    ASSERT_EQ(access.result->getType(), OMType::Array);
    ASSERT_EQ(access.result->getSize(), 2u);
    EXPECT_EQ(access.result->getOMNode(size_t{0}), val1);
    // The '*' allows zero levels, which is why main, where the pattern starts, is a match as well.
    // It comes last because a node is reported after the matches below it.
    EXPECT_EQ(access.result->getOMNode(size_t{1}), main);
    access = readPath(document, "main/*^v.*1$", OM_REF_SELECTOR_FIRST_MATCH);
    // First means first in the order of the walk, so the deeper val1 wins over main.
    EXPECT_EQ(access.result, val1);
    access = readPath(document, "main/*^v.*1$", OM_REF_SELECTOR_ARRAY);
    ASSERT_EQ(access.result->getType(), OMType::Array);
    EXPECT_EQ(access.result->getSize(), 2u);

    // One match: the node itself, in an Array only for OM_REF_SELECTOR_ARRAY.
    for (const ReferenceType type : {OM_REF_SELECTOR_FIRST_MATCH, OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY}) {
        EXPECT_EQ(readPath(document, "main/val1", type).result, val1);
    }
    access = readPath(document, "main/val1", OM_REF_SELECTOR_ARRAY);
    // This type wraps even a single match, so a caller can treat the result as an Array whenever
    // something was found.
    ASSERT_EQ(access.result->getType(), OMType::Array);
    EXPECT_EQ(access.result->getOMNode(size_t{0}), val1);

    // No match: the caller's handle unchanged, or a new Undefined node in an empty one; success all the same.
    for (const ReferenceType type :
         {OM_REF_SELECTOR_FIRST_MATCH, OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY, OM_REF_SELECTOR_ARRAY}) {
        access = readPath(document, "main/missing", type);
        // Success tells that the walk ran without an error, not that it found something. A caller
        // has to look at the result to tell the two apart.
        EXPECT_TRUE(access.success);
        ASSERT_TRUE(access.result);
        EXPECT_EQ(access.result->getType(), OMType::Undefined);
        OMAccessor accessor(document);
        // The same read with a handle that is already set: the value put in serves as the default
        // when nothing matches.
        const StoredPtr mine = makeInt(5);
        access = accessPath(accessor, AccessType::GET, "main/missing", type, mine);
        EXPECT_TRUE(access.success);
        EXPECT_EQ(access.result, mine);
    }

    // name() of all keys of main, sorted.
    const StoredPtr sorted = makeMap({{"main", makeMap({{"val98", makeInt(1)}, {"val2", makeInt(1)},
                                                        {"val99", makeInt(1)}, {"val1", makeInt(1)}})}});
    access = readPath(sorted, "main/name()/{}.*", OM_REF_SELECTOR_FIRST_MATCH);
    // The keys were inserted as val98, val2, val99, val1, so this order cannot come from the
    // insertion.
    EXPECT_EQ(texts(access.result), (std::vector<std::string>{"val1", "val2", "val98", "val99"}));
    EXPECT_TRUE(logLines().empty());
}

// A regular-expression segment answers the same for a key however often the walk meets it: keys repeated in
// every record, keys longer than the ones whose answers it keeps, more distinct keys than it keeps, inverted
// or not.
TEST_F(OMAccessorPathTest, RegularExpressionAnswersDoNotDependOnHowOftenAKeyIsMet) {
    // Forty 'b' and an 'a', 41 characters. The next key is its first 40 characters, so the two
    // differ only at the very end and the shorter one sorts directly before the longer.
    const std::string longWithA = std::string(40, 'b') + "a";
    const std::string longWithoutA(40, 'b');
    // Gives 1100 distinct record keys, "ra0" to "ra1099", next to six keys that come back in each
    // record.
    const size_t records = 1100;
    const StoredPtr list = makeMap({});
    for (size_t i = 0; i < records; ++i) {
        (*list->getMap())["ra" + std::to_string(i)] =
            makeMap({{"a", makeInt(1)}, {"ba", makeInt(2)}, {longWithA, makeInt(3)}, {longWithoutA, makeInt(4)},
                     {"c", makeInt(5)}, {"d", makeInt(6)}});
    }
    const StoredPtr document = makeMap({{"list", list}});
    // Reads the first six matches as numbers, with -1 for a Map, which here is always a record.
    // There must be at least six matches; the size checks before each call see to that.
    const auto firstValues = [](const OMNodePtr& matches) {
        std::vector<int64_t> values;
        for (size_t i = 0; i < 6; ++i) {
            const OMNodePtr match = matches->getOMNode(i);
            values.push_back(match->getType() == OMType::Map ? -1 : match->getInt());
        }
        return values;
    };

    // Keys with an "a": each record (-1), after the three of its keys that have one, in key order.
    PathAccess access = readPath(document, "list/+a", OM_REF_SELECTOR_ARRAY);
    ASSERT_TRUE(access.success);
    // Per record "a", "ba" and the long key with an "a" match, and so does the record's own key
    // through its "ra": 4 * 1100 = 4400. "list" holds no "a" and is not matched.
    ASSERT_EQ(access.result->getSize(), 4 * records);
    // Six values cover one whole record and the start of the next, which shows that the repeated
    // keys get the same answer again.
    EXPECT_EQ(firstValues(access.result), (std::vector<int64_t>{1, 2, 3, -1, 1, 2}));

    // Keys other than "ba": each record after five of its keys.
    access = readPath(document, "list/!+^ba$", OM_REF_SELECTOR_ARRAY);
    ASSERT_TRUE(access.success);
    // Five keys and the record itself remain once "ba" is left out: 6 * 1100 = 6600. The anchors
    // matter, as the long key also ends in "ba" and must still be reported.
    ASSERT_EQ(access.result->getSize(), 6 * records);
    // The 4 stands before the 3 because the shorter long key is a prefix of the other one and
    // sorts first.
    EXPECT_EQ(firstValues(access.result), (std::vector<int64_t>{1, 4, 3, 5, 6, -1}));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMAccessorPathTest, SetCreatesWhatIsMissingAndGetReadsItBack) {
    const StoredPtr document = mainDocument();
    OMAccessor accessor(document);
    // Goes in as the value to set and comes back as an Array of the nodes that were set, so it has
    // to be assigned anew before the next call.
    OMNodePtr value = makeInt(1122);
    bool success = false;
    CallTask::run([&](const TaskPtr& task) { accessor.set_yielding(task, success, "main/val99", value); });
    EXPECT_TRUE(success);
    ASSERT_EQ(value->getType(), OMType::Array);
    const OMNodePtr val99 = document->getOMNode("main")->getOMNode("val99");
    EXPECT_EQ(value->getOMNode(size_t{0}), val99);
    EXPECT_EQ(val99->getInt(), 1122);
    for (const ReferenceType type : {OM_REF_SELECTOR_FIRST_MATCH, OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY}) {
        OMNodePtr read;
        CallTask::run([&](const TaskPtr& task) { accessor.get_yielding(task, read, "main/val99", type); });
        // The read returns the node held in the document, the same one the write put there.
        EXPECT_EQ(read, val99);
    }
    OMNodePtr asArray;
    CallTask::run(
        [&](const TaskPtr& task) { accessor.get_yielding(task, asArray, "main/val99", OM_REF_SELECTOR_ARRAY); });
    ASSERT_EQ(asArray->getType(), OMType::Array);
    EXPECT_EQ(asArray->getOMNode(size_t{0}), val99);

    // A path through missing members: numeric names make Arrays, other names Maps.
    value = makeString("deep");
    // The path splits into main, val98, [1], vvv, www, [2] and ttt. The segment after a missing
    // member decides its type: val98 is followed by [1] and becomes an Array, vvv is followed by
    // www and becomes a Map.
    CallTask::run([&](const TaskPtr& task) {
        accessor.set_yielding(task, success, "main/val98[1]/vvv/www[2]/ttt", value);
    });
    EXPECT_TRUE(success);
    const OMNodePtr val98 = document->getOMNode("main")->getOMNode("val98");
    ASSERT_EQ(val98->getType(), OMType::Array);
    // Setting index 1 makes the Array two long; the skipped index 0 is filled with an Undefined
    // node.
    EXPECT_EQ(val98->getSize(), 2u);
    EXPECT_EQ(val98->getOMNode(size_t{0})->getType(), OMType::Undefined);
    const OMNodePtr www = val98->getOMNode(size_t{1})->getOMNode("vvv")->getOMNode("www");
    ASSERT_EQ(www->getType(), OMType::Array);
    EXPECT_EQ(www->getOMNode(size_t{2})->getOMNode("ttt")->getString(), "deep");
    const PathAccess read = readPath(document, "main/val98[1]/vvv/www[2]/ttt", OM_REF_SELECTOR_FIRST_MATCH);
    EXPECT_EQ(read.result->getString(), "deep");
    // A getter by key takes the whole text as one key.
    EXPECT_EQ(accessor.getString("main/val98[1]/vvv/www[2]/ttt"), "");

    // GET_CREATE makes the missing child Undefined and returns it.
    OMAccessor mapAccessor(OMStored::mapFactory());
    // Contrast with a plain GET, which also answers Undefined for a missing member but is not
    // expected to add anything to the Map.
    const PathAccess created = accessPath(mapAccessor, AccessType::GET_CREATE, "val5", OM_REF_SELECTOR_FIRST_MATCH);
    EXPECT_TRUE(created.success);
    // The result has to be the node now stored under the key, so that a caller can go on to fill
    // it in place.
    EXPECT_EQ(created.result, mapAccessor.getOMNode("val5"));
    EXPECT_EQ(created.result->getType(), OMType::Undefined);

    // An accessor without a node gets a Map to set into.
    OMAccessor empty;
    value = makeInt(3);
    // Two things are missing here, the root and "a"; both are made as Maps because the segments
    // that follow are names.
    CallTask::run([&](const TaskPtr& task) { empty.set_yielding(task, success, "a/b", value); });
    EXPECT_TRUE(success);
    EXPECT_EQ(empty.getType(), OMType::Map);
    EXPECT_EQ(empty.getOMNode("a")->getOMNode("b")->getInt(), 3);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMAccessorPathTest, FailuresLeaveTheResultAsDocumented) {
    const StoredPtr document = mainDocument();
    OMAccessor accessor(document);
    // A recognisable value to pass in as the result: afterwards it shows whether a failed access
    // cleared the handle or left it alone.
    const StoredPtr mine = makeInt(5);

    // The empty reference: no success, an empty result, no message; for every access.
    for (const AccessType type : {AccessType::GET, AccessType::SET, AccessType::GET_CREATE}) {
        const PathAccess access = accessPath(accessor, type, "", OM_REF_SELECTOR_FIRST_MATCH, mine);
        EXPECT_FALSE(access.success);
        // The handle went in holding `mine`, so an empty one proves that the access cleared it.
        // This differs from a read without a match, which keeps it.
        EXPECT_FALSE(access.result);
    }
    EXPECT_TRUE(logLines().empty());

    // A read-only access without a node leaves the result alone.
    const OMAccessor noNode;
    // Starts as true, so the false below must have been written by the call, even though the
    // result is left as it was.
    bool success = true;
    OMNodePtr result = mine;
    CallTask::run([&](const TaskPtr& task) {
        noNode.accessOMNodeReadOnly_yielding(task, success, "main", result, OM_REF_SELECTOR_FIRST_MATCH);
    });
    EXPECT_FALSE(success);
    EXPECT_EQ(result, mine);
    // A read must not give the accessor a node, whereas setting through an empty accessor creates
    // a Map.
    EXPECT_FALSE(noNode.getOMNode());

    // A reference that does not compile, and a walk that fails: no success, an empty result.
    PathAccess access = accessPath(accessor, AccessType::GET, "main/!", OM_REF_SELECTOR_FIRST_MATCH, mine);
    EXPECT_FALSE(access.success);
    EXPECT_FALSE(access.result);
    EXPECT_TRUE(logged("empty inverted segment"));
    // An invalid pattern, an index on a Map, a name on an Array and a back-reference. "main/3"
    // fails while "main/missing" merely finds nothing: a segment that does not suit the container
    // is an error, an absent key is not.
    for (const char* reference : {"main/$?^v.*$", "main/3", "other/val5/x", "main/*(a)\\\\1"}) {
        access = accessPath(accessor, AccessType::GET, reference, OM_REF_SELECTOR_FIRST_MATCH, mine);
        EXPECT_FALSE(access.success) << reference;
        EXPECT_FALSE(access.result) << reference;
    }
}

// The accessor's node is marked as a data structure for the walk only, also when the walk fails; a node that
// was marked before stays marked.
TEST_F(OMAccessorPathTest, TheDataStructureMarkLastsOneAccess) {
    const StoredPtr document = mainDocument();
    // The rest of the test has no meaning if the document starts out marked, hence the ASSERT.
    ASSERT_FALSE(document->isDataStructure());
    // name() reads the keys that the mark links.
    PathAccess access = readPath(document, "main/name()/*^v.*1$");
    EXPECT_EQ(texts(access.result), (std::vector<std::string>{"main", "val1"}));
    EXPECT_FALSE(document->isDataStructure());
    // The link from the child to its parent has to go along with the mark, or it would outlast the
    // access.
    EXPECT_FALSE(document->getOMNode("main")->getDataStructureParent());
    // The pattern "?^v.*$" is invalid, so this walk ends early; the mark must be taken back on
    // that way out too.
    access = readPath(document, "main/$?^v.*$");
    EXPECT_FALSE(access.success);
    EXPECT_FALSE(document->isDataStructure());

    document->setIsDataStructure(true);
    // The result is not needed; the read runs only for its effect on the mark, which it must
    // restore to the earlier state and not simply clear.
    readPath(document, "main/val1");
    EXPECT_TRUE(document->isDataStructure());
    EXPECT_EQ(document->getOMNode("main")->getDataStructureParent(), document);
}

// A reference cut at 1000 segments still reads its first 1000, but writes nothing.
TEST_F(OMAccessorPathTest, ACutReferenceIsNeverWritten) {
    std::string reference;
    // One segment more than the limit, two characters each.
    for (int i = 0; i < 1001; ++i) reference += "a/";
    // Starts as an empty Map, so whatever a refused write had created would show in its size.
    OMAccessor accessor(OMStored::mapFactory());
    for (const AccessType type : {AccessType::SET, AccessType::GET_CREATE}) {
        clearLogLines();
        const PathAccess access = accessPath(accessor, type, reference, OM_REF_SELECTOR_FIRST_MATCH, makeInt(1));
        EXPECT_FALSE(access.success);
        EXPECT_FALSE(access.result);
        EXPECT_TRUE(logged("max segment count reached"));
        EXPECT_TRUE(logged("reference cut at 1000 segments cannot be written"));
        // The refusal must come before anything is created; otherwise part of the path would
        // remain in the Map.
        EXPECT_EQ(accessor.getSize(), 0u);
    }
    clearLogLines();
    const PathAccess read = accessPath(accessor, AccessType::GET, reference, OM_REF_SELECTOR_FIRST_MATCH);
    // The Map is still empty, so the path finds nothing, which counts as success. The cut is
    // reported but does not fail a read.
    EXPECT_TRUE(read.success);
    EXPECT_EQ(loggedCount("max segment count reached"), 1u);

    // Exactly 1000 segments, separators after them included, are no cut: the path is written in full.
    clearLogLines();
    // Drops the last "a/", which leaves exactly 1000 segments.
    reference.resize(reference.size() - 2);
    const PathAccess written = accessPath(accessor, AccessType::SET, reference + "// ", OM_REF_SELECTOR_FIRST_MATCH,
                                          makeInt(7));
    EXPECT_TRUE(written.success);
    OMNodePtr node = accessor.getOMNode();
    // Goes down one Map per segment. The test on `node` ends the loop at a missing level, so that
    // the ASSERT reports it and no null node is dereferenced.
    for (int i = 0; i < 1000 && node; ++i) node = node->getOMNode("a");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getInt(), 7);
    EXPECT_TRUE(logLines().empty());
}

// Digits too many for 64 bits name a key: on a Map they find it, on an Array they fail (never a wrapped index).
TEST_F(OMAccessorPathTest, DigitsBeyond64BitsAreAKey) {
    // This is MAX + 1, the smallest number that no longer fits; wrapped to 64 bits it would become
    // 0.
    const std::string digits = "18446744073709551616";
    // The key "0" is the trap: a wrapped number would find 2 here, while the right answer is 1.
    const StoredPtr map = makeMap({{digits, makeInt(1)}, {"0", makeInt(2)}});
    for (const std::string& reference : {digits, "[" + digits + "]"}) {
        const PathAccess access = readPath(map, reference);
        EXPECT_TRUE(access.success) << reference;
        EXPECT_EQ(access.result->getInt(), 1) << reference;
    }
    // One element at index 0, just where a wrapped index would land, so a wrong conversion would
    // show as a success.
    const StoredPtr array = makeArray({makeInt(10)});
    EXPECT_FALSE(readPath(array, digits).success);
    // With an end that does not fit, the bracket is no range but the name
    // "1-18446744073709551616", and a name fails on an Array.
    EXPECT_FALSE(readPath(array, "[1-" + digits + "]").success);
    // Written through a missing member, they make a Map with that key, not an Array.
    for (const std::string& reference : {"m/" + digits, "m[" + digits + "]"}) {
        // A new Map for each form, so that the second one also has to create "m" and cannot reuse
        // the first result.
        OMAccessor accessor(OMStored::mapFactory());
        const PathAccess access = accessPath(accessor, AccessType::SET, reference, OM_REF_SELECTOR_FIRST_MATCH,
                                             makeInt(3));
        EXPECT_TRUE(access.success) << reference;
        // The printed braces show that "m" became a Map; taken as an index, the digits would have
        // made it an Array.
        EXPECT_EQ(accessor.toString(), "{ m: { 18446744073709551616: 3 } }") << reference;
    }
    // The largest value that fits is an index (past the end here: no match).
    const PathAccess largest = readPath(array, "18446744073709551615");
    // This succeeds where the number one higher failed: an index past the end is only no match, a
    // name on an Array is an error.
    EXPECT_TRUE(largest.success);
    EXPECT_EQ(largest.result->getType(), OMType::Undefined);
}

} // namespace
} // namespace QvlPathTesting

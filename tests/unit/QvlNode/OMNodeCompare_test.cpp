// Comparisons of the default node: the eight comparison operators across type combinations (strict and deep
// equality, identity, the order over all types), failing orders, and the cmpOp_ members.
#include <cmath>
#include <limits>

#include "OMNodeTestHelpers.h"
#include "OperatorTestHelpers.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;
using QvlOperatorTesting::CountingIntNode;
using QvlOperatorTesting::describe;

class OMNodeCompareTest : public NodeTest {};

using QvlOperatorTesting::undef;
using QvlOperatorTesting::null;
using QvlOperatorTesting::nan;
OMNodePtr guid(const char* text) {
    StoredPtr node = OMStored::undefinedFactory();
    node->setGUID(GUIDClass::factoryFromString(text));
    return node;
}

// The eight operators in one row: ==, !=, ===, !==, <, <=, >, >=. 'T' true, 'F' false, 'U' Undefined.
struct Row {
    OMNodePtr left, right;
    const char* expected;
};

constexpr BinOp ORDER[8] = {BinOp::COMPARE_EQ, BinOp::COMPARE_NE, BinOp::COMPARE_IDENTICAL,
                            BinOp::COMPARE_NOT_IDENTICAL, BinOp::COMPARE_LT, BinOp::COMPARE_LE,
                            BinOp::COMPARE_GT, BinOp::COMPARE_GE};
constexpr const char* NAMES[8] = {"==", "!=", "===", "!==", "<", "<=", ">", ">="};

std::string letter(const OMNodePtr& result) {
    if (!result) return "-";
    if (result->getType() == OMType::Bool) return result->getBool() ? "T" : "F";
    if (result->getType() == OMType::Undefined) return "U";
    if (result->getType() == OMType::Error) return "E";
    return describe(result);
}

void checkRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        for (size_t i = 0; i < 8; ++i) {
            const OMNodePtr result =
                OMNode::binaryOperation(ORDER[i], *row.left, NodeReuse::NO_REUSE, *row.right, NodeReuse::NO_REUSE);
            EXPECT_EQ(letter(result), std::string(1, row.expected[i]))
                << describe(row.left) << " " << NAMES[i] << " " << describe(row.right);
        }
    }
}

TEST_F(OMNodeCompareTest, ScalarsAcrossTypes) {
    const StoredPtr date1 = OMStored::dateFactory(100);
    //                         == != === !== < <= > >=
    checkRows({
        {null(), undef(), "TFFTFTFT"},
        {undef(), undef(), "TFTFFTFT"},
        {null(), null(), "TFTFFTFT"},
        {undef(), null(), "TFFTTTFF"},
        {nan(), nan(), "FTFTFFFF"},
        {nan(), makeInt(1), "FTFTFFFF"},
        {makeInt(1), nan(), "FTFTFFFF"},
        {makeInt(1), makeString("1"), "FTFTFFTT"},
        {makeInt(1), makeInt(1), "TFTFFTFT"},
        {makeInt(1), makeFloat(1.0), "FTFTFFFF"},  // the same value, but no Int equals a Float
        {makeInt(1), makeFloat(2.5), "FTFTTTFF"},
        {makeInt(2), makeInt(2), "TFTFFTFT"},
        {makeInt(3), makeInt(2), "FTFTFFTT"},
        {makeString("a"), makeString("a"), "TFTFFTFT"},
        {makeString("abc"), makeString("abd"), "FTFTTTFF"},
        {makeString("ab"), makeString("abc"), "FTFTTTFF"},
        {makeString("\xC3\xA9"), makeString("z"), "FTFTFFTT"},  // bytes compare unsigned
        {makeInt(5), makeString("6"), "FTFTTTFF"},
        {makeInt(10), makeString("9"), "FTFTTTFF"},
        {makeString("6"), makeInt(5), "FTFTFFTT"},
        {makeString("a"), makeInt(5), "FTFTFFTT"},
        {makeBool(true), makeInt(1), "FTFTTTFF"},
        {makeBool(false), makeBool(true), "FTFTTTFF"},
        {makeBool(true), makeBool(true), "TFTFFTFT"},
        {date1, OMStored::dateFactory(100), "TFTFFTFT"},
        {OMStored::dateFactory(-5), date1, "FTFTTTFF"},
        {null(), makeBool(false), "FTFTTTFF"},
        {makeInt(99), makeArray({makeInt(1)}), "FTFTTTFF"},
        {makeArray({makeInt(1)}), makeInt(99), "FTFTFFTT"},
        {makeFloat(0.5), OMStored::dateFactory(7), "FTFTFFTT"},
    });
}

// Two numbers order by their exact values: two Ints as integers (past 2^53 too), an Int and a Float without rounding
// the Int, -0.0 as 0. An Int never equals a Float, so one and a Float of its value are neither equal nor ordered.
TEST_F(OMNodeCompareTest, NumbersOrderByTheirExactValues) {
    constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
    constexpr int64_t minInt = std::numeric_limits<int64_t>::min();
    constexpr double twoPow63 = 9223372036854775808.0;
    const double quietNaN = std::numeric_limits<double>::quiet_NaN();
    //                         == != === !== < <= > >=
    checkRows({
        {makeInt(9007199254740992), makeInt(9007199254740993), "FTFTTTFF"},
        {makeInt(9007199254740993), makeInt(9007199254740992), "FTFTFFTT"},
        {makeInt(1000000000000000000), makeInt(1000000000000000001), "FTFTTTFF"},
        {makeInt(maxInt - 1), makeInt(maxInt), "FTFTTTFF"},
        {makeInt(maxInt), makeInt(maxInt), "TFTFFTFT"},
        {makeInt(minInt), makeInt(minInt + 1), "FTFTTTFF"},
        {makeInt(9007199254740993), makeFloat(9007199254740992.0), "FTFTFFTT"},
        {makeFloat(9007199254740992.0), makeInt(9007199254740993), "FTFTTTFF"},
        {makeInt(9007199254740992), makeFloat(9007199254740992.0), "FTFTFFFF"},
        {makeFloat(1.0), makeInt(1), "FTFTFFFF"},
        {makeInt(maxInt), makeFloat(twoPow63), "FTFTTTFF"},
        {makeFloat(twoPow63), makeInt(maxInt), "FTFTFFTT"},
        {makeInt(minInt), makeFloat(-twoPow63), "FTFTFFFF"},
        {makeFloat(-twoPow63 * 2), makeInt(minInt), "FTFTTTFF"},
        {makeInt(1), makeFloat(1.5), "FTFTTTFF"},
        {makeInt(-1), makeFloat(-1.5), "FTFTFFTT"},
        {makeInt(-2), makeFloat(-1.5), "FTFTTTFF"},
        {makeInt(3), makeFloat(2.9999999999999996), "FTFTFFTT"},
        {makeInt(0), makeFloat(1e-300), "FTFTTTFF"},
        {makeInt(0), makeFloat(-1e-300), "FTFTFFTT"},
        {makeFloat(-0.0), makeInt(0), "FTFTFFFF"},
        {makeInt(0), makeFloat(-0.0), "FTFTFFFF"},
        {makeFloat(-0.0), makeFloat(0.0), "TFTFFTFT"},
        {makeFloat(1.5), makeFloat(2.5), "FTFTTTFF"},
        {makeInt(1), makeFloat(std::numeric_limits<double>::infinity()), "FTFTTTFF"},
        {makeInt(minInt), makeFloat(-std::numeric_limits<double>::infinity()), "FTFTFFTT"},
        // A Float that holds NaN (the root of a negative number) is in no order and equals nothing.
        {makeFloat(quietNaN), makeInt(1), "FTFTFFFF"},
        {makeInt(1), makeFloat(-quietNaN), "FTFTFFFF"},
        {makeFloat(quietNaN), makeFloat(quietNaN), "FTFTFFFF"},
    });
}

// Over every pair of a set of numbers (Ints and Floats near 0, 2^53, 2^63 and their negatives): at most one of <, ==
// and > holds; a > b exactly when b < a; a >= b exactly when a > b or a == b; a <= b exactly when a < b or a == b;
// and the cmpOp_ members agree with the operators.
TEST_F(OMNodeCompareTest, OrderOfNumbersIsConsistentOverEveryPair) {
    constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
    constexpr int64_t minInt = std::numeric_limits<int64_t>::min();
    constexpr int64_t big = int64_t{1} << 53;
    const double twoPow63 = 9223372036854775808.0;
    std::vector<OMNodePtr> numbers;
    for (const int64_t value : {minInt, minInt + 1, -big - 1, -big, int64_t{-1}, int64_t{0}, int64_t{1}, big - 1, big,
                                big + 1, big + 2, maxInt - 1, maxInt}) {
        numbers.push_back(makeInt(value));
    }
    for (const double value : {-twoPow63 * 2, -twoPow63, -9007199254740992.0, -1.5, -1.0, -0.0, 0.0, 0.5, 1.0,
                               9007199254740992.0, 9007199254740994.0, twoPow63, 1e300,
                               std::numeric_limits<double>::quiet_NaN()}) {
        numbers.push_back(makeFloat(value));
    }
    const auto holds = [](BinOp op, const OMNodePtr& a, const OMNodePtr& b) {
        const OMNodePtr result = OMNode::binaryOperation(op, *a, NodeReuse::NO_REUSE, *b, NodeReuse::NO_REUSE);
        EXPECT_TRUE(result && result->getType() == OMType::Bool);
        return result && result->getBool();
    };
    for (const OMNodePtr& a : numbers) {
        for (const OMNodePtr& b : numbers) {
            const std::string label = describe(a) + " and " + describe(b);
            const bool less = holds(BinOp::COMPARE_LT, a, b);
            const bool equal = holds(BinOp::COMPARE_EQ, a, b);
            const bool greater = holds(BinOp::COMPARE_GT, a, b);
            EXPECT_LE(int{less} + int{equal} + int{greater}, 1) << label;
            EXPECT_EQ(greater, holds(BinOp::COMPARE_LT, b, a)) << label;
            EXPECT_EQ(less, holds(BinOp::COMPARE_GT, b, a)) << label;
            EXPECT_EQ(holds(BinOp::COMPARE_GE, a, b), greater || equal) << label;
            EXPECT_EQ(holds(BinOp::COMPARE_LE, a, b), less || equal) << label;
            EXPECT_EQ(holds(BinOp::COMPARE_NE, a, b), !equal) << label;
            EXPECT_EQ(a->cmpOp_LT(*b, NodeReuse::NO_REUSE), less) << label;
            EXPECT_EQ(a->cmpOp_GT(*b, NodeReuse::NO_REUSE), greater) << label;
            // Two Ints, or two Floats that are not NaN, are always ordered one way or the other.
            if (a->getType() == b->getType() && !(a->getType() == OMType::Float &&
                                                  (std::isnan(a->getFloat()) || std::isnan(b->getFloat())))) {
                EXPECT_EQ(int{less} + int{equal} + int{greater}, 1) << label;
            }
        }
    }
}

TEST_F(OMNodeCompareTest, ContainersAndDeepEquality) {
    const StoredPtr a = makeArray({makeInt(1), makeInt(2)});
    const OMNodePtr sharedWithA = a->clone(0);
    //                         == != === !== < <= > >=
    checkRows({
        {makeArray({makeInt(1), makeArray({makeInt(2), makeInt(3)})}),
         makeArray({makeInt(1), makeArray({makeInt(2), makeInt(3)})}), "TFFTUUUU"},
        {makeArray({makeInt(1), makeInt(2)}), makeArray({makeInt(1), makeInt(2), makeInt(3)}), "FTFTUUUU"},
        {makeArray({makeInt(1), makeInt(2)}), makeArray({makeInt(1), makeInt(2)}), "TFFTUUUU"},
        {makeArray({makeInt(1)}), makeArray({makeInt(2)}), "FTFTUUUU"},
        {makeArray({makeInt(1)}), makeArray({makeFloat(1.0)}), "FTFTUUUU"},
        {makeArray({nan()}), makeArray({nan()}), "FTFTUUUU"},
        {a, a, "TFTFUUUU"},
        {a, sharedWithA, "TFTFUUUU"},
        {makeMap({{"a", makeInt(1)}, {"b", makeArray({makeString("x")})}}),
         makeMap({{"b", makeArray({makeString("x")})}, {"a", makeInt(1)}}), "TFFTUUUU"},
        {makeMap({{"a", makeInt(1)}}), makeMap({{"a", makeInt(1)}, {"b", makeInt(2)}}), "FTFTUUUU"},
        {makeMap({{"a", makeInt(1)}, {"b", makeInt(2)}}), makeMap({{"a", makeInt(1)}}), "FTFTUUUU"},
        {makeMap({}), makeMap({}), "TFFTUUUU"},
        {makeArray({}), makeMap({}), "FTFTTTFF"},
    });
    // Two Arrays or two Maps have no order: Undefined, told in the script error log and not as a fault of the
    // program.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
    EXPECT_EQ(loggedCount("unexpected type"), 0u);
    enableScriptErrorLog();
    checkRows({{makeArray({}), makeArray({}), "TFFTUUUU"}});
    // One line for each of <, <=, > and >=.
    std::string reasons;
    for (int i = 0; i < 4; ++i) reasons += "no order between two Arrays, two Maps or two Functions\n";
    EXPECT_EQ(scriptErrorLog(), reasons);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeCompareTest, MissingMapKeyIsReportedAndUnequal) {
    enableScriptErrorLog();
    const StoredPtr left = makeMap({{"a", makeInt(1)}, {"b", makeInt(2)}});
    const StoredPtr right = makeMap({{"a", makeInt(1)}, {"c", makeInt(2)}});
    EXPECT_FALSE(left->cmpOp_EQ(*right, NodeReuse::NO_REUSE));
    EXPECT_EQ(scriptErrorLog(), "access to attr b failed\n");
}

TEST_F(OMNodeCompareTest, ExpressionsFunctionsAndGUIDs) {
    const StoredPtr function = makeFunction("f", {"x"}, "x + 1");
    const OMNodePtr sameBody = OMStored::factory(function->getFunctionSignature(), function->getExpression());
    const char* low = "00000000000000010000000000000000";
    const char* high = "00000000000000020000000000000000";
    //                         == != === !== < <= > >=
    checkRows({
        {makeExpressionNode("a + 1"), makeExpressionNode("a + 1"), "TFTFFTFT"},
        {makeExpressionNode("a + 1"), makeExpressionNode("b + 1"), "FTFTTTFF"},
        {function, sameBody, "TFTFUUUU"},
        {function, makeFunction("f", {"x"}, "x + 1"), "FTFTUUUU"},
        {guid(low), guid(low), "TFTFFTFT"},
        {guid(low), guid(high), "FTFTTTFF"},
        {guid("FFFFFFFFFFFFFFFF0000000000000000"), guid("00000000000000010000000000000000"), "FTFTFFTT"},
        {guid(high), makeInt(1), "FTFTFFTT"},
        {makeExpressionNode("z"), function, "FTFTTTFF"},
    });
}

TEST_F(OMNodeCompareTest, ErrorOperandsAndNodeComparisons) {
    struct Case {
        OMNodePtr left, right;
        bool eq, ne, lt, gt;
    };
    const Case cases[] = {
        {makeInt(1), makeInt(1), true, false, false, false},
        {makeInt(1), makeInt(2), false, true, true, false},
        {makeString("b"), makeString("a"), false, true, false, true},
        {nan(), nan(), false, true, false, false},
        // An Error outcome reads as false for every member.
        {OMStored::errorFactory(), makeInt(1), false, false, false, false},
        {makeInt(1), OMStored::errorFactory(), false, false, false, false},
        // An Undefined outcome (no order between two Arrays) as well.
        {makeArray({}), makeArray({}), true, false, false, false},
    };
    for (const Case& c : cases) {
        auto* left = dynamic_cast<OMNode*>(c.left.get());
        ASSERT_NE(left, nullptr);
        EXPECT_EQ(left->cmpOp_EQ(*c.right, NodeReuse::NO_REUSE), c.eq) << describe(c.left) << describe(c.right);
        EXPECT_EQ(left->cmpOp_NE(*c.right, NodeReuse::NO_REUSE), c.ne) << describe(c.left) << describe(c.right);
        EXPECT_EQ(left->cmpOp_LT(*c.right, NodeReuse::NO_REUSE), c.lt) << describe(c.left) << describe(c.right);
        EXPECT_EQ(left->cmpOp_GT(*c.right, NodeReuse::NO_REUSE), c.gt) << describe(c.left) << describe(c.right);
    }
    // Reuse of the other node overwrites it with the outcome; an element of a container refuses.
    const StoredPtr other = makeInt(7);
    EXPECT_TRUE(makeInt(7)->cmpOp_EQ(*other, NodeReuse::REUSE));
    EXPECT_EQ(describe(other), "true");
    const StoredPtr array = makeArray({makeInt(7)});
    array->setIsDataStructure(true);
    EXPECT_FALSE(makeInt(7)->cmpOp_EQ(*array->getOMNode(static_cast<size_t>(0)), NodeReuse::REUSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'tempNode' evaluates to false"));
    EXPECT_EQ(array->toString(), "[7]");
    // A node of another class compares by value.
    EXPECT_TRUE(makeInt(4)->cmpOp_EQ(*CountingIntNode::create(4), NodeReuse::NO_REUSE));
}

// Accessors over two different nodes are equal when the nodes are equal by ==.
TEST_F(OMNodeCompareTest, AccessorEqualityComparesValues) {
    const OMNodePtr tree = makeMap({{"x", makeInt(1)}, {"y", makeArray({makeString("two")})}});
    EXPECT_TRUE(OMAccessor(tree) == OMAccessor(tree->clone(static_cast<size_t>(-1))));
    EXPECT_FALSE(OMAccessor(tree) == OMAccessor(makeMap({{"x", makeInt(1)}})));
    EXPECT_FALSE(OMAccessor(makeInt(1)) == OMAccessor(makeFloat(1.0)));
    EXPECT_FALSE(OMAccessor(nan()) == OMAccessor(nan()));
}

// Containers that hold themselves or each other compare by what they hold: equal where every path through
// both agrees, however far their cycles are unrolled, and equal containers hash alike. Nothing is logged.
TEST_F(OMNodeCompareTest, ContainersHoldingCyclesCompareByWhatTheyHold) {
    // self = {x: 1, self: self}; loopA = [1, loopA] and loopB alike; unrolled = [1, [1, unrolled]];
    // other = [2, other]; finite = [1, [1, [2, 3]]]; p and q hold each other, one = {q: one}; withNaN = [NaN, withNaN].
    const StoredPtr self = makeMap({{"x", makeInt(1)}});
    (*self->getMap())["self"] = self;
    const StoredPtr loopA = makeArray({makeInt(1)});
    loopA->push(loopA);
    const StoredPtr loopB = makeArray({makeInt(1)});
    loopB->push(loopB);
    const StoredPtr unrolled = makeArray({makeInt(1)});
    unrolled->push(makeArray({makeInt(1), unrolled}));
    const StoredPtr other = makeArray({makeInt(2)});
    other->push(other);
    const StoredPtr finite = makeArray({makeInt(1), makeArray({makeInt(1), makeArray({makeInt(2), makeInt(3)})})});
    const StoredPtr p = makeMap({});
    const StoredPtr q = makeMap({{"q", p}});
    (*p->getMap())["q"] = q;
    const StoredPtr one = makeMap({});
    (*one->getMap())["q"] = one;
    const StoredPtr withNaN = makeArray({nan()});
    withNaN->push(withNaN);

    //                         == != === !== < <= > >=
    checkRows({
        {self, self, "TFTFUUUU"},
        {loopA, loopA, "TFTFUUUU"},
        {loopA, loopB, "TFFTUUUU"},
        {loopA, unrolled, "TFFTUUUU"},
        {unrolled, loopB, "TFFTUUUU"},
        {loopA, other, "FTFTUUUU"},
        {loopA, finite, "FTFTUUUU"},
        {finite, loopA, "FTFTUUUU"},
        {p, one, "TFFTUUUU"},
        {q, p, "TFFTUUUU"},
        {self, one, "FTFTUUUU"},
        // NaN equals nothing, itself included, in a cycle as anywhere else.
        {withNaN, withNaN, "FTTFUUUU"},
    });
    EXPECT_TRUE(self->cmpOp_EQ(*self, NodeReuse::NO_REUSE));
    EXPECT_FALSE(self->cmpOp_NE(*self, NodeReuse::NO_REUSE));
    EXPECT_EQ(loopA->hash(), unrolled->hash());
    EXPECT_EQ(loopA->hash(), loopB->hash());
    EXPECT_EQ(p->hash(), one->hash());
    EXPECT_NE(loopA->hash(), other->hash());
    EXPECT_TRUE(logLines().empty());

    // Break the cycles so that the nodes can go.
    for (const StoredPtr& map : {self, p, one}) map->getMap()->clear();
    for (const StoredPtr& array : {loopA, loopB, unrolled, other, withNaN}) array->getArray()->clear();
}

// A comparison nested deeper than the walk limit is an error, and so is every comparison around it; the
// stop is told once, by one line in the script error log, and nothing in the program log.
TEST_F(OMNodeCompareTest, ComparisonPastTheWalkLimitIsAnError) {
    auto nested = [](size_t depth) {
        StoredPtr node = makeInt(1);
        for (size_t i = 0; i < depth; ++i) node = makeArray({node});
        return node;
    };
    enableScriptErrorLog();
    //                         == != === !== < <= > >=
    checkRows({{nested(1200), nested(1200), "EEFTUUUU"}, {makeArray({nested(1200)}), nested(1201), "EEFTUUUU"}});
    EXPECT_FALSE(nested(1200)->cmpOp_EQ(*nested(1200), NodeReuse::NO_REUSE));
    EXPECT_EQ(loggedCount("nested deeper than 1000 levels"), 0u);
    EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
    const std::string log = scriptErrorLog();
    size_t told = 0;
    const std::string line = "comparison nested deeper than 1000 levels\n";
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++told;
    EXPECT_EQ(told, 5u);
    clearLogLines();
    checkRows({{nested(900), nested(900), "TFFTUUUU"}});
    EXPECT_EQ(loggedCount("nested deeper"), 0u);
}

} // namespace
} // namespace QvlNodeTesting

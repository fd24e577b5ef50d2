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
        {makeInt(1), makeFloat(1.0), "FTFTFFTT"},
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
    // Every order between two Arrays or two Maps fails once in <.
    EXPECT_EQ(loggedCount("unexpected type"), 12u * 4u);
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

// A container that holds itself, or one nested too deep, ends the deep comparison with an error.
TEST_F(OMNodeCompareTest, SelfContainingAndDeepContainers) {
    const StoredPtr loopA = makeArray({});
    loopA->push(loopA);
    const StoredPtr loopB = makeArray({});
    loopB->push(loopB);
    EXPECT_EQ(letter(OMNode::binaryOperation(BinOp::COMPARE_EQ, *loopA, NodeReuse::NO_REUSE, *loopB,
                                             NodeReuse::NO_REUSE)),
              "U");
    EXPECT_TRUE(logged("container holds itself"));

    // 1200 levels on each side: compared down to the limit, then refused.
    auto nested = [](size_t depth) {
        StoredPtr node = makeInt(1);
        for (size_t i = 0; i < depth; ++i) node = makeArray({node});
        return node;
    };
    clearLogLines();
    EXPECT_FALSE(nested(1200)->cmpOp_EQ(*nested(1200), NodeReuse::NO_REUSE));
    EXPECT_TRUE(logged("nested deeper than 1000 levels"));
    EXPECT_TRUE(nested(900)->cmpOp_EQ(*nested(900), NodeReuse::NO_REUSE));
    loopA->clear();
    loopB->clear();
}

} // namespace
} // namespace QvlNodeTesting

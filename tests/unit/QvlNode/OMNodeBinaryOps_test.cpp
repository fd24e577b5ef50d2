// Binary operators of the default node: arithmetic, bitwise and boolean operators across operand types, the
// index operator over Arrays, Maps and text, Error and sequence operands, result-node reuse and the three
// forms of binaryOperation.
#include <cmath>
#include <limits>

#include "OMNodeTestHelpers.h"
#include "OperatorTestHelpers.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;
using QvlOperatorTesting::CountingIntNode;
using QvlOperatorTesting::describe;

// Applies binary operators to pairs of nodes and compares the results in the text form that
// describe gives, which shows type and value together. Most tables go through apply, which uses
// the form taking nodes by reference, forbids reuse and checks that the operands survive. Other
// tests call operator members directly, grant reuse, or use the handle form with a scope, whose
// results for two Ints have to match the reference form. The last tests compare Int arithmetic
// with fixed values and with 128-bit results. Operands from the tables are shared between calls,
// so an operator that changed one would also disturb later checks.
class OMNodeBinaryOpsTest : public NodeTest {
protected:
    // The operation on fresh operands as the evaluator does it (no reuse), checking that both stay unchanged.
    static std::string apply(BinOp op, const OMNodePtr& left, const OMNodePtr& right) {
        // The text is taken before the call because a node compared with itself afterwards could
        // not show a change.
        const std::string leftBefore = describe(left);
        const std::string rightBefore = describe(right);
        const OMNodePtr result = OMNode::binaryOperation(op, *left, NodeReuse::NO_REUSE, *right, NodeReuse::NO_REUSE);
        EXPECT_EQ(describe(left), leftBefore);
        EXPECT_EQ(describe(right), rightBefore);
        // This compares handles, not values: even where the result equals an operand, as in 5 &
        // undefined, it has to be a node of its own.
        EXPECT_NE(result, left);
        EXPECT_NE(result, right);
        return describe(result);
    }
};

using QvlOperatorTesting::undef;
using QvlOperatorTesting::null;
OMNodePtr err() { return OMStored::errorFactory(); }

// Names only the four arithmetic operators, for the failure messages of the Int tests; others show
// as "?".
const char* opText(BinOp op) {
    switch (op) {
    case BinOp::ADD: return "+";
    case BinOp::SUBTRACT: return "-";
    case BinOp::MULTIPLY: return "*";
    case BinOp::DIVIDE: return "/";
    default: return "?";
    }
}
using QvlOperatorTesting::nan;

TEST_F(OMNodeBinaryOpsTest, ArithmeticAcrossTypes) {
    struct Case {
        BinOp op;
        OMNodePtr left, right;
        std::string expected;
    };
    // A numeric result without a fraction becomes an Int, so 1.5 + 1.5 gives Int 3 while 0.1 + 0.2
    // stays a Float. Bools count as 0 or 1 and a date as its number. Only ADD concatenates text:
    // "1" + "2" is '12', but "6" * "7" converts both and gives Int 42. A Float joins text with six
    // decimals, so 2.5 + "" is '2.500000'. A zero divisor gives NaN, also as -0.0 or "0", whereas
    // an overflowing product gives infinity.
    const Case cases[] = {
        {BinOp::ADD, makeInt(1), makeInt(2), "Int 3"},
        {BinOp::ADD, makeFloat(1.5), makeFloat(1.5), "Int 3"},
        {BinOp::ADD, makeFloat(0.1), makeFloat(0.2), "Float 0.30000000000000004"},
        {BinOp::ADD, makeBool(true), makeBool(true), "Int 2"},
        {BinOp::ADD, makeBool(true), makeInt(1), "Int 2"},
        {BinOp::ADD, OMStored::dateFactory(100), makeInt(1), "Int 101"},
        {BinOp::ADD, null(), makeInt(1), "NaN"},
        {BinOp::ADD, undef(), makeInt(1), "NaN"},
        {BinOp::ADD, makeInt(1), makeArray({makeInt(1)}), "NaN"},
        {BinOp::ADD, makeInt(1), nan(), "NaN"},
        // Text on either side concatenates the text forms.
        {BinOp::ADD, makeString("a"), makeInt(1), "'a1'"},
        {BinOp::ADD, makeInt(1), makeString("a"), "'1a'"},
        {BinOp::ADD, makeFloat(1.5), makeString("x"), "'1.500000x'"},
        {BinOp::ADD, makeFloat(2.5), makeString(""), "'2.500000'"},
        {BinOp::ADD, undef(), makeString(""), "'undefined'"},
        {BinOp::ADD, null(), makeString("x"), "'nullx'"},
        {BinOp::ADD, makeArray({makeInt(1), makeInt(2)}), makeString("x"), "'1,2x'"},
        {BinOp::ADD, makeString("1"), makeString("2"), "'12'"},
        {BinOp::SUBTRACT, makeInt(5), makeFloat(0.5), "Float 4.5"},
        {BinOp::SUBTRACT, makeString("10"), makeInt(4), "Int 6"},
        {BinOp::SUBTRACT, makeString("abc"), makeInt(4), "NaN"},
        {BinOp::MULTIPLY, makeString("6"), makeString("7"), "Int 42"},
        {BinOp::MULTIPLY, makeFloat(1e300), makeFloat(1e300), "Float inf"},
        {BinOp::MULTIPLY, makeInt(3), null(), "NaN"},
        {BinOp::DIVIDE, makeInt(1), makeInt(4), "Float 0.25"},
        {BinOp::DIVIDE, makeInt(6), makeInt(3), "Int 2"},
        {BinOp::DIVIDE, makeInt(5), makeInt(0), "NaN"},
        {BinOp::DIVIDE, makeInt(0), makeInt(0), "NaN"},
        {BinOp::DIVIDE, makeInt(5), makeFloat(-0.0), "NaN"},
        {BinOp::DIVIDE, makeInt(5), makeString("abc"), "NaN"},
        {BinOp::DIVIDE, makeInt(5), makeString("0"), "NaN"},
        {BinOp::DIVIDE, makeInt(-6), makeString("4"), "Float -1.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply(c.op, c.left, c.right), c.expected)
            << describe(c.left) << " op " << static_cast<int>(c.op) << " " << describe(c.right);
    }
    // NaN is an ordinary result, so none of these cases may leave a log line.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeBinaryOpsTest, BitwiseAndBooleanOperators) {
    struct Case {
        BinOp op;
        OMNodePtr left, right;
        std::string expected;
    };
    // An operand that is no whole number acts as -1, all bits set: 2.5 & 3 is -1 & 3 = 3, 1.5 | 2
    // is -1, and 4.0 ^ null is 4 ^ -1 = -5. Text of digits is converted first, so "12" ^ 10 is
    // 1100 ^ 1010 = 0110, which is 6. For the boolean operators an empty Array counts as true,
    // while empty text, null and NaN count as false.
    const Case cases[] = {
        {BinOp::BIT_AND, makeInt(6), makeInt(3), "Int 2"},
        {BinOp::BIT_AND, makeFloat(2.5), makeInt(3), "Int 3"},  // a fraction counts as all bits set
        {BinOp::BIT_AND, makeInt(0), makeString("x"), "Int 0"},
        {BinOp::BIT_AND, makeInt(5), undef(), "Int 5"},
        {BinOp::BIT_OR, makeFloat(1.5), makeInt(2), "Int -1"},
        {BinOp::BIT_OR, makeInt(4), makeBool(true), "Int 5"},
        {BinOp::BIT_XOR, makeInt(6), makeInt(3), "Int 5"},
        {BinOp::BIT_XOR, makeString("12"), makeInt(10), "Int 6"},
        {BinOp::BIT_XOR, makeFloat(4.0), null(), "Int -5"},
        // The outcome is always a Bool, never one of the operands.
        {BinOp::BOOL_AND, makeInt(0), makeInt(1), "false"},
        {BinOp::BOOL_AND, makeInt(1), makeString(""), "false"},
        {BinOp::BOOL_AND, makeInt(1), makeInt(2), "true"},
        {BinOp::BOOL_AND, makeArray({}), makeString("a"), "true"},
        {BinOp::BOOL_OR, makeString(""), makeString("a"), "true"},
        {BinOp::BOOL_OR, makeInt(7), makeInt(0), "true"},
        {BinOp::BOOL_OR, null(), nan(), "false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply(c.op, c.left, c.right), c.expected)
            << describe(c.left) << " op " << static_cast<int>(c.op) << " " << describe(c.right);
    }
}

// The short cuts decide from the left operand alone and leave the right one unread.
TEST_F(OMNodeBinaryOpsTest, ShortCutsDoNotReadTheRightOperand) {
    struct Case {
        const char* name;
        // The operator member is called directly with a result node, so the read count belongs to
        // the operator alone and not to the checks around it.
        bool (OMNode::*member)(const OMNodePtr&, const IOMNode&);
        OMNodePtr left;
        int expectedReads;
        std::string expected;
    };
    // The first four left operands settle the outcome on their own: 0 for &, -1 for |, false for
    // && and true for ||. The rest need the right operand, which is 3: 1 & 3 is 1 and 0 ^ 3 is 3.
    // XOR has no left value that settles it.
    const Case cases[] = {
        {"0 & x", &OMNode::binop_bit_and, makeInt(0), 0, "Int 0"},
        {"-1 | x", &OMNode::binop_bit_or, makeInt(-1), 0, "Int -1"},
        {"false && x", &OMNode::binop_bool_and, makeBool(false), 0, "false"},
        {"true || x", &OMNode::binop_bool_or, makeBool(true), 0, "true"},
        {"1 & x", &OMNode::binop_bit_and, makeInt(1), 1, "Int 1"},
        {"0 ^ x", &OMNode::binop_bit_xor, makeInt(0), 1, "Int 3"},
        {"true && x", &OMNode::binop_bool_and, makeBool(true), 1, "true"},
    };
    for (const Case& c : cases) {
        // A new counting node for each case starts the count afresh.
        const auto right = CountingIntNode::create(3);
        const OMNodePtr result = OMStored::undefinedFactory();
        auto* left = dynamic_cast<OMNode*>(c.left.get());
        ASSERT_NE(left, nullptr);
        EXPECT_TRUE((left->*c.member)(result, *right)) << c.name;
        EXPECT_EQ(describe(result), c.expected) << c.name;
        // Only whether the operand was read matters, since an operator may ask for its type and
        // value in several reads.
        EXPECT_EQ(right->reads > 0 ? 1 : 0, c.expectedReads) << c.name;
    }
}

TEST_F(OMNodeBinaryOpsTest, IndexByPositionAndByKey) {
    // The checks below compare what each failed access adds to this log, so it has to be on before
    // the first one.
    enableScriptErrorLog();
    const StoredPtr array = makeArray({makeInt(10), makeString("twenty"), makeArray({makeInt(30)})});
    const StoredPtr map = makeMap({{"k", makeInt(7)}, {"1", makeString("one")}});
    struct Case {
        OMNodePtr container, index;
        std::string expected;
        std::string logLine;  // the line the script error log gains, if any
    };
    // The log text tells which route was taken: "idx" for a position and "attr" for a key. A whole
    // number that fits an index goes by position, so 3 fails as "idx 3", while -1, 1.5 and 1e30
    // are turned into text and fail as "attr". An Array still reads a key made only of digits as a
    // position, so "01" finds element 1 but "+1" does not. A Map goes the other way: 1 and 1.0
    // both find the key "1".
    const Case cases[] = {
        {array, makeInt(1), "'twenty'", ""},
        {array, makeFloat(1.0), "'twenty'", ""},
        {array, makeInt(2), "[30]", ""},
        {array, makeInt(3), "Error", "access to idx 3 failed"},
        {array, makeInt(-1), "Error", "access to attr -1 failed"},
        {array, makeString("1"), "'twenty'", ""},  // an Array reads a key of digits by position
        {array, makeString("01"), "'twenty'", ""},
        {array, makeString("+1"), "Error", "access to attr +1 failed"},
        {array, makeFloat(1.5), "Error", "access to attr 1.500000 failed"},
        {array, makeFloat(1e30), "Error", "access to attr 1000000000000000019884624838656.000000 failed"},
        {array, makeBool(true), "Error", "access to attr true failed"},
        {map, makeString("k"), "Int 7", ""},
        {map, makeInt(1), "'one'", ""},
        {map, makeFloat(1.0), "'one'", ""},
        {map, makeInt(2), "Error", "access to attr 2 failed"},
        {map, makeString("missing"), "Error", "access to attr missing failed"},
        {makeString("abc"), makeInt(0), "Error", "access to idx 0 failed"},
    };
    for (const Case& c : cases) {
        const std::string logBefore = scriptErrorLog();
        EXPECT_EQ(apply(BinOp::INDEX, c.container, c.index), c.expected) << describe(c.index);
        // The log grows over the whole loop, so only the part added by this case is compared.
        const std::string added = scriptErrorLog().substr(logBefore.size());
        EXPECT_EQ(added, c.logLine.empty() ? "" : c.logLine + "\n") << describe(c.index);
    }
    // The result is a copy of the element at nest level 0: a new node sharing an Array element's storage.
    const OMNodePtr element = OMNode::binaryOperation(BinOp::INDEX, *array, NodeReuse::NO_REUSE, *makeInt(2),
                                                      NodeReuse::NO_REUSE);
    ASSERT_TRUE(element);
    EXPECT_NE(element, array->getOMNode(static_cast<size_t>(2)));
    EXPECT_TRUE(element->cmpOp_EQ(*array->getOMNode(static_cast<size_t>(2)), NodeReuse::NO_REUSE));
}

TEST_F(OMNodeBinaryOpsTest, ErrorOperandsAndSequences) {
    // COMMA and SEMICOLON are left out because they ignore their left operand; they are checked
    // further down. The control and assignment codes are in the list because an Error operand
    // takes precedence for them too.
    const BinOp every[] = {BinOp::INDEX,      BinOp::MULTIPLY,   BinOp::DIVIDE,     BinOp::ADD,
                           BinOp::SUBTRACT,   BinOp::COMPARE_LT, BinOp::COMPARE_LE, BinOp::COMPARE_GT,
                           BinOp::COMPARE_GE, BinOp::COMPARE_EQ, BinOp::COMPARE_IDENTICAL,
                           BinOp::COMPARE_NOT_IDENTICAL,         BinOp::COMPARE_NE, BinOp::BIT_AND,
                           BinOp::BIT_XOR,    BinOp::BIT_OR,     BinOp::BOOL_AND,   BinOp::BOOL_OR,
                           BinOp::ASSIGN,     BinOp::WHILE,      BinOp::DO_WHILE,   BinOp::MODULO};
    for (BinOp op : every) {
        const OMNodePtr error = err();
        // A new Error node: neither operand is returned or changed, even when reuse is granted.
        const OMNodePtr left = OMNode::binaryOperation(op, *error, NodeReuse::REUSE, *makeInt(1), NodeReuse::NO_REUSE);
        EXPECT_EQ(describe(left), "Error") << static_cast<int>(op);
        EXPECT_NE(left, error);
        // With text on the left, ADD would otherwise concatenate; the Error on the right has to
        // win over that.
        EXPECT_EQ(apply(op, makeString("x"), err()), "Error") << static_cast<int>(op);
    }
    // A sequence yields a copy of its right operand whatever either operand is.
    for (BinOp op : {BinOp::COMMA, BinOp::SEMICOLON}) {
        EXPECT_EQ(apply(op, err(), makeInt(2)), "Int 2");
        // The Error comes out here because it is the right operand and gets copied, whereas an
        // Error on the left is dropped in the case before.
        EXPECT_EQ(apply(op, makeInt(1), err()), "Error");
        const StoredPtr array = makeArray({makeInt(1)});
        // Reuse is granted on both sides, yet the result still has to be a new node, so the Array
        // handed in is not passed on.
        const OMNodePtr copy = OMNode::binaryOperation(op, *makeInt(0), NodeReuse::REUSE, *array, NodeReuse::REUSE);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy, array);
        EXPECT_EQ(copy->toString(), "[1]");
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeBinaryOpsTest, OperatorsWithoutMembers) {
    struct Case {
        // The code is a plain number so that values such as 999, which name no operator, can be
        // cast and passed in.
        uint32_t code;
        bool logs;
    };
    const Case cases[] = {{0, true},  {1, true},  {5, true},   {8, true},   {9, true},
                          {23, true}, {27, true}, {30, true},  {999, true}, {28, false},
                          {29, false}};
    for (const Case& c : cases) {
        // Without clearing, a line logged for an earlier code would satisfy the check for a later
        // one.
        clearLogLines();
        EXPECT_EQ(apply(static_cast<BinOp>(c.code), makeInt(6), makeInt(4)), "undefined") << c.code;
        EXPECT_EQ(logged("unexpected operation"), c.logs) << c.code;
    }
    // Assignment: the result takes the right operand's value.
    EXPECT_EQ(apply(BinOp::ASSIGN, makeInt(6), makeString("v")), "'v'");
}

TEST_F(OMNodeBinaryOpsTest, ResultNodeReuse) {
    {
        const StoredPtr left = makeInt(2);
        const StoredPtr right = makeInt(3);
        // When both operands may be reused, the left one takes the result and the right one keeps
        // its value.
        EXPECT_EQ(OMNode::binaryOperation(BinOp::ADD, *left, NodeReuse::REUSE, *right, NodeReuse::REUSE), left);
        EXPECT_EQ(describe(left), "Int 5");
        EXPECT_EQ(describe(right), "Int 3");
    }
    {
        const StoredPtr left = makeInt(2);
        const StoredPtr right = makeInt(3);
        // The result goes into the right operand, but the order of the operands stays: 2 - 3 = -1,
        // not 1.
        EXPECT_EQ(OMNode::binaryOperation(BinOp::SUBTRACT, *left, NodeReuse::NO_REUSE, *right, NodeReuse::REUSE),
                  right);
        EXPECT_EQ(describe(right), "Int -1");
        EXPECT_EQ(describe(left), "Int 2");
    }
    {
        // x + x into x: both operands are read before the write.
        const StoredPtr x = makeString("ab");
        EXPECT_EQ(OMNode::binaryOperation(BinOp::ADD, *x, NodeReuse::REUSE, *x, NodeReuse::NO_REUSE), x);
        EXPECT_EQ(describe(x), "'abab'");
    }
    {
        // A container indexed into itself.
        const StoredPtr array = makeArray({makeInt(9)});
        // The element has to outlive the change of its container: the Array node gives up its
        // elements as it becomes the Int 9 taken from them.
        EXPECT_EQ(OMNode::binaryOperation(BinOp::INDEX, *array, NodeReuse::REUSE, *makeInt(0), NodeReuse::NO_REUSE),
                  array);
        EXPECT_EQ(describe(array), "Int 9");
    }
    // An element of a container is never overwritten.
    const StoredPtr array = makeArray({makeInt(1), makeInt(2)});
    // Marking the Array gives its elements a parent, and it is this parent that the reuse check
    // looks for.
    array->setIsDataStructure(true);
    const OMNodePtr element = array->getOMNode(static_cast<size_t>(0));
    // A refused reuse gives an empty result and does not fall back to a new node, so a caller that
    // grants reuse has to be ready for null.
    EXPECT_FALSE(OMNode::binaryOperation(BinOp::ADD, *element, NodeReuse::REUSE, *makeInt(1), NodeReuse::NO_REUSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! node1Stored->getDataStructureParent()' evaluates to false"));
    EXPECT_FALSE(OMNode::binaryOperation(BinOp::ADD, *makeInt(1), NodeReuse::NO_REUSE, *element, NodeReuse::REUSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! node2Stored->getDataStructureParent()' evaluates to false"));
    // Both refusals come before any write, so the element still holds 1.
    EXPECT_EQ(array->toString(), "[1, 2]");
}

TEST_F(OMNodeBinaryOpsTest, HandleAndConstantForms) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr left = makeInt(20);
    const StoredPtr right = makeInt(22);
    const OMNodePtr sum =
        OMNode::binaryOperation(BinOp::ADD, left, NodeReuse::NO_REUSE, right, NodeReuse::NO_REUSE, scope);
    EXPECT_EQ(describe(sum), "Int 42");
    EXPECT_EQ(describe(left), "Int 20");

    struct Case {
        OMNodePtr node1, node2;
        OMScopePtr scope;
        const char* check;
    };
    // Each row leaves out one argument. The handle form refuses it with a check that names that
    // argument and returns an empty result.
    const Case cases[] = {
        {nullptr, right, scope, "SANITY_CHECK failed: 'node1' evaluates to false"},
        {left, nullptr, scope, "SANITY_CHECK failed: 'node2' evaluates to false"},
        {left, right, nullptr, "SANITY_CHECK failed: 'scope' evaluates to false"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(OMNode::binaryOperation(BinOp::ADD, c.node1, NodeReuse::NO_REUSE, c.node2, NodeReuse::NO_REUSE,
                                             c.scope));
        EXPECT_TRUE(logged(c.check)) << c.check;
    }
    // An element of a container: the refused reuse surfaces as the empty result.
    const StoredPtr array = makeArray({makeInt(1)});
    array->setIsDataStructure(true);
    // The reference form refuses the reuse first and returns nothing; the handle form then reports
    // that empty result with a check of its own.
    EXPECT_FALSE(OMNode::binaryOperation(BinOp::ADD, array->getOMNode(static_cast<size_t>(0)), NodeReuse::REUSE,
                                         right, NodeReuse::NO_REUSE, scope));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'retVal' evaluates to false"));

    // The constant form works on copies and leaves a node of another class as it was.
    const auto counting = CountingIntNode::create(4);
    const OMNodePtr product = OMNode::binaryOperation(BinOp::MULTIPLY, *left, *counting);
    EXPECT_EQ(describe(product), "Int 80");
    EXPECT_EQ(describe(left), "Int 20");
    EXPECT_NE(product, left);
    // The counting node stands on the left this time, so both operand positions are covered for a
    // node of another class: 4 < 20.
    EXPECT_EQ(describe(OMNode::binaryOperation(BinOp::COMPARE_LT, *counting, *left)), "true");
}

// The handle form computes two stored Ints on the Ints themselves; every result, its type and the marks the
// result node takes from the left operand must be those of the operator members, also near and beyond 2^53, at the
// ends of the Int range and past it, where a result becomes a Float.
TEST_F(OMNodeBinaryOpsTest, IntOperandsGiveWhatTheOperatorMembersGive) {
    const OMScopePtr scope = OMScope::factory();
    // Up to 2^53 a double holds each Int exactly, but 2^53 + 1 rounds to 2^53. The values around
    // it therefore reveal a result that was computed through doubles.
    constexpr int64_t big = int64_t{1} << 53;
    constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
    constexpr int64_t minInt = std::numeric_limits<int64_t>::min();
    // 3037000499 is the largest Int whose square fits into 64 bits: it gives 9223372030926249001,
    // below the maximum of 9223372036854775807, while the square of 3037000500 is already beyond
    // it.
    const int64_t values[] = {0,       1,           -1,      7,       -12,         3037000499, 3037000500,
                              big - 1, big,         big + 1, -big,    -big - 1,    big / 2,    maxInt,
                              minInt,  maxInt - 1,  4096,    -4097,   big + 2};
    // Division, a bitwise and a boolean operator stand beside the sums and comparisons, so the two
    // forms are compared for each kind of result: Int, Float, Bool and NaN.
    const BinOp ops[] = {BinOp::ADD,        BinOp::SUBTRACT,   BinOp::MULTIPLY,   BinOp::COMPARE_LT,
                         BinOp::COMPARE_LE, BinOp::COMPARE_GT, BinOp::COMPARE_GE, BinOp::COMPARE_EQ,
                         BinOp::COMPARE_NE, BinOp::COMPARE_IDENTICAL, BinOp::COMPARE_NOT_IDENTICAL,
                         BinOp::DIVIDE,     BinOp::BIT_AND,    BinOp::BOOL_OR};
    for (const BinOp op : ops) {
        for (const int64_t a : values) {
            for (const int64_t b : values) {
                const StoredPtr left = makeInt(a);
                const StoredPtr right = makeInt(b);
                // Only the left operand is marked, so a mark on the result can only have come from
                // there.
                left->setIsDataStructure(true);
                // The reference form serves as the yardstick. It runs without reuse, so both
                // operands are still intact for the handle form.
                const OMNodePtr general =
                    OMNode::binaryOperation(op, *left, NodeReuse::NO_REUSE, *right, NodeReuse::NO_REUSE);
                const OMNodePtr direct =
                    OMNode::binaryOperation(op, left, NodeReuse::NO_REUSE, right, NodeReuse::NO_REUSE, scope);
                ASSERT_TRUE(direct);
                EXPECT_EQ(describe(direct), describe(general)) << a << " op " << static_cast<int>(op) << " " << b;
                EXPECT_TRUE(direct->isDataStructure()) << a << " op " << static_cast<int>(op) << " " << b;
                EXPECT_EQ(describe(left), "Int " + std::to_string(a));
                EXPECT_EQ(describe(right), "Int " + std::to_string(b));

                // Reused: the operand itself receives the result.
                const StoredPtr reused = makeInt(a);
                EXPECT_EQ(OMNode::binaryOperation(op, reused, NodeReuse::REUSE, right, NodeReuse::NO_REUSE, scope),
                          reused);
                EXPECT_EQ(describe(reused), describe(general)) << a << " op " << static_cast<int>(op) << " " << b;
                const StoredPtr reusedRight = makeInt(b);
                // The right operand is source and target at once. For a - b this fails if the
                // result is written before b has been read, or if the operands are swapped to suit
                // the target.
                EXPECT_EQ(OMNode::binaryOperation(op, left, NodeReuse::NO_REUSE, reusedRight, NodeReuse::REUSE, scope),
                          reusedRight);
                EXPECT_EQ(describe(reusedRight), describe(general));
            }
        }
    }
}

// `+ - * /` of two Ints: the exact Int wherever the exact value is an Int within 64 bits (a quotient only without
// remainder), else the Float nearest to the exact value (ties to even), never a wrapped, clamped or rounded Int; a
// division by zero has no value. Each case through the operator members and the handle form, both ways round where
// the operator commutes.
TEST_F(OMNodeBinaryOpsTest, IntArithmeticIsExactWithinTheIntRange) {
    constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
    constexpr int64_t minInt = std::numeric_limits<int64_t>::min();
    struct Case {
        BinOp op;
        // Both are plain 64-bit values, not nodes, so that each call below can build fresh
        // operands in either order.
        int64_t left, right;
        const char* expected;
    };
    // Int results have to be exact to the last digit: 2^53 + 1 plus 0 would lose its 1 in a
    // double. The lowest Int divided by -1 is 2^63, one more than the highest Int, so it becomes a
    // Float; in 64-bit C++ this division overflows and cannot simply be carried out. Ties go to
    // the even neighbour: 9007199254740993 / 2 is 4503599627370496.5 and gives ...496, while
    // 9007199254740995 / 2 is 4503599627370497.5 and gives ...498. Both are Floats although they
    // look whole, because the division leaves a remainder.
    const Case cases[] = {
        {BinOp::ADD, 9007199254740993, 0, "Int 9007199254740993"},
        {BinOp::SUBTRACT, 123456789012345679, 123456789012345678, "Int 1"},
        {BinOp::ADD, 123456789012345678, 1, "Int 123456789012345679"},
        {BinOp::DIVIDE, 9223372036854775806, 2, "Int 4611686018427387903"},
        {BinOp::MULTIPLY, 3037000499, 3037000499, "Int 9223372030926249001"},
        {BinOp::SUBTRACT, maxInt, 1, "Int 9223372036854775806"},
        {BinOp::ADD, maxInt, minInt, "Int -1"},
        {BinOp::SUBTRACT, minInt, minInt, "Int 0"},
        {BinOp::MULTIPLY, -3037000499, 3037000499, "Int -9223372030926249001"},
        {BinOp::MULTIPLY, minInt, 1, "Int -9223372036854775808"},
        {BinOp::DIVIDE, minInt, 2, "Int -4611686018427387904"},
        {BinOp::DIVIDE, maxInt, -1, "Int -9223372036854775807"},
        {BinOp::DIVIDE, 0, -5, "Int 0"},
        {BinOp::DIVIDE, -1000000000000000000, 1000, "Int -1000000000000000"},
        // Past the Int range: the nearest Float, which the sum of the operands' doubles is not always.
        {BinOp::MULTIPLY, minInt, -1, "Float 9.2233720368547758e+18"},
        {BinOp::DIVIDE, minInt, -1, "Float 9.2233720368547758e+18"},
        {BinOp::ADD, maxInt, 1, "Float 9.2233720368547758e+18"},
        {BinOp::SUBTRACT, minInt, 1, "Float -9.2233720368547758e+18"},
        {BinOp::ADD, maxInt, maxInt, "Float 1.8446744073709552e+19"},
        {BinOp::SUBTRACT, maxInt, minInt, "Float 1.8446744073709552e+19"},
        {BinOp::ADD, 8967379549718436003, 8113018449838394395, "Float 1.7080397999556831e+19"},
        {BinOp::MULTIPLY, 3037000500, 3037000500, "Float 9.2233720370002493e+18"},
        {BinOp::MULTIPLY, maxInt, 2, "Float 1.8446744073709552e+19"},
        {BinOp::MULTIPLY, minInt, minInt, "Float 8.5070591730234616e+37"},
        {BinOp::MULTIPLY, maxInt, minInt, "Float -8.5070591730234616e+37"},
        // A quotient with a remainder is a Float, the nearest to the exact quotient, also where that is whole.
        {BinOp::DIVIDE, 7, 2, "Float 3.5"},
        {BinOp::DIVIDE, -7, 2, "Float -3.5"},
        {BinOp::DIVIDE, 1, 3, "Float 0.33333333333333331"},
        {BinOp::DIVIDE, 2, -3, "Float -0.66666666666666663"},
        {BinOp::DIVIDE, 9007199254740993, 2, "Float 4503599627370496"},
        {BinOp::DIVIDE, 9007199254740995, 2, "Float 4503599627370498"},
        {BinOp::DIVIDE, maxInt, 3, "Float 3.0744573456182584e+18"},
        {BinOp::DIVIDE, maxInt, 2, "Float 4.6116860184273879e+18"},
        {BinOp::DIVIDE, -5350389410352740842, 511556, "Float -10459049273887.396"},
        {BinOp::DIVIDE, 205556905149, 8007239630761141488, "Float 2.5671381728020101e-08"},
        {BinOp::DIVIDE, 1, minInt, "Float -1.0842021724855044e-19"},
        {BinOp::DIVIDE, -1, maxInt, "Float -1.0842021724855044e-19"},
        {BinOp::DIVIDE, minInt, maxInt, "Float -1"},
        {BinOp::DIVIDE, 5, 0, "NaN"},
        {BinOp::DIVIDE, 0, 0, "NaN"},
    };
    const OMScopePtr scope = OMScope::factory();
    for (const Case& c : cases) {
        const bool commutes = c.op == BinOp::ADD || c.op == BinOp::MULTIPLY;
        for (const bool swapped : {false, true}) {
            // Subtraction and division run once only, as their expected value holds for the given
            // order.
            if (swapped && !commutes) continue;
            const int64_t a = swapped ? c.right : c.left;
            const int64_t b = swapped ? c.left : c.right;
            const std::string label = std::to_string(a) + " " + opText(c.op) + " " +
                                      std::to_string(b);
            // This goes through the reference form, and the next check through the handle form;
            // both are held to the same fixed text, so an error shared by the two would still
            // show.
            EXPECT_EQ(apply(c.op, makeInt(a), makeInt(b)), c.expected) << label;
            EXPECT_EQ(describe(OMNode::binaryOperation(c.op, makeInt(a), NodeReuse::NO_REUSE, makeInt(b),
                                                       NodeReuse::NO_REUSE, scope)),
                      c.expected)
                << label;
        }
    }
}

// Over a grid of Ints from the ends of the range to the middle, every sum, difference, product and whole quotient
// whose exact value (in 128 bits) is an Int gives that Int, and every other one a Float.
TEST_F(OMNodeBinaryOpsTest, IntResultsAreExactlyTheExactValuesThatAreInts) {
    constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
    constexpr int64_t minInt = std::numeric_limits<int64_t>::min();
    constexpr int64_t big = int64_t{1} << 53;
    // The values lie on both sides of each limit. For example, maxInt / 2 is 4611686018427387903:
    // times 2 it gives 9223372036854775806 and stays an Int, times 3 it is past the range.
    const int64_t values[] = {minInt,     minInt + 1, -big - 1, -3037000500, -3037000499, -65536, -3,   -2,
                              -1,         0,          1,        2,           3,           7,      4096, 3037000499,
                              3037000500, big - 1,    big,      big + 1,     maxInt / 2,  maxInt - 1, maxInt};
    const BinOp ops[] = {BinOp::ADD, BinOp::SUBTRACT, BinOp::MULTIPLY, BinOp::DIVIDE};
    // The largest product, minInt * minInt, is 2^126 and fits into the signed 128-bit type, so the
    // exact value cannot overflow.
    const __int128 lowest = minInt;
    const __int128 highest = maxInt;
    for (const BinOp op : ops) {
        for (const int64_t a : values) {
            for (const int64_t b : values) {
                const __int128 wideA = a;
                const __int128 wideB = b;
                bool isInt = true;
                __int128 exact = 0;
                switch (op) {
                case BinOp::ADD: exact = wideA + wideB; break;
                case BinOp::SUBTRACT: exact = wideA - wideB; break;
                case BinOp::MULTIPLY: exact = wideA * wideB; break;
                default:
                    // The continue moves the loop on to the next right operand. A quotient by zero
                    // has no exact value to compare with and would also make the 128-bit division
                    // undefined.
                    if (b == 0) continue;
                    // The remainder decides whether the quotient is whole: -3 % 2 is -1, so -3 / 2
                    // has to be a Float.
                    isInt = wideA % wideB == 0;
                    exact = wideA / wideB;
                    break;
                }
                // A whole quotient can still be out of range: minInt / -1 leaves no remainder, but
                // its 2^63 is above the highest Int, so a Float is expected.
                isInt = isInt && exact >= lowest && exact <= highest;
                const OMNodePtr result =
                    OMNode::binaryOperation(op, *makeInt(a), NodeReuse::NO_REUSE, *makeInt(b), NodeReuse::NO_REUSE);
                ASSERT_TRUE(result);
                const std::string label = std::to_string(a) + " " + opText(op) + " " +
                                          std::to_string(b);
                // The type is asserted before the value is read, since getInt is only compared
                // where an Int is due.
                ASSERT_EQ(result->getType(), isInt ? OMType::Int : OMType::Float) << label;
                if (isInt) {
                    // The cast back to 64 bits loses nothing here, because isInt already includes
                    // the range check.
                    EXPECT_EQ(result->getInt(), static_cast<int64_t>(exact)) << label;
                }
            }
        }
    }
}

} // namespace
} // namespace QvlNodeTesting

// Unary and ternary operators of the default node: the value operators and typeof across types, the in-place
// increments and decrements, the dispatch of unaryOperation with its reuse and refusals, and ternaryOperation.
#include <limits>

#include "OMNodeTestHelpers.h"
#include "OperatorTestHelpers.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;
using QvlOperatorTesting::CountingIntNode;
using QvlOperatorTesting::describe;

// Runs the one-operand and three-operand script operators on nodes and compares the results as
// describe() texts, which tell Int from Float. The plain operators go through the static
// unaryOperation, which hands back a node and leaves the operand alone unless reuse is asked for.
// The increments and decrements are member calls that change the node and write the yielded value
// into a result node supplied by the caller. Where identity matters, as in reuse, return and the
// ternary, handles are compared instead of texts. Refusals are read back from the log, so a test
// that expects the same line again clears the log first.
class OMNodeUnaryOpsTest : public NodeTest {};

using QvlOperatorTesting::undef;
using QvlOperatorTesting::null;
using QvlOperatorTesting::nan;

TEST_F(OMNodeUnaryOpsTest, ValueOperatorsAcrossTypes) {
    struct Case {
        UnOp op;
        OMNodePtr operand;
        std::string expected;
    };
    // Negation converts first and keeps the kind of number: "5" gives Int -5, 0.5 stays a Float,
    // and 0 stays Int 0 without turning into a negative zero. BIT_NOT gives Int 0 for an operand
    // that is no whole number: 1.5 is not cut to 1, which would give -2. "0x10" is read as 16, so
    // its complement is -17. For BOOL_NOT the string "0" and an empty Array both count as true.
    const Case cases[] = {
        {UnOp::NEGATIVE, makeString("5"), "Int -5"},
        {UnOp::NEGATIVE, makeString("abc"), "NaN"},
        {UnOp::NEGATIVE, null(), "NaN"},
        {UnOp::NEGATIVE, makeBool(true), "Int -1"},
        {UnOp::NEGATIVE, makeFloat(0.5), "Float -0.5"},
        {UnOp::NEGATIVE, makeInt(0), "Int 0"},
        {UnOp::POSITIVE, makeString("3.5"), "Float 3.5"},
        {UnOp::POSITIVE, makeString(""), "NaN"},
        {UnOp::POSITIVE, OMStored::dateFactory(12), "Int 12"},
        {UnOp::POSITIVE, makeArray({makeInt(1)}), "NaN"},
        {UnOp::BOOL_NOT, makeString(""), "true"},
        {UnOp::BOOL_NOT, makeString("0"), "false"},
        {UnOp::BOOL_NOT, makeInt(0), "true"},
        {UnOp::BOOL_NOT, makeArray({}), "false"},
        {UnOp::BOOL_NOT, null(), "true"},
        {UnOp::BOOL_NOT, nan(), "true"},
        {UnOp::BIT_NOT, makeInt(5), "Int -6"},
        {UnOp::BIT_NOT, makeFloat(1.5), "Int 0"},
        {UnOp::BIT_NOT, makeString("abc"), "Int 0"},
        {UnOp::BIT_NOT, makeInt(0), "Int -1"},
        {UnOp::BIT_NOT, makeString("0x10"), "Int -17"},
        // return as a plain operation: the value itself, copied.
        {UnOp::RETURN, makeString("r"), "'r'"},
    };
    for (const Case& c : cases) {
        // Taken before the call, so that a change to the operand shows up in the comparison after
        // it.
        const std::string before = describe(c.operand);
        const std::shared_ptr<OMStored> result = OMNode::unaryOperation(c.op, *c.operand, NodeReuse::NO_REUSE);
        EXPECT_EQ(describe(result), c.expected) << static_cast<int>(c.op) << " " << before;
        // Compares handles, not values. For rows such as RETURN or the negated 0 the result reads
        // the same as the operand, and only this line shows that it is a separate node.
        EXPECT_NE(result, c.operand);
        EXPECT_EQ(describe(c.operand), before);
    }
    // NaN and the Int 0 of BIT_NOT are ordinary results here, not errors, so none of the rows may
    // leave a log line.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeUnaryOpsTest, TypeOfEveryType) {
    // Indexed in step with oneOfEveryType(): entry i belongs to type i + 1. A type added to that
    // list needs its entry here at the same position, or the lookup below runs out of step.
    const char* expected[] = {"undefined", "object",     "boolean", "object", "number",   "number", "string",
                              "object",    "object",     "expression", "error", "function", "number", "GUID"};
    const std::vector<StoredPtr> every = oneOfEveryType();
    for (size_t i = 0; i < every.size(); ++i) {
        const std::shared_ptr<OMStored> result = OMNode::unaryOperation(UnOp::TYPEOF, *every[i], NodeReuse::NO_REUSE);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getType(), OMType::String);
        EXPECT_EQ(result->getString(), expected[i]) << "type " << i + 1;
    }
    // A node reporting a type outside the known ones: "unexpected type", and the result ends Undefined.
    const auto strange = PlainNode::create(static_cast<OMType>(99));
    // The member is called directly so that its two answers can be seen apart: it returns false,
    // and it still leaves the string 'error' in the result node.
    const StoredPtr direct = OMStored::undefinedFactory();
    EXPECT_FALSE(strange->unop_typeof(direct));
    EXPECT_EQ(describe(direct), "'error'");
    EXPECT_TRUE(logged("unexpected type"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'success' evaluates to false"));
}

TEST_F(OMNodeUnaryOpsTest, IncrementsChangeTheNodeInPlace) {
    using Member = bool (OMNode::*)(const std::shared_ptr<OMStored>&);
    // yields is the value of the expression, leaves is what the node holds afterwards. The two
    // differ for the post forms and agree for the pre forms.
    struct Step {
        Member member;
        const char* name;
        std::string yields, leaves;
    };
    // x holding 5, then each step on the same node.
    const StoredPtr x = makeInt(5);
    // The rows depend on their order, because each starts from what the one before left in x: 5,
    // 6, 7, 6, 5.
    const Step steps[] = {
        {&OMNode::unop_post_increment, "x++", "Int 5", "Int 6"},
        {&OMNode::unop_pre_increment, "++x", "Int 7", "Int 7"},
        {&OMNode::unop_post_decrement, "x--", "Int 7", "Int 6"},
        {&OMNode::unop_pre_decrement, "--x", "Int 5", "Int 5"},
    };
    for (const Step& s : steps) {
        const StoredPtr result = OMStored::undefinedFactory();
        // The handle is dereferenced first because shared_ptr has no ->* operator; the raw pointer
        // in the second loop can use it.
        EXPECT_TRUE(((*x).*s.member)(result)) << s.name;
        EXPECT_EQ(describe(result), s.yields) << s.name;
        EXPECT_EQ(describe(x), s.leaves) << s.name;
    }

    struct Case {
        Member member;
        OMNodePtr start;
        std::string yields, leaves;
    };
    // A post form yields the old value unconverted, so "5" comes back as a string while the node
    // becomes Int 6, and undefined comes back while the node becomes NaN. true counts as 1, so
    // true-- leaves Int 0. An Array stepped up loses its contents and becomes NaN itself.
    const Case cases[] = {
        {&OMNode::unop_post_increment, undef(), "undefined", "NaN"},
        {&OMNode::unop_pre_increment, makeFloat(1.5), "Float 2.5", "Float 2.5"},
        {&OMNode::unop_post_increment, makeString("5"), "'5'", "Int 6"},
        {&OMNode::unop_pre_decrement, makeString("a"), "NaN", "NaN"},
        {&OMNode::unop_post_decrement, makeBool(true), "true", "Int 0"},
        {&OMNode::unop_pre_increment, makeArray({makeInt(1)}), "NaN", "NaN"},
    };
    for (const Case& c : cases) {
        const StoredPtr result = OMStored::undefinedFactory();
        // The operand is held through a more general handle than the members need, hence the cast;
        // a failed cast gives null and must stop the test before the call.
        auto* node = dynamic_cast<OMNode*>(c.start.get());
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE((node->*c.member)(result));
        EXPECT_EQ(describe(result), c.yields);
        EXPECT_EQ(describe(c.start), c.leaves);
    }
    EXPECT_FALSE(x->unop_pre_increment(nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'result' evaluates to false"));
}

// Negation, `+` and the increments of an Int are exact: the least Int negated, and the greatest stepped up, are
// the Float 2^63; the least stepped down is -2^63 - 1's nearest Float, -2^63.
TEST_F(OMNodeUnaryOpsTest, OperatorsOfIntsAreExact) {
    constexpr int64_t maxInt = std::numeric_limits<int64_t>::max();
    constexpr int64_t minInt = std::numeric_limits<int64_t>::min();
    struct Case {
        UnOp op;
        int64_t operand;
        const char* expected;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: arithmetic done in Float would end
    // in 992. The greatest Int has a negative that fits, the least Int has none, so only that
    // negation turns into a Float.
    const Case values[] = {
        {UnOp::NEGATIVE, 9007199254740993, "Int -9007199254740993"},
        {UnOp::NEGATIVE, -123456789012345679, "Int 123456789012345679"},
        {UnOp::NEGATIVE, maxInt, "Int -9223372036854775807"},
        {UnOp::NEGATIVE, minInt, "Float 9.2233720368547758e+18"},
        {UnOp::POSITIVE, 9007199254740993, "Int 9007199254740993"},
        {UnOp::POSITIVE, minInt, "Int -9223372036854775808"},
    };
    for (const Case& c : values) {
        const StoredPtr operand = makeInt(c.operand);
        EXPECT_EQ(describe(OMNode::unaryOperation(c.op, *operand, NodeReuse::NO_REUSE)), c.expected)
            << static_cast<int>(c.op) << " " << c.operand;
        EXPECT_EQ(describe(operand), "Int " + std::to_string(c.operand));
    }

    using Member = bool (OMNode::*)(const std::shared_ptr<OMStored>&);
    struct Step {
        Member member;
        const char* name;
        int64_t start;
        const char* yields;
        const char* leaves;
    };
    // minInt + 1 stepped down still fits and stays an Int. In the last row the yielded value is
    // the old Int while the node itself changes to Float: doubles below -2^63 lie 2048 apart, so
    // -2^63 - 1 rounds back to -2^63.
    const Step steps[] = {
        {&OMNode::unop_pre_increment, "++x", 9007199254740993, "Int 9007199254740994", "Int 9007199254740994"},
        {&OMNode::unop_post_increment, "x++", 9007199254740993, "Int 9007199254740993", "Int 9007199254740994"},
        {&OMNode::unop_pre_decrement, "--x", -9007199254740993, "Int -9007199254740994", "Int -9007199254740994"},
        {&OMNode::unop_post_decrement, "x--", minInt + 1, "Int -9223372036854775807", "Int -9223372036854775808"},
        {&OMNode::unop_pre_increment, "++x", maxInt, "Float 9.2233720368547758e+18", "Float 9.2233720368547758e+18"},
        {&OMNode::unop_post_decrement, "x--", minInt, "Int -9223372036854775808", "Float -9.2233720368547758e+18"},
    };
    for (const Step& s : steps) {
        // A new node for each row, since these rows, unlike the x++ sequence of the test above, do
        // not build on each other.
        const StoredPtr x = makeInt(s.start);
        const StoredPtr result = OMStored::undefinedFactory();
        EXPECT_TRUE(((*x).*s.member)(result)) << s.name << " " << s.start;
        EXPECT_EQ(describe(result), s.yields) << s.name << " " << s.start;
        EXPECT_EQ(describe(x), s.leaves) << s.name << " " << s.start;
    }
}

TEST_F(OMNodeUnaryOpsTest, DispatchReuseAndRefusals) {
    // The increments, the decrements and unknown codes are no plain unary operations.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 5u, 12u, 99u}) {
        // Without this the line logged for the first code would satisfy the check for all the
        // later ones.
        clearLogLines();
        const StoredPtr operand = makeInt(5);
        // An unknown code gives back an Undefined node, not an empty handle, and the operand keeps
        // its value.
        EXPECT_EQ(describe(OMNode::unaryOperation(static_cast<UnOp>(code), *operand, NodeReuse::NO_REUSE)),
                  "undefined")
            << code;
        EXPECT_TRUE(logged("invalid unOp")) << code;
        EXPECT_EQ(describe(operand), "Int 5");
    }
    // Reuse writes into the operand itself; an element of a container refuses.
    const StoredPtr operand = makeInt(5);
    // The returned handle is the operand's own, so anyone else who holds that node sees -5 too.
    EXPECT_EQ(OMNode::unaryOperation(UnOp::NEGATIVE, *operand, NodeReuse::REUSE), operand);
    EXPECT_EQ(describe(operand), "Int -5");
    const StoredPtr array = makeArray({makeInt(1)});
    // Linking gives the element a parent, and that parent is what forbids reuse: writing into the
    // element would change the array behind its back.
    array->setIsDataStructure(true);
    EXPECT_FALSE(OMNode::unaryOperation(UnOp::NEGATIVE, *array->getOMNode(static_cast<size_t>(0)), NodeReuse::REUSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! nodeStored->getDataStructureParent()' evaluates to false"));
    EXPECT_EQ(array->toString(), "[1]");

    // The constant form works on a copy; a node of another class stays as it was.
    const auto counting = CountingIntNode::create(3);
    // ~3 is -4. The result is a node of its own, and the source still reads 3.
    EXPECT_EQ(describe(OMNode::unaryOperation(UnOp::BIT_NOT, *counting)), "Int -4");
    EXPECT_EQ(counting->getInt(), 3);

    // The handle form checks its handles.
    const OMScopePtr scope = OMScope::factory();
    EXPECT_EQ(describe(OMNode::unaryOperation(UnOp::TYPEOF, makeInt(1), scope, NodeReuse::NO_REUSE)), "'number'");
    // A missing handle gives an empty handle back, unlike the unknown codes above, which give an
    // Undefined node. Callers have to tell the two apart.
    EXPECT_FALSE(OMNode::unaryOperation(UnOp::TYPEOF, nullptr, scope, NodeReuse::NO_REUSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'node' evaluates to false"));
    EXPECT_FALSE(OMNode::unaryOperation(UnOp::TYPEOF, makeInt(1), nullptr, NodeReuse::NO_REUSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
}

// return through the evaluator's form wraps the value itself, without a copy, and never wraps twice.
TEST_F(OMNodeUnaryOpsTest, ReturnWrapsOnce) {
    const OMScopePtr scope = OMScope::factory();
    const StoredPtr value = makeInt(42);
    const OMNodePtr wrapped = OMNode::unaryOperation(UnOp::RETURN, value, scope, NodeReuse::NO_REUSE);
    ASSERT_TRUE(wrapped);
    EXPECT_TRUE(wrapped->isWrappedReturnValue());
    // Equal handles, so a later change to value is seen through the wrapper as well.
    EXPECT_EQ(wrapped->unwrapReturnValue(), value);
    // An already wrapped value comes back as the same handle, so a return passed up through
    // several levels needs just one unwrapping.
    EXPECT_EQ(OMNode::unaryOperation(UnOp::RETURN, wrapped, scope, NodeReuse::NO_REUSE), wrapped);
    // The mark sits on the wrapper. The value stays an ordinary node and can be used elsewhere
    // without looking like a return.
    EXPECT_FALSE(value->isWrappedReturnValue());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeUnaryOpsTest, TernaryPicksOneOperandItself) {
    const OMScopePtr scope = OMScope::factory();
    struct Case {
        OMNodePtr condition;
        bool picksSecond;
    };
    const Case cases[] = {
        {makeInt(1), true},   {makeString("0"), true}, {makeArray({}), true}, {makeInt(0), false},
        {makeString(""), false}, {null(), false},      {undef(), false},      {nan(), false},
    };
    for (TernOp op : {TernOp::CONDITIONAL, TernOp::IF_ELSE}) {
        for (const Case& c : cases) {
            // Made anew in each pass and compared by handle below, so a copy of the right operand
            // would fail as well as the wrong one.
            const OMNodePtr second = makeString("second");
            const OMNodePtr third = makeString("third");
            const OMNodePtr result = OMNode::ternaryOperation(op, c.condition, second, third, scope);
            EXPECT_EQ(result, c.picksSecond ? second : third) << describe(c.condition);
            EXPECT_EQ(describe(second), "'second'");
            EXPECT_EQ(describe(third), "'third'");
        }
    }
    // Code 4 is handled by neither operator: it logs and gives an Undefined node, even though the
    // condition is true.
    EXPECT_EQ(describe(OMNode::ternaryOperation(static_cast<TernOp>(4), makeInt(1), makeInt(2), makeInt(3), scope)),
              "undefined");
    EXPECT_TRUE(logged("unexpected ternary operation"));
    struct Refusal {
        OMNodePtr node1, node2, node3;
        OMScopePtr scope;
        const char* check;
    };
    const OMNodePtr one = makeInt(1);
    // Each row leaves out one handle. The four log texts differ, so the log need not be cleared
    // between rows.
    const Refusal refusals[] = {
        {nullptr, one, one, scope, "SANITY_CHECK failed: 'node1' evaluates to false"},
        {one, nullptr, one, scope, "SANITY_CHECK failed: 'node2' evaluates to false"},
        {one, one, nullptr, scope, "SANITY_CHECK failed: 'node3' evaluates to false"},
        {one, one, one, nullptr, "SANITY_CHECK failed: 'scope' evaluates to false"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(OMNode::ternaryOperation(TernOp::CONDITIONAL, r.node1, r.node2, r.node3, r.scope));
        EXPECT_TRUE(logged(r.check)) << r.check;
    }
}

} // namespace
} // namespace QvlNodeTesting

// Unary expressions: increments and decrements in place on variables, members and elements, the value
// operators, return, folding while parsing, assignment through the expression, and text, hash and order.
#include "ExpressionTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"

namespace QvlExprTesting {
namespace {

using namespace Qvl;

// The fixture adds nothing to NodeTest. Tests that run on variables make a scope and assign x
// first, then compare nodes as well as values, since an increment has to change the existing node.
class OMExpressionUnaryTest : public QvlNodeTesting::NodeTest {};

TEST_F(OMExpressionUnaryTest, IncrementsChangeTheVariableInPlace) {
    struct Case {
        UnOp op;
        // What the expression itself yields; the next field is what x holds afterwards.
        int64_t value;
        int64_t variable;
    };
    // All rows start from x = 5. The prefix forms yield the changed value, the postfix forms the
    // old one: x++ yields 5 and leaves 6.
    const Case cases[] = {
        {UnOp::PRE_INCREMENT, 6, 6},
        {UnOp::POST_INCREMENT, 5, 6},
        {UnOp::PRE_DECREMENT, 4, 4},
        {UnOp::POST_DECREMENT, 5, 4},
    };
    for (const Case& c : cases) {
        const OMScopePtr scope = makeScope();
        get(assign(name("x"), I(5)), scope);
        // Fetched before the operator runs, so that the identity check below can tell a changed
        // node from a replaced one. Replacing it would cut off anything else that holds the node.
        const OMNodePtr variable = var(scope, "x");
        const OMNodePtr value = get(un(c.op, name("x")), scope, ScriptPhase::RUN, AccessType::GET, 0);
        ASSERT_TRUE(variable);
        ASSERT_TRUE(value) << static_cast<int>(c.op);
        EXPECT_EQ(value->getInt(), c.value) << static_cast<int>(c.op);
        EXPECT_EQ(var(scope, "x"), variable) << "the same node, changed";
        EXPECT_EQ(variable->getInt(), c.variable) << static_cast<int>(c.op);
        // The value is a node of its own.
        EXPECT_NE(value, variable);
        get(un(UnOp::PRE_INCREMENT, name("x")), scope);
        // x has moved on by one more, for example from 6 to 7 in the first row, while the earlier
        // result still reads 6.
        EXPECT_EQ(value->getInt(), c.value);
    }
}

TEST_F(OMExpressionUnaryTest, IncrementsReachSharedContainersButNotCopies) {
    const OMScopePtr scope = makeScope();
    // a = 12; b = a; ++a
    get(block({assign(name("a"), I(12)), assign(name("b"), name("a")), un(UnOp::PRE_INCREMENT, name("a"))}), scope);
    EXPECT_EQ(intVar(scope, "a"), 13);
    // Assigning a number gives b a node of its own, so ++a moves a to 13 and leaves b at 12.
    EXPECT_EQ(intVar(scope, "b"), 12);

    // m = {x: 1}; n = m; m.x = 2; ++n.x
    const OMNodePtr map = QvlNodeTesting::makeMap({{"x", I(1)}});
    get(block({assign(name("m"), map), assign(name("n"), name("m")), assign(name("x", name("m")), I(2)),
               un(UnOp::PRE_INCREMENT, name("x", name("n")))}),
        scope);
    ASSERT_TRUE(var(scope, "m"));
    // Assigning a map shares it: m.x = 2 and ++n.x act on the same member, which gives 3. Had n
    // been a copy, m.x would still be 2.
    EXPECT_EQ(var(scope, "m")->getOMNode("x")->getInt(), 3);

    // a = [5, 6, 7]; b = a; a[1] = 99; b[1]++
    get(block({assign(name("p"), arr({I(5), I(6), I(7)})), assign(name("q"), name("p")),
               assign(element(name("p"), 1), I(99)), un(UnOp::POST_INCREMENT, element(name("q"), 1))}),
        scope);
    ASSERT_TRUE(var(scope, "p"));
    // The write through p made the element 99, and the increment through q made it 100. The size_t
    // selects access by index, as getOMNode also takes a key.
    EXPECT_EQ(var(scope, "p")->getOMNode(size_t{1})->getInt(), 100);
}

TEST_F(OMExpressionUnaryTest, FoldingWhileParsing) {
    struct Case {
        const char* what;
        OMNodePtr expression;
        OMType type;
        const char* text;
    };
    // Booleans count as 1 and 0 and the result is an Int, so ++true is 2 and --false is -1.
    // Containers are true, hence "false" for both negations, even for the empty map. ~5 is -5 - 1
    // = -6, and the string '3.5' becomes a Float, printed with six decimals.
    const Case cases[] = {
        {"++true", un(UnOp::PRE_INCREMENT, B(true)), OMType::Int, "2"},
        {"++false", un(UnOp::PRE_INCREMENT, B(false)), OMType::Int, "1"},
        {"--true", un(UnOp::PRE_DECREMENT, B(true)), OMType::Int, "0"},
        {"--false", un(UnOp::PRE_DECREMENT, B(false)), OMType::Int, "-1"},
        {"-true", un(UnOp::NEGATIVE, B(true)), OMType::Int, "-1"},
        {"-false", un(UnOp::NEGATIVE, B(false)), OMType::Int, "0"},
        {"typeof true", un(UnOp::TYPEOF, B(true)), OMType::String, "boolean"},
        {"typeof -1.2", un(UnOp::TYPEOF, F(-1.2)), OMType::String, "number"},
        {"typeof 'a'", un(UnOp::TYPEOF, S("a")), OMType::String, "string"},
        {"![1]", un(UnOp::BOOL_NOT, arr({I(1)})), OMType::Bool, "false"},
        {"!{}", un(UnOp::BOOL_NOT, OMStored::mapFactory()), OMType::Bool, "false"},
        {"~5", un(UnOp::BIT_NOT, I(5)), OMType::Int, "-6"},
        {"+'3.5'", un(UnOp::POSITIVE, S("3.5")), OMType::Float, "3.500000"},
    };
    for (const Case& c : cases) {
        const OMNodePtr value = fold(c.expression);
        ASSERT_TRUE(value) << c.what;
        EXPECT_EQ(value->getType(), c.type) << c.what;
        EXPECT_EQ(value->getAsString(), c.text) << c.what;
    }
    // A name has no value before the run, so neither a pure operator nor an increment may fold
    // over it.
    EXPECT_FALSE(fold(un(UnOp::NEGATIVE, name("x"))));
    EXPECT_FALSE(fold(un(UnOp::PRE_INCREMENT, name("x"))));
}

TEST_F(OMExpressionUnaryTest, ReturnWrapsTheValue) {
    const OMScopePtr scope = makeScope();
    get(assign(name("x"), S("v")), scope);
    const OMNodePtr value = get(un(UnOp::RETURN, name("x")), scope);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->isWrappedReturnValue());
    // The wrapper is still in place after the evaluation; taking the value out is a separate step
    // left to the receiver.
    const OMNodePtr unwrapped = value->unwrapReturnValue();
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(unwrapped->getString(), "v");
}

// An operand that stays an expression (a returned value, a keyword) has no value to use. A plain read strips a
// return wrapper from the operand's value; a read through the expression's own get (GET_CREATE) does not.
TEST_F(OMExpressionUnaryTest, OperandThatStaysAnExpressionFails) {
    EXPECT_FALSE(get(un(UnOp::NEGATIVE, un(UnOp::RETURN, I(1))), makeScope(), ScriptPhase::RUN,
                     AccessType::GET_CREATE));
    // Folding fails in the same way: the wrapper is not stripped for the operator, so nothing is
    // computed in advance.
    EXPECT_FALSE(fold(un(UnOp::NEGATIVE, un(UnOp::RETURN, I(1)))));
    // A keyword has no truth value, so the result is empty instead of true or false.
    EXPECT_FALSE(get(un(UnOp::BOOL_NOT, kw(Token::_break)), makeScope()));
    EXPECT_FALSE(get(un(UnOp::NEGATIVE, I(1)), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
    // A null operand is refused by the factory, so no expression is built, whereas the null scope
    // above shows up only on evaluation.
    EXPECT_FALSE(OMExpressionUnary::factory(UnOp::NEGATIVE, nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'node' evaluates to false"));
}

// The value goes into the node the operator computes from the operand; the operand is not changed.
TEST_F(OMExpressionUnaryTest, AssignmentWritesTheComputedNode) {
    const OMScopePtr scope = makeScope();
    get(assign(name("x"), I(5)), scope);
    const std::shared_ptr<OMExpression> expression = un(UnOp::NEGATIVE, name("x"))->getExpression();
    OMNodePtr value = I(9);
    // Starts as false, since this call is expected to succeed and must set it to true.
    bool success = false;
    QvlNodeTesting::CallTask::run(
        [&](const TaskPtr& task) { expression->set_yielding(task, success, value, scope, ScriptPhase::RUN); }, 0);
    EXPECT_TRUE(success);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getInt(), 9);
    // The operator computes -5 into a separate node, and the 9 lands there. Writing to the operand
    // instead would leave x at 9.
    EXPECT_NE(value, var(scope, "x"));
    EXPECT_EQ(intVar(scope, "x"), 5);
}

TEST_F(OMExpressionUnaryTest, TextHashEqualityAndOrder) {
    struct Case {
        UnOp op;
        const char* text;
    };
    // The texts are compared exactly, including the space after "!" and "~" that "-" and "+" do
    // not have.
    const Case cases[] = {
        {UnOp::PRE_DECREMENT, "--x"}, {UnOp::PRE_INCREMENT, "++x"},   {UnOp::POST_DECREMENT, "x--"},
        {UnOp::POST_INCREMENT, "x++"}, {UnOp::NEGATIVE, "-x"},         {UnOp::POSITIVE, "+x"},
        {UnOp::BOOL_NOT, "! x"},       {UnOp::BIT_NOT, "~ x"},         {UnOp::TYPEOF, "typeof x"},
        {UnOp::RETURN, "return x"},
    };
    for (const Case& c : cases) EXPECT_EQ(un(c.op, name("x"))->toString(), c.text);
    // Must come before the two calls below, which log this message on purpose.
    EXPECT_FALSE(logged("unexpected unOp"));
    EXPECT_EQ(OMExpressionUnary::unOpToPrefixStr(static_cast<UnOp>(12)), "??");
    EXPECT_EQ(OMExpressionUnary::unOpToSuffixStr(static_cast<UnOp>(1)), "??");
    // One line from the unknown prefix and one from the unknown suffix; the ten operators of the
    // table added none.
    EXPECT_EQ(loggedCount("unexpected unOp"), 2u);

    const OMNodePtr operand = I(3);
    const auto negative = OMExpressionUnary::factory(UnOp::NEGATIVE, operand);
    const uint64_t h = operand->hash();
    // The operand hash is read at run time, so the check fixes only how it is mixed: the xor comes
    // first and the constant is added to its result.
    EXPECT_EQ(negative->hash(), (h ^ (h * 6u)) + 32837837189u);

    // Operands compare by value; a smaller operator sorts first.
    const auto sameValue = OMExpressionUnary::factory(UnOp::NEGATIVE, I(3));
    const auto positive = OMExpressionUnary::factory(UnOp::POSITIVE, I(3));
    EXPECT_TRUE(equal(*negative, *sameValue));
    EXPECT_FALSE(equal(*negative, *positive));
    EXPECT_TRUE(*negative < *positive);
    EXPECT_FALSE(*positive < *negative);
    // The operator is the same, so the operand values decide: 3 sorts before 4.
    EXPECT_TRUE(*negative < *OMExpressionUnary::factory(UnOp::NEGATIVE, I(4)));
}

TEST_F(OMExpressionUnaryTest, ScanClearsTheDeclaration) {
    const std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
    // The scan starts with an open declaration. Under a unary operator the name a is being used,
    // not declared, so it stays out of the signature, and the flag is cleared for whatever is
    // scanned next.
    bool flag = true;
    EXPECT_TRUE(un(UnOp::NEGATIVE, name("a"))->getExpression()->scanForLocalVariables(signature, flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(signature->getLocalVariables().empty());
}

} // namespace
} // namespace QvlExprTesting

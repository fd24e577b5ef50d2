// Conditional expressions: only the chosen operand runs, return and break pass through, the conditional
// operator is never folded while if/else over constants is, and text, hash, equality and order.
#include "ExpressionTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"

namespace QvlExprTesting {
namespace {

using namespace Qvl;

// The fixture adds nothing to NodeTest. Operands that must show whether they ran are assignments
// to different variables, read back from the scope afterwards.
class OMExpressionTernaryTest : public QvlNodeTesting::NodeTest {};

TEST_F(OMExpressionTernaryTest, OnlyTheChosenOperandRuns) {
    for (TernOp op : {TernOp::CONDITIONAL, TernOp::IF_ELSE}) {
        for (bool condition : {true, false}) {
            // A new scope for each combination: a variable left over from the round before would
            // look as if the unchosen operand had run.
            const OMScopePtr scope = makeScope();
            const OMNodePtr value =
                get(tern(op, B(condition), assign(name("a"), I(1)), assign(name("b"), I(2))), scope, ScriptPhase::RUN,
                    AccessType::GET, 0);
            ASSERT_TRUE(value);
            EXPECT_EQ(value->getInt(), condition ? 1 : 2);
            // The then-operand sets a and the else-operand sets b, so exactly one of the two may
            // exist. For a false condition the value is 2, b exists and a does not.
            EXPECT_EQ(static_cast<bool>(var(scope, "a")), condition);
            EXPECT_EQ(static_cast<bool>(var(scope, "b")), !condition);
        }
    }
}

TEST_F(OMExpressionTernaryTest, TruthOfTheCondition) {
    struct Case {
        const char* what;
        OMNodePtr condition;
        bool then;
    };
    // Empty containers count as true, and so does the string '0', although the number 0 is false.
    // Error and NaN choose the else-operand like any false value instead of making the expression
    // fail.
    const Case cases[] = {
        {"0", I(0), false},
        {"false", B(false), false},
        {"''", S(""), false},
        {"null", null(), false},
        {"undefined", undef(), false},
        {"error", OMStored::errorFactory(), false},
        {"NaN", OMStored::nanFactory(), false},
        {"[]", OMStored::arrayFactory(), true},
        {"{}", OMStored::mapFactory(), true},
        {"'0'", S("0"), true},
    };
    for (const Case& c : cases) {
        const OMNodePtr value = get(tern(TernOp::CONDITIONAL, c.condition, S("then"), S("else")), makeScope());
        ASSERT_TRUE(value) << c.what;
        EXPECT_EQ(value->getString(), c.then ? "then" : "else") << c.what;
    }
}

// An if without else holds an Undefined node as its else-operand; a false condition yields that node.
TEST_F(OMExpressionTernaryTest, IfWithoutElse) {
    // Kept in a variable because the test below compares identity: the evaluation must yield this
    // very node, not another Undefined.
    const OMNodePtr noElse = undef();
    const OMNodePtr statement = tern(TernOp::IF_ELSE, B(false), I(1), noElse);
    EXPECT_EQ(get(statement, makeScope()), noElse);
    // For if/else, an Undefined else-operand is taken as "no else" and left out of the text. The
    // conditional operator always needs its third operand, so below it prints as "undefined".
    EXPECT_EQ(statement->toString(), "if (false) {1}");
    EXPECT_EQ(tern(TernOp::IF_ELSE, name("c"), I(1), I(2))->toString(), "if (c) {1} else {2}");
    EXPECT_EQ(tern(TernOp::CONDITIONAL, name("c"), I(1), undef())->toString(), "c ? 1 : undefined");
}

TEST_F(OMExpressionTernaryTest, ReturnAndBreakPassThrough) {
    // The if does not unwrap the returned 4. The wrapper has to reach the code around the if, or
    // statements after it would go on running.
    const OMNodePtr returned = get(tern(TernOp::IF_ELSE, B(true), un(UnOp::RETURN, I(4)), undef()), makeScope());
    ASSERT_TRUE(returned);
    ASSERT_TRUE(returned->isWrappedReturnValue());
    EXPECT_EQ(returned->unwrapReturnValue()->getInt(), 4);

    // The false condition chooses the third operand, the keyword, which comes out as the same kind
    // of node, so that an enclosing list can stop on it.
    const OMNodePtr broken = get(tern(TernOp::IF_ELSE, B(false), I(1), kw(Token::_break)), makeScope());
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->isKeyword(Token::_break));
}

TEST_F(OMExpressionTernaryTest, FoldingWhileParsing) {
    // The conditional operator stays an expression even over constants.
    EXPECT_FALSE(fold(tern(TernOp::CONDITIONAL, B(true), I(1), I(2))));
    // An if/else over constants becomes the chosen value.
    const OMNodePtr folded = fold(tern(TernOp::IF_ELSE, B(false), I(1), I(2)));
    // The condition is false, so the fold takes the third operand, 2.
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->getInt(), 2);
    // Not when the condition or the chosen operand needs the run.
    EXPECT_FALSE(fold(tern(TernOp::IF_ELSE, name("c"), I(1), I(2))));
    // The condition is constant, but the chosen operand is a name whose value is known only at run
    // time.
    EXPECT_FALSE(fold(tern(TernOp::IF_ELSE, B(true), name("x"), I(2))));
    // The open name sits in the branch that is not taken. Requiring all three operands to fold
    // would wrongly refuse this one.
    const OMNodePtr otherBranchOpen = fold(tern(TernOp::IF_ELSE, B(true), I(1), name("x")));
    ASSERT_TRUE(otherBranchOpen);
    EXPECT_EQ(otherBranchOpen->getInt(), 1);
}

TEST_F(OMExpressionTernaryTest, FailuresAreReported) {
    // A missing operand is refused when the expression is built, so no object comes back. The null
    // scope below is found only when the expression is evaluated.
    EXPECT_FALSE(OMExpressionTernary::factory(TernOp::IF_ELSE, I(1), nullptr, I(3)));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'node2' evaluates to false"));
    EXPECT_FALSE(get(tern(TernOp::IF_ELSE, I(1), I(2), I(3)), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
    EXPECT_FALSE(get(tern(static_cast<TernOp>(4), I(1), I(2), I(3)), makeScope()));
    EXPECT_TRUE(logged("unexpected ternary operator"));

    const auto expression = OMExpressionTernary::factory(TernOp::IF_ELSE, I(1), I(2), I(3));
    OMNodePtr value = I(1);
    // Starts as true so that a call which forgets to report the failure is noticed.
    bool success = true;
    QvlNodeTesting::CallTask::run(
        [&](const TaskPtr& task) { expression->set_yielding(task, success, value, makeScope(), ScriptPhase::RUN); });
    EXPECT_FALSE(success);
    EXPECT_TRUE(logged("setting value on ternary"));
}

TEST_F(OMExpressionTernaryTest, TextsOfTheOperators) {
    struct Case {
        // A plain number, not the enumeration, so that the table can also hold 4, which the text
        // functions do not know.
        uint32_t op;
        const char* prefix;
        const char* infix1;
        const char* infix2;
        const char* suffix;
    };
    // Each text is joined as prefix, condition, infix1, second operand, infix2, third operand,
    // suffix. With 3 and the operands c, 1 and 2 that gives "if (" c ") {" 1 "} else {" 2 "}",
    // which reads "if (c) {1} else {2}".
    const Case cases[] = {
        {2, "", " ? ", " : ", ""},
        {3, "if (", ") {", "} else {", "}"},
        {4, "??", "??", "??", "??"},
    };
    for (const Case& c : cases) {
        // The count below is per row, so lines from the row before must go first.
        clearLogLines();
        const auto op = static_cast<TernOp>(c.op);
        EXPECT_EQ(OMExpressionTernary::ternOpToPrefixStr(op), c.prefix);
        EXPECT_EQ(OMExpressionTernary::ternOpToInfix1Str(op), c.infix1);
        EXPECT_EQ(OMExpressionTernary::ternOpToInfix2Str(op), c.infix2);
        EXPECT_EQ(OMExpressionTernary::ternOpToSuffixStr(op), c.suffix);
        // Each of the four calls above logs once for an unknown operator, hence 4 for the last row
        // and none for the others.
        EXPECT_EQ(loggedCount("unexpected ternOp"), c.op == 4 ? 4u : 0u);
    }
}

TEST_F(OMExpressionTernaryTest, EqualityOrderAndHash) {
    const auto a = OMExpressionTernary::factory(TernOp::CONDITIONAL, I(1), S("x"), F(0.5));
    const auto same = OMExpressionTernary::factory(TernOp::CONDITIONAL, I(1), S("x"), F(0.5));
    const auto ifElse = OMExpressionTernary::factory(TernOp::IF_ELSE, I(1), S("x"), F(0.5));
    const auto largerThird = OMExpressionTernary::factory(TernOp::CONDITIONAL, I(1), S("x"), F(2.5));
    // Operands compare by value, so different nodes of equal values make equal expressions.
    EXPECT_TRUE(equal(*a, *same));
    EXPECT_FALSE(*a < *same);
    EXPECT_FALSE(*same < *a);
    EXPECT_FALSE(equal(*a, *ifElse));
    // The operands are equal, so the operator decides, and the conditional sorts before if/else.
    EXPECT_TRUE(*a < *ifElse);
    // Operator and first two operands are equal, so the third decides: 0.5 is less than 2.5.
    EXPECT_TRUE(*a < *largerThird);
    EXPECT_FALSE(*largerThird < *a);
    // The same operands under 3 hash higher than under 2 by the sum of the operand hashes.
    const uint64_t sum = I(1)->hash() + S("x")->hash() + F(0.5)->hash();
    // The added constant cancels out in the difference. As the next check gives the multipliers 2,
    // 4 and 6 for the conditional, this one matches 3, 5 and 7 for if/else: each operand hash is
    // counted once more.
    EXPECT_EQ(ifElse->hash() - a->hash(), sum);
    EXPECT_EQ(a->hash(), I(1)->hash() * 2 + S("x")->hash() * 4 + F(0.5)->hash() * 6 + 1123999u);
}

TEST_F(OMExpressionTernaryTest, ScanPassesADeclarationOnlyToTheCondition) {
    const std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
    bool flag = true;
    // Each operand assigns a different name, so the declared set tells which of them was scanned
    // with the declaration open.
    const OMNodePtr statement = tern(TernOp::IF_ELSE, assign(name("a"), I(1)), assign(name("b"), I(2)),
                                     assign(name("c"), I(3)));
    EXPECT_TRUE(statement->getExpression()->scanForLocalVariables(signature, flag));
    // The condition uses up the declaration, so b, c and whatever the caller scans next with this
    // flag are not declared.
    EXPECT_FALSE(flag);
    EXPECT_EQ(signature->getLocalVariables(), (std::set<std::string>{"a"}));
}

} // namespace
} // namespace QvlExprTesting

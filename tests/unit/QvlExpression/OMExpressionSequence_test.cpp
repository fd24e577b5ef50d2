// Sequence expressions: the fold of ',' ';' and '+' chains, stopping at return and break, folding while
// parsing, the local-variable scan, identity-based equality and order, hash, text and operand access.
#include "ExpressionTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"

namespace QvlExprTesting {
namespace {

using namespace Qvl;

// The fixture adds nothing to NodeTest. Tests that need variables make their own scope, so a name
// assigned in one test is unknown in the next.
class OMExpressionSequenceTest : public QvlNodeTesting::NodeTest {};

// Compares node identity as well as value: a result that was b's own node would also read 2, but
// writing 99 through it would then change b.
TEST_F(OMExpressionSequenceTest, CommaYieldsACopyOfTheLastValue) {
    const OMScopePtr scope = makeScope();
    get(block({assign(name("a"), I(1)), assign(name("b"), I(2))}), scope);
    const OMNodePtr value = get(seq(BinOp::COMMA, {name("a"), name("b")}), scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getInt(), 2);
    EXPECT_NE(value, var(scope, "b"));
    // The write goes to the result after the evaluation has ended. With a shared node, intVar
    // would read 99 on the next line instead of 2.
    value->set(int64_t{99});
    EXPECT_EQ(intVar(scope, "b"), 2);
}

TEST_F(OMExpressionSequenceTest, StatementsComputeInOrder) {
    // a = 12; b = a*a; c = a + b*b
    const OMScopePtr scope = makeScope();
    // Each statement needs the ones before it: b = 12 * 12 = 144, then c = 12 + 144 * 144 = 12 +
    // 20736 = 20748. If the statements ran out of order, b or c would be computed from a variable
    // not yet set.
    const OMNodePtr script =
        block({assign(name("a"), I(12)), assign(name("b"), bin(BinOp::MULTIPLY, name("a"), name("a"))),
               assign(name("c"), seq(BinOp::ADD, {name("a"), bin(BinOp::MULTIPLY, name("b"), name("b"))}))});
    const OMNodePtr value = get(script, scope, ScriptPhase::RUN, AccessType::GET, 0);
    ASSERT_TRUE(value);
    // Products and sum stay Int here. A Float of the same size could pass a looser value check, so
    // the type is tested on its own.
    EXPECT_EQ(value->getType(), OMType::Int);
    EXPECT_EQ(value->getInt(), 20748);
    EXPECT_EQ(intVar(scope, "a"), 12);
    EXPECT_EQ(intVar(scope, "b"), 144);
    EXPECT_EQ(intVar(scope, "c"), 20748);
}

TEST_F(OMExpressionSequenceTest, ReturnAndBreakStopAStatementList) {
    // a=10; return 'a'; a=20
    const OMScopePtr scope = makeScope();
    // The list yields the wrapper that return made, not the bare string, so that whoever runs the
    // list can tell a return from an ordinary last value.
    const OMNodePtr returned =
        get(block({assign(name("a"), I(10)), un(UnOp::RETURN, S("a")), assign(name("a"), I(20))}), scope);
    ASSERT_TRUE(returned);
    ASSERT_TRUE(returned->isWrappedReturnValue());
    EXPECT_EQ(returned->unwrapReturnValue()->getString(), "a");
    // The third statement would have made this 20, so 10 shows that nothing after the return ran.
    EXPECT_EQ(intVar(scope, "a"), 10);

    // Break is a keyword node that evaluates to itself. The comma list hands that node on as its
    // value and leaves the second assignment to b undone, so b keeps 1.
    const OMNodePtr broken =
        get(seq(BinOp::COMMA, {assign(name("b"), I(1)), kw(Token::_break), assign(name("b"), I(2))}), scope);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->isKeyword(Token::_break));
    EXPECT_EQ(intVar(scope, "b"), 1);
}

// In a '+' chain a returned value does not stop the evaluation; the sum carries the return.
TEST_F(OMExpressionSequenceTest, PlusChainEvaluatesEveryOperand) {
    const OMScopePtr scope = makeScope();
    const OMNodePtr value = get(seq(BinOp::ADD, {I(1), un(UnOp::RETURN, I(2)), assign(name("c"), I(3))}), scope);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->isWrappedReturnValue());
    // 1 + 2 + 3 = 6: the wrapped 2 counts with its inner value, and the assignment counts with the
    // value it assigned.
    EXPECT_EQ(value->unwrapReturnValue()->getInt(), 6);
    // That c exists at all proves that the operand after the return was evaluated. The check comes
    // first so that a missing variable ends the test here.
    ASSERT_TRUE(var(scope, "c"));
    EXPECT_EQ(intVar(scope, "c"), 3);
}

TEST_F(OMExpressionSequenceTest, TheFoldChangesNoOperand) {
    const OMScopePtr scope = makeScope();
    get(assign(name("s"), S("x")), scope);
    // The fold goes from the left: "x" + "y" gives "xy", then "xy" + "z" gives "xyz". The running
    // sum needs a node of its own; kept in the first operand, which is the variable s, it would
    // leave s at "xyz".
    const OMNodePtr value = get(seq(BinOp::ADD, {name("s"), S("y"), S("z")}), scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getString(), "xyz");
    ASSERT_TRUE(var(scope, "s"));
    EXPECT_EQ(var(scope, "s")->getString(), "x");
}

// At run time a statement that stays an expression other than a keyword, a returned value or an l-value has no
// value: it fails alone, and the statements after it run, as they do read one by one; the list has no value only
// when its last statement has none. So for a comma list too, and whether the statements before it resolve at once.
TEST_F(OMExpressionSequenceTest, AnUnresolvedStatementAtRunTimeFailsAlone) {
    const auto yieldsExpression = std::make_shared<QvlNodeTesting::FakeExpression>("e", 7);
    // Evaluating the operand hands back another expression instead of a value, and one of a kind
    // that is neither keyword, return nor l-value. That is what makes the statement unresolved at
    // run time.
    yieldsExpression->value = QvlNodeTesting::makeExpressionNode("a + b", 8);
    const OMNodePtr operand = OMStored::factory(std::shared_ptr<OMExpression>(yieldsExpression));
    // Both separators have to follow the same rule, so the whole set of checks runs for each of
    // them, with a new scope per round. Without the new scope, a, b and c would still be set from
    // the round before.
    for (const BinOp op : {BinOp::SEMICOLON, BinOp::COMMA}) {
        SCOPED_TRACE(static_cast<int>(op));
        const OMScopePtr scope = makeScope();
        // The failing operand stands between two assignments to a: 1 from before it, 2 from after
        // it. Stopping at the failure would leave a at 1.
        const OMNodePtr value = get(seq(op, {assign(name("a"), I(1)), operand, assign(name("a"), I(2))}), scope);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->getInt(), 2);
        EXPECT_EQ(intVar(scope, "a"), 2);
        // First, and last: the statements after the first run; the list's value is that of the last.
        EXPECT_EQ(get(seq(op, {operand, assign(name("b"), I(3))}), scope)->getInt(), 3);
        // Here the failing operand is last, so the list has no value, yet c below shows that the
        // assignment before it took effect.
        EXPECT_FALSE(get(seq(op, {assign(name("c"), I(4)), operand}), scope));
        EXPECT_EQ(intVar(scope, "c"), 4);
    }
    // A statement without a value is an ordinary outcome here and must not trip an internal check,
    // under either separator.
    EXPECT_EQ(loggedCount("SANITY_CHECK"), 0u);
}

TEST_F(OMExpressionSequenceTest, FoldingWhileParsing) {
    struct Case {
        const char* what;
        OMNodePtr sequence;
        // Compared with getAsString, so that numbers and strings can share one column.
        const char* folded;  // nullptr: stays an expression
    };
    // One operand that needs the run, such as x or f(), keeps the whole sequence an expression,
    // even beside constants. In the fourth row the operand folds first: typeof -1.2 gives
    // "number", and 'a' + "number" gives "anumber".
    const Case cases[] = {
        {"1 + 2", seq(BinOp::ADD, {I(1), I(2)}), "3"},
        {"x + 1", seq(BinOp::ADD, {name("x"), I(1)}), nullptr},
        {"1; 2", block({I(1), I(2)}), "2"},
        {"'a' + typeof -1.2", seq(BinOp::ADD, {S("a"), un(UnOp::TYPEOF, F(-1.2))}), "anumber"},
        {"1; f()", block({I(1), call("f", {})}), nullptr},
    };
    for (const Case& c : cases) {
        const OMNodePtr value = fold(c.sequence);
        if (!c.folded) {
            EXPECT_FALSE(value) << c.what;
            // There is no value to read in these rows, so the loop must move on before the checks
            // that dereference it.
            continue;
        }
        ASSERT_TRUE(value) << c.what;
        EXPECT_EQ(value->getAsString(), c.folded) << c.what;
    }
}

TEST_F(OMExpressionSequenceTest, EmptySequenceIsUndefinedAndAssignmentSequenceFails) {
    const OMNodePtr empty = get(node(OMExpressionSequence::factory(BinOp::SEMICOLON)), makeScope());
    // An empty list succeeds with an Undefined node. That differs from the failures below, where
    // no node comes back at all.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getType(), OMType::Undefined);

    EXPECT_FALSE(get(seq(BinOp::ASSIGN, {I(1), I(2)}), makeScope()));
    // The log text quotes the checked condition literally, so renaming the member or rewriting the
    // condition means changing this string too.
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fBinOp != BinOp::ASSIGN' evaluates to false"));
    // Drops the lines of the first failure, so that the next check sees only what the null scope
    // causes.
    clearLogLines();
    EXPECT_FALSE(get(seq(BinOp::COMMA, {I(1)}), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
}

TEST_F(OMExpressionSequenceTest, AssignmentIsRefused) {
    const auto sequence = OMExpressionSequence::factory(BinOp::COMMA);
    OMNodePtr value = I(1);
    // Starts as true so that the false expected below must have been written by the call itself.
    bool success = true;
    QvlNodeTesting::CallTask::run(
        [&](const TaskPtr& task) { sequence->set_yielding(task, success, value, makeScope(), ScriptPhase::RUN); });
    EXPECT_FALSE(success);
    EXPECT_TRUE(logged("setting value on sequence"));
}

TEST_F(OMExpressionSequenceTest, OperandAccess) {
    const OMNodePtr first = I(1);
    const auto commaList = sequence(BinOp::COMMA, {first});
    EXPECT_EQ(commaList->getBinOp(), BinOp::COMMA);
    EXPECT_EQ(commaList->getNodeCount(), 1u);
    // Compares pointers: the sequence hands out the operand node it was given, not a copy.
    EXPECT_EQ(commaList->getNode(0), first);
    // With one operand, index 1 is the first one out of range. It gives an empty pointer and a log
    // line, not undefined access.
    EXPECT_FALSE(commaList->getNode(1));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'idx < fNodeSequence->size()' evaluates to false"));
}

TEST_F(OMExpressionSequenceTest, HashFollowsTheOperands) {
    const auto chain = sequence(BinOp::ADD, {I(1)});
    const uint64_t before = chain->hash();
    // The I(1) here is a different node from the one in the chain, so the formula holds only if an
    // operand contributes by its value and not by its address.
    EXPECT_EQ(before, uint64_t{6 * 938561} + I(1)->hash() + 11873u);
    EXPECT_EQ(chain->hash(), before);
    // The hash was already asked for twice before this append. Were it stored inside the sequence,
    // append would have to discard it, or the next check would fail.
    chain->append(I(2));
    EXPECT_NE(chain->hash(), before);
}

TEST_F(OMExpressionSequenceTest, EqualityIsByOperandIdentity) {
    const OMNodePtr a = name("a");
    const OMNodePtr b = name("b");
    const auto one = sequence(BinOp::COMMA, {a, b});
    const auto sameNodes = sequence(BinOp::COMMA, {a, b});
    // New name nodes with the same text. They make a different sequence, unlike the operands of
    // unary and ternary expressions, which compare by value.
    const auto sameText = sequence(BinOp::COMMA, {name("a"), name("b")});
    const auto longer = sequence(BinOp::COMMA, {a, b, I(3)});
    EXPECT_TRUE(equal(*one, *one));
    EXPECT_TRUE(equal(*one, *sameNodes));
    EXPECT_FALSE(equal(*one, *sameText));
    EXPECT_FALSE(*one < *one);
    // Longer begins with the same two nodes as one, so the extra operand decides, and the shorter
    // list sorts first.
    EXPECT_TRUE(*one < *longer);
    EXPECT_FALSE(*longer < *one);
    // Unequal sequences must be ordered one way or the other, but which of these two comes first
    // is left open, since their operands differ in identity alone.
    EXPECT_TRUE(*one < *sameText || *sameText < *one);
    EXPECT_TRUE(*sequence(BinOp::ADD, {a}) < *one);
    // An empty list sorts before a filled one. The reverse is checked as well, because an order
    // that held both ways would break sorted containers.
    EXPECT_TRUE(*OMExpressionSequence::factory(BinOp::COMMA) < *one);
    EXPECT_FALSE(*one < *OMExpressionSequence::factory(BinOp::COMMA));
}

TEST_F(OMExpressionSequenceTest, Printing) {
    struct Case {
        std::shared_ptr<OMExpressionSequence> sequence;
        const char* text;
    };
    // Brackets appear around a '+' chain of several operands but not around a lone operand or a
    // statement list. After var comes a space in place of the separator, so three operands print
    // as "var a; b" and not as "var; a; b".
    const Case cases[] = {
        {sequence(BinOp::ADD, {name("a"), name("b"), I(1)}), "(a + b + 1)"},
        {sequence(BinOp::ADD, {name("a")}), "a"},
        {sequence(BinOp::COMMA, {name("a"), name("b")}), "a, b"},
        {sequence(BinOp::SEMICOLON, {kw(Token::_var), name("a"), name("b")}), "var a; b"},
        {sequence(BinOp::COMMA, {kw(Token::_var), name("a"), name("b")}), "var a, b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.sequence->toString(), c.text);
}

TEST_F(OMExpressionSequenceTest, ScanCoversTheOperandsAfterVar) {
    struct Case {
        const char* what;
        std::shared_ptr<OMExpressionSequence> sequence;
        // Whether a declaration is already open when the scan starts, as if var had come before
        // the sequence.
        bool flagIn;
        std::set<std::string> declared;
    };
    // A comma keeps the declaration open, so a, b and c are all declared, while a semicolon ends
    // it after the first name. With the flag already set, "a; b" declares a just as "var a; b"
    // does; with it clear, nothing is declared.
    const Case cases[] = {
        {"var a, b = 1, c", sequence(BinOp::COMMA, {kw(Token::_var), name("a"), assign(name("b"), I(1)), name("c")}),
         false, {"a", "b", "c"}},
        {"var a; b", sequence(BinOp::SEMICOLON, {kw(Token::_var), name("a"), name("b")}), false, {"a"}},
        {"a; b (declaring)", sequence(BinOp::SEMICOLON, {name("a"), name("b")}), true, {"a"}},
        {"a; b", sequence(BinOp::SEMICOLON, {name("a"), name("b")}), false, {}},
    };
    for (const Case& c : cases) {
        // Names gather in the signature, so each row needs a new one; a shared one would still
        // hold the names of earlier rows.
        const std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
        // The scan takes the flag by reference and may change it, so it gets a copy and the table
        // stays constant.
        bool flag = c.flagIn;
        EXPECT_TRUE(c.sequence->scanForLocalVariables(signature, flag)) << c.what;
        EXPECT_EQ(signature->getLocalVariables(), c.declared) << c.what;
    }
}

} // namespace
} // namespace QvlExprTesting

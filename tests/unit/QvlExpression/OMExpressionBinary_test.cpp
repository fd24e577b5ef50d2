// Binary expressions: operator texts and printing, hash and order, evaluation of the operators, assignment
// with its copy rules, the while and do-while loops with break and return, folding while parsing, and
// assignment through the expression.

#include <functional>

#include "ExpressionTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"

namespace QvlExprTesting {
namespace {

using namespace Qvl;

// These tests build small expression trees with the shared helpers, evaluate them against a scope
// with `get` or reduce them with `fold`, and then check the returned node, the scope's variables
// and the captured log lines. The scope is the state that carries over between successive
// evaluations in a test, so a loop run twice sees the variables its first run left. Some tests run
// with both a run-to-completion budget and a budget of 0, because evaluation is a resumable task
// and suspending it must not change the outcome. Comparing two node handles tests identity, which
// is how the copy rules are told apart from mere equality of value.
class OMExpressionBinaryTest : public QvlNodeTesting::NodeTest {};

// ---- texts, hash, order ----

TEST_F(OMExpressionBinaryTest, OperatorTexts) {
    // The operator is held as its number, not its enumerator, so the table also pins the numeric
    // codes. Renumbering the enum breaks these rows, and the hash and sort order tested below
    // depend on the same codes.
    struct Case {
        uint32_t op;
        const char* prefix;
        const char* infix;
        const char* suffix;
    };
    // The codes 23 and 27 are left out because they have no text; the second loop checks them as
    // unexpected.
    const Case cases[] = {
        {2, "", "[", "]"},        {3, "", " * ", ""},        {4, "", " / ", ""},
        {5, "", " % ", ""},       {6, "", " + ", ""},        {7, "", " - ", ""},
        {8, "", " << ", ""},      {9, "", " >> ", ""},       {10, "", " < ", ""},
        {11, "", " <= ", ""},     {12, "", " > ", ""},       {13, "", " >= ", ""},
        {14, "", " == ", ""},     {15, "", " === ", ""},     {16, "", " !== ", ""},
        {17, "", " != ", ""},     {18, "", " & ", ""},       {19, "", " ^ ", ""},
        {20, "", " | ", ""},      {21, "", " && ", ""},      {22, "", " || ", ""},
        {24, "", " = ", ""},      {25, "", ", ", ""},        {26, "", "; ", ""},
        {28, "while (", ") {", "}"}, {29, "do {", "} while (", ")"},
    };
    for (const Case& c : cases) {
        const auto op = static_cast<BinOp>(c.op);
        EXPECT_EQ(OMExpressionBinary::binOpToPrefixStr(op), c.prefix) << c.op;
        EXPECT_EQ(OMExpressionBinary::binOpToInfixStr(op), c.infix) << c.op;
        EXPECT_EQ(OMExpressionBinary::binOpToSuffixStr(op), c.suffix) << c.op;
    }
    // This must come before the loop below, which logs the message on purpose. Here it shows that
    // no code of the table fell through to the fallback text.
    EXPECT_FALSE(logged("unexpected binOp"));
    // The values cover both sides of the known range (0, 1 and 30), the two gaps inside it and the
    // largest 32-bit number.
    for (uint32_t op : {0u, 1u, 23u, 27u, 30u, 0xFFFFFFFFu}) {
        // Clearing for each code makes the count exact: the prefix, infix and suffix lookups log
        // once each, which gives 3.
        clearLogLines();
        EXPECT_EQ(OMExpressionBinary::binOpToPrefixStr(static_cast<BinOp>(op)), "??");
        EXPECT_EQ(OMExpressionBinary::binOpToInfixStr(static_cast<BinOp>(op)), "??");
        EXPECT_EQ(OMExpressionBinary::binOpToSuffixStr(static_cast<BinOp>(op)), "??");
        EXPECT_EQ(loggedCount("unexpected binOp"), 3u) << op;
    }
}

// A text is the operator's prefix, infix and suffix set around the texts of its operands. WHILE
// gives "while (" + "x" + ") {" + "x - 1" + "}". Nothing is evaluated, so `x` needs no variable.
TEST_F(OMExpressionBinaryTest, Printing) {
    const OMNodePtr x = name("x");
    struct Case {
        OMNodePtr expression;
        const char* text;
    };
    const Case cases[] = {
        {assign(name("a"), I(1)), "a = 1"},
        {bin(BinOp::MULTIPLY, x, I(2)), "x * 2"},
        {bin(BinOp::INDEX, x, I(2)), "x[2]"},
        {bin(BinOp::BOOL_OR, x, B(false)), "x || false"},
        {bin(BinOp::WHILE, x, bin(BinOp::SUBTRACT, x, I(1))), "while (x) {x - 1}"},
        // The body first, between the braces; the condition between the parentheses.
        {bin(BinOp::DO_WHILE, bin(BinOp::COMPARE_LT, x, I(3)), assign(name("b"), I(4))), "do {b = 4} while (x < 3)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expression->getExpression()->toString(), c.text);
}

// One operand is empty in each call, so the logged name shows which check refused it. The factory
// returns an empty handle and builds no half-filled expression.
TEST_F(OMExpressionBinaryTest, FactoryRefusesAnEmptyOperand) {
    EXPECT_FALSE(OMExpressionBinary::factory(BinOp::ADD, nullptr, I(1)));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'node1' evaluates to false"));
    EXPECT_FALSE(OMExpressionBinary::factory(BinOp::ADD, I(1), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'node2' evaluates to false"));
}

TEST_F(OMExpressionBinaryTest, HashFormulaAndCaching) {
    const OMNodePtr left = I(7);
    const OMNodePtr right = S("s");
    const auto expression = OMExpressionBinary::factory(BinOp::SUBTRACT, left, right);
    // The factors come from the operator code: SUBTRACT is 7, so the operands are weighted with 7
    // and 7 + 2 = 9. MULTIPLY, code 3, uses 3 and 5 in the next test. The sum is unsigned and
    // wraps modulo 2^64.
    const uint64_t expected = left->hash() * 7u + right->hash() * 9u + 1123999u;
    EXPECT_EQ(expression->hash(), expected);
    EXPECT_EQ(expression->hash(), expected);
    // ADD has code 6 and so weights 6 and 8. The same operands then give a hash that differs by
    // the sum of the two operand hashes.
    EXPECT_NE(OMExpressionBinary::factory(BinOp::ADD, left, right)->hash(), expected);
}

// Operands whose hashes make the formula wrap to 0: the hash stays 0 (it is computed again on each call).
TEST_F(OMExpressionBinaryTest, HashThatComesOutZero) {
    // Builds a node whose own hash is exactly `nodeHash`. The probe node shows how much a node
    // adds to the hash of its expression, taken here as 4711, and that offset is subtracted from
    // the wanted value beforehand. The subtraction may wrap, for instance when `nodeHash` is 0,
    // which is harmless in unsigned arithmetic.
    auto expressionNodeWithHash = [](uint64_t nodeHash) {
        const uint64_t offset = QvlNodeTesting::makeExpressionNode("h", 7)->hash() - 4711u;
        return OMStored::factory(std::shared_ptr<OMExpression>(
            std::make_shared<QvlNodeTesting::FakeExpression>("h", 7, nodeHash - offset)));
    };
    // 3 * h1 + 5 * 0 + 1123999 == 0 modulo 2^64; 0xAAAAAAAAAAAAAAAB is the inverse of 3.
    const uint64_t h1 = (0u - uint64_t{1123999}) * 0xAAAAAAAAAAAAAAABu;
    const OMNodePtr node1 = expressionNodeWithHash(h1);
    const OMNodePtr node2 = expressionNodeWithHash(0);
    // These two checks confirm that the offset trick worked; otherwise a failure further down
    // could not be blamed on the formula.
    ASSERT_EQ(node1->hash(), h1);
    ASSERT_EQ(node2->hash(), 0u);
    const auto expression = OMExpressionBinary::factory(BinOp::MULTIPLY, node1, node2);
    EXPECT_EQ(expression->hash(), 0u);
    EXPECT_EQ(expression->hash(), 0u);
}

// The order is decided by the operator code first, then by the first operand, and by the second
// operand only when the first ones are equal.
TEST_F(OMExpressionBinaryTest, EqualityAndOrder) {
    const auto a = OMExpressionBinary::factory(BinOp::ADD, I(1), I(2));
    const auto same = OMExpressionBinary::factory(BinOp::ADD, I(1), I(2));
    // ADD is 6 and SUBTRACT is 7, so the operator alone puts `a` first although the operands are
    // equal.
    const auto otherOp = OMExpressionBinary::factory(BinOp::SUBTRACT, I(1), I(2));
    // The first operand outweighs the second: 1 < 5 puts `a` first even though its second operand,
    // 2, is larger than 0.
    const auto largerFirst = OMExpressionBinary::factory(BinOp::ADD, I(5), I(0));
    const auto largerSecond = OMExpressionBinary::factory(BinOp::ADD, I(1), I(3));
    // Operands compare by value.
    EXPECT_TRUE(equal(*a, *same));
    EXPECT_FALSE(*a < *same);
    EXPECT_FALSE(equal(*a, *otherOp));
    EXPECT_TRUE(*a < *otherOp);
    EXPECT_FALSE(*otherOp < *a);
    EXPECT_TRUE(*a < *largerFirst);
    EXPECT_FALSE(*largerFirst < *a);
    EXPECT_TRUE(*a < *largerSecond);
    EXPECT_FALSE(*largerSecond < *a);
    // Kind 8 sorts after the unary (7) and before the ternary (9).
    EXPECT_TRUE(*OMExpressionUnary::factory(UnOp::RETURN, I(9)) < *a);
    EXPECT_TRUE(*a < *OMExpressionTernary::factory(TernOp::IF_ELSE, I(0), I(0), I(0)));
    // The fake claims kind 8 without being a binary expression. The kind codes therefore match and
    // the comparison gets as far as the cast, which fails. Both operators then answer false and
    // log once each, hence the count of 2.
    QvlNodeTesting::FakeExpression fake("1 + 2", 8);
    const OMExpression& impostor = fake;
    const OMExpression& binary = *a;
    EXPECT_FALSE(binary == impostor);
    EXPECT_FALSE(binary < impostor);
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'otherBinary' evaluates to false"), 2u);
}

// The three scans share one signature, so the final set shows what they declared together. The
// flag is passed by reference: it says whether the scan is inside a declaration, and the scan may
// change it.
TEST_F(OMExpressionBinaryTest, ScanDeclaresAssignedNamesOnlyInADeclaration) {
    const std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
    bool inLocalSequence = true;
    EXPECT_TRUE(assign(name("a"), I(1))->getExpression()->scanForLocalVariables(signature, inLocalSequence));
    EXPECT_TRUE(inLocalSequence);
    // Outside a declaration the same kind of assignment records nothing, so "b" must be missing
    // from the set at the end.
    inLocalSequence = false;
    assign(name("b"), I(1))->getExpression()->scanForLocalVariables(signature, inLocalSequence);
    inLocalSequence = true;
    // An operator other than assignment ends the declaration: the flag goes from true to false,
    // and "c" is not declared.
    bin(BinOp::ADD, name("c"), I(1))->getExpression()->scanForLocalVariables(signature, inLocalSequence);
    EXPECT_FALSE(inLocalSequence);
    EXPECT_EQ(signature->getLocalVariables(), (std::set<std::string>{"a"}));
}

// ---- evaluation ----

TEST_F(OMExpressionBinaryTest, OperatorsOverConstants) {
    struct Case {
        OMNodePtr expression;
        OMType type;
        const char* text;
    };
    // Notable rows: dividing by zero gives NaN, the text "10" is converted to a number before
    // subtracting, and && yields a Bool instead of one of its operands.
    const Case cases[] = {
        {bin(BinOp::MULTIPLY, I(6), I(7)), OMType::Int, "42"},
        {bin(BinOp::DIVIDE, I(1), I(0)), OMType::NaN, "NaN"},
        {bin(BinOp::SUBTRACT, S("10"), I(4)), OMType::Int, "6"},
        {bin(BinOp::COMPARE_LT, I(1), I(2)), OMType::Bool, "true"},
        {bin(BinOp::BOOL_AND, I(1), S("")), OMType::Bool, "false"},
        {bin(BinOp::INDEX, arr({I(4), I(5)}), I(1)), OMType::Int, "5"},
        // A nested expression operand is evaluated first.
        {bin(BinOp::SUBTRACT, bin(BinOp::MULTIPLY, I(2), I(3)), I(1)), OMType::Int, "5"},
    };
    for (const Case& c : cases) {
        // Constants need nothing from the scope, so evaluation while parsing must agree with
        // evaluation at run time. Folding relies on this.
        for (ScriptPhase phase : {ScriptPhase::RUN, ScriptPhase::PARSE}) {
            const OMNodePtr value = get(c.expression, makeScope(), phase);
            ASSERT_TRUE(value) << c.expression->toString();
            EXPECT_EQ(value->getType(), c.type) << c.expression->toString();
            EXPECT_EQ(value->getAsString(), c.text) << c.expression->toString();
        }
    }
}

// These operators can be printed, but evaluating them logs an error and yields a node of type
// Undefined. That differs from an empty handle, which is why the handle is checked first.
TEST_F(OMExpressionBinaryTest, RejectedOperatorsGiveUndefined) {
    for (BinOp op : {BinOp::MODULO, BinOp::SHIFT_LEFT, BinOp::SHIFT_RIGHT}) {
        // Without clearing, the message of the first operator would satisfy the check for the
        // other two.
        clearLogLines();
        const OMNodePtr value = get(bin(op, I(7), I(2)), makeScope());
        ASSERT_TRUE(value);
        EXPECT_EQ(value->getType(), OMType::Undefined);
        EXPECT_TRUE(logged("unexpected operation"));
    }
}

// The scope is required even though these constant operands never look up a variable. The result
// is an empty handle, not an Undefined node.
TEST_F(OMExpressionBinaryTest, MissingScopeFails) {
    EXPECT_FALSE(get(bin(BinOp::ADD, I(1), I(2)), nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
}

// && and || evaluate both operands, whatever the first one gives.
TEST_F(OMExpressionBinaryTest, LogicalOperatorsDoNotShortCircuit) {
    const OMScopePtr scope = makeScope();
    // The first operand already settles the result in both lines (0 for &&, 1 for ||). The
    // variables `a` and `b` can therefore exist only if the second operand was evaluated as well.
    const OMNodePtr andValue = get(bin(BinOp::BOOL_AND, I(0), assign(name("a"), I(1))), scope);
    const OMNodePtr orValue = get(bin(BinOp::BOOL_OR, I(1), assign(name("b"), I(2))), scope);
    ASSERT_TRUE(andValue && orValue);
    EXPECT_FALSE(andValue->getBool());
    EXPECT_TRUE(orValue->getBool());
    ASSERT_TRUE(var(scope, "a") && var(scope, "b"));
    EXPECT_EQ(intVar(scope, "a"), 1);
    EXPECT_EQ(intVar(scope, "b"), 2);
}

TEST_F(OMExpressionBinaryTest, AssignmentCopiesScalarsAndLiteralsAndSharesContainers) {
    const OMScopePtr scope = makeScope();
    // The handle is kept so that the variable's node can be compared with the literal itself, not
    // just with its value 5.
    const OMNodePtr literal = I(5);
    const OMNodePtr value = get(assign(name("a"), literal), scope);
    ASSERT_TRUE(value && var(scope, "a"));
    EXPECT_EQ(intVar(scope, "a"), 5);
    EXPECT_NE(var(scope, "a"), literal) << "the literal of the script is not the variable's node";
    // A scalar from a variable is copied too.
    get(assign(name("b"), name("a")), scope);
    // Both variables hold 5; what must differ is the node, or changing one variable in place would
    // change the other.
    EXPECT_NE(var(scope, "b"), var(scope, "a"));
    // An Array that a variable holds reaches the target as the same node.
    get(assign(name("c"), arr({I(1)})), scope);
    get(assign(name("d"), name("c")), scope);
    // Needed before the comparison: if both variables were missing, two empty handles would
    // compare equal and the test would pass for the wrong reason.
    ASSERT_TRUE(var(scope, "c") && var(scope, "d"));
    EXPECT_EQ(var(scope, "c"), var(scope, "d"));
    // Null, Undefined and NaN have no children and are copied like scalars.
    get(assign(name("n"), null()), scope);
    get(assign(name("m"), name("n")), scope);
    ASSERT_TRUE(var(scope, "m"));
    EXPECT_NE(var(scope, "m"), var(scope, "n"));
}

// An assignment marked as running once (a top-level statement of a script file) takes an Array or Map literal
// on its right as the value when nothing else holds a part of it and its leaves are plain values; any other
// literal, and every later run, is built from its elements as an unmarked assignment builds it. The variable's
// text is the same either way, also when every step is suspended.
TEST_F(OMExpressionBinaryTest, AMarkedAssignmentTakesAnUnsharedPlainLiteralOnce) {
    // These two locals keep their own handles to the nodes, which is what makes a literal
    // containing them count as held elsewhere.
    const OMNodePtr sharedLeaf = I(3);
    const OMNodePtr sharedArray = arr({I(4)});
    // The literal is a function, not a node, because a fresh one is needed for each scope and
    // budget. A node stored in the table would also have a second holder, the table, and could
    // then never be taken. `taken` says whether the first marked run hands over the literal's own
    // node.
    struct Case {
        const char* what;
        std::function<OMNodePtr()> literal;
        bool taken;
    };
    const Case cases[] = {
        {"array of scalars", [] { return arr({I(1), S("a"), F(2.5), B(true), null(), undef()}); }, true},
        {"nested maps and arrays",
         [] {
             return QvlNodeTesting::makeMap(
                 {{"k", arr({I(1), QvlNodeTesting::makeMap({{"z", S("v")}}), arr({})})}, {"n", null()}});
         },
         true},
        {"empty map", [] { return QvlNodeTesting::makeMap({}); }, true},
        {"a name inside", [] { return arr({I(1), name("v")}); }, false},
        {"an element held elsewhere", [&] { return arr({I(1), sharedLeaf}); }, false},
        {"a sub-array held elsewhere", [&] { return arr({I(1), sharedArray}); }, false},
        {"a permission table",
         [] {
             // The permission is set while the map still has its concrete type; the map's elements
             // are plain, so the permission entry alone keeps it from being taken.
             const auto map = QvlNodeTesting::makeMap({{"k", I(1)}, {"w", I(2)}});
             map->setAttrPermissions("k", OMStored::PERMISSION_READ);
             return OMNodePtr(map);
         },
         false},
        {"a scalar", [] { return I(5); }, false},
    };
    for (const Case& c : cases) {
        for (int64_t budget : {Task::RUN_TO_COMPLETION, int64_t{0}}) {
            // The unmarked assignment runs first, in a scope of its own, to supply the text that
            // the marked one has to match. `v` is 7 in both scopes because one of the literals
            // refers to it.
            const OMScopePtr plainScope = makeScope();
            get(assign(name("v"), I(7)), plainScope);
            get(assign(name("x"), c.literal()), plainScope, ScriptPhase::RUN, AccessType::GET, budget);
            ASSERT_TRUE(var(plainScope, "x")) << c.what;
            const std::string expected = var(plainScope, "x")->toString();

            const OMScopePtr scope = makeScope();
            get(assign(name("v"), I(7)), scope);
            // Only the statement holds the literal.
            const OMNodePtr statement = assign(name("x"), c.literal());
            // The cast is needed to reach the second operand and the mark, which are used here
            // through the binary class.
            const auto assignment = std::dynamic_pointer_cast<OMExpressionBinary>(statement->getExpression());
            ASSERT_TRUE(assignment);
            // A raw pointer on purpose: an owning handle would be a second holder of the literal,
            // and the assignment would then refuse to take it.
            const IOMNode* const literal = assignment->getNode2().get();
            assignment->markValueRunsOnce();
            get(statement, scope, ScriptPhase::RUN, AccessType::GET, budget);
            ASSERT_TRUE(var(scope, "x")) << c.what;
            // Compares identity. A literal that is not taken still gives the same text, checked
            // next, but through a different node.
            EXPECT_EQ(var(scope, "x").get() == literal, c.taken) << c.what << " " << budget;
            EXPECT_EQ(var(scope, "x")->toString(), expected) << c.what << " " << budget;
            // A second run builds the value anew.
            const OMNodePtr firstValue = var(scope, "x");
            get(statement, scope, ScriptPhase::RUN, AccessType::GET, budget);
            ASSERT_TRUE(var(scope, "x")) << c.what;
            // `firstValue` keeps the first run's value alive, so a node built by the second run
            // cannot reuse the literal's address and falsely look like it.
            EXPECT_NE(var(scope, "x").get(), literal) << c.what << " " << budget;
            EXPECT_EQ(var(scope, "x")->toString(), expected) << c.what << " " << budget;
            // The second run must leave the value handed out by the first one unchanged.
            EXPECT_EQ(firstValue->toString(), expected) << c.what << " " << budget;
        }
    }
}

// A function that returns a literal hands out the node of its script; `=` stores a copy of such a value
// without children, so changing the variable leaves the function's literal alone.
TEST_F(OMExpressionBinaryTest, AssignedCallResultsDoNotShareTheScriptsLiterals) {
    const OMScopePtr scope = makeScope();
    // The script defines f returning null, stores f() in x, increments x and calls f again. The
    // block yields its last statement, so the result is what f returns after the increment.
    const OMNodePtr script = block({function("f", {}, un(UnOp::RETURN, null())), assign(name("x"), call("f", {})),
                                    un(UnOp::POST_INCREMENT, name("x")), call("f", {})});
    const OMNodePtr value = get(script, scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getType(), OMType::Null);
    ASSERT_TRUE(var(scope, "x"));
    // Incrementing null gives NaN, which proves that the variable really changed while the
    // function still returned Null above.
    EXPECT_EQ(var(scope, "x")->getType(), OMType::NaN);
}

TEST_F(OMExpressionBinaryTest, WhileLoopRunsUntilItsConditionFails) {
    // x = 3; while (x) { a = 12; ++a; --x; } a
    const OMScopePtr scope = makeScope();
    // The loop is kept apart from the script so that it can also be evaluated alone further down.
    const OMNodePtr loop = bin(BinOp::WHILE, name("x"),
                               block({assign(name("a"), I(12)), un(UnOp::PRE_INCREMENT, name("a")),
                                      un(UnOp::PRE_DECREMENT, name("x"))}));
    const OMNodePtr script = block({assign(name("x"), I(3)), loop, name("a")});
    // Both rounds use the same scope; the script sets `x` back to 3, so the second round starts
    // afresh.
    for (int64_t budget : {Task::RUN_TO_COMPLETION, int64_t{0}}) {
        const OMNodePtr value = get(script, scope, ScriptPhase::RUN, AccessType::GET, budget);
        ASSERT_TRUE(value);
        // The body runs for x = 3, 2 and 1 and stops at 0. Since each pass sets `a` to 12 before
        // incrementing it, the result is 13 and not 15.
        EXPECT_EQ(value->getInt(), 13);
        EXPECT_EQ(intVar(scope, "x"), 0);
        // `x` is already 0 here, so the body does not run at all; the loop still yields an
        // Undefined node and not an empty handle.
        const OMNodePtr loopValue = get(loop, scope);
        ASSERT_TRUE(loopValue);
        EXPECT_EQ(loopValue->getType(), OMType::Undefined);
    }
}

TEST_F(OMExpressionBinaryTest, BreakEndsTheLoopAndStaysInside) {
    // i = 0; while (1) { ++i; if (i == 3) { break }; } ; i
    const OMScopePtr scope = makeScope();
    // The condition is constantly true, so only the break can end the loop: `i` goes 1, 2, 3 and
    // stops.
    const OMNodePtr loop = bin(BinOp::WHILE, I(1),
                               block({un(UnOp::PRE_INCREMENT, name("i")),
                                      tern(TernOp::IF_ELSE, bin(BinOp::COMPARE_EQ, name("i"), I(3)),
                                           kw(Token::_break), undef())}));
    get(assign(name("i"), I(0)), scope);
    const OMNodePtr loopValue = get(loop, scope);
    ASSERT_TRUE(loopValue);
    EXPECT_EQ(loopValue->getType(), OMType::Undefined);
    // The loop uses up the break. If the keyword were passed on, an enclosing block would stop as
    // well.
    EXPECT_FALSE(loopValue->isKeyword(Token::_break));
    EXPECT_EQ(intVar(scope, "i"), 3);
    // The statements after the loop still run: the break did not reach them.
    const OMNodePtr after = get(block({assign(name("i"), I(0)), loop, assign(name("j"), I(7))}), scope);
    // The block sets `i` back to 0 first. Starting from 3, the loop would go on to 4 and not meet
    // `i == 3` by counting up.
    ASSERT_TRUE(after);
    EXPECT_EQ(after->getInt(), 7);
}

TEST_F(OMExpressionBinaryTest, ReturnEndsTheLoopAndTravelsOn) {
    const OMScopePtr scope = makeScope();
    get(assign(name("i"), I(0)), scope);
    // The condition never fails, so the loop ends only through the return, on the second pass when
    // `i` is 2.
    const OMNodePtr loop = bin(BinOp::WHILE, B(true),
                               block({un(UnOp::PRE_INCREMENT, name("i")),
                                      tern(TernOp::IF_ELSE, bin(BinOp::COMPARE_GE, name("i"), I(2)),
                                           un(UnOp::RETURN, S("done")), undef())}));
    const OMNodePtr value = get(block({loop, assign(name("after"), I(1))}), scope);
    ASSERT_TRUE(value);
    // Unlike a break, the return value stays wrapped when it leaves the loop and the block. The
    // wrapper is what tells the enclosing code to stop, and the text is readable only after
    // unwrapping.
    ASSERT_TRUE(value->isWrappedReturnValue());
    EXPECT_EQ(value->unwrapReturnValue()->getString(), "done");
    EXPECT_EQ(intVar(scope, "i"), 2);
    // The missing variable shows that the block skipped the statement after the loop.
    EXPECT_FALSE(var(scope, "after"));
}

TEST_F(OMExpressionBinaryTest, DoWhileRunsTheBodyBeforeTheCondition) {
    // i = 5; do { i = i + 1 } while (i < 3): one pass.
    const OMScopePtr scope = makeScope();
    get(assign(name("i"), I(5)), scope);
    // The condition is the first operand and the body the second, as with WHILE, although the body
    // runs first. The pass takes `i` from 5 to 6, and 6 < 3 then ends the loop.
    const OMNodePtr loop = bin(BinOp::DO_WHILE, bin(BinOp::COMPARE_LT, name("i"), I(3)),
                               assign(name("i"), seq(BinOp::ADD, {name("i"), I(1)})));
    const OMNodePtr value = get(loop, scope);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getType(), OMType::Undefined);
    EXPECT_EQ(intVar(scope, "i"), 6);

    // The condition's side effect happens once after every pass, never before the first:
    // n = 0; k = 0; do { k = k + 1 } while ((n = n + 1) < 3)
    get(block({assign(name("n"), I(0)), assign(name("k"), I(0))}), scope);
    const OMNodePtr counted = bin(BinOp::DO_WHILE,
                                  bin(BinOp::COMPARE_LT, assign(name("n"), seq(BinOp::ADD, {name("n"), I(1)})), I(3)),
                                  assign(name("k"), seq(BinOp::ADD, {name("k"), I(1)})));
    get(counted, scope);
    // The passes leave (k, n) at (1, 1), (2, 2) and (3, 3), where 3 < 3 fails. Had the condition
    // run before the first pass, `k` would end at 2.
    EXPECT_EQ(intVar(scope, "k"), 3);
    EXPECT_EQ(intVar(scope, "n"), 3);
}

// ---- folding while parsing ----

TEST_F(OMExpressionBinaryTest, FoldingComputesConstantsOnly) {
    const OMNodePtr six = fold(bin(BinOp::MULTIPLY, I(2), I(3)));
    ASSERT_TRUE(six);
    EXPECT_EQ(six->getInt(), 6);
    // An empty handle means "not foldable": the value of `x` is not known while parsing. An
    // assignment is refused too, even with a constant on its right, because replacing it by a
    // value would lose its effect on the variable.
    EXPECT_FALSE(fold(bin(BinOp::MULTIPLY, I(2), name("x"))));
    EXPECT_FALSE(fold(assign(name("x"), I(1))));
}

// A loop whose condition holds is never run while parsing, so that a loop without end cannot hang the
// parser; only a loop that is known never to run its body again folds.
TEST_F(OMExpressionBinaryTest, FoldingNeverRunsALoop) {
    struct Case {
        const char* what;
        OMNodePtr loop;
        bool folds;
    };
    // A false condition is enough for `while`, whose body then never runs, so even an assignment
    // in it may vanish. `do` runs its body once regardless, so it folds only if the body is
    // constant as well.
    const Case cases[] = {
        {"while (true) {}", bin(BinOp::WHILE, B(true), undef()), false},
        {"while (1) {1}", bin(BinOp::WHILE, I(1), I(1)), false},
        {"while (false) {x = 1}", bin(BinOp::WHILE, B(false), assign(name("x"), I(1))), true},
        {"while (x) {}", bin(BinOp::WHILE, name("x"), undef()), false},
        {"do {} while (true)", bin(BinOp::DO_WHILE, B(true), undef()), false},
        {"do {1} while (0)", bin(BinOp::DO_WHILE, I(0), I(1)), true},
        {"do {x = 1} while (0)", bin(BinOp::DO_WHILE, I(0), assign(name("x"), I(1))), false},
        {"do {} while (x)", bin(BinOp::DO_WHILE, name("x"), undef()), false},
    };
    for (const Case& c : cases) {
        const OMNodePtr value = fold(c.loop);
        EXPECT_EQ(static_cast<bool>(value), c.folds) << c.what;
        if (value) {
            // The folded value is that of a finished loop, Undefined, even where the body is the
            // constant 1.
            EXPECT_EQ(value->getType(), OMType::Undefined) << c.what;
        }
    }
}

// ---- assignment through the expression ----

TEST_F(OMExpressionBinaryTest, SetThroughTheExpressionWritesTheNodeItYields) {
    // The expression is `[4, 5][1]`, so the assignment goes to an element that the operator yields
    // and not to a named variable.
    OMNodePtr binaryNode = bin(BinOp::INDEX, arr({I(4), I(5)}), I(1));
    const std::shared_ptr<OMExpression> expression = binaryNode->getExpression();
    OMNodePtr value = S("new");
    // Starts as false so that the check below passes only if the call reports success itself.
    bool success = false;
    QvlNodeTesting::CallTask::run([&](const TaskPtr& task) {
        expression->set_yielding(task, success, value, makeScope(), ScriptPhase::RUN);
    }, 0);
    EXPECT_TRUE(success);
    // `value` is passed by reference and may be replaced during the call, so it is checked again
    // before its text is read.
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getString(), "new");
}

} // namespace
} // namespace QvlExprTesting

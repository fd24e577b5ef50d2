// Keyword expressions (break, debugger, var) and the parts of the expression base every class shares: the
// derived comparison operators, the order by kind code and the three-argument get.
#include "ExpressionTestHelpers.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlFunctionSignature.h"

namespace QvlExprTesting {
namespace {

using namespace Qvl;

// The tests check keyword expressions directly through their own interface and, wrapped in nodes,
// through evaluation in a scope. Keywords carry only a token, which makes them the simplest
// subjects for the comparison operators shared by the expression classes. Where the shared
// behaviour cannot be seen on a real keyword, a fake expression stands in: one that claims the
// keyword's kind code, and one whose read does nothing. Refusals are observed through the captured
// log as well as through the returned flags and handles.
class OMExpressionKeywordTest : public QvlNodeTesting::NodeTest {};

// Returns the expression itself, for comparing and for direct calls; `kw` gives the node form that
// `get` evaluates.
std::shared_ptr<OMExpressionKeyword> keyword(Token token) { return OMExpressionKeyword::factory(token); }

TEST_F(OMExpressionKeywordTest, TextAndHashOfEachKeyword) {
    struct Case {
        Token token;
        const char* text;
        uint64_t hash;
    };
    const Case cases[] = {
        {Token::_break, "break", 328064241u},
        {Token::_debugger, "debugger", 655896160u},
        // The 32-bit product is negative: widened with its sign.
        {Token::_var, "var", uint64_t{0} - 821193261u},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<OMExpressionKeyword> expression = keyword(c.token);
        EXPECT_EQ(expression->toString(), c.text);
        EXPECT_EQ(expression->hash(), c.hash) << c.text;
        EXPECT_EQ(expression->hash(), c.hash) << "cached, " << c.text;
        EXPECT_EQ(expression->getExpressionType(), 1u);
        EXPECT_EQ(expression->getToken(), c.token);
    }
}

// Among keywords the token decides: break, then debugger, then var. Against other classes only the
// kind code counts.
TEST_F(OMExpressionKeywordTest, OrderFollowsTokensAndKindCodes) {
    const auto breakKw = keyword(Token::_break);
    const auto debuggerKw = keyword(Token::_debugger);
    const auto varKw = keyword(Token::_var);
    EXPECT_TRUE(*breakKw < *debuggerKw);
    EXPECT_TRUE(*debuggerKw < *varKw);
    EXPECT_FALSE(*varKw < *breakKw);
    EXPECT_TRUE(equal(*breakKw, *keyword(Token::_break)));
    EXPECT_FALSE(equal(*breakKw, *varKw));

    // Every other expression class has a larger kind code: a keyword sorts first, whatever the content.
    const std::shared_ptr<OMExpression> others[] = {
        OMExpressionUnary::factory(UnOp::NEGATIVE, I(1)),
        OMExpressionBinary::factory(BinOp::ADD, I(1), I(2)),
        OMExpressionTernary::factory(TernOp::CONDITIONAL, I(1), I(2), I(3)),
        OMExpressionSequence::factory(BinOp::COMMA),
        OMExpressionLValue::factory(nullptr, "a", nullptr),
    };
    for (const auto& other : others) {
        // `var` is the largest of the three keywords, so if even it sorts before the others, the
        // kind code must have decided and not the token.
        EXPECT_TRUE(*varKw < *other) << other->toString();
        EXPECT_FALSE(*other < *varKw) << other->toString();
        EXPECT_FALSE(equal(*varKw, *other)) << other->toString();
    }
    // A sequence (kind 10) sorts after everything else.
    EXPECT_TRUE(*others[2] < *others[3]);
    // Index 2 is the ternary (kind 9) and index 3 the sequence (kind 10).
    EXPECT_FALSE(*others[3] < *others[2]);
    // Differing kind codes settle a comparison before any cast to the same class is tried, so
    // nothing is logged.
    EXPECT_FALSE(logged("SANITY_CHECK"));
}

// `a` and `b` are separately requested but equal, the case in which <= and >= must hold while >
// and != must not.
TEST_F(OMExpressionKeywordTest, DerivedComparisonsOnEqualExpressions) {
    const auto a = keyword(Token::_debugger);
    const auto b = keyword(Token::_debugger);
    const auto larger = keyword(Token::_var);
    EXPECT_TRUE(*a <= *b);
    EXPECT_FALSE(*a > *b);
    EXPECT_TRUE(*a >= *b);
    EXPECT_FALSE(notEqual(*a, *b));
    EXPECT_TRUE(*a <= *larger);
    EXPECT_FALSE(*larger <= *a);
    EXPECT_TRUE(*larger > *a);
    EXPECT_FALSE(*a >= *larger);
}

TEST_F(OMExpressionKeywordTest, ComparisonWithAnotherClassOfTheSameKindIsRefused) {
    // The fake has the keyword's kind code, 1, and even its text, but is not a keyword object. The
    // cast after the kind check fails, so == and < both answer false and log once each.
    QvlNodeTesting::FakeExpression fake("break", 1);
    const OMExpression& impostor = fake;
    // Keeps the keyword alive for as long as the base class reference below is used.
    const std::shared_ptr<OMExpressionKeyword> held = keyword(Token::_break);
    const OMExpression& breakKw = *held;
    EXPECT_FALSE(breakKw == impostor);
    EXPECT_FALSE(breakKw < impostor);
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'otherKeyword' evaluates to false"), 2u);
}

TEST_F(OMExpressionKeywordTest, DebuggerNotesOnlyAtRunTimeAndFromLevelThree) {
    struct Case {
        int32_t level;
        ScriptPhase phase;
        size_t notes;
    };
    const Case cases[] = {
        {3, ScriptPhase::RUN, 1},
        {4, ScriptPhase::RUN, 1},
        {2, ScriptPhase::RUN, 0},
        {4, ScriptPhase::PARSE, 0},
    };
    for (const Case& c : cases) {
        // Clears the notes of the previous row, since the count has to be exact.
        clearLogLines();
        Logger::setLogLevel(c.level);
        const OMNodePtr value = get(kw(Token::_debugger), makeScope(), c.phase);
        // The keyword yields an empty handle in all four rows, whether or not it writes a note.
        EXPECT_FALSE(value);
        EXPECT_EQ(loggedCount("debugger triggered"), c.notes) << c.level;
    }
}

TEST_F(OMExpressionKeywordTest, EveryKeywordYieldsNothing) {
    for (Token token : {Token::_break, Token::_var, Token::_debugger}) {
        for (ScriptPhase phase : {ScriptPhase::PARSE, ScriptPhase::RUN}) {
            // Even GET_CREATE, which asks for a missing value to be created, gives no node.
            EXPECT_FALSE(get(kw(token), makeScope(), phase, AccessType::GET_CREATE));
        }
    }
}

TEST_F(OMExpressionKeywordTest, AssignmentIsRefused) {
    const std::shared_ptr<OMExpressionKeyword> expression = keyword(Token::_break);
    OMNodePtr value = I(5);
    const OMNodePtr original = value;
    // Starts as true, so the refusal has to write false itself.
    bool success = true;
    QvlNodeTesting::CallTask::run([&](const TaskPtr& task) {
        expression->set_yielding(task, success, value, makeScope(), ScriptPhase::RUN);
    });
    EXPECT_FALSE(success);
    // A refused assignment must leave the caller's handle pointing to the same node.
    EXPECT_EQ(value, original);
    EXPECT_TRUE(logged("setting value on keyword"));
}

TEST_F(OMExpressionKeywordTest, ScanChangesNothing) {
    const std::shared_ptr<FunctionSignature> signature = FunctionSignature::factory();
    // Both starting values are needed: with one alone, a scan that always set the flag to that
    // value would go unnoticed.
    for (bool flag : {false, true}) {
        bool inLocalSequence = flag;
        EXPECT_TRUE(keyword(Token::_var)->scanForLocalVariables(signature, inLocalSequence));
        EXPECT_EQ(inLocalSequence, flag);
    }
    EXPECT_TRUE(signature->getLocalVariables().empty());
}

// The plain three-argument read empties the caller's handle when it starts, even when the five-argument
// form never touches it, and passes GET and the run phase on.
TEST_F(OMExpressionKeywordTest, ThreeArgumentGetOfNothingLeavesNothing) {
    // Overrides the five-argument read to record what it was given and leave the result alone, so
    // anything that happens to the result is the work of the three-argument form.
    struct Silent : QvlNodeTesting::FakeExpression {
        Silent() : FakeExpression("silent", 7) {}
        void get_yielding(const TaskPtr&, OMNodePtr&, AccessType accessType, const OMScopePtr&,
                          ScriptPhase phase) const override {
            seenAccessType = accessType;
            seenPhase = phase;
        }
    };
    const auto expression = std::make_shared<Silent>();
    // Starts with a node in the handle; an empty one could not show that the call cleared it.
    OMNodePtr result = I(1);
    // The call names `OMExpression::` explicitly because the override in `Silent` hides the base
    // class's three-argument overload.
    QvlNodeTesting::CallTask::run(
        [&](const TaskPtr& task) { expression->OMExpression::get_yielding(task, result, makeScope()); });
    EXPECT_FALSE(result);
    EXPECT_EQ(expression->seenAccessType, AccessType::GET);
    EXPECT_EQ(expression->seenPhase, ScriptPhase::RUN);
}

} // namespace
} // namespace QvlExprTesting

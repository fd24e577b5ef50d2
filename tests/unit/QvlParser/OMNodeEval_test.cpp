// Predicates of the default node that resolution and the operators use (scalar, resolved, l-value,
// keyword), and the operations that come with the expression classes and operators.
#include "OMNodeTestSupport.h"
#include "QvlTask/QvlYielding.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

class OMNodeEvalTest : public NodeTest {};

// The table runs parallel to the order in which oneOfEveryType returns its nodes, and its 14
// entries are indexed by that order. A type added there needs its entry at the same position here,
// or the loop compares the wrong types or reads past the table.
TEST_F(OMNodeEvalTest, ScalarsAreBoolIntFloatStringErrorAndGUID) {
    const bool expected[] = {false, false, true, false, true, true, true,
                             false, false, false, true, false, false, true};
    const std::vector<StoredPtr> every = oneOfEveryType();
    for (size_t i = 0; i < every.size(); ++i) EXPECT_EQ(every[i]->isScalar(), expected[i]) << every[i]->toString();
    // A type value of 0 must give false and a log line, not a silent answer.
    EXPECT_FALSE(PlainNode::create(static_cast<OMType>(0))->isScalar());
    EXPECT_TRUE(logged("unexpected type"));
}

TEST_F(OMNodeEvalTest, ResolvedByPhase) {
    struct Case {
        OMNodePtr node;
        bool parse;
        bool run;
    };
    // A container is only as resolved as its contents: the array holding a function is unresolved
    // at PARSE and resolved at RUN, and the map with "a + b" in it is unresolved in both phases
    // although its other value is a plain 1. The last row checks that this reaches through two
    // levels of arrays.
    const Case cases[] = {
        {makeInt(1), true, true},
        {OMStored::undefinedFactory(), true, true},
        {OMStored::arrayFactory(), true, true},
        {makeArray({makeFunction("f", {}, "1")}), false, true},
        {makeMap({{"a", makeInt(1)}, {"e", makeExpressionNode("a + b", 8)}}), false, false},
        {makeFunction("", {}, "1"), false, true},
        {makeExpressionNode("a + b", 8), false, false},
        {makeExpressionNode("break", 1), false, true},
        {makeExpressionNode("x", 5), false, true},
        {makeArray({makeArray({makeExpressionNode("x", 2)})}), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->isResolved(ScriptPhase::PARSE), c.parse) << c.node->toString();
        EXPECT_EQ(c.node->isResolved(ScriptPhase::RUN), c.run) << c.node->toString();
    }
    // Being unresolved is an ordinary answer, so none of the rows may log.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeEvalTest, LValuesAndKeywordsByExpressionKind) {
    EXPECT_FALSE(makeInt(1)->isLValue());
    EXPECT_FALSE(makeInt(1)->isKeyword());
    EXPECT_TRUE(makeExpressionNode("a", 2)->isLValue());
    EXPECT_TRUE(makeExpressionNode("a.b()", 6)->isLValue());
    EXPECT_FALSE(makeExpressionNode("-a", 7)->isLValue());
    EXPECT_TRUE(makeExpressionNode("debugger", 1)->isKeyword());
    EXPECT_FALSE(makeExpressionNode("a", 2)->isKeyword());
    EXPECT_FALSE(makeExpressionNode("a", 2)->isWrappedReturnValue());
    EXPECT_FALSE(makeInt(1)->isWrappedReturnValue());
    EXPECT_TRUE(logLines().empty());
    // An Expression node must hold an expression.
    const StoredPtr empty = OMStored::undefinedFactory();
    // Setting a null pointer may or may not turn the node into an Expression. The checks below
    // apply only if it does: the predicate must then answer false and report the null rather than
    // dereference it.
    empty->set(std::shared_ptr<OMExpression>());
    if (empty->getType() == OMType::Expression) {
        EXPECT_FALSE(empty->isLValue());
        EXPECT_TRUE(logged("SANITY_CHECK failed: 'expression' evaluates to false"));
    }
}

TEST_F(OMNodeEvalTest, UnwrappingAPlainValueGivesTheValueItself) {
    const StoredPtr node = makeInt(3);
    // The pointers are compared, so an equal copy of the 3 would not pass.
    EXPECT_EQ(node->unwrapReturnValue(), node);
    EXPECT_TRUE(logLines().empty());
}

// A node that is no stored node is its own value, whatever the scope and the return handling.
TEST_F(OMNodeEvalTest, DefaultEvaluationGivesTheNodeItself) {
    const auto plain = PlainNode::create(OMType::Int);
    // The copy as OMNodePtr lets the result be compared with the node by identity.
    const OMNodePtr plainNode = plain;
    for (const HandleReturnValue handling : {HandleReturnValue::UNWRAP, HandleReturnValue::KEEP_WRAPPED}) {
        // The result starts as another node, so an evaluation that never assigned it would fail
        // the comparison.
        OMNodePtr result = makeInt(1);
        CallTask::run([&](const TaskPtr& task) { plain->eval_yielding(task, result, OMScopePtr(), handling); });
        EXPECT_EQ(result, plainNode);
    }
    EXPECT_TRUE(logLines().empty());
}

} // namespace
} // namespace QvlNodeTesting

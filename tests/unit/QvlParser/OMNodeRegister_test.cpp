// Registration of the operations the parser reads: the expression built for each, flat sequences, and
// parse-time folding, which replaces an expression by its value only when that is a plain value and never
// runs a loop that might not end.
#include <functional>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlNode/OMNodeTestHelpers.h"
#include "QvlNode/QvlOMScope.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

class OMNodeRegisterTest : public NodeTest {
protected:
    static OMNodePtr binary(BinOp op, OMNodePtr node1, const OMNodePtr& node2, int64_t budget = 0) {
        return registerBinary(op, std::move(node1), node2, budget);
    }
    static OMNodePtr ternary(TernOp op, const OMNodePtr& node1, const OMNodePtr& node2, const OMNodePtr& node3) {
        return registerTernary(op, node1, node2, node3);
    }
    static OMNodePtr unary(UnOp op, const OMNodePtr& node) { return registerUnary(op, node); }
    static OMNodePtr keyword(Token token) {
        OMNodePtr result;
        CallTask::run([&](const TaskPtr& task) { OMNode::registerKeywordOperation_yielding(task, result, token); });
        return result;
    }
    static OMNodePtr name(const std::string& identifier) {
        return OMStored::factory(std::shared_ptr<OMExpression>(OMExpressionLValue::factory(nullptr, identifier, nullptr)));
    }
    template <class Expression>
    static std::shared_ptr<Expression> expressionOf(const OMNodePtr& node) {
        return node && node->getType() == OMType::Expression
                   ? std::dynamic_pointer_cast<Expression>(node->getExpression())
                   : nullptr;
    }
};

TEST_F(OMNodeRegisterTest, AssignmentNeedsAnLValue) {
    const OMNodePtr assignment = binary(BinOp::ASSIGN, name("x"), makeInt(1));
    ASSERT_TRUE(expressionOf<OMExpressionBinary>(assignment));
    EXPECT_EQ(assignment->getExpression()->toString(), "x = 1");
    clearLogLines();
    EXPECT_FALSE(binary(BinOp::ASSIGN, makeInt(1), makeInt(2)));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeRegisterTest, ChainsOfOneOperatorAreOneSequence) {
    const OMNodePtr x = name("x");
    const OMNodePtr y = name("y");
    const OMNodePtr z = name("z");
    const OMNodePtr xy = binary(BinOp::COMMA, x, y);
    const auto commaSequence = expressionOf<OMExpressionSequence>(xy);
    ASSERT_TRUE(commaSequence);
    EXPECT_EQ(commaSequence->getNodeCount(), 2u);

    // The same operator extends the operand's sequence in place.
    const OMNodePtr xyz = binary(BinOp::COMMA, xy, z);
    EXPECT_EQ(expressionOf<OMExpressionSequence>(xyz), commaSequence);
    EXPECT_EQ(commaSequence->getNodeCount(), 3u);
    EXPECT_EQ(commaSequence->getNode(2), z);

    // Another operator starts a new sequence whose first operand is the earlier one.
    for (const BinOp op : {BinOp::SEMICOLON, BinOp::ADD}) {
        const auto outer = expressionOf<OMExpressionSequence>(binary(op, xyz, name("w")));
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer->getBinOp(), op);
        EXPECT_EQ(outer->getNodeCount(), 2u);
        EXPECT_EQ(outer->getNode(0), xyz);
    }
    EXPECT_EQ(commaSequence->getNodeCount(), 3u);
    EXPECT_EQ(xyz->getExpression()->toString(), "x, y, z");
}

// A loop folds only when its condition is a constant false; any other loop stays an expression, and its
// body does not run while the script is parsed.
TEST_F(OMNodeRegisterTest, LoopsThatMightRunAreNotFolded) {
    struct Case {
        BinOp op;
        OMNodePtr condition;
    };
    const Case cases[] = {
        {BinOp::WHILE, makeBool(true)},
        {BinOp::WHILE, makeInt(1)},
        {BinOp::DO_WHILE, makeString("yes")},
        {BinOp::WHILE, name("x")},
    };
    for (const Case& c : cases) {
        auto body = std::make_shared<FakeExpression>("body", 8);
        const OMNodePtr bodyNode = OMStored::factory(std::shared_ptr<OMExpression>(body));
        const OMNodePtr loop = binary(c.op, c.condition, bodyNode, Task::RUN_TO_COMPLETION);
        ASSERT_TRUE(expressionOf<OMExpressionBinary>(loop)) << c.condition->toString();
        EXPECT_EQ(body->getCalls, 0) << c.condition->toString();
    }
}

// An operator that needs the value of an operand whose own fold found none is not folded: its fold would walk
// that operand again and find nothing, so that a chain of such operators over a name would resolve the name
// once per level at every level, in time that grows with the square of the chain. Over constants the same
// chain still folds to one value.
TEST_F(OMNodeRegisterTest, AnOperatorOverAnOperandThatDidNotFoldIsNotTried) {
    struct Case {
        const char* link;
        std::function<OMNodePtr(const OMNodePtr&)> over;
    };
    const Case cases[] = {
        {"!", [](const OMNodePtr& node) { return unary(UnOp::BOOL_NOT, node); }},
        {"-", [](const OMNodePtr& node) { return unary(UnOp::NEGATIVE, node); }},
        {"~", [](const OMNodePtr& node) { return unary(UnOp::BIT_NOT, node); }},
        {"== 1", [](const OMNodePtr& node) { return binary(BinOp::COMPARE_EQ, node, makeInt(1)); }},
        {"1 < ", [](const OMNodePtr& node) { return binary(BinOp::COMPARE_LT, makeInt(1), node); }},
        {"&& true", [](const OMNodePtr& node) { return binary(BinOp::BOOL_AND, node, makeBool(true)); }},
        {"* 2", [](const OMNodePtr& node) { return binary(BinOp::MULTIPLY, node, makeInt(2)); }},
    };
    constexpr int kLevels = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const auto leaf = std::make_shared<FakeExpression>("a", 99);
        OMNodePtr chain = OMStored::factory(std::shared_ptr<OMExpression>(leaf));
        OMNodePtr constant = makeInt(1);
        for (int level = 0; level < kLevels; ++level) {
            chain = c.over(chain);
            ASSERT_TRUE(chain);
            constant = c.over(constant);
            ASSERT_TRUE(constant);
        }
        EXPECT_EQ(chain->getType(), OMType::Expression);
        EXPECT_EQ(leaf->getCalls, 1);
        EXPECT_NE(constant->getType(), OMType::Expression);
    }
}

TEST_F(OMNodeRegisterTest, KeywordsAreNeverFolded) {
    for (const Token token : {Token::_break, Token::_debugger}) {
        const OMNodePtr node = keyword(token);
        ASSERT_TRUE(expressionOf<OMExpressionKeyword>(node));
        EXPECT_TRUE(node->isKeyword(token));
    }
    EXPECT_TRUE(logLines().empty());
}

// Once the coordinator scope exists, folding keeps no node of its own: the first fold of the process, and every
// one after it, leaves the count of live stored nodes as it was (a self-test counts them around its parses).
TEST_F(OMNodeRegisterTest, FoldingKeepsNoNodeAlive) {
    ASSERT_TRUE(InternalCoordinator::getCoordinatorScope());
    for (int round = 0; round < 2; ++round) {
        const int64_t before = OMStored::getOMStoredCount();
        {
            const OMNodePtr sum = binary(BinOp::ADD, makeInt(1), makeInt(2));
            ASSERT_TRUE(sum);
            EXPECT_EQ(sum->getInt(), 3);
            const OMNodePtr negated = unary(UnOp::NEGATIVE, makeInt(4));
            ASSERT_TRUE(negated);
            EXPECT_EQ(negated->getInt(), -4);
        }
        EXPECT_EQ(OMStored::getOMStoredCount(), before) << "round " << round;
    }
}

TEST_F(OMNodeRegisterTest, ArgumentListsAreDistinct) {
    const OMArgList first = OMNode::unresolvedArgumentListFactory();
    const OMArgList second = OMNode::unresolvedArgumentListFactory();
    ASSERT_TRUE(first);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->empty());
}

} // namespace
} // namespace QvlNodeTesting

// What every expression class shares: the plain run-time read, the refused assignment, the order of
// operands and the depth of the tree.
#include "QvlExpression/QvlOMExpression.h"

#include <algorithm>

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlStackGuard.h"
#include "QvlTask/QvlTask.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// How many levels the depth count is walking through at the moment: the count recurses through containers
// and through expressions not asked before, and gives up, answering "deeper than any cap", rather than run
// deep on the stack.
uint32_t gCountingLevels = 0;

uint32_t childDepthOfContainer(const OMStored& container) {
    uint32_t depth = 0;
    if (const OMArgList& elements = container.getArray()) {
        for (const OMNodePtr& element : *elements) depth = std::max(depth, OMExpression::treeDepthOf(element));
    }
    if (const std::shared_ptr<OMMap>& entries = container.getMap()) {
        for (const auto& entry : *entries) depth = std::max(depth, OMExpression::treeDepthOf(entry.second));
    }
    return depth;
}

} // namespace

uint32_t OMExpression::treeDepthOf(const OMNodePtr& node) {
    if (!node) return 0;
    const OMType type = node->getType();
    if (type != OMType::Expression && type != OMType::Function && type != OMType::Array && type != OMType::Map) {
        return 0;
    }
    if (gCountingLevels >= OMNode::MAX_WALK_DEPTH || !StackGuard::hasRoom()) return MAX_COUNTED_DEPTH;
    ++gCountingLevels;
    uint32_t depth = 0;
    if (type == OMType::Expression || type == OMType::Function) {
        const std::shared_ptr<OMExpression> expression = node->getExpression();
        depth = expression ? expression->getTreeDepth() : 0;
        if (type == OMType::Function) ++depth;
    } else if (const OMStored* const container = node->asStoredNode()) {
        // Only stored containers are read: a literal is one, and other kinds of container (a folder of the
        // file system) never stand in a parsed tree.
        depth = 1 + childDepthOfContainer(*container);
    } else {
        depth = 1;
    }
    --gCountingLevels;
    return std::min(depth, MAX_COUNTED_DEPTH);
}

uint32_t OMExpression::deeperOf(uint32_t depth, const OMNodePtr& node) {
    return std::max(depth, std::min(treeDepthOf(node) + 1, MAX_COUNTED_DEPTH));
}

// A forward to the five-argument form, which keeps its own frame on the task; this form needs none. It
// empties the caller's `result` when the read starts (the task holds no suspended frame at the cursor
// then), so that a read that yields nothing leaves nothing behind, and it leaves the handle alone on a
// resumption, when the callee's frame is waiting at the cursor.
void OMExpression::get_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope) const {
    if (task && !task->isResuming()) result.reset();
    get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN);
}

namespace {

// A text in a log line is cut after this many bytes, at a character's start: a call's text may hold a long
// string or here-document.
constexpr size_t NO_VALUE_TEXT_BYTES = 200;

void logTextWithoutValue(std::string text) {
    if (text.size() > NO_VALUE_TEXT_BYTES) {
        size_t cut = NO_VALUE_TEXT_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
        text += "...";
    }
    text += " gave no value";
    OMNode::logScriptError(text.c_str());
}

} // namespace

void OMExpression::logNoValue(const OMExpression& expression) {
    if (OMNode::isScriptErrorWanted()) logTextWithoutValue(expression.toString());
}

void OMExpression::logNoValue(const IOMNode& node) {
    if (OMNode::isScriptErrorWanted()) logTextWithoutValue(node.toString());
}

void OMExpression::logResolvedWithoutValue(const IOMNode& node) {
    if (node.isResolved(ScriptPhase::RUN)) logNoValue(node);
}

// Out of line: it runs once per operand of an expression, and kept apart it leaves the hot shape tests small.
OMExpression::OperandShape OMExpression::parsedOperandForm(const IOMNode& node, const OMExpression*& expression) {
    const OperandShape shape = operandShape(node, false, AccessType::GET, nullptr, expression);
    return shape == OperandShape::OTHER && expression ? OperandShape::VALUE_EXPRESSION : shape;
}

OMExpression::OperandShape OMExpression::operandShape(const IOMNode& node, bool nested, AccessType accessType,
                                                      const OMScopePtr& scope, const OMExpression*& expression) {
    expression = nullptr;
    // A stored node (every node of a parsed tree) is read in place; any other through its handles.
    const OMStored* const stored = node.asStoredNode();
    switch (stored ? stored->OMStored::getType() : node.getType()) {
    case OMType::Array:
    case OMType::Map:
    case OMType::Function:
        return OperandShape::OTHER;
    case OMType::Expression: {
        const std::shared_ptr<OMExpression> copy = stored ? nullptr : node.getExpression();
        const OMExpression* const held = stored ? stored->getExpressionPayload() : copy.get();
        if (!held) {
            // An Expression node without expression: the handle read logs it.
            if (stored) (void)node.getExpression();
            return OperandShape::OTHER;
        }
        expression = held;
        if (held->isBareName()) return OperandShape::BARE_NAME;
        if (nested && held->getsValueDirectly(accessType, scope)) return OperandShape::VALUE_EXPRESSION;
        return OperandShape::OTHER;
    }
    default:
        return OperandShape::LITERAL;
    }
}

bool OMExpression::namesAnswerAtOnce(AccessType accessType, const OMScopePtr& scope) {
    return accessType == AccessType::GET || scope->getScopeKind() != OMScope::FUNCTION_SCOPE;
}

void OMExpression::refuseSet_yielding(const TaskPtr& task, bool& success, const char* message) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR(message);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// The last pair is only asked whether it orders before: after it nothing is left to decide.
bool OMExpression::isLessByOperands(std::initializer_list<OperandPair> operands) {
    size_t left = operands.size();
    for (const auto& [mine, theirs] : operands) {
        if ((*mine)->cmpOp_LT(**theirs, NodeReuse::NO_REUSE)) return true;
        if (--left == 0 || (*mine)->cmpOp_GT(**theirs, NodeReuse::NO_REUSE)) return false;
    }
    return false;
}

namespace {

// The operator that joins the parts of the node's expression, a binary expression's or a chain's of more than
// one operand; false when the node is no such expression.
bool joiningOperatorOf(const OMNodePtr& node, BinOp& binOp) {
    if (!node || node->getType() != OMType::Expression) return false;
    const OMExpression* const expression = node->getExpression().get();
    if (!expression) return false;
    switch (expression->getExpressionType()) {
    case OMExpressionBinary::EXPRESSION_TYPE:
        if (const auto* binary = dynamic_cast<const OMExpressionBinary*>(expression)) {
            binOp = binary->getBinOp();
            return true;
        }
        return false;
    case OMExpressionSequence::EXPRESSION_TYPE:
        if (const auto* sequence = dynamic_cast<const OMExpressionSequence*>(expression)) {
            binOp = sequence->getBinOp();
            return sequence->getNodeCount() > 1;
        }
        return false;
    default:
        return false;
    }
}

std::string enclosed(const OMNodePtr& node, const OMExpression::OperandBrackets& brackets) {
    std::string text = brackets.open;
    text += node->toString();
    text += brackets.close;
    return text;
}

constexpr OMExpression::OperandBrackets kNoBrackets{"", ""};
constexpr OMExpression::OperandBrackets kParentheses{"(", ")"};
constexpr OMExpression::OperandBrackets kBraces{"{", "}"};
constexpr OMExpression::OperandBrackets kBlockInParentheses{"({", "})"};

} // namespace

std::string OMExpression::operandText(const OMNodePtr& node, bool conditionalToo, bool assignmentToo,
                                      bool delimited) {
    if (!node) return std::string();
    const OperandBrackets brackets = operandBrackets(node, conditionalToo, assignmentToo, delimited);
    if (!*brackets.open) return node->toString();
    return enclosed(node, brackets);
}

OMExpression::OperandBrackets OMExpression::operandBrackets(const OMNodePtr& node, bool conditionalToo,
                                                            bool assignmentToo, bool delimited) {
    if (conditionalToo && node && node->getType() == OMType::Expression) {
        const auto* ternary = dynamic_cast<const OMExpressionTernary*>(node->getExpression().get());
        if (ternary && ternary->getTernOp() == TernOp::CONDITIONAL) return kParentheses;
    }
    BinOp binOp = BinOp::ADD;
    if (!joiningOperatorOf(node, binOp)) return kNoBrackets;
    // A block of statements is written as a block, in parentheses where the expression goes on after it; an
    // assignment or a comma list in parentheses.
    if (binOp == BinOp::SEMICOLON) return delimited ? kBraces : kBlockInParentheses;
    if (binOp == BinOp::COMMA || (assignmentToo && binOp == BinOp::ASSIGN)) return kParentheses;
    return kNoBrackets;
}

std::string OMExpression::listOperandText(BinOp listOp, const OMNodePtr& node, bool first) {
    if (!node) return std::string();
    BinOp binOp = BinOp::ADD;
    if (!joiningOperatorOf(node, binOp)) return node->toString();
    if (binOp == BinOp::SEMICOLON) {
        // A block as a statement of a statement list ends where its statement ends.
        if (listOp == BinOp::COMMA) return enclosed(node, kBlockInParentheses);
        if (!first) return enclosed(node, kBraces);
    } else if (binOp == BinOp::COMMA && !first) {
        return enclosed(node, kParentheses);
    }
    return node->toString();
}

} // namespace Qvl

// Registration of the operations the parser reads: each builds its expression, wraps it in an Expression
// node and folds it at once where the value can be computed while parsing (constant folding).
#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlStoredParser.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// The call step that folds.
constexpr uint32_t FOLD = 1;

// Each folding gets a new scope under the coordinator scope and drops it afterwards, so that nothing one
// folding writes is seen by another and parsing keeps no node alive past its own result (a kept spare
// would outlive the first parse of the process and show as a leak to a count of live nodes).
OMScopePtr takeFoldingScope() { return RuntimeContext::createCoordinatorScope(); }

void returnFoldingScope(OMScopePtr& scope) { scope.reset(); }

// The frame shared by the folding registrations.
struct FoldingState : virtual OMFunctionState {
    std::shared_ptr<OMExpression> expression;
    std::shared_ptr<OMStored> expressionNode;
    OMScopePtr scope;
    OMNodePtr resolved;
};

// Whether the node is an expression whose fold found no value (OMExpression::isUnfoldable).
bool isUnfoldableOperand(const OMNodePtr& node) {
    if (!node || node->getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = node->getExpression();
    return expression && expression->isUnfoldable();
}

// The operators whose resolution at parse time reads every operand, and so finds no value when an operand's own
// fold found none: the value operators (&& and || do not short-circuit) but '+', whose chains are sequences.
bool needsEveryOperand(BinOp op) { return op != BinOp::ADD && OMExpressionBinary::isValueOperator(op); }

// The same for the unary operators: the signs, the negations.
bool needsOperand(UnOp op) {
    return op == UnOp::NEGATIVE || op == UnOp::POSITIVE || op == UnOp::BOOL_NOT || op == UnOp::BIT_NOT;
}

// A loop is folded only when its condition is a constant false: then the body of a `while` never runs and
// that of a `do`-`while` runs once. Any other loop might not end, and folding must never run it.
bool mayFoldLoop(BinOp op, const OMNodePtr& condition) {
    if (op != BinOp::WHILE && op != BinOp::DO_WHILE) return true;
    return condition && condition->getType() != OMType::Expression && condition->isResolved(ScriptPhase::PARSE) &&
           !condition->getAsBool();
}

// The first step of a folding registration once the expression is built: the folding scope and the
// Expression node. False after a logged check.
bool prepareFolding(FoldingState& state, const std::shared_ptr<OMExpression>& expression) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        state.expression = expression;
        state.scope = takeFoldingScope();
        SANITY_CHECK_AS("scope", state.scope);
        state.expressionNode = OMStored::factory(expression);
        SANITY_CHECK_AS("expressionNode", state.expressionNode);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The fold: the value replaces the expression only when it is resolved for the parse phase.
void foldingResult(FoldingState& state, OMNodePtr& result) {
    returnFoldingScope(state.scope);
    if (!state.resolved || !state.resolved->isResolved(ScriptPhase::PARSE)) {
        state.expression->markUnfoldable();
        result = std::move(state.expressionNode);
    } else {
        result = std::move(state.resolved);
    }
}

// The folding steps common to the binary, ternary and call registrations; the first step, which builds the
// expression, is the caller's.
#define QVL_FOLDING_STEPS(frame)                                                                              \
    QVL_CALL_STEP(frame, FOLD,                                                                                \
                  OMNode::getResolvedNode_yielding(task, frame->resolved, AccessType::GET,                    \
                                                   frame->expressionNode, frame->scope, ScriptPhase::PARSE,   \
                                                   HandleReturnValue::KEEP_WRAPPED))                          \
    QVL_AFTER_CALL(FOLD)                                                                                      \
        foldingResult(*(frame).operator->(), result);                                                         \
        QVL_FINISH(frame);

} // namespace

// The registrations' log lines and failed checks print the signature of the member that called them, as they
// did when their bodies were that member's own; the helpers above log under their own names.
#pragma push_macro("QVL_SIGNATURE")
#undef QVL_SIGNATURE
#define QVL_SIGNATURE signature

void StoredParser::registerBinary(const char* signature, const TaskPtr& task, OMNodePtr& result, BinOp op,
                                  OMNodePtr& node1, const OMNodePtr& node2) {
    struct LocalVariableState : FoldingState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        // Only an l-value can be assigned; anything else fails without a message of its own.
        if (op == BinOp::ASSIGN && !(node1 && node1->isLValue())) QVL_FINISH(frame);
        std::shared_ptr<OMExpression> expression;
        if (op == BinOp::ADD || op == BinOp::COMMA || op == BinOp::SEMICOLON) {
            // A chain of one of these operators is one flat sequence: an operand that is already a sequence
            // of the same operator is extended in place.
            std::shared_ptr<OMExpressionSequence> sequence;
            if (node1 && node1->getType() == OMType::Expression) {
                const std::shared_ptr<OMExpression> operand = node1->getExpression();
                if (operand && operand->getExpressionType() == OMExpressionSequence::EXPRESSION_TYPE) {
                    sequence = std::dynamic_pointer_cast<OMExpressionSequence>(operand);
                    SANITY_CHECK(sequence);
                }
            }
            if (!sequence || sequence->getBinOp() != op) {
                sequence = OMExpressionSequence::factory(op);
                SANITY_CHECK(sequence);
                sequence->append(node1);
            }
            sequence->append(node2);
            expression = sequence;
        } else {
            expression = OMExpressionBinary::factory(op, node1, node2);
            SANITY_CHECK(expression);
        }
        if (!mayFoldLoop(op, node1)) {
            result = OMStored::factory(expression);
            SANITY_CHECK_AS("expressionNode", result);
            QVL_FINISH(frame);
        }
        if (needsEveryOperand(op) && (isUnfoldableOperand(node1) || isUnfoldableOperand(node2))) {
            expression->markUnfoldable();
            result = OMStored::factory(expression);
            SANITY_CHECK_AS("expressionNode", result);
            QVL_FINISH(frame);
        }
        if (!prepareFolding(*frame.operator->(), expression)) QVL_FINISH(frame);
        QVL_NEXT(frame, FOLD);
    }
    QVL_FOLDING_STEPS(frame)
    QVL_STEPS_END(frame)
}

void StoredParser::registerTernary(const char* signature, const TaskPtr& task, OMNodePtr& result, TernOp op,
                                   const OMNodePtr& node1, const OMNodePtr& node2, const OMNodePtr& node3) {
    struct LocalVariableState : FoldingState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<OMExpression> expression = OMExpressionTernary::factory(op, node1, node2, node3);
        SANITY_CHECK(expression);
        if (!prepareFolding(*frame.operator->(), expression)) QVL_FINISH(frame);
        QVL_NEXT(frame, FOLD);
    }
    QVL_FOLDING_STEPS(frame)
    QVL_STEPS_END(frame)
}

void StoredParser::registerFunctionByName(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                          const OMNodePtr& parent, const std::string& name,
                                          const OMArgList& arguments) {
    struct LocalVariableState : FoldingState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<OMExpression> expression = OMExpressionLValue::factory(parent, name, arguments);
        SANITY_CHECK(expression);
        if (!prepareFolding(*frame.operator->(), expression)) QVL_FINISH(frame);
        QVL_NEXT(frame, FOLD);
    }
    QVL_FOLDING_STEPS(frame)
    QVL_STEPS_END(frame)
}

void StoredParser::registerFunctionByToken(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                           const OMNodePtr& parent, Token token, const OMArgList& arguments) {
    struct LocalVariableState : FoldingState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<OMExpression> expression = OMExpressionLValue::factory(parent, token, arguments);
        SANITY_CHECK(expression);
        if (!prepareFolding(*frame.operator->(), expression)) QVL_FINISH(frame);
        QVL_NEXT(frame, FOLD);
    }
    QVL_FOLDING_STEPS(frame)
    QVL_STEPS_END(frame)
}

// The unary expression folds through its own get, which leaves the value empty when the operand does not
// resolve to a plain value while parsing.
void StoredParser::registerUnary(const char* signature, const TaskPtr& task, OMNodePtr& result, UnOp op,
                                 const OMNodePtr& node) {
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OMExpressionUnary> expression;
        OMScopePtr scope;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        frame->expression = OMExpressionUnary::factory(op, node);
        SANITY_CHECK_AS("expression", frame->expression);
        if (needsOperand(op) && isUnfoldableOperand(node)) {
            frame->expression->markUnfoldable();
            result = OMStored::factory(frame->expression);
            SANITY_CHECK_AS("expressionNode", result);
            QVL_FINISH(frame);
        }
        frame->scope = takeFoldingScope();
        SANITY_CHECK_AS("scope", frame->scope);
        QVL_NEXT(frame, FOLD);
    QVL_CALL_STEP(frame, FOLD,
                  frame->expression->get_yielding(task, result, AccessType::GET, frame->scope, ScriptPhase::PARSE))
    QVL_AFTER_CALL(FOLD)
        returnFoldingScope(frame->scope);
        if (!result) {
            frame->expression->markUnfoldable();
            result = OMStored::factory(frame->expression);
        }
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void StoredParser::registerKeyword(const char* signature, const TaskPtr& task, OMNodePtr& result, Token token) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        const std::shared_ptr<OMExpressionKeyword> expression = OMExpressionKeyword::factory(token);
        SANITY_CHECK(expression);
        const std::shared_ptr<OMStored> retVal = OMStored::undefinedFactory();
        SANITY_CHECK(retVal);
        SANITY_CHECK(retVal->set(expression));
        result = retVal;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The files compiled after this one in a combined unit log under their own functions again.
#pragma pop_macro("QVL_SIGNATURE")

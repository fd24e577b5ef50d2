// The binary expression: operand resolution with the two loops, evaluation with assignment, assignment
// through the expression, the local-variable scan, hash, text and order.
#include "QvlExpression/QvlOMExpressionBinary.h"

#include <cstdint>
#include <iterator>

#include "QvlExpression/QvlCompiledLoop.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMNodeOperands.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

struct BinOpTexts {
    std::string fPrefix;
    std::string fInfix;
    std::string fSuffix;
};

// Texts by operator value 0 to 29; the values without an operator print "??".
const BinOpTexts& binOpTexts(BinOp binOp, bool& known) {
    static const BinOpTexts unknown{"??", "??", "??"};
    static const BinOpTexts table[] = {
        unknown,                           // 0
        unknown,                           // 1
        {"", "[", "]"},                    // INDEX
        {"", " * ", ""},                   // MULTIPLY
        {"", " / ", ""},                   // DIVIDE
        {"", " % ", ""},                   // MODULO
        {"", " + ", ""},                   // ADD
        {"", " - ", ""},                   // SUBTRACT
        {"", " << ", ""},                  // SHIFT_LEFT
        {"", " >> ", ""},                  // SHIFT_RIGHT
        {"", " < ", ""},                   // COMPARE_LT
        {"", " <= ", ""},                  // COMPARE_LE
        {"", " > ", ""},                   // COMPARE_GT
        {"", " >= ", ""},                  // COMPARE_GE
        {"", " == ", ""},                  // COMPARE_EQ
        {"", " === ", ""},                 // COMPARE_IDENTICAL
        {"", " !== ", ""},                 // COMPARE_NOT_IDENTICAL
        {"", " != ", ""},                  // COMPARE_NE
        {"", " & ", ""},                   // BIT_AND
        {"", " ^ ", ""},                   // BIT_XOR
        {"", " | ", ""},                   // BIT_OR
        {"", " && ", ""},                  // BOOL_AND
        {"", " || ", ""},                  // BOOL_OR
        unknown,                           // 23
        {"", " = ", ""},                   // ASSIGN
        {"", ", ", ""},                    // COMMA
        {"", "; ", ""},                    // SEMICOLON
        unknown,                           // 27
        {"while (", ") {", "}"},           // WHILE
        {"do {", "} while (", ")"},        // DO_WHILE
    };
    const auto value = static_cast<uint32_t>(binOp);
    known = value < std::size(table) && value >= 2 && value != 23 && value != 27;
    return known ? table[value] : unknown;
}

const std::string& binOpText(BinOp binOp, std::string BinOpTexts::*part) {
    bool known = false;
    const BinOpTexts& texts = binOpTexts(binOp, known);
    if (!known) LOG_ERROR("unexpected binOp");
    return texts.*part;
}

} // namespace

bool OMExpressionBinary::isValueOperator(BinOp binOp) {
    switch (binOp) {
    case BinOp::ASSIGN:
    case BinOp::COMMA:
    case BinOp::SEMICOLON:
    case BinOp::WHILE:
    case BinOp::DO_WHILE:
    case BinOp::INDEX:
        return false;
    default:
        return true;
    }
}

std::shared_ptr<OMExpressionBinary> OMExpressionBinary::factory(BinOp binOp, const OMNodePtr& node1,
                                                                const OMNodePtr& node2) {
    struct Made : OMExpressionBinary {
        Made(BinOp op, const OMNodePtr& n1, const OMNodePtr& n2) : OMExpressionBinary(op, n1, n2) {}
    };
    std::shared_ptr<OMExpressionBinary> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node1);
        SANITY_CHECK(node2);
        retVal = std::make_shared<Made>(binOp, node1, node2);
    QVL_BLOCK_END
    return retVal;
}

const std::string& OMExpressionBinary::binOpToPrefixStr(BinOp binOp) { return binOpText(binOp, &BinOpTexts::fPrefix); }
const std::string& OMExpressionBinary::binOpToInfixStr(BinOp binOp) { return binOpText(binOp, &BinOpTexts::fInfix); }
const std::string& OMExpressionBinary::binOpToSuffixStr(BinOp binOp) { return binOpText(binOp, &BinOpTexts::fSuffix); }

namespace {

// Step numbers of resolve_yielding.
enum BinaryResolveStep : uint32_t {
    RESOLVE_NODE1 = 1,       // the first operand (the loop condition before a while's first pass)
    RESOLVE_NODE2 = 2,       // the second operand of a plain operator
    LOOP_TEST = 10,          // test the loop condition
    LOOP_BODY = 11,          // one pass of the body
    LOOP_CONDITION = 12,     // the condition again after a pass
    LOOP_COMPILED = 13,      // passes of the loop's compiled form
};

// True when `node` is an Array or Map that nothing but its one holder reaches, down to its leaves: its payload
// and every element are held once, every element is a plain value or such a container, and no container has a
// permission table. A literal of a parse is such a tree; one with an expression or a function in it is not.
bool isUnsharedPlainTree(const IOMNode& node, size_t depth) {
    if (depth >= OMNode::MAX_WALK_DEPTH) return false;
    const OMStored* const stored = node.asStoredNode();
    if (!stored || stored->hasAttrPermissionTable()) return false;
    const auto childFits = [depth](const OMNodePtr& child) {
        return child && child.use_count() == 1 &&
               (OMExpression::isPlainValue(*child) || isUnsharedPlainTree(*child, depth + 1));
    };
    switch (stored->getType()) {
    case OMType::Array: {
        const OMArgList& array = stored->getArray();
        if (!array || array.use_count() != 1) return false;
        for (const OMNodePtr& child : *array) {
            if (!childFits(child)) return false;
        }
        return true;
    }
    case OMType::Map: {
        const std::shared_ptr<OMMap>& map = stored->getMap();
        if (!map || map.use_count() != 1) return false;
        for (const auto& entry : *map) {
            if (!childFits(entry.second)) return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// Whether a loop goes on after its condition resolved to `condition`: a break ends it, a wrapped return is
// tested by its value.
bool loopConditionHolds(const OMNodePtr& condition, bool isBreak, bool isReturn) {
    if (isBreak) return false;
    if (isReturn) {
        const OMNodePtr unwrapped = condition->unwrapReturnValue();
        return unwrapped && unwrapped->getAsBool();
    }
    return condition->getAsBool();
}

// Whether a loop condition resolved at run time has no value to test: program text left over, a keyword other
// than a break, or a built-in's name (see OMExpression::lacksValue); a returned value is tested by its value.
bool conditionLacksValue(const OMNodePtr& condition, bool isBreak, bool isReturn) {
    if (isBreak) return false;
    if (!condition) return true;
    if (isReturn) return OMExpression::lacksValue(condition->unwrapReturnValue(), ScriptPhase::RUN);
    if (!condition->isResolved(ScriptPhase::RUN)) return true;
    return OMExpression::lacksValue(condition, ScriptPhase::RUN);
}

// The resolution a loop leaves when its condition no longer holds: two new Undefined nodes.
void finishLoop(OMExpressionBinaryResolution& resolution) {
    resolution.fResolvedNode1 = OMStored::undefinedFactory();
    resolution.fResolvedNode2 = OMStored::undefinedFactory();
}

} // namespace

bool OMExpressionBinary::getsValueDirectly(AccessType accessType, const OMScopePtr& scope) const {
    if (!isValueOperator(fBinOp) || !fNode1 || !fNode2 || !scope) return false;
    if (accessType != AccessType::GET && accessType != AccessType::GET_CREATE) return false;
    const OMExpression* expression = nullptr;
    const OperandShape shape1 = knownOperandShape(0, false, accessType, scope, expression);
    if (shape1 == OperandShape::OTHER) return false;
    const OperandShape shape2 = knownOperandShape(1, false, accessType, scope, expression);
    if (shape2 == OperandShape::OTHER) return false;
    return (shape1 != OperandShape::BARE_NAME && shape2 != OperandShape::BARE_NAME) ||
           namesAnswerAtOnce(accessType, scope);
}

void OMExpressionBinary::getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                          const OMScopePtr& scope) const {
    const OMExpression* expression1 = nullptr;
    const OMExpression* expression2 = nullptr;
    const OperandShape shape1 = knownOperandShape(0, false, accessType, scope, expression1);
    const OperandShape shape2 = knownOperandShape(1, false, accessType, scope, expression2);
    getDirectOver(task, result, accessType, scope, shape1, expression1, shape2, expression2);
}

void OMExpressionBinary::getConditionDirectly(const TaskPtr& task, OMNodePtr& result, TruthOnly& truthOnly,
                                              AccessType accessType, const OMScopePtr& scope) const {
    const OMExpression* expression1 = nullptr;
    const OMExpression* expression2 = nullptr;
    const OperandShape shape1 = knownOperandShape(0, false, accessType, scope, expression1);
    const OperandShape shape2 = knownOperandShape(1, false, accessType, scope, expression2);
    getDirectOver(task, result, accessType, scope, shape1, expression1, shape2, expression2, &truthOnly);
}

namespace {

// The assignment that a statement node holds, if it is one.
OMExpressionBinary* assignmentOf(const IOMNode& statement) {
    OMExpressionBinary* const binary = OMExpression::of<OMExpressionBinary>(statement);
    return binary && binary->getBinOp() == BinOp::ASSIGN ? binary : nullptr;
}

} // namespace

void OMExpressionBinary::markTopLevelAssignments(const IOMNode& statements) {
    if (OMExpressionBinary* const assignment = assignmentOf(statements)) {
        assignment->markValueRunsOnce();
        return;
    }
    const auto* const sequence = of<const OMExpressionSequence>(statements);
    if (!sequence || sequence->getBinOp() != BinOp::SEMICOLON) return;
    for (size_t i = 0; i < sequence->getNodeCount(); ++i) {
        const OMNodePtr statement = sequence->getNode(i);
        if (!statement) continue;
        if (OMExpressionBinary* const assignment = assignmentOf(*statement)) assignment->markValueRunsOnce();
    }
}

const OMExpressionBinary* OMExpressionBinary::valueOperatorOf(const IOMNode& node) {
    const OMExpression* expression = nullptr;
    if (operandShape(node, false, AccessType::GET, nullptr, expression) != OperandShape::OTHER || !expression ||
        expression->getExpressionType() != EXPRESSION_TYPE) {
        return nullptr;
    }
    const auto* binary = dynamic_cast<const OMExpressionBinary*>(expression);
    return binary && isValueOperator(binary->fBinOp) ? binary : nullptr;
}

bool OMExpressionBinary::getDirect(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope) const {
    if (!fNode1 || !fNode2 || !scope) return false;
    if (accessType != AccessType::GET && accessType != AccessType::GET_CREATE) return false;
    const bool isAssignment = fBinOp == BinOp::ASSIGN;
    if (!isAssignment && !isValueOperator(fBinOp)) return false;
    // The name on the left of `=` is found or created, and then written, by the scope at once: not in a
    // function scope, whose walk through enclosing scopes may take steps.
    if (isAssignment && !namesAnswerAtOnce(AccessType::GET_CREATE, scope)) return false;
    const OMExpression* expression1 = nullptr;
    const OMExpression* expression2 = nullptr;
    const OperandShape shape1 = knownOperandShape(0, false, accessType, scope, expression1);
    if (isAssignment ? shape1 != OperandShape::BARE_NAME : shape1 == OperandShape::OTHER) return false;
    const OperandShape shape2 = knownOperandShape(1, isAssignment, accessType, scope, expression2);
    if (shape2 == OperandShape::OTHER) return false;
    if (!isAssignment && (shape1 == OperandShape::BARE_NAME || shape2 == OperandShape::BARE_NAME) &&
        !namesAnswerAtOnce(accessType, scope)) {
        return false;
    }
    return getDirectOver(task, result, accessType, scope, shape1, expression1, shape2, expression2);
}

OMExpression::OperandShape OMExpressionBinary::knownOperandShape(size_t operand, bool nested, AccessType accessType,
                                                                 const OMScopePtr& scope,
                                                                 const OMExpression*& expression) const {
    if (!fOperandFormsKnown) {
        // What the parsed operands are never changes: a literal, a bare name, another expression or none of
        // these. Whether another expression computes directly depends on the access and the scope, and is
        // asked at every get.
        const OMNodePtr* const nodes[] = {&fNode1, &fNode2};
        for (size_t i = 0; i < 2; ++i) {
            const OMExpression* held = nullptr;
            const OperandShape shape = parsedOperandForm(**nodes[i], held);
            fOperandForms[i] = {shape, held};
        }
        fOperandFormsKnown = true;
    }
    const OperandForm& form = fOperandForms[operand];
    expression = form.expression;
    if (form.shape != OperandShape::VALUE_EXPRESSION) return form.shape;
    return nested && form.expression->getsValueDirectly(accessType, scope) ? OperandShape::VALUE_EXPRESSION
                                                                            : OperandShape::OTHER;
}

OMExpression::OperandShape OMExpressionBinary::directConditionShape(const OMScopePtr& scope,
                                                                    const OMExpression*& expression) const {
    // The condition step resolves the condition with GET_CREATE and keeps a wrapped return as it is.
    const OperandShape shape = knownOperandShape(0, true, AccessType::GET_CREATE, scope, expression);
    if (shape == OperandShape::BARE_NAME && !namesAnswerAtOnce(AccessType::GET_CREATE, scope)) {
        return OperandShape::OTHER;
    }
    return shape;
}

// The steps of the resumable get and resolution, in their order, for the one way they take with such operands.
bool OMExpressionBinary::getDirectOver(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                       const OMScopePtr& scope, OperandShape shape1, const OMExpression* expression1,
                                       OperandShape shape2, const OMExpression* expression2,
                                       TruthOnly* truthOnly) const {
    const bool isAssignment = fBinOp == BinOp::ASSIGN;
    result.reset();
    QVL_BLOCK_BEGIN
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        // The left side of `=` is found or created.
        OMNodePtr resolvedNode1;
        resolveDirectOperand(task, resolvedNode1, shape1, expression1, fNode1,
                             isAssignment ? AccessType::GET_CREATE : accessType, scope);
        SANITY_CHECK(resolvedNode1);
        // A value operator has nothing to work on in a variable that holds a built-in's name.
        if (!isPlainValue(*resolvedNode1) && (!resolvedNode1->isResolved(ScriptPhase::RUN) ||
                                              (!isAssignment && lacksValue(resolvedNode1, ScriptPhase::RUN)))) {
            QVL_LEAVE;
        }
        // A variable that is also the element of a container is written back there too, in steps: the
        // resumable get does it all. The name it found or created is found again there.
        if (isAssignment && resolvedNode1->getDataStructureParent()) return false;
        OMNodePtr resolvedNode2;
        // `s = s + t` on a String variable: the sum may add to the variable's node in place.
        bool appended = false;
        const OMExpressionSequence* chain = nullptr;
        if (isAssignment && shape2 == OperandShape::VALUE_EXPRESSION) {
            const OMStored* const stored1 = resolvedNode1->asStoredNode();
            if (stored1 && stored1->OMStored::getType() == OMType::String &&
                expression2->getExpressionType() == OMExpressionSequence::EXPRESSION_TYPE) {
                chain = dynamic_cast<const OMExpressionSequence*>(expression2);
            }
        }
        if (chain) {
            appended = chain->getValueDirectlyInto(task, resolvedNode2, accessType, scope, resolvedNode1);
            if (!resolvedNode2) resolvedNode2 = fNode2;
        } else if (shape2 == OperandShape::LITERAL) {
            // A literal is its own value: a new handle on it, into the empty one.
            OMNodePtr(fNode2).swap(resolvedNode2);
        } else {
            resolveDirectOperand(task, resolvedNode2, shape2, expression2, fNode2, accessType, scope);
        }
        SANITY_CHECK(resolvedNode2);
        if (!isPlainValue(*resolvedNode2)) {
            if (resolvedNode2->isKeyword(Token::_break)) {
                resolvedNode2 = OMStored::undefinedFactory();
            } else if (resolvedNode2->isWrappedReturnValue()) {
                resolvedNode2 = resolvedNode2->unwrapReturnValue();
                SANITY_CHECK(resolvedNode2);
            }
            // As in the resolution: an operand without value fails the operator.
            if (operandLacksValue(resolvedNode2)) QVL_LEAVE;
        }
        if (!isAssignment) {
            // Only whether a comparison of two Ints holds: the value the operator gives, without its node.
            if (truthOnly) {
                const OMStored* const stored1 = resolvedNode1->asStoredNode();
                const OMStored* const stored2 = stored1 ? resolvedNode2->asStoredNode() : nullptr;
                OMNodeOperands::IntResult value;
                if (stored2 && stored1->OMStored::getType() == OMType::Int &&
                    stored2->OMStored::getType() == OMType::Int &&
                    OMNodeOperands::intOperationValue(fBinOp, stored1->OMStored::getInt(),
                                                      stored2->OMStored::getInt(), value) &&
                    value.isBool) {
                    truthOnly->given = true;
                    truthOnly->holds = value.truth;
                    QVL_LEAVE;
                }
            }
            result = OMNode::binaryOperation(fBinOp, resolvedNode1, NodeReuse::NO_REUSE, resolvedNode2,
                                             NodeReuse::NO_REUSE, scope);
            SANITY_CHECK_AS("retVal", result);
            QVL_LEAVE;
        }
        // As in the resolution: a literal, or a value without children held elsewhere, is stored as a copy. The
        // variable's own node, added to in place, goes back where it is.
        if (!appended && resolvedNode2.use_count() > 1 &&
            (resolvedNode2 == fNode2 || isPlainValue(*resolvedNode2))) {
            resolvedNode2 = resolvedNode2->clone(SIZE_MAX);
            SANITY_CHECK(resolvedNode2);
        }
        result = std::move(resolvedNode2);
        // The bare name's expression writes the variable; it is reached through the pointer its shape gave, which
        // the left operand node keeps alive, instead of a copy of the node's handle.
        SANITY_CHECK(expression1);
        bool setSuccess = false;
        const_cast<OMExpression*>(expression1)->set_yielding(task, setSuccess, result, scope, ScriptPhase::RUN);
    QVL_BLOCK_END
    return true;
}

// Resolution of both operands and the two loops. The frame keeps the two resolved operands and the
// loop state between the slices; a loop gives the thread back after every step like any other operation.
void OMExpressionBinary::resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                          const OMScopePtr& scope, ScriptPhase phase,
                                          OMExpressionBinaryResolution& resolution) const {
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr resolvedNode1;
        OMNodePtr resolvedNode2;
        AccessType accessType1 = AccessType::GET;
        bool isBreak1 = false;
        bool isReturn1 = false;
        bool isBreak2 = false;
        bool isReturn2 = false;
        // The second operand is the literal of a statement that runs once, taken as it is.
        bool valueTaken = false;
        // A do-while's first pass runs without testing the condition.
        bool skipCondition = false;
        bool conditionTrue = false;
        // While folding, a loop body may run only for a do-while whose condition is a constant false.
        bool parseBodyAllowed = false;
        // How the loop condition resolves at run time, found at the first pass that needs it: the scope and
        // the access stay the same for the whole loop. OTHER when it takes steps of its own.
        bool conditionShapeKnown = false;
        OperandShape conditionShape = OperandShape::OTHER;
        const OMExpression* conditionExpression = nullptr;
        // The condition's expression when it is a value operator.
        const OMExpressionBinary* conditionOperator = nullptr;
        // The compiled form ran the loop to the end: its condition no longer holds.
        bool compiledLoopEnded = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        resolution = OMExpressionBinaryResolution();
        frame->accessType1 = accessType;
        if (phase == ScriptPhase::RUN && fBinOp == BinOp::ASSIGN && fNode1 && fNode1->isLValue()) {
            const std::shared_ptr<OMExpression> expression1 = fNode1->getExpression();
            SANITY_CHECK(expression1);
            if (expression1->getExpressionType() == OMExpressionLValueToken::EXPRESSION_TYPE) {
                const auto* tokenCall = dynamic_cast<const OMExpressionLValueToken*>(expression1.get());
                resolution.fAssignEachElement = tokenCall && tokenCall->getToken() == Token::_reference;
            }
            frame->accessType1 = AccessType::GET_CREATE;
        } else if (fBinOp == BinOp::DO_WHILE && phase == ScriptPhase::RUN) {
            // The body's first pass comes before the condition.
            frame->skipCondition = true;
            QVL_NEXT(frame, LOOP_TEST);
        }
        QVL_NEXT(frame, RESOLVE_NODE1);
    }
    QVL_CALL_STEP(frame, RESOLVE_NODE1,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode1, frame->accessType1, fNode1, scope,
                                                   phase, HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(RESOLVE_NODE1) {
        const OMNodePtr& resolvedNode1 = frame->resolvedNode1;
        if (!resolvedNode1 || !resolvedNode1->isResolved(phase)) QVL_FINISH(frame);
        frame->isReturn1 = resolvedNode1->isWrappedReturnValue();
        frame->isBreak1 = resolvedNode1->isKeyword(Token::_break);
        // A value operator has nothing to work on in an operand that is a keyword or a built-in's name.
        if (phase == ScriptPhase::RUN && isValueOperator(fBinOp) && !frame->isReturn1 &&
            lacksValue(resolvedNode1, phase)) {
            QVL_FINISH(frame);
        }
        if (fBinOp == BinOp::WHILE) QVL_NEXT(frame, LOOP_TEST);
        if (fBinOp == BinOp::DO_WHILE) {
            // Folding: the body runs once only when the condition is a constant false, and the loop then
            // folds when the body is a constant too; any other do-while stays an expression.
            if (frame->isReturn1 || frame->isBreak1 || resolvedNode1->getAsBool()) QVL_FINISH(frame);
            frame->skipCondition = true;
            frame->parseBodyAllowed = true;
            QVL_NEXT(frame, LOOP_TEST);
        }
        if ((fBinOp == BinOp::COMMA || fBinOp == BinOp::SEMICOLON) && (frame->isReturn1 || frame->isBreak1)) {
            resolution.fResolvedNode1 = resolvedNode1;
            resolution.fReturnSeen = frame->isReturn1;
            resolution.fBreakSeen = frame->isBreak1;
            resolution.fResolvedNode2 = OMStored::undefinedFactory();
            success = true;
            QVL_FINISH(frame);
        }
        SANITY_CHECK(fNode2);
        // An Array or Map literal of a statement that runs once is the value itself: the parsed tree is dropped
        // after the run, so nothing else will read it, and a copy of it would only double the work and the
        // memory of loading a document.
        if (fValueRunsOnce && fBinOp == BinOp::ASSIGN && phase == ScriptPhase::RUN) {
            fValueRunsOnce = false;
            if (!resolution.fAssignEachElement && fNode2.use_count() == 1 && isUnsharedPlainTree(*fNode2, 0)) {
                frame->resolvedNode2 = fNode2;
                frame->valueTaken = true;
                QVL_NEXT(frame, continuationOf(RESOLVE_NODE2));
            }
        }
        QVL_NEXT(frame, RESOLVE_NODE2);
    }
    QVL_CALL_STEP(frame, RESOLVE_NODE2,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode2, accessType, fNode2, scope, phase,
                                                   HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(RESOLVE_NODE2) {
        OMNodePtr& resolvedNode2 = frame->resolvedNode2;
        if (!resolvedNode2) QVL_FINISH(frame);
        frame->isReturn2 = resolvedNode2->isWrappedReturnValue();
        frame->isBreak2 = resolvedNode2->isKeyword(Token::_break);
        if ((fBinOp == BinOp::COMMA || fBinOp == BinOp::SEMICOLON) && (frame->isReturn2 || frame->isBreak2)) {
            resolution.fResolvedNode1 = resolvedNode2;
            resolution.fReturnSeen = frame->isReturn2;
            resolution.fBreakSeen = frame->isBreak2;
            resolution.fResolvedNode2 = OMStored::undefinedFactory();
            success = true;
            QVL_FINISH(frame);
        }
        if (frame->isBreak2) {
            resolvedNode2 = OMStored::undefinedFactory();
        } else if (frame->isReturn2) {
            resolvedNode2 = resolvedNode2->unwrapReturnValue();
            SANITY_CHECK(resolvedNode2);
        }
        // At run time an operand without value fails the operator, and an assignment assigns nothing: program
        // text left over where a value was missed, and for a value operator a built-in's name too (a variable
        // or member may hold one).
        if (phase == ScriptPhase::RUN && operandLacksValue(resolvedNode2)) QVL_FINISH(frame);
        // `=` stores a copy of a literal of the script and of every plain value (scalars, and the values without
        // children: Undefined, Null, Date, NaN, whose node may be a literal reached through a variable or a
        // call), so that no assignment makes a variable share such a node with the script text or with another
        // variable. A node that only this frame holds (a value just computed) is shared with nothing and needs
        // no copy.
        if (fBinOp == BinOp::ASSIGN && !frame->valueTaken && resolvedNode2.use_count() > 1 &&
            (resolvedNode2 == fNode2 || isPlainValue(*resolvedNode2))) {
            resolvedNode2 = resolvedNode2->clone(SIZE_MAX);
            SANITY_CHECK(resolvedNode2);
        }
        resolution.fResolvedNode1 = frame->resolvedNode1;
        resolution.fResolvedNode2 = resolvedNode2;
        success = true;
        QVL_FINISH(frame);
    }
    case LOOP_TEST: {
        if (frame->skipCondition) {
            frame->skipCondition = false;
            frame->conditionTrue = true;
        } else if (frame->compiledLoopEnded) {
            frame->conditionTrue = false;
        } else {
            // A condition without value ends the loop, which then has none.
            if (phase == ScriptPhase::RUN &&
                conditionLacksValue(frame->resolvedNode1, frame->isBreak1, frame->isReturn1)) {
                QVL_FINISH(frame);
            }
            frame->conditionTrue = loopConditionHolds(frame->resolvedNode1, frame->isBreak1, frame->isReturn1);
        }
        if (!frame->conditionTrue) {
            finishLoop(resolution);
            success = true;
            QVL_FINISH(frame);
        }
        if (phase == ScriptPhase::PARSE) {
            // Folding never runs a loop whose condition holds: the loop stays an expression for the run.
            if (!frame->parseBodyAllowed) QVL_FINISH(frame);
            frame->parseBodyAllowed = false;
        }
        SANITY_CHECK(fNode2);
        if (runsCompiled(phase)) QVL_NEXT(frame, LOOP_COMPILED);
        QVL_NEXT(frame, LOOP_BODY);
    }
    QVL_CALL_STEP(frame, LOOP_BODY,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode2, accessType, fNode2, scope, phase,
                                                   HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(LOOP_BODY) {
        OMNodePtr& resolvedNode2 = frame->resolvedNode2;
        bool passGaveValue = static_cast<bool>(resolvedNode2);
        if (passGaveValue && !isPlainValue(*resolvedNode2)) {
            passGaveValue = resolvedNode2->isResolved(phase);
            const bool isBreak = passGaveValue && resolvedNode2->isKeyword(Token::_break);
            const bool isReturn = passGaveValue && !isBreak && resolvedNode2->isWrappedReturnValue();
            if (isBreak || isReturn) {
                // A break ends the loop here; a return ends it and travels on, still wrapped.
                resolution.fResolvedNode1 = isBreak ? OMStored::undefinedFactory() : resolvedNode2;
                resolution.fReturnSeen = isReturn;
                resolution.fBreakSeen = false;
                resolution.fResolvedNode2 = OMStored::undefinedFactory();
                success = true;
                QVL_FINISH(frame);
            }
        }
        if (!passGaveValue) {
            // While folding, the loop stays an expression. At run time a pass whose body gave no value has
            // failed alone, as a statement of a list does, and the loop goes on; unless the evaluation cannot go
            // on (a call refused for depth), which ends it here.
            if (phase != ScriptPhase::RUN || task->isAbortRequested() || task->isStatementFailed()) {
                QVL_FINISH(frame);
            }
            resolvedNode2.reset();
        }
        // A condition answered at once is read and tested here, and the next pass of the body follows: the
        // iteration takes the two steps of the body's call instead of five, and counts the three it saves (and
        // the condition's own) toward the clock reads.
        if (phase != ScriptPhase::RUN) QVL_NEXT(frame, LOOP_CONDITION);
        if (!frame->conditionShapeKnown) {
            frame->conditionShape = directConditionShape(scope, frame->conditionExpression);
            // A value operator as condition, the common case, is asked for its truth alone.
            if (frame->conditionShape == OperandShape::VALUE_EXPRESSION &&
                frame->conditionExpression->getExpressionType() == EXPRESSION_TYPE) {
                frame->conditionOperator = dynamic_cast<const OMExpressionBinary*>(frame->conditionExpression);
            }
            frame->conditionShapeKnown = true;
        }
        if (frame->conditionShape == OperandShape::OTHER) QVL_NEXT(frame, LOOP_CONDITION);
        OMNodePtr& resolvedNode1 = frame->resolvedNode1;
        resolvedNode1.reset();
        TruthOnly truthOnly;
        if (frame->conditionOperator) {
            frame->conditionOperator->getConditionDirectly(task, resolvedNode1, truthOnly, AccessType::GET_CREATE,
                                                          scope);
            if (!truthOnly.given && !resolvedNode1) resolvedNode1 = fNode1;
        } else {
            resolveDirectOperand(task, resolvedNode1, frame->conditionShape, frame->conditionExpression, fNode1,
                                 AccessType::GET_CREATE, scope);
        }
        task->countStepsDone(frame->conditionShape == OperandShape::VALUE_EXPRESSION ? 11 : 3);
        if (truthOnly.given) {
            frame->isReturn1 = false;
            frame->isBreak1 = false;
            frame->conditionTrue = truthOnly.holds;
        } else {
            const bool isPlain = isPlainValue(*resolvedNode1);
            frame->isReturn1 = !isPlain && resolvedNode1->isWrappedReturnValue();
            frame->isBreak1 = !isPlain && resolvedNode1->isKeyword(Token::_break);
            if (!isPlain && conditionLacksValue(resolvedNode1, frame->isBreak1, frame->isReturn1)) QVL_FINISH(frame);
            frame->conditionTrue = loopConditionHolds(resolvedNode1, frame->isBreak1, frame->isReturn1);
        }
        if (!frame->conditionTrue) {
            finishLoop(resolution);
            success = true;
            QVL_FINISH(frame);
        }
        if (runsCompiled(phase)) QVL_NEXT(frame, LOOP_COMPILED);
        QVL_NEXT(frame, LOOP_BODY);
    }
    case LOOP_COMPILED: {
        // The condition has just held. The compiled form runs whole passes from here while it can; where it
        // stops short of the loop's end, the body's pass comes next, in the tree walker's way. The values of the
        // last condition and pass are looked at no more: they are let go of, so that the variables' nodes are
        // held by their entries alone.
        frame->resolvedNode1.reset();
        frame->resolvedNode2.reset();
        if (!CompiledLoop::runsToTheEnd(fCompiledLoop, fCompiledLoopTried, fNode1, fNode2, *task, *scope)) {
            QVL_NEXT(frame, LOOP_BODY);
        }
        frame->compiledLoopEnded = true;
        QVL_NEXT(frame, LOOP_TEST);
    }
    QVL_CALL_STEP(frame, LOOP_CONDITION,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode1, AccessType::GET_CREATE, fNode1, scope,
                                                   phase, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(LOOP_CONDITION) {
        const OMNodePtr& resolvedNode1 = frame->resolvedNode1;
        // A condition without value ends the loop, which then has none.
        if (!resolvedNode1) QVL_FINISH(frame);
        frame->isReturn1 = resolvedNode1->isWrappedReturnValue();
        frame->isBreak1 = resolvedNode1->isKeyword(Token::_break);
        QVL_NEXT(frame, LOOP_TEST);
    }
    QVL_STEPS_END(frame)
}

bool OMExpressionBinary::operandLacksValue(const OMNodePtr& operand) const {
    if (isValueOperator(fBinOp)) return lacksValue(operand, ScriptPhase::RUN);
    return operand->getType() == OMType::Expression && !operand->isResolved(ScriptPhase::RUN);
}

void OMExpressionBinary::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                      const OMScopePtr& scope, ScriptPhase phase) const {
    enum Step : uint32_t {
        RESOLVE = 1,
        ASSIGN_EACH = 2,     // the next element of an Array on the left of a `reference(...) =`
        ASSIGN_ELEMENT = 3,  // the value into that element
        SET_LVALUE = 4,
        WRITE_BACK = 5,
        STORE_BY_KEY = 6,
        STORE_BY_INDEX = 7,
    };
    // A fresh run-time get of an operator over literals and bare names completes without frames. It counts
    // the step tests of the resumable way it stands for (an assignment takes a few more).
    if (phase == ScriptPhase::RUN && task && !task->hasSuspendedFrame() && getDirect(task, result, accessType, scope)) {
        task->countStepsDone(fBinOp == BinOp::ASSIGN ? 11 : 8);
        return;
    }
    struct LocalVariableState : virtual OMFunctionState {
        OMExpressionBinaryResolution resolution;
        bool resolveSuccess = false;
        bool operationSuccess = false;
        // The assignment to each element of an Array: the iterator, the element and the value it gets.
        std::shared_ptr<IOMNodeIterator> childIterator;
        OMNodePtr elementNode;
        OMNodePtr elementValue;
        // The left side's l-value expression.
        std::shared_ptr<OMExpression> leftHandExpression;
        // The container that holds the assigned node, and its place there.
        OMNodePtr dataStructureParentNode;
        std::string dataStructureKey;
        size_t dataStructureIdx = SIZE_MAX;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    OMNodePtr& retVal = result;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(scope);
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        QVL_NEXT(frame, RESOLVE);
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE) {
        const OMExpressionBinaryResolution& resolution = frame->resolution;
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        SANITY_CHECK(resolution.fResolvedNode1);
        SANITY_CHECK(resolution.fResolvedNode2);
        if (phase == ScriptPhase::PARSE && (resolution.fResolvedNode1->getType() == OMType::Expression ||
                                            resolution.fResolvedNode2->getType() == OMType::Expression)) {
            QVL_FINISH(frame);
        }
        if (resolution.fAssignEachElement && resolution.fResolvedNode1->getType() == OMType::Array) {
            frame->childIterator = resolution.fResolvedNode1->getNodeIterator();
            SANITY_CHECK(frame->childIterator);
            QVL_NEXT(frame, ASSIGN_EACH);
        }
        if (resolution.fReturnSeen || resolution.fBreakSeen) {
            retVal = resolution.fResolvedNode1;
            QVL_FINISH(frame);
        }
        if (fBinOp != BinOp::ASSIGN) {
            retVal = OMNode::binaryOperation(fBinOp, resolution.fResolvedNode1, NodeReuse::NO_REUSE,
                                     resolution.fResolvedNode2, NodeReuse::NO_REUSE, scope);
            SANITY_CHECK(retVal);
            QVL_FINISH(frame);
        }
        retVal = resolution.fResolvedNode2;
        SANITY_CHECK(retVal);
        if (fNode1->getType() == OMType::Expression) {
            const std::shared_ptr<OMExpression> expression = fNode1->getExpression();
            SANITY_CHECK(expression);
            if (fNode1->isLValue()) {
                frame->leftHandExpression = expression;
                QVL_NEXT(frame, SET_LVALUE);
            }
        }
        QVL_NEXT(frame, WRITE_BACK);
    }
    case ASSIGN_EACH: {
        IOMNodeIterator& iterator = *frame->childIterator;
        if (iterator.atEnd()) {
            retVal = frame->resolution.fResolvedNode2;
            QVL_FINISH(frame);
        }
        frame->elementNode = *iterator;
        ++iterator;
        SANITY_CHECK(frame->elementNode);
        // Each element takes the value through its own handle, which the call may turn into the element.
        frame->elementValue = frame->resolution.fResolvedNode2;
        QVL_NEXT(frame, ASSIGN_ELEMENT);
    }
    QVL_CALL_STEP(frame, ASSIGN_ELEMENT,
                  frame->elementNode->setAndAccess_yielding(task, frame->operationSuccess, frame->elementValue))
    QVL_AFTER_CALL(ASSIGN_ELEMENT)
        SANITY_CHECK_AS("success", frame->operationSuccess);
        QVL_NEXT(frame, ASSIGN_EACH);
    QVL_CALL_STEP(frame, SET_LVALUE,
                  frame->leftHandExpression->set_yielding(task, frame->operationSuccess, retVal, scope, phase))
    QVL_AFTER_CALL(SET_LVALUE)
        if (!frame->operationSuccess) QVL_FINISH(frame);
        QVL_NEXT(frame, WRITE_BACK);
    case WRITE_BACK: {
        // The assigned node is also written back into the container that holds it.
        const OMNodePtr& resolvedNode1 = frame->resolution.fResolvedNode1;
        frame->dataStructureParentNode = resolvedNode1->getDataStructureParent();
        const OMNodePtr& parent = frame->dataStructureParentNode;
        if (!parent) QVL_FINISH(frame);
        if (parent->getType() == OMType::Map) {
            frame->dataStructureKey = resolvedNode1->getDataStructureKey();
            if (frame->dataStructureKey.empty()) QVL_FINISH(frame);
            QVL_NEXT(frame, STORE_BY_KEY);
        }
        if (parent->getType() == OMType::Array) {
            frame->dataStructureIdx = resolvedNode1->getDataStructureIdx();
            if (frame->dataStructureIdx == SIZE_MAX) QVL_FINISH(frame);
            QVL_NEXT(frame, STORE_BY_INDEX);
        }
        QVL_FINISH(frame);
    }
    QVL_CALL_STEP(frame, STORE_BY_KEY,
                  frame->dataStructureParentNode->setAndAccess_yielding(task, frame->operationSuccess,
                                                                        frame->dataStructureKey, retVal))
    QVL_AFTER_CALL(STORE_BY_KEY)
        SANITY_CHECK_AS("success", frame->operationSuccess);
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, STORE_BY_INDEX,
                  frame->dataStructureParentNode->setAndAccess_yielding(task, frame->operationSuccess,
                                                                        frame->dataStructureIdx, retVal))
    QVL_AFTER_CALL(STORE_BY_INDEX)
        SANITY_CHECK_AS("success", frame->operationSuccess);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMExpressionBinary::set_yielding(const TaskPtr& task, bool& done, OMNodePtr& value, const OMScopePtr& scope,
                                      ScriptPhase phase) {
    enum Step : uint32_t { RESOLVE = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        OMExpressionBinaryResolution resolution;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) done = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        QVL_NEXT(frame, RESOLVE);
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, done, AccessType::GET_CREATE, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE) {
        if (!done) QVL_FINISH(frame);
        done = false;
        const OMExpressionBinaryResolution& resolution = frame->resolution;
        const OMNodePtr lValue = OMNode::binaryOperation(fBinOp, resolution.fResolvedNode1, NodeReuse::NO_REUSE,
                                                 resolution.fResolvedNode2, NodeReuse::NO_REUSE, scope);
        SANITY_CHECK(lValue);
        SANITY_CHECK(value);
        SANITY_CHECK(lValue->set(*value));
        value = lValue;
        done = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

bool OMExpressionBinary::scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                               bool& inLocalSequence) const {
    if (fBinOp != BinOp::ASSIGN) {
        inLocalSequence = false;
    } else if (inLocalSequence && fNode1 && functionSignature) {
        const std::string identifier = fNode1->getAsIdentifier();
        if (!identifier.empty()) functionSignature->addLocalVariable(identifier);
    }
    return true;
}

uint64_t OMExpressionBinary::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        if (fHash == 0) {
            const auto op = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(fBinOp)));
            fHash = static_cast<uint64_t>(fNode1->hash()) * op + static_cast<uint64_t>(fNode2->hash()) * (op + 2) +
                    1123999u;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

// Every value operator is a precedence level of its own, the lower values binding tighter, and a chain of one
// operator groups from the left: an operand that is a value operator of a higher level, or of the same level on
// the right, keeps its parentheses, so that the text parses back to this expression.
const OMExpressionBinary* OMExpressionBinary::printedValueOperatorOf(const OMNodePtr& node) {
    const OMExpressionBinary* const binary = of<OMExpressionBinary>(node);
    return binary && isValueOperator(binary->fBinOp) ? binary : nullptr;
}

std::string OMExpressionBinary::groupedOperandText(BinOp own, const OMNodePtr& operand, bool right) {
    std::string text = operandText(operand, true);
    const OMExpressionBinary* const inner = printedValueOperatorOf(operand);
    if (!inner) return text;
    const auto level = static_cast<uint32_t>(inner->fBinOp);
    const auto ownLevel = static_cast<uint32_t>(own);
    if (level > ownLevel || (right && level == ownLevel)) return "(" + text + ")";
    return text;
}

std::string OMExpressionBinary::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        if (fBinOp == BinOp::DO_WHILE) {
            retVal = "do {" + fNode2->toString() + "} while (" + operandText(fNode1, false, false, true) + ")";
            QVL_LEAVE;
        }
        // The operands of a value operator that are assignments, comma lists or conditionals keep their
        // parentheses; so does a comma list assigned. Statements, loops and lists need none.
        const bool valueOperator = isValueOperator(fBinOp);
        const bool list = fBinOp == BinOp::SEMICOLON || fBinOp == BinOp::COMMA;
        retVal = binOpToPrefixStr(fBinOp);
        if (valueOperator) {
            retVal += groupedOperandText(fBinOp, fNode1, false);
        } else if (list) {
            retVal += listOperandText(fBinOp, fNode1, true);
        } else if (fBinOp == BinOp::WHILE) {
            // The condition stands in the parentheses of the loop.
            retVal += operandText(fNode1, false, false, true);
        } else {
            retVal += fNode1->toString();
        }
        retVal += binOpToInfixStr(fBinOp);
        if (valueOperator) {
            retVal += groupedOperandText(fBinOp, fNode2, true);
        } else if (list) {
            retVal += listOperandText(fBinOp, fNode2, false);
        } else {
            retVal += fBinOp == BinOp::ASSIGN ? operandText(fNode2, false, false) : fNode2->toString();
        }
        retVal += binOpToSuffixStr(fBinOp);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionBinary::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        const auto* otherBinary = dynamic_cast<const OMExpressionBinary*>(&other);
        SANITY_CHECK(otherBinary);
        if (fBinOp != otherBinary->fBinOp) QVL_LEAVE;
        SANITY_CHECK(fNode1 && fNode2 && otherBinary->fNode1 && otherBinary->fNode2);
        if (fNode1->cmpOp_NE(*otherBinary->fNode1, NodeReuse::NO_REUSE)) QVL_LEAVE;
        if (fNode2->cmpOp_NE(*otherBinary->fNode2, NodeReuse::NO_REUSE)) QVL_LEAVE;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionBinary::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherBinary = dynamic_cast<const OMExpressionBinary*>(&other);
        SANITY_CHECK(otherBinary);
        if (isOrderedByCode(fBinOp, otherBinary->fBinOp, retVal)) QVL_LEAVE;
        SANITY_CHECK(fNode1 && fNode2 && otherBinary->fNode1 && otherBinary->fNode2);
        retVal = isLessByOperands({{&fNode1, &otherBinary->fNode1}, {&fNode2, &otherBinary->fNode2}});
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

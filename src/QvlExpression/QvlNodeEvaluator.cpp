// The evaluator's resolution of nodes and argument lists, the predicates that resolution and the operators
// use, the return wrappers, and the table the coordinator installs.
#include "QvlExpression/QvlNodeEvaluator.h"

#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// Expression kind codes (OMExpression::getExpressionType).
constexpr uint32_t KEYWORD_EXPRESSION = 1;
constexpr uint32_t FIRST_LVALUE_EXPRESSION = 2;
constexpr uint32_t LAST_LVALUE_EXPRESSION = 6;
constexpr uint32_t UNARY_EXPRESSION = 7;

// The unary `return` expression when `expression` is one, else null. Only unary expressions are looked at
// more closely, so that other kinds cost no type test.
const OMExpressionUnary* returnOperand(const std::shared_ptr<OMExpression>& expression) {
    if (!expression || expression->getExpressionType() != UNARY_EXPRESSION) return nullptr;
    const OMExpressionUnary* const unary = expression->asUnaryExpression();
    return unary && unary->getUnOp() == UnOp::RETURN ? unary : nullptr;
}

// The `return` expression of a node that is a return wrapper, else null. A stored node's expression is read
// in place; only other nodes give a handle to it.
const OMExpressionUnary* wrapperExpression(const IOMNode& node) {
    if (node.getType() != OMType::Expression) return nullptr;
    if (const OMStored* const stored = node.asStoredNode()) {
        const OMExpression* const expression = stored->getExpressionPayload();
        if (!expression || expression->getExpressionType() != UNARY_EXPRESSION) return nullptr;
        const OMExpressionUnary* const unary = expression->asUnaryExpression();
        return unary && unary->getUnOp() == UnOp::RETURN ? unary : nullptr;
    }
    return returnOperand(node.getExpression());
}

bool isResolvedWalk(const IOMNode& node, ScriptPhase phase, OMNode::WalkPath& path) {
    switch (node.getType()) {
    case OMType::Array:
    case OMType::Map: {
        const OMNode::WalkGuard guard(path, &node, OMNode::WalkGuard::Repeat::REFUSED_QUIETLY);
        // A container already being checked further up adds nothing new (a container that holds itself is
        // ordinary data, so no line is logged for it). At run time the check looks no deeper than the walk
        // limit, and quietly (the path says REPORTED): a script builds a value that deep only by putting
        // values into containers one step at a time (`x = [x]`), each step checked as it was made, while
        // leftover program text (an operand that gave no value) sits within the literal that left it, and
        // parsed trees nest far less deep. The deeper part is a value made before, so the value is a value;
        // each use of it answers for the depth itself (a comparison or a text of it is an error). While
        // parsing, a tree that deep is not known to be resolved.
        if (!guard.isEntered()) return !guard.isTooDeep() || phase == ScriptPhase::RUN;
        const std::shared_ptr<IOMNodeIterator> iterator = node.getNodeIterator();
        if (!iterator) return true;
        for (; !iterator->atEnd(); ++(*iterator)) {
            const OMNodePtr child = *(*iterator);
            if (child && !isResolvedWalk(*child, phase, path)) return false;
        }
        return true;
    }
    case OMType::Expression: {
        // A keyword, a wrapped return value or a built-in's name, told apart by one read of the expression.
        if (phase != ScriptPhase::RUN) return false;
        const std::shared_ptr<OMExpression> expression = node.getExpression();
        if (!expression) return node.isLValue();  // which logs the missing expression
        const uint32_t kind = expression->getExpressionType();
        if (kind == KEYWORD_EXPRESSION) return true;
        if (kind >= FIRST_LVALUE_EXPRESSION && kind <= LAST_LVALUE_EXPRESSION) {
            // Any other l-value at run time is program text that its evaluation left for want of a value: a
            // call that gave none, or a link on a part that gave none.
            const OMExpressionLValue* const lValue = expression->asLValueExpression();
            return lValue && lValue->isBuiltInName();
        }
        return returnOperand(expression) != nullptr;
    }
    case OMType::Function:
        return phase == ScriptPhase::RUN;
    default:
        return true;
    }
}

// True when the node is an Expression node naming a variable, member or element: an l-value without an
// argument list. Its value is the place's own node.
bool isPlaceReference(const OMNodePtr& node) {
    if (!node || node->getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = node->getExpression();
    if (!expression) return false;
    const uint32_t kind = expression->getExpressionType();
    if (kind < FIRST_LVALUE_EXPRESSION || kind > LAST_LVALUE_EXPRESSION) return false;
    const OMExpressionLValue* const lValue = expression->asLValueExpression();
    return lValue && !lValue->getUnresolvedArgumentList() && !lValue->isBuiltInCall();
}

// Whether the resolved child of a container literal goes into the new container. While folding, every child
// does (one that is not resolved keeps the literal from folding); at run time a child that gave no value is
// left out, and the later ones move down, as in the evaluation of a literal.
bool isChildValue(const OMNodePtr& resolved, ScriptPhase phase) {
    if (!resolved) return false;
    return phase != ScriptPhase::RUN || resolved->getType() != OMType::Expression ||
           resolved->isResolved(ScriptPhase::RUN);
}

// Steps of getResolvedNode_yielding.
enum ResolveStep : uint32_t {
    RESOLVE_ARRAY_NEXT = 1,
    RESOLVE_ARRAY_CHILD = 2,
    RESOLVE_MAP_NEXT = 3,
    RESOLVE_MAP_CHILD = 4,
    RESOLVE_FUNCTION = 5,
    RESOLVE_EVAL = 7,
};

} // namespace

NodeOperations::Evaluator NodeEvaluator::operations() {
    NodeOperations::Evaluator operations;
    operations.evalStored = &evalStored;
    operations.callNodeAsFunction = &callNodeAsFunction;
    operations.evalScript = &evalScript;
    operations.getResolvedNode = &getResolvedNode;
    operations.resolvesAtOnce = &resolvesAtOnce;
    operations.resolveArgumentList = &resolveArgumentList;
    operations.detachLiteral = &detachLiteral;
    operations.isKeyword = &isKeyword;
    operations.isKeywordToken = &isKeywordToken;
    operations.isLValue = &isLValue;
    operations.isResolved = &isResolved;
    operations.isWrappedReturnValue = &isWrappedReturnValue;
    operations.unwrapReturnValue = &unwrapReturnValue;
    operations.wrapReturnValue = &wrapReturnValue;
    return operations;
}

// The log lines and failed checks below print the signature of the member that called the operation, as they
// did when its body was that member's own; the helpers above log under their own names.
#pragma push_macro("QVL_SIGNATURE")
#undef QVL_SIGNATURE
#define QVL_SIGNATURE signature

void NodeEvaluator::getResolvedNode(const char* signature, const TaskPtr& task, OMNodePtr& result,
                                    AccessType accessType, const OMNodePtr& node, const OMScopePtr& scope,
                                    ScriptPhase phase, HandleReturnValue handleReturnValue) {
    if (node && scope && node->getType() == OMType::Expression) {
        // An Expression node's value is its expression's get, called here without a frame of this
        // operation (a node that cannot be computed yet stays itself: that is how folding recognises it). The way taken depends only on the arguments, so a call that re-enters a suspended
        // resolution takes it again and reaches the expression's own frame. While parsing, and for an
        // l-value that may create its target, the expression's own get runs with the caller's access and
        // phase and a node it cannot compute stays itself (that is how folding recognises it); at run time
        // it is a plain read, after which a returned value is unwrapped when asked. A `return` at run time
        // reads its operand as the node's evaluation would (below); a node without expression takes the
        // evaluation at the end.
        const bool runGet = accessType != AccessType::GET_CREATE && phase != ScriptPhase::PARSE;
        const std::shared_ptr<OMExpression> expression = node->getExpression();
        const OMExpressionUnary* const returnStatement = runGet ? returnOperand(expression) : nullptr;
        if (returnStatement) {
            // A `return` at run time: the value of its operand, wrapped again (or unwrapped) as the node's
            // evaluation gives it, without a frame of this operation or of the evaluation. An operand that is
            // an expression is read through its own get, which keeps its own frames; a plain value is its own
            // value. Any other operand (a container or function literal, a wrapper in a wrapper) takes the
            // evaluation below. The way taken depends only on the node, so a call that re-enters a suspended
            // operand takes it again.
            const OMNodePtr operand = returnStatement->getNode();
            const std::shared_ptr<OMExpression> operandExpression =
                operand && operand->getType() == OMType::Expression ? operand->getExpression() : nullptr;
            const bool isPlainOperand = operand && OMExpression::isPlainValue(*operand);
            if (isPlainOperand || (operandExpression && !returnOperand(operandExpression))) {
                if (scope->getType() != OMType::Map) scope->setEmptyMap();
                if (isPlainOperand) {
                    result = operand;
                } else {
                    operandExpression->get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN);
                    if (task->hasSuspendedFrame()) return;  // the operand is suspended; its value is not there yet
                }
                // The step tests of the two frames this way stands for.
                task->countStepsDone(isPlainOperand ? 5 : 7);
                // A `return` whose operand gave no value gives none: nothing is returned.
                if (result) {
                    // Only a value that is an Expression can be left as program text below.
                    const bool isExpression = result->getType() == OMType::Expression;
                    if (handleReturnValue == HandleReturnValue::KEEP_WRAPPED) {
                        result = result->wrapReturnValue();
                    } else if (isExpression) {
                        result = result->unwrapReturnValue();
                    }
                    // Program text left over, other than the wrapped value, is a value that was not
                    // computed: the evaluation gives none.
                    if (isExpression && result && result->getType() == OMType::Expression &&
                        !result->isWrappedReturnValue()) {
                        result.reset();
                    }
                }
                return;
            }
        }
        if (expression && !returnStatement) {
            if (runGet) {
                if (scope->getType() != OMType::Map) scope->setEmptyMap();
                expression->get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN);
            } else {
                expression->get_yielding(task, result, accessType, scope, phase);
            }
            if (task->hasSuspendedFrame()) return;  // the expression is suspended; its result is not there yet
            QVL_BLOCK_BEGIN
                // No value leaves the Expression node itself, as its evaluation would.
                if (!result) result = node;
                if (runGet && handleReturnValue == HandleReturnValue::UNWRAP &&
                    result->getType() == OMType::Expression) {
                    result = result->unwrapReturnValue();
                }
                SANITY_CHECK_AS("retVal", result);
            QVL_BLOCK_END
            return;
        }
    }
    // A value that is its own value is answered at once, without a frame: most operands are such values.
    // Only on a fresh call; a call that re-enters a suspended resolution must take its frame back.
    if (node && !task->hasSuspendedFrame()) {
        const OMType type = node->getType();
        if (!scope || (type != OMType::Array && type != OMType::Map && type != OMType::Expression &&
                       type != OMType::Function)) {
            result = node;
            return;
        }
    }
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<IOMNodeIterator> childIterator;
        std::shared_ptr<OMStored> container;
        OMNodePtr child;
        OMNodePtr resolved;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        result = node;
        SANITY_CHECK_AS("retVal", node);
        if (!scope) QVL_FINISH(frame);
        const OMType type = node->getType();
        if (type == OMType::Array || type == OMType::Map) {
            frame->container = type == OMType::Array ? OMStored::arrayFactory() : OMStored::mapFactory();
            SANITY_CHECK(frame->container);
            result = frame->container;
            frame->childIterator = node->getNodeIterator();
            SANITY_CHECK(frame->childIterator);
            QVL_NEXT(frame, type == OMType::Array ? RESOLVE_ARRAY_NEXT : RESOLVE_MAP_NEXT);
        }
        if (type == OMType::Function) {
            QVL_NEXT(frame, node->getFunctionName().empty() ? OMFunctionState::RESUME_DONE : RESOLVE_FUNCTION);
        }
        if (type != OMType::Expression) QVL_FINISH(frame);
        // An Expression node with an expression was resolved by the direct way at the top, except a
        // `return` at run time of a container or function literal or of another wrapper; that one, and at run
        // time a node without expression, runs its own evaluation. While parsing, and for an l-value that may
        // create its target, a node without expression cannot be resolved.
        if (accessType != AccessType::GET_CREATE && phase != ScriptPhase::PARSE) QVL_NEXT(frame, RESOLVE_EVAL);
        const std::shared_ptr<OMExpression> expression = node->getExpression();
        SANITY_CHECK(expression);
        QVL_FINISH(frame);
    }
    case RESOLVE_ARRAY_NEXT:
    case RESOLVE_MAP_NEXT: {
        if (frame->childIterator->atEnd()) QVL_FINISH(frame);
        frame->child = **frame->childIterator;
        if (!frame->child) {
            ++*frame->childIterator;
            QVL_NEXT(frame, frame.point());
        }
        QVL_NEXT(frame, frame.point() == RESOLVE_ARRAY_NEXT ? RESOLVE_ARRAY_CHILD : RESOLVE_MAP_CHILD);
    }
    QVL_CALL_STEP(frame, RESOLVE_ARRAY_CHILD,
                  getResolvedNode(signature, task, frame->resolved, accessType, frame->child, scope, phase,
                                  HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_ARRAY_CHILD) {
        if (isChildValue(frame->resolved, phase)) {
            frame->container->push(phase == ScriptPhase::RUN ? detachLiteral(frame->resolved, frame->child)
                                                             : frame->resolved);
        }
        ++*frame->childIterator;
        QVL_NEXT(frame, RESOLVE_ARRAY_NEXT);
    }
    QVL_CALL_STEP(frame, RESOLVE_MAP_CHILD,
                  getResolvedNode(signature, task, frame->resolved, accessType, frame->child, scope, phase,
                                  HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_MAP_CHILD) {
        if (isChildValue(frame->resolved, phase)) {
            // The new Map is this operation's own, with every permission: the entry is written directly.
            (*frame->container->getMap())[frame->childIterator->getKey()] =
                phase == ScriptPhase::RUN ? detachLiteral(frame->resolved, frame->child) : frame->resolved;
        }
        ++*frame->childIterator;
        QVL_NEXT(frame, RESOLVE_MAP_NEXT);
    }
    // A named function literal enters itself into the scope and stays its own value.
    QVL_CALL_STEP(frame, RESOLVE_FUNCTION, scope->set_yielding(task, frame->resolved, node->getFunctionName(), node))
    QVL_AFTER_CALL(RESOLVE_FUNCTION)
        SANITY_CHECK_AS("setRetVal", frame->resolved);
        QVL_FINISH(frame);
    // An evaluation that gives no value leaves none.
    QVL_CALL_STEP(frame, RESOLVE_EVAL, node->eval_yielding(task, frame->resolved, scope, handleReturnValue))
    QVL_AFTER_CALL(RESOLVE_EVAL)
        result = std::move(frame->resolved);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool NodeEvaluator::resolvesAtOnce(const IOMNode& node, const OMScopePtr& scope) {
    if (OMExpression::isPlainValue(node)) return true;
    if (!scope || node.getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = node.getExpression();
    if (!expression) return false;
    if (expression->isBareName() || expression->getsValueDirectly(AccessType::GET, scope)) return true;
    // A `return` whose operand is a plain value, or an expression of the kinds above (not another wrapper).
    const OMExpressionUnary* const returnStatement = returnOperand(expression);
    if (!returnStatement) return false;
    const OMNodePtr operand = returnStatement->getNode();
    if (!operand) return false;
    if (OMExpression::isPlainValue(*operand)) return true;
    if (operand->getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> operandExpression = operand->getExpression();
    return operandExpression &&
           (operandExpression->isBareName() || operandExpression->getsValueDirectly(AccessType::GET, scope));
}

void NodeEvaluator::resolveArgumentList(const char* /*signature*/, const TaskPtr& task, OMArgList& resolvedList,
                                        AccessType accessType, const OMArgList& unresolvedList, bool& allResolved,
                                        const OMScopePtr& scope, ScriptPhase phase) {
    enum Step : uint32_t { RESOLVE_ARGUMENT = 1 };  // one call per argument
    struct LocalVariableState : virtual OMFunctionState {
        size_t position = 0;
        OMNodePtr value;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) {
        resolvedList.reset();
        allResolved = true;
    }
    QVL_STEPS_BEGIN(frame)
    case 0:
        allResolved = true;
        if (!unresolvedList) QVL_FINISH(frame);
        resolvedList = OMNode::resolvedArgumentListFactory();
        resolvedList->reserve(unresolvedList->size());
        frame->position = 0;
        QVL_NEXT(frame, frame->position < unresolvedList->size() ? RESOLVE_ARGUMENT : OMFunctionState::RESUME_DONE);
    QVL_CALL_STEP(frame, RESOLVE_ARGUMENT,
                  OMNode::getResolvedNode_yielding(task, frame->value, accessType, (*unresolvedList)[frame->position],
                                                   scope, phase, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_ARGUMENT) {
        const OMNodePtr value = std::move(frame->value);
        // An argument that gave no value (a `return` of none) leaves the call without its arguments, as one
        // that is not resolved does: the call is not made.
        if (!value) {
            allResolved = false;
            ++frame->position;
            QVL_NEXT(frame, frame->position < unresolvedList->size() ? RESOLVE_ARGUMENT : OMFunctionState::RESUME_DONE);
        }
        allResolved = allResolved && value->isResolved(phase);
        // A literal passed to a call is bound as a copy, so that the callee cannot change the script text.
        resolvedList->push_back(phase == ScriptPhase::RUN ? detachLiteral(value, (*unresolvedList)[frame->position])
                                                          : value);
        ++frame->position;
        QVL_NEXT(frame, frame->position < unresolvedList->size() ? RESOLVE_ARGUMENT : OMFunctionState::RESUME_DONE);
    }
    QVL_STEPS_END(frame)
}

OMNodePtr NodeEvaluator::detachLiteral(const OMNodePtr& value, const OMNodePtr& source) {
    if (!value) return value;
    switch (value->getType()) {
    case OMType::Array:
    case OMType::Map:
    case OMType::Function:
    case OMType::Expression:
        return value;
    default:
        break;
    }
    if (isPlaceReference(source)) return value;
    return value->clone(0);
}

bool NodeEvaluator::isKeyword(const OMNode& self) {
    if (self.getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = self.getExpression();
    return expression && expression->getExpressionType() == KEYWORD_EXPRESSION;
}

bool NodeEvaluator::isKeywordToken(const OMNode& self, Token token) {
    if (!self.isKeyword()) return false;
    const auto keyword = std::dynamic_pointer_cast<const OMExpressionKeyword>(self.getExpression());
    return keyword && keyword->getToken() == token;
}

bool NodeEvaluator::isLValue(const char* signature, const OMNode& self) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (self.getType() != OMType::Expression) QVL_LEAVE;
        const std::shared_ptr<OMExpression> expression = self.getExpression();
        SANITY_CHECK(expression);
        const uint32_t kind = expression->getExpressionType();
        retVal = kind >= FIRST_LVALUE_EXPRESSION && kind <= LAST_LVALUE_EXPRESSION;
    QVL_BLOCK_END
    return retVal;
}

bool NodeEvaluator::isResolved(const OMNode& self, ScriptPhase phase) {
    // A value that is neither a container, an expression nor a function is answered from its type, without
    // a walk.
    if (OMExpression::isPlainValue(self)) return true;
    OMNode::WalkPath path;
    path.fDepth = OMNode::WalkPath::Depth::REPORTED;
    return isResolvedWalk(self, phase, path);
}

bool NodeEvaluator::isWrappedReturnValue(const OMNode& self) { return wrapperExpression(self) != nullptr; }

// Removes every return wrapper; a node that is no wrapped return value comes back as itself.
OMNodePtr NodeEvaluator::unwrapReturnValue(const char* signature, OMNode& self) {
    const OMExpressionUnary* wrapper = wrapperExpression(self);
    if (!wrapper) return self.weak_from_this().lock();
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        // Wrappers are built around finished values, so a chain of them cannot close on itself; the count
        // only guards against a node changed into its own wrapper.
        for (size_t depth = 0; wrapper; ++depth) {
            if (depth >= OMNode::MAX_WALK_DEPTH) {
                LOG_ERROR("return wrappers nested too deep");
                retVal.reset();
                break;
            }
            retVal = wrapper->getReturnedValue();
            SANITY_CHECK(retVal);
            wrapper = wrapperExpression(*retVal);
        }
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OMStored> NodeEvaluator::wrapReturnValue(const char* signature, OMNode& self) {
    std::shared_ptr<OMStored> retVal = self.getOMStoredPtr();
    QVL_BLOCK_BEGIN
        if (!retVal) retVal = OMStored::rewrapFactory(self);
        // A value is never wrapped twice.
        if (wrapperExpression(self)) QVL_LEAVE;
        retVal = OMExpressionUnary::returnWrapperFactory(retVal);
        SANITY_CHECK_AS("wrappedExpression", retVal);
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The files compiled after this one in a combined unit log under their own functions again.
#pragma pop_macro("QVL_SIGNATURE")

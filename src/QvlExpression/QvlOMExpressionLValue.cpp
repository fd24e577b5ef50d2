// The l-value base: factories, argument list, identity-based comparison of argument lists, the resolution
// of parent and arguments, the shared read and write entry points, the element access of the two index
// l-values with the write-back they share with the call, and the local-variable scan.
#include "QvlExpression/QvlOMExpressionLValue.h"

#include <functional>
#include <limits>
#include <utility>

#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValueCall.h"
#include "QvlExpression/QvlOMExpressionLValueIndex.h"
#include "QvlExpression/QvlOMExpressionLValueIndexByExpression.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// No numeric index: the index value selects by key.
constexpr uint64_t NO_INDEX = std::numeric_limits<uint64_t>::max();

// Whether a resolved parent is final. Resolution runs only at run time, where a container's children are
// values already (an evaluation rebuilt it from resolved children, or stored it as a value); a container is
// therefore taken as it is instead of being walked whole on every member or element access, which would make
// a loop over a large container quadratic.
bool isResolvedParent(const IOMNode& parent, ScriptPhase phase) {
    const OMType type = parent.getType();
    if (phase == ScriptPhase::RUN && (type == OMType::Array || type == OMType::Map)) return true;
    return parent.isResolved(phase);
}

} // namespace

OMExpressionLValue::OMExpressionLValue(const OMNodePtr& parent) : fParent(parent) {}

OMExpressionLValue::~OMExpressionLValue() = default;

// --- factories ------------------------------------------------------------------------------------------

std::shared_ptr<OMExpressionLValue> OMExpressionLValue::factory(const OMNodePtr& parent,
                                                                const std::string& identifier,
                                                                const OMArgList& argumentList) {
    std::shared_ptr<OMExpressionLValue> retVal = std::make_shared<OMExpressionLValueStr>(parent, identifier);
    retVal->fUnresolvedArgumentList = argumentList;
    return retVal;
}

std::shared_ptr<OMExpressionLValue> OMExpressionLValue::factory(const OMNodePtr& parent,
                                                                const OMArgList& argumentList) {
    std::shared_ptr<OMExpressionLValue> retVal = std::make_shared<OMExpressionLValueCall>(parent);
    retVal->fUnresolvedArgumentList = argumentList;
    return retVal;
}

std::shared_ptr<OMExpressionLValue> OMExpressionLValue::factory(const OMNodePtr& parent, OMNodePtr indexExpression,
                                                                const OMArgList& argumentList) {
    std::shared_ptr<OMExpressionLValue> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(indexExpression);
        retVal = std::make_shared<OMExpressionLValueIndexByExpression>(parent, std::move(indexExpression));
        retVal->fUnresolvedArgumentList = argumentList;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OMExpressionLValue> OMExpressionLValue::factory(const OMNodePtr& parent, Token token,
                                                                const OMArgList& argumentList) {
    std::shared_ptr<OMExpressionLValue> retVal = std::make_shared<OMExpressionLValueToken>(parent, token);
    retVal->fUnresolvedArgumentList = argumentList;
    return retVal;
}

std::shared_ptr<OMExpressionLValue> OMExpressionLValue::factory(const OMNodePtr& parent, uint64_t index,
                                                                const OMArgList& argumentList) {
    std::shared_ptr<OMExpressionLValue> retVal = std::make_shared<OMExpressionLValueIndex>(parent, index);
    retVal->fUnresolvedArgumentList = argumentList;
    return retVal;
}

uint32_t OMExpressionLValue::computeTreeDepth() const {
    uint32_t depth = deeperOf(1, fParent);
    if (fUnresolvedArgumentList) {
        for (const OMNodePtr& argument : *fUnresolvedArgumentList) depth = deeperOf(depth, argument);
    }
    return depth;
}

// --- argument list --------------------------------------------------------------------------------------

bool OMExpressionLValue::setArgumentList(const OMArgList& unresolvedArgumentList) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(unresolvedArgumentList);
        fUnresolvedArgumentList = unresolvedArgumentList;
        fTreeDepth = 0;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValue::compareArgumentListEqual(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const OMExpressionLValue* otherVariable = dynamic_cast<const OMExpressionLValue*>(&other);
        SANITY_CHECK(otherVariable);
        const OMArgList& mine = fUnresolvedArgumentList;
        const OMArgList& theirs = otherVariable->fUnresolvedArgumentList;
        if (!mine || !theirs) {
            retVal = !mine && !theirs;
            QVL_LEAVE;
        }
        // The same argument node objects at every position: two parses of f(1) hold different literals.
        retVal = *mine == *theirs;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValue::compareArgumentListLess(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const OMExpressionLValue* otherVariable = dynamic_cast<const OMExpressionLValue*>(&other);
        SANITY_CHECK(otherVariable);
        const OMArgList& mine = fUnresolvedArgumentList;
        const OMArgList& theirs = otherVariable->fUnresolvedArgumentList;
        // An l-value with arguments sorts before one without.
        if (!mine || !theirs) {
            retVal = mine && !theirs;
            QVL_LEAVE;
        }
        // Different node objects order by address, through std::less, which orders any two pointers.
        const std::less<const IOMNode*> before;
        const size_t common = std::min(mine->size(), theirs->size());
        for (size_t i = 0; i < common; ++i) {
            const IOMNode* a = (*mine)[i].get();
            const IOMNode* b = (*theirs)[i].get();
            if (a == b) continue;
            retVal = before(a, b);
            qvlLeave = true;
            break;
        }
        QVL_LEAVE_IF_LEFT
        retVal = mine->size() < theirs->size();
    QVL_BLOCK_END
    return retVal;
}

void OMExpressionLValue::setErrorResult(OMNodePtr& result, const char* message) {
    OMNode::logScriptError(message);
    QVL_BLOCK_BEGIN
        const OMNodePtr retVal = OMStored::undefinedFactory();
        result = retVal;
        SANITY_CHECK(retVal->setError());
    QVL_BLOCK_END
}

void OMExpressionLValue::noteCallEnd(const TaskPtr& task, const OMNodePtr& result, const OMNodePtr* newValue) const {
    if (result || newValue || (task && (task->isAbortRequested() || task->isStatementFailed()))) return;
    logNoValue(*this);
}

uint64_t OMExpressionLValue::argumentHashSum() const {
    uint64_t sum = 0;
    if (!fUnresolvedArgumentList) return sum;
    for (const OMNodePtr& argument : *fUnresolvedArgumentList) {
        if (argument) sum += static_cast<uint64_t>(argument->hash());
    }
    return sum;
}

std::string OMExpressionLValue::parentText(Link link) const {
    if (!fParent) return std::string();
    bool bracketed = false;
    const OMType type = fParent->getType();
    if (type == OMType::Expression) {
        const std::shared_ptr<OMExpression> expression = fParent->getExpression();
        const OMExpressionLValue* const lValue = expression ? expression->asLValueExpression() : nullptr;
        if (lValue) {
            bracketed = link == Link::CALL && !lValue->fParent && !lValue->fUnresolvedArgumentList;
        } else if (const OMExpressionUnary* const unary = expression ? expression->asUnaryExpression() : nullptr) {
            // A postfix operator's operand reads back before a link; a prefix operator would take the link in.
            const UnOp unOp = unary->getUnOp();
            bracketed = link == Link::CALL || (unOp != UnOp::POST_INCREMENT && unOp != UnOp::POST_DECREMENT);
        } else {
            bracketed = link == Link::CALL ||
                        (expression && expression->getExpressionType() != OMExpressionKeyword::EXPRESSION_TYPE);
        }
    } else if (link == Link::CALL) {
        bracketed = true;
    } else if (link == Link::MEMBER) {
        // "3.true" would read as a malformed number.
        bracketed = type == OMType::Int || type == OMType::Float;
    }
    if (!bracketed) return fParent->toString();
    std::string text = "(";
    text += fParent->toString();
    text += ')';
    return text;
}

std::string OMExpressionLValue::argumentText() const {
    std::string text;
    if (!fUnresolvedArgumentList) return text;
    text += '(';
    bool first = true;
    for (const OMNodePtr& argument : *fUnresolvedArgumentList) {
        if (!first) text += ", ";
        first = false;
        // A comma list as one argument keeps its parentheses, a block its braces.
        if (argument) text += operandText(argument, false, false, true);
    }
    text += ')';
    return text;
}

// --- read and write -------------------------------------------------------------------------------------

// Both reads are pure forwards: the kind's evaluation keeps its own frame on the task, so these add none
// and resume exactly where the kind left off.
void OMExpressionLValue::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                      const OMScopePtr& scope, ScriptPhase phase) const {
    getKind_yielding(task, result, accessType, scope, phase, nullptr);
}

void OMExpressionLValue::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                      const OMScopePtr& scope, ScriptPhase phase, OMNodePtr& optionalNewValue) const {
    getKind_yielding(task, result, accessType, scope, phase, &optionalNewValue);
}

void OMExpressionLValue::set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value,
                                      const OMScopePtr& scope, ScriptPhase phase) {
    enum Step : uint32_t { WRITE = 1 };
    // A bare name written at run time outside a function scope: the scope (a Map) does the write at once, so
    // the write needs no frame and no step.
    if (phase == ScriptPhase::RUN && task && !task->hasSuspendedFrame() && scope && isBareName() &&
        scope->getType() == OMType::Map && scope->getScopeKind() != OMScope::FUNCTION_SCOPE) {
        success = false;
        OMNodePtr targetedNode;
        getKind_yielding(task, targetedNode, AccessType::GET_CREATE, scope, phase, &value);
        // The two step tests of the resumable write.
        task->countStepsDone(2);
        QVL_BLOCK_BEGIN
            SANITY_CHECK_AS("targetedNode", targetedNode);
            value = std::move(targetedNode);
            success = true;
        QVL_BLOCK_END
        return;
    }
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr targetedNode;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
    QVL_CALL_STEP(frame, WRITE,
                  getKind_yielding(task, frame->targetedNode, AccessType::GET_CREATE, scope, phase, &value))
    QVL_AFTER_CALL(WRITE)
        SANITY_CHECK_AS("targetedNode", frame->targetedNode);
        value = frame->targetedNode;
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// The index value selects by number when it is a non-negative Int and by its text otherwise. A read goes
// through the target's own read with the scope; a write reaches the element through the target's child
// access (which creates it) and copies the new value into it, so that the element node stays in place.
void OMExpressionLValue::getElement_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                             const OMScopePtr& scope, ScriptPhase phase, OMNodePtr* newValue,
                                             uint64_t index, const OMNodePtr* indexExpression) const {
    enum Step : uint32_t {
        RESOLVE = 1,
        EVALUATE_INDEX = 2,
        ACCESS = 3,          // the element by number or key
        WRITE_BACK = 4,      // a new value into the element
        REACH_BY_INDEX = 5,  // a write reaches the element through the target's child access
        REACH_BY_KEY = 6,
        REACHED = 7,
    };
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
        OMNodePtr target;
        OMNodePtr indexValue;
        uint64_t index = NO_INDEX;
        std::string key;
        bool accessSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fParent);
        SANITY_CHECK(scope);
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        [[fallthrough]];
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE)
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        frame->target = frame->resolution.getArgument(0);
        if (!frame->target) frame->target = scope;
        frame->index = index;
        if (!indexExpression) QVL_NEXT(frame, ACCESS);
        [[fallthrough]];
    // On the left of an assignment the index is evaluated with GET_CREATE like the rest of the left side.
    QVL_CALL_STEP(frame, EVALUATE_INDEX,
                  OMNode::getResolvedNode_yielding(task, frame->indexValue, accessType, *indexExpression, scope,
                                                   phase, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(EVALUATE_INDEX) {
        const OMNodePtr& indexValue = frame->indexValue;
        // An index without value (see lacksValue) selects nothing, and the link has no value.
        if (lacksValue(indexValue, phase)) QVL_FINISH(frame);
        frame->index = NO_INDEX;
        frame->key.clear();
        if (indexValue->getType() == OMType::Int) {
            // A negative Int selects neither an index nor a key: it is looked up under the empty key.
            const int64_t number = indexValue->getInt();
            if (number >= 0) frame->index = static_cast<uint64_t>(number);
        } else {
            frame->key = indexValue->getAsString();
        }
    }
        [[fallthrough]];
    case ACCESS: {
        if (accessType == AccessType::SET || accessType == AccessType::GET_CREATE) {
            QVL_NEXT(frame, frame->index != NO_INDEX ? REACH_BY_INDEX : REACH_BY_KEY);
        }
        const bool read =
            frame->index != NO_INDEX
                ? frame->target->accessOMNodeReadOnlyResolved(scope, OMArgList(), frame->index, result)
                : frame->target->accessOMNodeReadOnlyResolved(scope, OMArgList(), frame->key, result);
        if (!read || !result) {
            setErrorResult(result, "cannot access index");
            QVL_FINISH(frame);
        }
    }
        [[fallthrough]];
    QVL_CALL_STEP(frame, WRITE_BACK, writeBack_yielding(task, result, newValue))
    QVL_AFTER_CALL(WRITE_BACK)
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, REACH_BY_INDEX,
                  frame->target->accessOMNodeUnresolved_yielding(task, frame->accessSuccess, scope,
                                                                 fUnresolvedArgumentList, accessType, frame->index,
                                                                 result))
    QVL_AFTER_CALL(REACH_BY_INDEX)
        QVL_NEXT(frame, REACHED);
    QVL_CALL_STEP(frame, REACH_BY_KEY,
                  frame->target->accessOMNodeUnresolved_yielding(task, frame->accessSuccess, scope,
                                                                 fUnresolvedArgumentList, accessType, frame->key,
                                                                 result))
    QVL_AFTER_CALL(REACH_BY_KEY)
        [[fallthrough]];
    case REACHED:
        if (!frame->accessSuccess) {
            setErrorResult(result, "cannot access index");
            QVL_FINISH(frame);
        }
        if (!result) QVL_FINISH(frame);
        QVL_NEXT(frame, WRITE_BACK);
    QVL_STEPS_END(frame)
}

void OMExpressionLValue::writeBack_yielding(const TaskPtr& task, const OMNodePtr& result, OMNodePtr* newValue) const {
    enum Step : uint32_t { STORE = 1 };
    // Only a write with a node to write into needs a frame. The way taken depends only on the arguments, which
    // a suspended store leaves as they were, and on a fresh call.
    if (task && !task->isResuming()) {
        if (!newValue || !*newValue) {
            if (newValue) *newValue = result;
            return;
        }
        if (!result) return;
        // The place's own node given back to it (`a[0] = a[0]` of a container element) is in place already.
        if (result == *newValue) return;
    }
    struct LocalVariableState : virtual OMFunctionState {
        bool success = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    QVL_STEPS_BEGIN(frame)
    case 0:
        [[fallthrough]];
    QVL_CALL_STEP(frame, STORE, result->setAndAccess_yielding(task, frame->success, *newValue))
    QVL_AFTER_CALL(STORE)
        SANITY_CHECK_AS("success", frame->success);
        *newValue = result;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Only a name declares a variable (OMExpressionLValueStr overrides this); any other l-value on the left of
// a declaration ends the declaration list.
bool OMExpressionLValue::scanForLocalVariables(const std::shared_ptr<FunctionSignature>&,
                                               bool& inLocalSequence) const {
    inLocalSequence = false;
    return true;
}

// The arguments first, then the parent, then the method check. Every failure leaves `success` false; the
// parse phase, an unresolved parent and a bare built-in name fail without a message.
void OMExpressionLValue::resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                          const OMScopePtr& scope, ScriptPhase phase,
                                          OMExpressionLValueResolution& resolution) const {
    enum Step : uint32_t {
        RESOLVE_ARGUMENTS = 1,
        PARENT = 2,          // the parent, when there is one
        RESOLVE_PARENT = 3,
        READ_METHOD = 4,     // the member a call by name may take as method
    };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr member;
        bool argumentsResolved = false;
        OMNodePtr parent;
        bool memberRead = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) {
        success = false;
        resolution.fResolvedArgumentList.reset();
    }
    QVL_STEPS_BEGIN(frame)
    case 0:
        // L-values are never resolved while folding, so folding never replaces one by a value.
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        SANITY_CHECK(scope);
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        // A built-in name without parentheses and without parent names no call.
        if (isBuiltInName()) QVL_FINISH(frame);
        if (!fUnresolvedArgumentList) QVL_NEXT(frame, PARENT);
        [[fallthrough]];
    QVL_CALL_STEP(frame, RESOLVE_ARGUMENTS,
                  OMNode::resolveArgumentList_yielding(task, resolution.fResolvedArgumentList, AccessType::GET,
                                                       fUnresolvedArgumentList, frame->argumentsResolved, scope,
                                                       phase))
    QVL_AFTER_CALL(RESOLVE_ARGUMENTS)
        if (!frame->argumentsResolved) QVL_FINISH(frame);
        [[fallthrough]];
    case PARENT:
        if (!fParent) {
            success = true;
            QVL_FINISH(frame);
        }
        [[fallthrough]];
    // The parent is evaluated with the l-value's own access type: GET_CREATE on the left of an assignment.
    QVL_CALL_STEP(frame, RESOLVE_PARENT,
                  OMNode::getResolvedNode_yielding(task, frame->parent, accessType, fParent, scope, phase,
                                                   HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_PARENT) {
        const OMNodePtr& parent = frame->parent;
        // A parent that gave no value leaves the link without one.
        if (!parent || !isResolvedParent(*parent, phase)) QVL_FINISH(frame);
        SANITY_CHECK(resolution.setThisNode(parent));
        // A call of a name that the Map parent holds may be a method: a Function member gets the parent as
        // "this" instead of as argument 0.
        const std::string* methodName = getMethodName();
        if (!fUnresolvedArgumentList || !methodName || parent->getType() != OMType::Map ||
            !parent->contains(*methodName)) {
            success = true;
            QVL_FINISH(frame);
        }
    }
        [[fallthrough]];
    QVL_CALL_STEP(frame, READ_METHOD,
                  frame->parent->accessOMNodeReadOnlyResolved_yielding(task, frame->memberRead, OMScopePtr(),
                                                                       OMArgList(), *getMethodName(), frame->member))
    QVL_AFTER_CALL(READ_METHOD)
        if (frame->member && frame->member->getType() == OMType::Function) resolution.setOmitThisArgument(true);
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

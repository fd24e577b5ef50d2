// The index l-value: reading and writing an element by a number written in the script; its text, hash,
// equality and order.
#include "QvlExpression/QvlOMExpressionLValueIndex.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
constexpr uint64_t INDEX_HASH_FACTOR = 7;
constexpr uint64_t INDEX_HASH_ADD = 1112222233;
} // namespace

OMExpressionLValueIndex::OMExpressionLValueIndex(const OMNodePtr& parent, uint64_t index)
    : OMExpressionLValue(parent), fIndex(index) {}

OMExpressionLValueIndex::~OMExpressionLValueIndex() = default;

uint64_t OMExpressionLValueIndex::hash() const {
    if (fHash == 0) fHash = fIndex * INDEX_HASH_FACTOR + argumentHashSum() + INDEX_HASH_ADD;
    return fHash;
}

std::string OMExpressionLValueIndex::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fParent);
        retVal = fParent->toString() + "[" + std::to_string(fIndex) + "]" + argumentText();
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValueIndex::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndex*>(&other);
    if (!otherVariable || otherVariable->fIndex != fIndex) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueIndex::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndex*>(&other);
        SANITY_CHECK(otherVariable);
        if (fIndex != otherVariable->fIndex) {
            retVal = fIndex < otherVariable->fIndex;
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// A read goes through an accessor on the target; a write reaches the element through the target's child
// access (which creates it) and copies the new value into it, so the element node stays in place.
void OMExpressionLValueIndex::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                           const OMScopePtr& scope, ScriptPhase phase,
                                           OMNodePtr* newValue) const {
    enum Step : uint32_t {
        RESOLVE = 1,
        REACH_ELEMENT = 2,  // a write reaches the element through the target's child access
        ELEMENT = 3,        // the element is there
        WRITE_ELEMENT = 4,
    };
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
        bool accessSuccess = false;
        OMNodePtr element;
        OMNodePtr target;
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
    QVL_AFTER_CALL(RESOLVE) {
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        frame->target = frame->resolution.getArgument(0);
        if (!frame->target) frame->target = scope;
        if (accessType == AccessType::SET || accessType == AccessType::GET_CREATE) QVL_NEXT(frame, REACH_ELEMENT);
        OMAccessor accessor(frame->target);
        accessor.setAccessorScope(scope);
        frame->element = accessor.getOMNode(fIndex);
        if (!frame->element) {
            setErrorResult(result, "cannot access index");
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, ELEMENT);
    }
    QVL_CALL_STEP(frame, REACH_ELEMENT,
                  frame->target->accessOMNodeUnresolved_yielding(task, frame->accessSuccess, scope,
                                                                 fUnresolvedArgumentList, accessType, fIndex,
                                                                 frame->element))
    QVL_AFTER_CALL(REACH_ELEMENT)
        if (!frame->accessSuccess) {
            setErrorResult(result, "cannot access index");
            QVL_FINISH(frame);
        }
        if (!frame->element) QVL_FINISH(frame);
        QVL_NEXT(frame, ELEMENT);
    case ELEMENT:
        result = frame->element;
        // A read hands back no new value; a write makes the node that now holds the value the new value.
        if (!newValue || !*newValue) {
            if (newValue) *newValue = result;
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, WRITE_ELEMENT);
    QVL_CALL_STEP(frame, WRITE_ELEMENT, frame->element->setAndAccess_yielding(task, frame->accessSuccess, *newValue))
    QVL_AFTER_CALL(WRITE_ELEMENT) {
        SANITY_CHECK_AS("success", frame->accessSuccess);
        *newValue = result;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The computed-index l-value: reading and writing an element or member selected by an expression's value;
// its text, hash, equality and order.
#include "QvlExpression/QvlOMExpressionLValueIndexByExpression.h"

#include <functional>
#include <limits>
#include <utility>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
constexpr uint64_t INDEX_EXPRESSION_HASH_FACTOR = 11;
constexpr uint64_t INDEX_EXPRESSION_HASH_ADD = 3443422;
// No numeric index: the value selects by key.
constexpr uint64_t NO_INDEX = std::numeric_limits<uint64_t>::max();
} // namespace

OMExpressionLValueIndexByExpression::OMExpressionLValueIndexByExpression(const OMNodePtr& parent,
                                                                         OMNodePtr indexExpression)
    : OMExpressionLValue(parent), fIndexExpression(std::move(indexExpression)) {}

OMExpressionLValueIndexByExpression::~OMExpressionLValueIndexByExpression() = default;

uint64_t OMExpressionLValueIndexByExpression::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        if (fHash == 0) {
            SANITY_CHECK(fIndexExpression);
            fHash = static_cast<uint64_t>(fIndexExpression->hash()) * INDEX_EXPRESSION_HASH_FACTOR +
                    argumentHashSum() + INDEX_EXPRESSION_HASH_ADD;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionLValueIndexByExpression::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fParent);
        SANITY_CHECK(fIndexExpression);
        retVal = fParent->toString() + "[" + fIndexExpression->toString() + "]" + argumentText();
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValueIndexByExpression::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndexByExpression*>(&other);
    // The very same index node: two parses of a[i] are different l-values.
    if (!otherVariable || otherVariable->fIndexExpression != fIndexExpression) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueIndexByExpression::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndexByExpression*>(&other);
        SANITY_CHECK(otherVariable);
        const IOMNode* mine = fIndexExpression.get();
        const IOMNode* theirs = otherVariable->fIndexExpression.get();
        if (mine != theirs) {
            retVal = std::less<const IOMNode*>()(mine, theirs);
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// The index value selects by number when it is a non-negative Int and by its text otherwise; reading and
// writing then go as for the index l-value.
void OMExpressionLValueIndexByExpression::getKind_yielding(const TaskPtr& task, OMNodePtr& result,
                                                       AccessType accessType, const OMScopePtr& scope,
                                                       ScriptPhase phase, OMNodePtr* newValue) const {
    enum Step : uint32_t {
        RESOLVE = 1,
        EVALUATE_INDEX = 2,
        REACH_BY_INDEX = 3,  // a write reaches the element through the target's child access
        REACH_BY_KEY = 4,
        ELEMENT = 5,         // the element is there
        REACHED = 6,         // after a child access
        WRITE_ELEMENT = 7,
    };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr indexValue;
        uint64_t index = NO_INDEX;
        std::string key;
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
    QVL_AFTER_CALL(RESOLVE)
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        frame->target = frame->resolution.getArgument(0);
        if (!frame->target) frame->target = scope;
        QVL_NEXT(frame, EVALUATE_INDEX);
    // On the left of an assignment the index is evaluated with GET_CREATE like the rest of the left side.
    QVL_CALL_STEP(frame, EVALUATE_INDEX,
                  OMNode::getResolvedNode_yielding(task, frame->indexValue, accessType, fIndexExpression, scope,
                                                   phase, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(EVALUATE_INDEX) {
        const OMNodePtr& indexValue = frame->indexValue;
        if (!indexValue) QVL_FINISH(frame);
        frame->index = NO_INDEX;
        frame->key.clear();
        if (indexValue->getType() == OMType::Int) {
            // A negative Int selects neither an index nor a key: it is looked up under the empty key.
            const int64_t number = indexValue->getInt();
            if (number >= 0) frame->index = static_cast<uint64_t>(number);
        } else {
            frame->key = OMAccessor(indexValue).getAsString();
        }
        if (accessType == AccessType::SET || accessType == AccessType::GET_CREATE) {
            if (frame->index != NO_INDEX) QVL_NEXT(frame, REACH_BY_INDEX);
            QVL_NEXT(frame, REACH_BY_KEY);
        }
        OMAccessor accessor(frame->target);
        accessor.setAccessorScope(scope);
        frame->element = frame->index != NO_INDEX ? accessor.getOMNode(frame->index) : accessor.getOMNode(frame->key);
        if (!frame->element) {
            setErrorResult(result, "cannot access index");
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, ELEMENT);
    }
    QVL_CALL_STEP(frame, REACH_BY_INDEX,
                  frame->target->accessOMNodeUnresolved_yielding(task, frame->accessSuccess, scope,
                                                                 fUnresolvedArgumentList, accessType, frame->index,
                                                                 frame->element))
    QVL_AFTER_CALL(REACH_BY_INDEX)
        QVL_NEXT(frame, REACHED);
    QVL_CALL_STEP(frame, REACH_BY_KEY,
                  frame->target->accessOMNodeUnresolved_yielding(task, frame->accessSuccess, scope,
                                                                 fUnresolvedArgumentList, accessType, frame->key,
                                                                 frame->element))
    QVL_AFTER_CALL(REACH_BY_KEY)
        [[fallthrough]];
    case REACHED:
        if (!frame->accessSuccess) {
            setErrorResult(result, "cannot access index");
            QVL_FINISH(frame);
        }
        if (!frame->element) QVL_FINISH(frame);
        [[fallthrough]];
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

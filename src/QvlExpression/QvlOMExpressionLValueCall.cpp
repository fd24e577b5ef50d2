// The call l-value: calling the value of an expression; its text, hash, equality and order.
#include "QvlExpression/QvlOMExpressionLValueCall.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
constexpr uint64_t CALL_HASH_START = 1632612;
constexpr uint64_t CALL_HASH_ADD = 1112222233;
} // namespace

OMExpressionLValueCall::OMExpressionLValueCall(const OMNodePtr& parent) : OMExpressionLValue(parent) {}

OMExpressionLValueCall::~OMExpressionLValueCall() = default;

uint64_t OMExpressionLValueCall::hash() const {
    if (fHash == 0) fHash = CALL_HASH_START + argumentHashSum() + CALL_HASH_ADD;
    return fHash;
}

std::string OMExpressionLValueCall::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fParent);
        retVal = fParent->toString() + argumentText();
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValueCall::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    if (!dynamic_cast<const OMExpressionLValueCall*>(&other)) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueCall::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        SANITY_CHECK(dynamic_cast<const OMExpressionLValueCall*>(&other));
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// The callee is the resolved parent. A Function runs in a new function-call scope under the caller's,
// without "this"; any other value is the value of the call.
void OMExpressionLValueCall::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                          const OMScopePtr& scope, ScriptPhase phase,
                                          OMNodePtr* newValue) const {
    enum Step : uint32_t { RESOLVE = 1, CALL = 2, WRITE_BACK = 3 };
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
        OMNodePtr callee;
        std::shared_ptr<OMStored> thisNodeOMStored;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fParent);
        SANITY_CHECK(fUnresolvedArgumentList);
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        [[fallthrough]];
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE) {
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        frame->callee = frame->resolution.getArgument(0);
        if (!frame->callee || frame->callee->getType() != OMType::Function) {
            // Calling a value that is no function yields that value; the arguments were evaluated and dropped.
            result = frame->callee;
            QVL_FINISH(frame);
        }
        SANITY_CHECK_AS("resolution.fResolvedArgumentList", frame->resolution.fResolvedArgumentList);
        frame->thisNodeOMStored = OMStored::rewrapFactory(*frame->callee);
        SANITY_CHECK_AS("thisNodeOMStored", frame->thisNodeOMStored);
        QVL_NEXT(frame, CALL);
    }
    QVL_CALL_STEP(frame, CALL,
                  frame->thisNodeOMStored->callNodeAsFunction_yielding(task, result, false, OMNodePtr(),
                                                                       frame->resolution.fResolvedArgumentList,
                                                                       scope))
    QVL_AFTER_CALL(CALL)
        [[fallthrough]];
    // Assigning to a call makes the returned node take the new value.
    QVL_CALL_STEP(frame, WRITE_BACK, writeBack_yielding(task, result, newValue))
    QVL_AFTER_CALL(WRITE_BACK)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

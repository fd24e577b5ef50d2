// The call l-value: calling the value of an expression; its text, hash, equality and order.
#include "QvlParser/QvlOMExpressionLValueCall.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
// Stands for calling whatever value the parent expression yields, such as f(1)(2), where the
// second call has no name of its own. The class adds no field, so its hash, equality and order
// rest on the argument helpers it inherits from OMExpressionLValue. Text is the parent's text
// followed by the arguments. The hash is computed once and kept in fHash, so the arguments must be
// final before the first call.
constexpr uint64_t CALL_HASH_START = 1632612;
constexpr uint64_t CALL_HASH_ADD = 1112222233;
} // namespace

OMExpressionLValueCall::OMExpressionLValueCall(const OMNodePtr& parent) : OMExpressionLValue(parent) {}

OMExpressionLValueCall::~OMExpressionLValueCall() = default;

uint64_t OMExpressionLValueCall::hash() const {
    // The two constants add up to 1113854845, so an argument sum of 100 gives 1113854945. Zero in
    // fHash marks a hash not yet computed.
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
    // The cast serves as a test alone: there is no field of this class to compare, but the helper
    // should see an object of the same class.
    if (!dynamic_cast<const OMExpressionLValueCall*>(&other)) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueCall::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            // The kind with the lower type number comes first, and arguments are looked at only
            // between two calls.
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        SANITY_CHECK(dynamic_cast<const OMExpressionLValueCall*>(&other));
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

void OMExpressionLValueCall::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&, ScriptPhase,
                         OMNodePtr&) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("l-value evaluation is not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

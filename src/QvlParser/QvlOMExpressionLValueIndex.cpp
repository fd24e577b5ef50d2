// The index l-value: reading and writing an element by a number written in the script; its text, hash,
// equality and order.
#include "QvlParser/QvlOMExpressionLValueIndex.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMAccessor.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
// Stands for an element chosen by a number that is already known when the expression is built, as
// in a[3]. The number lives in fIndex and takes part in hash, equality, order and text, while the
// inherited helpers add the argument list to each of them. Equality and order test the number
// before the arguments, as that is the cheaper step. The hash is cached in fHash on first use, so
// index and arguments must not change after it.
constexpr uint64_t INDEX_HASH_FACTOR = 7;
constexpr uint64_t INDEX_HASH_ADD = 1112222233;
} // namespace

OMExpressionLValueIndex::OMExpressionLValueIndex(const OMNodePtr& parent, uint64_t index)
    : OMExpressionLValue(parent), fIndex(index) {}

OMExpressionLValueIndex::~OMExpressionLValueIndex() = default;

uint64_t OMExpressionLValueIndex::hash() const {
    // With index 3 and an argument sum of 0 this is 3 * 7 + 0 + 1112222233 = 1112222254. Large
    // indexes wrap, which is harmless in a hash. A stored zero means not yet computed.
    if (fHash == 0) fHash = fIndex * INDEX_HASH_FACTOR + argumentHashSum() + INDEX_HASH_ADD;
    return fHash;
}

std::string OMExpressionLValueIndex::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fParent);
        // Parent a and index 3 give a[3], followed by the argument text. The number has no quotes,
        // which keeps it apart from a member name, printed as a["3"].
        retVal = fParent->toString() + "[" + std::to_string(fIndex) + "]" + argumentText();
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValueIndex::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndex*>(&other);
    // The failed cast is tested first, so fIndex is read only through a valid pointer.
    if (!otherVariable || otherVariable->fIndex != fIndex) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueIndex::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndex*>(&other);
        SANITY_CHECK(otherVariable);
        // Indexes are ordered as numbers, so 9 comes before 10, which a comparison of their texts
        // would reverse. The arguments decide only between equal indexes.
        if (fIndex != otherVariable->fIndex) {
            retVal = fIndex < otherVariable->fIndex;
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

void OMExpressionLValueIndex::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&, ScriptPhase,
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

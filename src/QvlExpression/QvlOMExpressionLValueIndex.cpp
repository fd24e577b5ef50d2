// The index l-value: reading and writing an element by a number written in the script; its text, hash,
// equality and order.
#include "QvlExpression/QvlOMExpressionLValueIndex.h"

#include <string>

#include "QvlLogger/QvlCheck.h"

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
        retVal = parentText(Link::INDEX) + "[" + std::to_string(fIndex) + "]" + argumentText();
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
        if (isOrderedByCode(fIndex, otherVariable->fIndex, retVal)) QVL_LEAVE;
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// The element by the number: a read goes through the target's own read, a write reaches the element and copies
// the new value into it.
void OMExpressionLValueIndex::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                               const OMScopePtr& scope, ScriptPhase phase,
                                               OMNodePtr* newValue) const {
    getElement_yielding(task, result, accessType, scope, phase, newValue, fIndex, nullptr);
}

} // namespace Qvl

// The computed-index l-value: reading and writing an element or member selected by an expression's value;
// its text, hash, equality and order.
#include "QvlExpression/QvlOMExpressionLValueIndexByExpression.h"

#include <functional>
#include <utility>

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

namespace {
constexpr uint64_t INDEX_EXPRESSION_HASH_FACTOR = 11;
constexpr uint64_t INDEX_EXPRESSION_HASH_ADD = 3443422;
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
        // A block as the index keeps its braces, a comma list its parentheses.
        retVal = parentText(Link::INDEX) + "[" + operandText(fIndexExpression, false, false, true) + "]" +
                 argumentText();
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

// The index value selects the element; reading and writing go as for the index l-value.
void OMExpressionLValueIndexByExpression::getKind_yielding(const TaskPtr& task, OMNodePtr& result,
                                                           AccessType accessType, const OMScopePtr& scope,
                                                           ScriptPhase phase, OMNodePtr* newValue) const {
    getElement_yielding(task, result, accessType, scope, phase, newValue, 0, &fIndexExpression);
}

} // namespace Qvl

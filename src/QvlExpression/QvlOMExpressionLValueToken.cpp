// The built-in call l-value: text, hash, equality and order.
#include "QvlExpression/QvlOMExpressionLValueToken.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
constexpr uint64_t TOKEN_HASH_ADD = 112118899;
constexpr uint32_t TOKEN_HASH_FACTOR = 52441;
} // namespace

OMExpressionLValueToken::OMExpressionLValueToken(const OMNodePtr& parent, Token token)
    : OMExpressionLValue(parent), fToken(token) {}

OMExpressionLValueToken::~OMExpressionLValueToken() = default;

// The sum is worked out on the first call and kept in fHash, where zero means not yet computed; a
// sum that comes out as zero is simply worked out again on each call.
uint64_t OMExpressionLValueToken::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        if (fHash == 0) {
            SANITY_CHECK(fToken != Token::_none);
            // The token times the factor as a 32-bit product that wraps, read as signed and widened.
            const uint32_t product = static_cast<uint32_t>(fToken) * TOKEN_HASH_FACTOR;
            // Token 40951 is the first whose product, 2147511391, passes the signed maximum: it
            // becomes -2147455905, and widening it to 64 bits fills the high half with ones.
            const int64_t widened = static_cast<int32_t>(product);
            fHash = argumentHashSum() + TOKEN_HASH_ADD + static_cast<uint64_t>(widened);
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionLValueToken::toString() const {
    const std::string& name = OMStored::tokenToStr(fToken);
    if (!fParent) return name + argumentText();
    std::string text = parentText(Link::MEMBER);
    text += '.';
    text += name;
    text += argumentText();
    return text;
}

bool OMExpressionLValueToken::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        // The class derives virtually from its base, so a static_cast down from OMExpression would
        // not compile; the type code tested above is what makes the cast expected to succeed.
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueToken*>(&other);
        SANITY_CHECK(otherVariable);
        if (otherVariable->fToken != fToken) QVL_LEAVE;
        retVal = compareArgumentListEqual(other);
    QVL_BLOCK_END
    return retVal;
}

// Orders by expression type, then by token number, and by arguments only when both agree: token 3
// sorts before token 7 whatever their arguments.
bool OMExpressionLValueToken::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueToken*>(&other);
        SANITY_CHECK(otherVariable);
        const int32_t mine = static_cast<int32_t>(fToken);
        const int32_t theirs = static_cast<int32_t>(otherVariable->fToken);
        // Unequal tokens settle the order in both directions, so the arguments must not be
        // consulted after this.
        if (mine != theirs) {
            retVal = mine < theirs;
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// getKind_yielding, the built-in dispatcher, is in QvlBuiltinsDispatch.cpp.

} // namespace Qvl

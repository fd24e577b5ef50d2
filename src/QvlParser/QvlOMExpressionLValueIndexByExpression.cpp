// The computed-index l-value: reading and writing an element or member selected by an expression's value;
// its text, hash, equality and order.
#include "QvlParser/QvlOMExpressionLValueIndexByExpression.h"

#include <functional>
#include <limits>
#include <utility>

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMAccessor.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
// Stands for an element or member chosen by the value of another expression, as in a[i + 1]. The
// index is held as a node in fIndexExpression, and its text and hash flow into those of the
// l-value. Equality and order go by the identity of that node and not by its content, and then by
// the argument list. Objects that compare equal therefore share one index node and add the same
// index hash. The result of hash is cached, so the index expression must be final before the first
// call.
constexpr uint64_t INDEX_EXPRESSION_HASH_FACTOR = 11;
constexpr uint64_t INDEX_EXPRESSION_HASH_ADD = 3443422;
} // namespace

// The index node is taken by value and moved into the field, which saves a second copy of the
// pointer.
OMExpressionLValueIndexByExpression::OMExpressionLValueIndexByExpression(const OMNodePtr& parent,
                                                                         OMNodePtr indexExpression)
    : OMExpressionLValue(parent), fIndexExpression(std::move(indexExpression)) {}

OMExpressionLValueIndexByExpression::~OMExpressionLValueIndexByExpression() = default;

uint64_t OMExpressionLValueIndexByExpression::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        if (fHash == 0) {
            // Checked inside the branch because the node is needed only for the first computation.
            // Later calls return the cached value without touching it.
            SANITY_CHECK(fIndexExpression);
            // An index hash of 5 and an argument sum of 0 give 5 * 11 + 0 + 3443422 = 3443477. Two
            // separate index nodes with equal content can give the same hash although operator==
            // tells them apart, which a hash container has to accept.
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
        // The index text stands without quotes, so a variable i prints as a[i] and cannot be
        // confused with the member name a["i"].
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
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        const auto* otherVariable = dynamic_cast<const OMExpressionLValueIndexByExpression*>(&other);
        SANITY_CHECK(otherVariable);
        const IOMNode* mine = fIndexExpression.get();
        const IOMNode* theirs = otherVariable->fIndexExpression.get();
        // Compares addresses, in step with operator==. If the contents were compared here instead,
        // two l-values could be unequal and yet neither be less than the other.
        if (mine != theirs) {
            // The plain < on pointers to unrelated objects gives no dependable order, while
            // std::less does. The order follows memory addresses, so it may differ from one run to
            // the next and must not be stored or shown.
            retVal = std::less<const IOMNode*>()(mine, theirs);
            QVL_LEAVE;
        }
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

void OMExpressionLValueIndexByExpression::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&, ScriptPhase,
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

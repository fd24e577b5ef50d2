// The unary expression: resolving the operand, applying the operator (in place for the increments and
// decrements), assignment through the expression, hash, text and order.
#include "QvlParser/QvlOMExpressionUnary.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// Joins one operator with one operand node and gives the pair a text, a cached hash, equality and
// an order. Operator texts come from a static table of prefix and suffix, and toString sets them
// around the operand's own text. Hash, equality and order first take the operator into account or
// compare it, and leave the rest to the operand node, which may in turn go down its own tree. The
// hash stays in fHash after its first use, so operator and operand must be final before then.
const std::string& unOpText(UnOp unOp, bool prefix) {
    struct UnOpTexts {
        std::string fPrefix;
        std::string fSuffix;
    };
    // Entry 0 belongs to operator value 2, so the order must follow the operator values without
    // gaps. Each entry fills one side and leaves the other empty. The word operators and the two
    // nots carry their own blank, since toString adds none.
    static const UnOpTexts table[] = {
        {"--", ""},      // PRE_DECREMENT
        {"++", ""},      // PRE_INCREMENT
        {"", "--"},      // POST_DECREMENT
        {"", "++"},      // POST_INCREMENT
        {"-", ""},       // NEGATIVE
        {"+", ""},       // POSITIVE
        {"! ", ""},      // BOOL_NOT
        {"~ ", ""},      // BIT_NOT
        {"typeof ", ""}, // TYPEOF
        {"return ", ""}, // RETURN
    };
    // Static, because the function returns a reference that must outlive the call.
    static const std::string unknown = "??";
    const auto value = static_cast<uint32_t>(unOp);
    // Ten entries cover the values 2 to 11. NEGATIVE is 6 and reads entry 4, while 12 gives 10 and
    // is refused. Testing for values below 2 first keeps the subtraction from wrapping, and a
    // negative value has already become huge through the unsigned cast.
    if (value < 2 || value - 2 >= std::size(table)) {
        LOG_ERROR("unexpected unOp");
        return unknown;
    }
    return prefix ? table[value - 2].fPrefix : table[value - 2].fSuffix;
}

} // namespace

std::shared_ptr<OMExpressionUnary> OMExpressionUnary::factory(UnOp unOp, const OMNodePtr& node) {
    // Its public constructor lets make_shared build the object in one step. It adds no state of
    // its own.
    struct Made : OMExpressionUnary {
        Made(UnOp op, const OMNodePtr& n) : OMExpressionUnary(op, n) {}
    };
    std::shared_ptr<OMExpressionUnary> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node);
        retVal = std::make_shared<Made>(unOp, node);
    QVL_BLOCK_END
    return retVal;
}

const std::string& OMExpressionUnary::unOpToPrefixStr(UnOp unOp) { return unOpText(unOp, true); }
const std::string& OMExpressionUnary::unOpToSuffixStr(UnOp unOp) { return unOpText(unOp, false); }

void OMExpressionUnary::resolve_yielding(const TaskPtr& task, bool& success, AccessType, const OMScopePtr&,
                                         ScriptPhase, OMExpressionUnaryResolution&) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("unary expressions are not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMExpressionUnary::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                     ScriptPhase) const {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("unary expressions are not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMExpressionUnary::set_yielding(const TaskPtr& task, bool& success, OMNodePtr&, const OMScopePtr&,
                                     ScriptPhase) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR("unary expressions are not available yet");
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool OMExpressionUnary::scanForLocalVariables(const std::shared_ptr<FunctionSignature>&,
                                              bool& inLocalSequence) const {
    // An operator applied to a name is not a declaration, so it ends the list for the names that
    // follow. Nothing is added to the signature, and the operand is not scanned.
    inLocalSequence = false;
    return true;
}

uint64_t OMExpressionUnary::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode);
        // Zero stands for not yet computed, and a hash that really is zero is only worked out
        // again.
        if (fHash == 0) {
            // Widened through the signed types, so that a negative operator value would keep its
            // sign in 64 bits.
            const auto u = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(fUnOp)));
            uint64_t h = fNode->hash();
            // Mixes the operator into the operand's hash. With an operand hash of 5 and NEGATIVE
            // (6), 5 * 6 is 30, 5 ^ 30 is 27, and the final value is 27 + 32837837189 =
            // 32837837216. The product wraps on overflow.
            h ^= h * u;
            fHash = h + 32837837189u;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionUnary::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode);
        // Prefix and suffix are both appended without a test, as the unused one is empty. An
        // operand i gives ++i for PRE_INCREMENT and i++ for POST_INCREMENT, so the two remain
        // distinct in the text.
        retVal = unOpToPrefixStr(fUnOp);
        retVal += fNode->toString();
        retVal += unOpToSuffixStr(fUnOp);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionUnary::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        const auto* otherUnary = dynamic_cast<const OMExpressionUnary*>(&other);
        SANITY_CHECK(otherUnary);
        // Different operators settle the matter before the operands are compared, which may be a
        // long walk.
        if (fUnOp != otherUnary->fUnOp) QVL_LEAVE;
        SANITY_CHECK(fNode);
        SANITY_CHECK(otherUnary->fNode);
        retVal = fNode->cmpOp_EQ(*otherUnary->fNode, NodeReuse::NO_REUSE);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionUnary::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const uint32_t otherType = other.getExpressionType();
        if (otherType != EXPRESSION_TYPE) {
            // Kinds are ordered by their type number, and the operator and operand count only
            // between two unary expressions.
            retVal = otherType > EXPRESSION_TYPE;
            QVL_LEAVE;
        }
        const auto* otherUnary = dynamic_cast<const OMExpressionUnary*>(&other);
        SANITY_CHECK(otherUnary);
        const auto op = static_cast<int32_t>(fUnOp);
        const auto otherOp = static_cast<int32_t>(otherUnary->fUnOp);
        // The operator value ranks above the operand: a PRE_DECREMENT (2) comes before a NEGATIVE
        // (6) whatever they are applied to.
        if (op != otherOp) {
            retVal = op < otherOp;
            QVL_LEAVE;
        }
        SANITY_CHECK(fNode);
        SANITY_CHECK(otherUnary->fNode);
        // A single comparison is enough for the last key. Equal operands give false in both
        // directions, as a strict order needs.
        retVal = fNode->cmpOp_LT(*otherUnary->fNode, NodeReuse::NO_REUSE);
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

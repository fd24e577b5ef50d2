// The unary expression: resolving the operand, applying the operator (in place for the increments and
// decrements), assignment through the expression, hash, text and order.
#include "QvlExpression/QvlOMExpressionUnary.h"

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionLValue.h"

#include "QvlExpression/QvlOMExpressionResolvedGet.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

namespace {

const std::string& unOpText(UnOp unOp, bool prefix) {
    struct UnOpTexts {
        std::string fPrefix;
        std::string fSuffix;
    };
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
    static const std::string unknown = "??";
    const auto value = static_cast<uint32_t>(unOp);
    if (value < 2 || value - 2 >= std::size(table)) {
        LOG_ERROR("unexpected unOp");
        return unknown;
    }
    return prefix ? table[value - 2].fPrefix : table[value - 2].fSuffix;
}

// Return wrappers that nothing holds any more, kept per thread without their value: every call that returns a
// value makes one and drops it. While kept, a wrapper is left out of the count of stored nodes. The sanitizer
// build keeps none, so that each is checked.
struct KeptReturnWrappers {
    static constexpr size_t CAPACITY = 8;
    std::shared_ptr<OMStored> wrappers[CAPACITY];
    size_t count = 0;
    ~KeptReturnWrappers() {
        // Counted again, as their release counts them off.
        for (size_t i = 0; i < count; ++i) OMStored::countNodeKeptForReuse(false);
    }
};
thread_local KeptReturnWrappers tKeptReturnWrappers;

} // namespace

std::shared_ptr<OMExpressionUnary> OMExpressionUnary::factory(UnOp unOp, const OMNodePtr& node) {
    struct Made : OMExpressionUnary {
        Made(UnOp op, const OMNodePtr& n) : OMExpressionUnary(op, n) {}
    };
    std::shared_ptr<OMExpressionUnary> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node);
        // Expression and handle in one block from the per-thread pool: every returned value gets a wrapper.
        retVal = std::allocate_shared<Made>(PoolAllocator<Made>(), unOp, node);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionUnary::copyReturnedValueInPlace(const OMNodePtr& held) {
    if (!held || held.use_count() != 1 || held->getType() != OMType::Expression) return false;
    const OMStored* const wrapperNode = held->asStoredNode();
    if (!wrapperNode) return false;
    // The expression's only holders are the wrapper node and this handle.
    const std::shared_ptr<OMExpression> expression = wrapperNode->getExpression();
    if (!expression || expression.use_count() != 2 || expression->getExpressionType() != EXPRESSION_TYPE) {
        return false;
    }
    auto* const wrapper = const_cast<OMExpressionUnary*>(expression->asUnaryExpression());
    if (!wrapper || wrapper->fUnOp != UnOp::RETURN) return false;
    // Every wrapper inside is removed, as a new wrapper around the copy would have none.
    const OMNodePtr value = held->unwrapReturnValue();
    if (!value) return false;
    OMNodePtr copy = value->clone(0);
    if (!copy) return false;
    wrapper->fNode = std::move(copy);
    wrapper->fHash = 0;
    wrapper->fTreeDepth = 0;
    return true;
}

std::shared_ptr<OMStored> OMExpressionUnary::returnWrapperFactory(const std::shared_ptr<OMStored>& value) {
    KeptReturnWrappers& kept = tKeptReturnWrappers;
    if (kept.count != 0 && value) {
        std::shared_ptr<OMStored> wrapper = std::move(kept.wrappers[--kept.count]);
        OMStored::countNodeKeptForReuse(false);
        // A kept wrapper's expression is a `return` held by that wrapper alone (see takeReturnedValue).
        auto* const expression = const_cast<OMExpressionUnary*>(wrapper->getExpressionPayload()->asUnaryExpression());
        expression->fNode = value;
        expression->fHash = 0;
        expression->fTreeDepth = 0;
        return wrapper;
    }
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMExpressionUnary> expression = factory(UnOp::RETURN, value);
        SANITY_CHECK(expression);
        retVal = OMStored::factory(expression);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMExpressionUnary::takeReturnedValue(OMNodePtr node) {
    if (!node) return nullptr;
    // A stored wrapper is read in place; anything else is unwrapped as unwrapReturnValue does.
    OMStored* const stored = node->asStoredNode();
    const OMExpression* const payload =
        stored && stored->getType() == OMType::Expression ? stored->getExpressionPayload() : nullptr;
    const OMExpressionUnary* const unary =
        payload && payload->getExpressionType() == EXPRESSION_TYPE ? payload->asUnaryExpression() : nullptr;
    if (!unary || unary->fUnOp != UnOp::RETURN || !unary->fNode) return node->unwrapReturnValue();
    // The value, with any wrapper inside removed.
    OMNodePtr value = unary->fNode->getType() == OMType::Expression ? unary->fNode->unwrapReturnValue() : unary->fNode;
    if (!BlockPool::KEEPS_BLOCKS || !value || node.use_count() != 1) return value;
    KeptReturnWrappers& kept = tKeptReturnWrappers;
    if (kept.count == KeptReturnWrappers::CAPACITY) return value;
    // Only a wrapper whose expression nothing else holds either, and which carries nothing of its own: a new
    // wrapper could not be told apart from it.
    if (stored->hasAttrPermissionTable() || node->getDataStructureParent() ||
        stored->getExpression().use_count() != 2) {
        return value;
    }
    // Kept without its value, which goes to the caller alone.
    const_cast<OMExpressionUnary*>(unary)->fNode.reset();
    kept.wrappers[kept.count++] = std::shared_ptr<OMStored>(std::move(node), stored);
    OMStored::countNodeKeptForReuse(true);
    return value;
}

const std::string& OMExpressionUnary::unOpToPrefixStr(UnOp unOp) { return unOpText(unOp, true); }
const std::string& OMExpressionUnary::unOpToSuffixStr(UnOp unOp) { return unOpText(unOp, false); }

void OMExpressionUnary::resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                         const OMScopePtr& scope, ScriptPhase phase,
                                         OMExpressionUnaryResolution& resolution) const {
    enum Step : uint32_t { RESOLVE_OPERAND = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr resolvedNode;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(scope);
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        QVL_NEXT(frame, RESOLVE_OPERAND);
    QVL_CALL_STEP(frame, RESOLVE_OPERAND,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode, accessType, fNode, scope, phase,
                                                   HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_OPERAND) {
        const OMNodePtr& resolvedNode = frame->resolvedNode;
        // An operand that stays an expression (any non-constant while folding; at run time one that gave no
        // value, a keyword or a built-in's name) has no value to apply the operator to.
        if (lacksValue(resolvedNode, phase)) QVL_FINISH(frame);
        resolution.fResolvedNode = resolvedNode;
        success = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

// Defined inline ahead of the get, whose step runs it.
[[gnu::always_inline]] inline
void OMExpressionUnary::valueOfResolution(OMNodePtr& result, const OMExpressionUnaryResolution& resolution,
                                          const OMScopePtr& scope, ScriptPhase phase) const {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(resolution.fResolvedNode);
        if (fUnOp == UnOp::PRE_DECREMENT || fUnOp == UnOp::PRE_INCREMENT || fUnOp == UnOp::POST_DECREMENT ||
            fUnOp == UnOp::POST_INCREMENT) {
            // The operand's own node changes; the value is a separate node holding the new or the old value.
            const std::shared_ptr<OMStored> valueStored = resolution.fResolvedNode->getOMStoredPtr();
            SANITY_CHECK(valueStored);
            const std::shared_ptr<OMStored> tempNode = OMStored::undefinedFactory();
            SANITY_CHECK(tempNode);
            if (fUnOp == UnOp::PRE_DECREMENT) {
                SANITY_CHECK(valueStored->unop_pre_decrement(tempNode));
            } else if (fUnOp == UnOp::PRE_INCREMENT) {
                SANITY_CHECK(valueStored->unop_pre_increment(tempNode));
            } else if (fUnOp == UnOp::POST_DECREMENT) {
                SANITY_CHECK(valueStored->unop_post_decrement(tempNode));
            } else {
                SANITY_CHECK(valueStored->unop_post_increment(tempNode));
            }
            result = tempNode;
            QVL_LEAVE;
        }
        // A literal of the script returned from a function leaves as a copy, so that nothing the caller does
        // with the call's value can change the script text.
        const OMNodePtr& operand = fUnOp == UnOp::RETURN && phase == ScriptPhase::RUN && resolution.fResolvedNode == fNode
                                       ? OMNode::detachLiteral(resolution.fResolvedNode, fNode)
                                       : resolution.fResolvedNode;
        result = OMNode::unaryOperation(fUnOp, operand, scope, NodeReuse::NO_REUSE);
        SANITY_CHECK_AS("retVal", result);
    QVL_BLOCK_END
}

void OMExpressionUnary::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope, ScriptPhase phase) const {
    getResolved_yielding(*this, task, result, accessType, scope, phase);
}

void OMExpressionUnary::set_yielding(const TaskPtr& task, bool& done, OMNodePtr& value, const OMScopePtr& scope,
                                     ScriptPhase phase) {
    enum Step : uint32_t { RESOLVE_OPERAND = 1, ASSIGN = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr lValue;
        bool assignSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) done = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        QVL_NEXT(frame, RESOLVE_OPERAND);
    QVL_CALL_STEP(frame, RESOLVE_OPERAND,
                  OMNode::getResolvedNode_yielding(task, frame->lValue, AccessType::GET_CREATE, fNode, scope, phase,
                                                   HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_OPERAND) {
        OMNodePtr& lValue = frame->lValue;
        if (lacksValue(lValue, phase)) QVL_FINISH(frame);
        // The value goes into the node the operator computes from the operand, not into the operand.
        lValue = OMNode::unaryOperation(fUnOp, lValue, scope, NodeReuse::NO_REUSE);
        SANITY_CHECK(lValue);
        QVL_NEXT(frame, ASSIGN);
    }
    QVL_CALL_STEP(frame, ASSIGN, frame->lValue->setAndAccess_yielding(task, frame->assignSuccess, value))
    QVL_AFTER_CALL(ASSIGN)
        SANITY_CHECK_AS("success", frame->assignSuccess);
        done = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool OMExpressionUnary::scanForLocalVariables(const std::shared_ptr<FunctionSignature>&,
                                              bool& inLocalSequence) const {
    inLocalSequence = false;
    return true;
}

uint64_t OMExpressionUnary::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode);
        if (fHash == 0) {
            const auto u = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(fUnOp)));
            uint64_t h = fNode->hash();
            h ^= h * u;
            fHash = h + 32837837189u;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

namespace {

// The operand's expression when it is a postfix operator's.
bool isPostfixOperator(const OMExpression* expression) {
    const OMExpressionUnary* const unary = expression ? expression->asUnaryExpression() : nullptr;
    return unary && (unary->getUnOp() == UnOp::POST_INCREMENT || unary->getUnOp() == UnOp::POST_DECREMENT);
}

// Whether the operand of a prefix operator written `prefix`, whose text is `text`, needs parentheses besides
// those of a binary operand: a postfix operator's expression (`-a--` reads as `(-a)--`), a chain of links on a
// literal or on a postfix operator's expression (`--"s"[1]` reads as `(--"s")[1]`), and after a '-' or '+' a
// text that begins with the same sign, which would join it into another token (`-(-a)` is no `--a`; `+-a`
// reads as written).
bool isGroupedAfterPrefix(const std::string& prefix, const OMNodePtr& operand, const std::string& text) {
    if (prefix.empty()) return false;
    if ((prefix.back() == '-' || prefix.back() == '+') && !text.empty() && text[0] == prefix.back()) return true;
    if (operand->getType() != OMType::Expression) return false;
    const std::shared_ptr<OMExpression> expression = operand->getExpression();
    if (isPostfixOperator(expression.get())) return true;
    // The link chain's first part: a name, or what the chain's links follow.
    const OMExpressionLValue* link = expression ? expression->asLValueExpression() : nullptr;
    while (link && link->getParent()) {
        const OMNodePtr& parent = link->getParent();
        if (parent->getType() != OMType::Expression) return true;
        const std::shared_ptr<OMExpression> parentExpression = parent->getExpression();
        if (isPostfixOperator(parentExpression.get())) return true;
        link = parentExpression ? parentExpression->asLValueExpression() : nullptr;
    }
    return false;
}

} // namespace

std::string OMExpressionUnary::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode);
        retVal = unOpToPrefixStr(fUnOp);
        if (fUnOp == UnOp::RETURN) {
            retVal += fNode->toString();
        } else if (OMExpressionBinary::printedValueOperatorOf(fNode)) {
            // A prefix or postfix operator binds tighter than any binary one: its binary operand is grouped.
            retVal += '(';
            retVal += fNode->toString();
            retVal += ')';
        } else {
            const std::string text = operandText(fNode, true);
            const bool grouped = isGroupedAfterPrefix(retVal, fNode, text);
            if (grouped) retVal += '(';
            retVal += text;
            if (grouped) retVal += ')';
        }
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
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherUnary = dynamic_cast<const OMExpressionUnary*>(&other);
        SANITY_CHECK(otherUnary);
        if (isOrderedByCode(fUnOp, otherUnary->fUnOp, retVal)) QVL_LEAVE;
        SANITY_CHECK(fNode);
        SANITY_CHECK(otherUnary->fNode);
        retVal = isLessByOperands({{&fNode, &otherUnary->fNode}});
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The conditional expression: resolving the condition and the chosen operand, the refused assignment, the
// local-variable scan, hash, text and order.
#include "QvlExpression/QvlOMExpressionTernary.h"

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionResolvedGet.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

struct TernOpTexts {
    std::string fPrefix;
    std::string fInfix1;
    std::string fInfix2;
    std::string fSuffix;
};

const std::string& ternOpText(TernOp ternOp, std::string TernOpTexts::*part) {
    static const TernOpTexts conditional{"", " ? ", " : ", ""};
    static const TernOpTexts ifElse{"if (", ") {", "} else {", "}"};
    static const TernOpTexts unknown{"??", "??", "??", "??"};
    switch (ternOp) {
    case TernOp::CONDITIONAL:
        return conditional.*part;
    case TernOp::IF_ELSE:
        return ifElse.*part;
    }
    LOG_ERROR("unexpected ternOp");
    return unknown.*part;
}

} // namespace

std::shared_ptr<OMExpressionTernary> OMExpressionTernary::factory(TernOp ternOp, const OMNodePtr& node1,
                                                                  const OMNodePtr& node2, const OMNodePtr& node3) {
    struct Made : OMExpressionTernary {
        Made(TernOp op, const OMNodePtr& n1, const OMNodePtr& n2, const OMNodePtr& n3)
            : OMExpressionTernary(op, n1, n2, n3) {}
    };
    std::shared_ptr<OMExpressionTernary> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(node1);
        SANITY_CHECK(node2);
        SANITY_CHECK(node3);
        retVal = std::make_shared<Made>(ternOp, node1, node2, node3);
    QVL_BLOCK_END
    return retVal;
}

const std::string& OMExpressionTernary::ternOpToPrefixStr(TernOp t) { return ternOpText(t, &TernOpTexts::fPrefix); }
const std::string& OMExpressionTernary::ternOpToInfix1Str(TernOp t) { return ternOpText(t, &TernOpTexts::fInfix1); }
const std::string& OMExpressionTernary::ternOpToInfix2Str(TernOp t) { return ternOpText(t, &TernOpTexts::fInfix2); }
const std::string& OMExpressionTernary::ternOpToSuffixStr(TernOp t) { return ternOpText(t, &TernOpTexts::fSuffix); }

void OMExpressionTernary::resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                           const OMScopePtr& scope, ScriptPhase phase,
                                           OMExpressionTernaryResolution& resolution) const {
    enum Step : uint32_t { RESOLVE_CONDITION = 1, RESOLVE_CHOSEN = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr resolvedCondition;
        // The chosen operand and its value.
        OMNodePtr resolvedNode;
        OMNodePtr wrappedResolvedNode;
    };
    // A fresh run-time read whose parts all resolve at once (getsValueDirectly) runs the steps below in their
    // order without a frame: the same checks, the same value.
    if (phase == ScriptPhase::RUN && accessType == AccessType::GET && task && !task->hasSuspendedFrame() &&
        getsValueDirectly(accessType, scope)) {
        success = false;
        QVL_BLOCK_BEGIN
            if (scope->getType() != OMType::Map) scope->setEmptyMap();
            bool holds = false;
            if (!conditionHoldsDirectly(task, holds, scope)) QVL_LEAVE;
            OMNodePtr wrappedResolvedNode;
            OMNode::getResolvedNode_yielding(task, wrappedResolvedNode, accessType, holds ? fNode2 : fNode3, scope,
                                             phase, HandleReturnValue::KEEP_WRAPPED);
            // The chosen operand gave no value: the conditional has none.
            if (!wrappedResolvedNode) QVL_LEAVE;
            // A plain value (the common case) is neither a break nor a return wrapper, and is resolved.
            if (!isPlainValue(*wrappedResolvedNode) && !wrappedResolvedNode->isKeyword(Token::_break)) {
                if (wrappedResolvedNode->isWrappedReturnValue()) {
                    const OMNodePtr tested = wrappedResolvedNode->unwrapReturnValue();
                    if (!tested || !tested->isResolved(phase)) QVL_LEAVE;
                } else if (!wrappedResolvedNode->isResolved(phase)) {
                    QVL_LEAVE;
                }
            }
            resolution.fResolvedNode = std::move(wrappedResolvedNode);
            success = true;
        QVL_BLOCK_END
        return;
    }
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        // The conditional operator is never folded.
        if (phase == ScriptPhase::PARSE && fTernOp == TernOp::CONDITIONAL) QVL_FINISH(frame);
        SANITY_CHECK(scope);
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        SANITY_CHECK(fNode1);
        QVL_NEXT(frame, RESOLVE_CONDITION);
    QVL_CALL_STEP(frame, RESOLVE_CONDITION,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedCondition, accessType, fNode1, scope, phase,
                                                   HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(RESOLVE_CONDITION) {
        const OMNodePtr& resolvedCondition = frame->resolvedCondition;
        // A condition without value (see OMExpression::lacksValue) leaves the conditional without one.
        if (!resolvedCondition || !resolvedCondition->isResolved(phase)) QVL_FINISH(frame);
        if (phase == ScriptPhase::RUN && lacksValue(resolvedCondition, phase)) QVL_FINISH(frame);
        if (fTernOp != TernOp::CONDITIONAL && fTernOp != TernOp::IF_ELSE) {
            LOG_ERROR("unexpected ternary operator");
            QVL_FINISH(frame);
        }
        frame->resolvedNode = resolvedCondition->getAsBool() ? fNode2 : fNode3;
        SANITY_CHECK_AS("resolvedNode", frame->resolvedNode);
        QVL_NEXT(frame, RESOLVE_CHOSEN);
    }
    QVL_CALL_STEP(frame, RESOLVE_CHOSEN,
                  OMNode::getResolvedNode_yielding(task, frame->wrappedResolvedNode, accessType, frame->resolvedNode,
                                                   scope, phase, HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(RESOLVE_CHOSEN) {
        const OMNodePtr& wrappedResolvedNode = frame->wrappedResolvedNode;
        // The chosen operand gave no value: the conditional has none.
        if (!wrappedResolvedNode) QVL_FINISH(frame);
        // A break or return is passed up as it is; the test looks at what it carries (a break nothing).
        if (wrappedResolvedNode->isKeyword(Token::_break)) {
            resolution.fResolvedNode = wrappedResolvedNode;
            success = true;
            QVL_FINISH(frame);
        }
        if (wrappedResolvedNode->isWrappedReturnValue()) {
            const OMNodePtr tested = wrappedResolvedNode->unwrapReturnValue();
            if (!tested || !tested->isResolved(phase)) QVL_FINISH(frame);
            resolution.fResolvedNode = wrappedResolvedNode;
            success = true;
            QVL_FINISH(frame);
        }
        if (!wrappedResolvedNode->isResolved(phase)) QVL_FINISH(frame);
        resolution.fResolvedNode = wrappedResolvedNode;
        success = true;
        QVL_FINISH(frame);
    }
    QVL_STEPS_END(frame)
}

bool OMExpressionTernary::conditionHoldsDirectly(const TaskPtr& task, bool& holds, const OMScopePtr& scope) const {
    OMNodePtr resolvedCondition;
    if (fConditionOperator) {
        // A value operator is asked only whether it holds: a comparison of two Ints makes no result node. Its
        // get would count the step tests of its resumable way, eight, which are counted here.
        OMExpressionBinary::TruthOnly truthOnly;
        fConditionOperator->getConditionDirectly(task, resolvedCondition, truthOnly, AccessType::GET, scope);
        task->countStepsDone(8);
        if (truthOnly.given) {
            holds = truthOnly.holds;
            return true;
        }
        // As the resolution of the condition node: no value leaves the node itself, a returned value unwrapped.
        if (!resolvedCondition) resolvedCondition = fNode1;
        if (resolvedCondition->getType() == OMType::Expression) {
            resolvedCondition = resolvedCondition->unwrapReturnValue();
        }
    } else {
        OMNode::getResolvedNode_yielding(task, resolvedCondition, AccessType::GET, fNode1, scope, ScriptPhase::RUN,
                                         HandleReturnValue::UNWRAP);
    }
    // A condition without value (see OMExpression::lacksValue) gives the conditional none.
    if (!resolvedCondition || !resolvedCondition->isResolved(ScriptPhase::RUN) ||
        lacksValue(resolvedCondition, ScriptPhase::RUN)) {
        return false;
    }
    holds = resolvedCondition->getAsBool();
    return true;
}

bool OMExpressionTernary::getsValueDirectly(AccessType accessType, const OMScopePtr& scope) const {
    if (accessType != AccessType::GET || !scope || !fNode1 || !fNode2 || !fNode3) return false;
    if (fTernOp != TernOp::CONDITIONAL && fTernOp != TernOp::IF_ELSE) return false;
    if (fResolvesAtOnce < 0) {
        fResolvesAtOnce = OMNode::resolvesAtOnce(*fNode1, scope) && OMNode::resolvesAtOnce(*fNode2, scope) &&
                          OMNode::resolvesAtOnce(*fNode3, scope);
        // A value operator that resolves at once gets its value directly (OMNode::resolvesAtOnce).
        fConditionOperator = fResolvesAtOnce ? OMExpressionBinary::valueOperatorOf(*fNode1) : nullptr;
    }
    return fResolvesAtOnce == 1;
}

void OMExpressionTernary::getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                           const OMScopePtr& scope) const {
    // The resolution takes its direct way; the value is the chosen operand's, as resolved.
    result.reset();
    bool success = false;
    OMExpressionTernaryResolution resolution;
    resolve_yielding(task, success, accessType, scope, ScriptPhase::RUN, resolution);
    if (success) valueOfResolution(result, resolution, scope, ScriptPhase::RUN);
}

void OMExpressionTernary::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                       const OMScopePtr& scope, ScriptPhase phase) const {
    // A fresh run-time read whose parts all resolve at once completes without frames. It counts the step tests
    // of the resumable way: two of the get and five of the resolution.
    if (phase == ScriptPhase::RUN && task && !task->hasSuspendedFrame() && getsValueDirectly(accessType, scope)) {
        getValueDirectly(task, result, accessType, scope);
        task->countStepsDone(7);
        return;
    }
    getResolved_yielding(*this, task, result, accessType, scope, phase);
}

void OMExpressionTernary::set_yielding(const TaskPtr& task, bool& success, OMNodePtr&, const OMScopePtr&,
                                       ScriptPhase) {
    refuseSet_yielding(task, success, "setting value on ternary");
}

bool OMExpressionTernary::scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                                bool& inLocalSequence) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        SANITY_CHECK(fNode3);
        // An incoming declaration reaches only the condition.
        for (const OMNodePtr* node : {&fNode1, &fNode2, &fNode3}) {
            const std::shared_ptr<OMExpression> expression = (*node)->getExpression();
            if (expression) expression->scanForLocalVariables(functionSignature, inLocalSequence);
            inLocalSequence = false;
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t OMExpressionTernary::hash() const {
    uint64_t retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        SANITY_CHECK(fNode3);
        if (fHash == 0) {
            const auto t = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(fTernOp)));
            uint64_t h = static_cast<uint64_t>(fNode1->hash()) * t;
            h += static_cast<uint64_t>(fNode2->hash()) * (t + 2);
            h += static_cast<uint64_t>(fNode3->hash()) * (t + 4);
            fHash = h + 1123999u;
        }
        retVal = fHash;
    QVL_BLOCK_END
    return retVal;
}

std::string OMExpressionTernary::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNode1);
        SANITY_CHECK(fNode2);
        SANITY_CHECK(fNode3);
        // The operands of a conditional that are assignments or comma lists keep their parentheses, and so does
        // a conditional as its condition or its first option; the parts of an if have delimiters of their own.
        const bool conditional = fTernOp == TernOp::CONDITIONAL;
        retVal = ternOpToPrefixStr(fTernOp);
        // The condition of an if stands in its parentheses.
        retVal += conditional ? operandText(fNode1, true) : operandText(fNode1, false, false, true);
        retVal += ternOpToInfix1Str(fTernOp);
        retVal += conditional ? operandText(fNode2, true) : fNode2->toString();
        // An if without else prints no else part.
        if (fTernOp != TernOp::IF_ELSE || fNode3->getType() != OMType::Undefined) {
            retVal += ternOpToInfix2Str(fTernOp);
            retVal += conditional ? operandText(fNode3, false) : fNode3->toString();
        }
        retVal += ternOpToSuffixStr(fTernOp);
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionTernary::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        const auto* otherTernary = dynamic_cast<const OMExpressionTernary*>(&other);
        SANITY_CHECK(otherTernary);
        if (fTernOp != otherTernary->fTernOp) QVL_LEAVE;
        SANITY_CHECK(fNode1 && fNode2 && fNode3);
        SANITY_CHECK(otherTernary->fNode1 && otherTernary->fNode2 && otherTernary->fNode3);
        if (fNode1->cmpOp_NE(*otherTernary->fNode1, NodeReuse::NO_REUSE)) QVL_LEAVE;
        if (fNode2->cmpOp_NE(*otherTernary->fNode2, NodeReuse::NO_REUSE)) QVL_LEAVE;
        if (fNode3->cmpOp_NE(*otherTernary->fNode3, NodeReuse::NO_REUSE)) QVL_LEAVE;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionTernary::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherTernary = dynamic_cast<const OMExpressionTernary*>(&other);
        SANITY_CHECK(otherTernary);
        if (isOrderedByCode(fTernOp, otherTernary->fTernOp, retVal)) QVL_LEAVE;
        SANITY_CHECK(fNode1 && fNode2 && fNode3);
        SANITY_CHECK(otherTernary->fNode1 && otherTernary->fNode2 && otherTernary->fNode3);
        retVal = isLessByOperands(
            {{&fNode1, &otherTernary->fNode1}, {&fNode2, &otherTernary->fNode2}, {&fNode3, &otherTernary->fNode3}});
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The sequence expression: building the chain, resolving and folding its operands, the local-variable scan,
// hash, text and order.
#include "QvlExpression/QvlOMExpressionSequence.h"

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionResolvedGet.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

std::shared_ptr<OMExpressionSequence> OMExpressionSequence::factory(BinOp binOp) {
    struct Made : OMExpressionSequence {
        explicit Made(BinOp op) : OMExpressionSequence(op) {}
    };
    return std::make_shared<Made>(binOp);
}

bool OMExpressionSequence::append(const OMNodePtr& node) {
    if (!fNodeSequence) fNodeSequence = std::make_shared<OMArray>();
    fNodeSequence->push_back(node);
    if (!node) fHasEmptyOperand = true;
    fSumOperandsDirect = -1;
    fLeadingStatementsAtOnce = SIZE_MAX;
    fHash = 0;
    // A depth already known grows with the new operand, so that a long chain is never counted again.
    if (fTreeDepth != 0) fTreeDepth = deeperOf(fTreeDepth, node);
    return true;
}

uint32_t OMExpressionSequence::computeTreeDepth() const {
    uint32_t depth = 1;
    if (fNodeSequence) {
        for (const OMNodePtr& node : *fNodeSequence) depth = deeperOf(depth, node);
    }
    return depth;
}

OMNodePtr OMExpressionSequence::getNode(size_t idx) const {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fNodeSequence);
        SANITY_CHECK(idx < fNodeSequence->size());
        retVal = (*fNodeSequence)[idx];
    QVL_BLOCK_END
    return retVal;
}

void OMExpressionSequence::resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                            const OMScopePtr& scope, ScriptPhase phase,
                                            OMExpressionSequenceResolution& resolution) const {
    enum Step : uint32_t { NEXT_OPERAND = 1, RESOLVE_OPERAND = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        size_t position = 0;
        OMNodePtr node;
        OMNodePtr resolvedNode;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fBinOp != BinOp::ASSIGN);
        SANITY_CHECK(scope);
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        success = true;
        QVL_NEXT(frame, NEXT_OPERAND);
    case NEXT_OPERAND: {
        if (frame->position >= getNodeCount()) QVL_FINISH(frame);
        frame->node = (*fNodeSequence)[frame->position];
        if (!frame->node) success = false;
        SANITY_CHECK_AS("node", frame->node);
        QVL_NEXT(frame, RESOLVE_OPERAND);
    }
    QVL_CALL_STEP(frame, RESOLVE_OPERAND,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode, accessType, frame->node, scope, phase,
                                                   HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(RESOLVE_OPERAND) {
        const OMNodePtr& resolvedNode = frame->resolvedNode;
        if (!resolvedNode || !resolvedNode->isResolved(phase)) {
            // The operands after it are not resolved: at parse time the sequence stays an expression.
            success = false;
            QVL_FINISH(frame);
        }
        if (fBinOp == BinOp::COMMA || fBinOp == BinOp::SEMICOLON) {
            resolution.fLastResolvedNode = resolvedNode;
            // A return or break ends a statement or comma list.
            if (resolvedNode->isWrappedReturnValue() || resolvedNode->isKeyword(Token::_break)) QVL_FINISH(frame);
        } else {
            // A '+' chain resolves every operand and folds them all.
            if (!resolution.fResolvedNodes) {
                resolution.fResolvedNodes = std::make_shared<OMArray>();
                resolution.fResolvedNodes->reserve(getNodeCount());
            }
            resolution.fResolvedNodes->push_back(resolvedNode);
        }
        ++frame->position;
        QVL_NEXT(frame, NEXT_OPERAND);
    }
    QVL_STEPS_END(frame)
}

bool OMExpressionSequence::foldSum(OMNodePtr& result, const OMNodePtr* operands, size_t count,
                                   const OMScopePtr& scope, bool& returnSeen, const OMNodePtr* appendTarget,
                                   bool* appended) const {
    QVL_BLOCK_BEGIN
        // The first operand is the String node of the variable the assignment around the chain replaces, and
        // held only by its scope entry, the assignment and the operand list: the others are added to it, in
        // place, unless one of them is that node as well.
        bool inPlace = appendTarget && count > 1 && operands[0] == *appendTarget && operands[0].use_count() == 3;
        if (inPlace) {
            const OMStored* const stored = operands[0]->asStoredNode();
            inPlace = stored && stored->OMStored::getType() == OMType::String;
        }
        // An operand without value (a built-in's name, or a returned one; see lacksValue) leaves the chain
        // without one. Added to in place, the variable keeps its text: each operand is looked at before anything
        // is added.
        for (size_t i = 1; inPlace && i < count; ++i) {
            const OMNodePtr& node = operands[i];
            inPlace = node != operands[0];
            if (!isPlainValue(*node) &&
                lacksValue(node->isWrappedReturnValue() ? node->unwrapReturnValue() : node, ScriptPhase::RUN)) {
                result.reset();
                return false;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            OMNodePtr node = operands[i];
            if (!isPlainValue(*node)) {
                if (node->isWrappedReturnValue()) {
                    returnSeen = true;
                    node = node->unwrapReturnValue();
                    SANITY_CHECK(node);
                }
                if (lacksValue(node, ScriptPhase::RUN)) {
                    result.reset();
                    return false;
                }
            }
            // The accumulator starts as a copy, so that no operand is changed, and is then reused.
            if (!result) {
                result = inPlace ? node : node->clone(0);
            } else {
                result = OMNode::binaryOperation(fBinOp, result, NodeReuse::REUSE, node, NodeReuse::NO_REUSE, scope);
            }
            SANITY_CHECK_AS("retVal", result);
        }
        QVL_LEAVE_IF_LEFT
        if (appended) *appended = inPlace && result == operands[0];
        return true;
    QVL_BLOCK_END
    return false;
}

size_t OMExpressionSequence::leadingStatementsAtOnce(const OMScopePtr& scope) const {
    if (fLeadingStatementsAtOnce == SIZE_MAX) {
        const size_t count = getNodeCount();
        size_t leading = 0;
        while (leading < count && (*fNodeSequence)[leading] &&
               OMNode::resolvesAtOnce(*(*fNodeSequence)[leading], scope)) {
            ++leading;
        }
        fLeadingStatementsAtOnce = leading;
    }
    return fLeadingStatementsAtOnce;
}

bool OMExpressionSequence::getsValueDirectly(AccessType accessType, const OMScopePtr& scope) const {
    const size_t count = getNodeCount();
    if (fBinOp == BinOp::SEMICOLON || fBinOp == BinOp::COMMA) {
        // A list read whose every statement resolves at once.
        return accessType == AccessType::GET && scope && !fHasEmptyOperand && count != 0 &&
               leadingStatementsAtOnce(scope) == count;
    }
    if (fBinOp != BinOp::ADD || count == 0 || count > MAX_DIRECT_OPERANDS || !scope) return false;
    if (accessType != AccessType::GET && accessType != AccessType::GET_CREATE) return false;
    if (fSumOperandsDirect < 0) learnSumOperands();
    // Only whether the scope answers a bare name at once depends on the access and the scope.
    return fSumOperandsDirect == 1 && (!fSumHasName || namesAnswerAtOnce(accessType, scope));
}

void OMExpressionSequence::learnSumOperands() const {
    // A literal or a bare name is what the parsed operand is, whatever the access or the scope of a read.
    bool direct = true;
    bool hasName = false;
    const size_t count = getNodeCount();
    for (size_t i = 0; i < count && direct; ++i) {
        const OMNodePtr& node = (*fNodeSequence)[i];
        const OMExpression* expression = nullptr;
        const OperandShape shape = node ? parsedOperandForm(*node, expression) : OperandShape::OTHER;
        direct = shape == OperandShape::LITERAL || shape == OperandShape::BARE_NAME;
        hasName = hasName || shape == OperandShape::BARE_NAME;
        if (i < MAX_DIRECT_OPERANDS) fSumNames[i] = shape == OperandShape::BARE_NAME ? expression : nullptr;
    }
    fSumOperandsDirect = direct && count <= MAX_DIRECT_OPERANDS;
    fSumHasName = hasName;
}

bool OMExpressionSequence::getDirect(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope) const {
    if (!getsValueDirectly(accessType, scope)) return false;
    getValueDirectly(task, result, accessType, scope);
    return true;
}

// Defined inline ahead of the gets that run it.
[[gnu::always_inline]] inline
bool OMExpressionSequence::getSumDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                          const OMScopePtr& scope, const OMNodePtr* appendTarget) const {
    bool appended = false;
    result.reset();
    QVL_BLOCK_BEGIN
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        // Every operand is resolved before the fold, as in the resumable get. What each operand is was learned
        // when the chain was found to get its value directly: a literal or the bare name's expression.
        if (fSumOperandsDirect < 0) learnSumOperands();
        SANITY_CHECK(fSumOperandsDirect == 1);
        OMNodePtr resolvedNodes[MAX_DIRECT_OPERANDS];
        const size_t count = getNodeCount();
        for (size_t i = 0; i < count; ++i) {
            const OMNodePtr& node = (*fNodeSequence)[i];
            const OMExpression* const name = fSumNames[i];
            OMNodePtr& resolvedNode = resolvedNodes[i];
            resolveDirectOperand(task, resolvedNode, name ? OperandShape::BARE_NAME : OperandShape::LITERAL, name,
                                 node, accessType, scope);
            // The operands after it are not resolved, and the chain has no value.
            if (!resolvedNode || (!isPlainValue(*resolvedNode) && !resolvedNode->isResolved(ScriptPhase::RUN))) {
                QVL_LEAVE;
            }
        }
        QVL_LEAVE_IF_LEFT
        bool returnSeen = false;
        if (!foldSum(result, resolvedNodes, count, scope, returnSeen, appendTarget, &appended)) QVL_LEAVE;
        SANITY_CHECK_AS("retVal", result);
        if (returnSeen) result = result->wrapReturnValue();
    QVL_BLOCK_END
    return appended && result;
}

void OMExpressionSequence::getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                            const OMScopePtr& scope) const {
    if (fBinOp == BinOp::SEMICOLON || fBinOp == BinOp::COMMA) {
        // Every statement resolves at once: the list's get takes no frame.
        getStatements_yielding(task, result, accessType, scope);
        return;
    }
    getSumDirectly(task, result, accessType, scope, nullptr);
}

bool OMExpressionSequence::getValueDirectlyInto(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                                const OMScopePtr& scope, const OMNodePtr& target) const {
    if (fBinOp != BinOp::ADD) {
        getValueDirectly(task, result, accessType, scope);
        return false;
    }
    return getSumDirectly(task, result, accessType, scope, &target);
}

// Defined inline ahead of the get, whose steps run them.
[[gnu::always_inline]] inline
bool OMExpressionSequence::answersBeforeResolution(OMNodePtr& result) const {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fBinOp != BinOp::ASSIGN);
        if (getNodeCount() != 0) return false;
        result = OMStored::undefinedFactory();
    QVL_BLOCK_END
    return true;
}

[[gnu::always_inline]] inline
void OMExpressionSequence::valueOfResolution(OMNodePtr& result, const OMExpressionSequenceResolution& resolution,
                                             const OMScopePtr& scope, ScriptPhase phase) const {
    QVL_BLOCK_BEGIN
        const OMArgList& resolvedNodes = resolution.fResolvedNodes;
        const bool isStatementList = fBinOp == BinOp::COMMA || fBinOp == BinOp::SEMICOLON;
        if (isStatementList ? !resolution.fLastResolvedNode : !resolvedNodes || resolvedNodes->empty()) {
            result = OMStored::undefinedFactory();
            QVL_LEAVE;
        }
        bool returnSeen = false;
        if (isStatementList) {
            // Each step of these folds makes the accumulator a copy of the next operand and looks at nothing
            // else, so the value is a copy of the last operand; only that copy is made. A return can only be
            // the last operand, since it ends the resolution.
            OMNodePtr wrappedValue;
            if (phase == ScriptPhase::RUN && isUnsharedValue(resolution.fLastResolvedNode, wrappedValue)) {
                // Nothing else holds the value (or the return wrapper made for it alone), and the resolution is
                // dropped after this: a copy could not be told apart from it, so it is handed on as it is.
                result = resolution.fLastResolvedNode;
                QVL_LEAVE;
            }
            // A return wrapper that nothing else holds takes the copy of its value in place of the value,
            // instead of a new wrapper around the copy.
            if (phase == ScriptPhase::RUN &&
                OMExpressionUnary::copyReturnedValueInPlace(resolution.fLastResolvedNode)) {
                result = resolution.fLastResolvedNode;
                QVL_LEAVE;
            }
            OMNodePtr last = resolution.fLastResolvedNode;
            if (wrappedValue && wrappedValue->getType() != OMType::Expression) {
                // The test above found the return wrapper's value, which is no wrapper itself: it is what removing
                // the wrappers gives.
                returnSeen = true;
                last = std::move(wrappedValue);
            } else if (last->isWrappedReturnValue()) {
                returnSeen = true;
                last = last->unwrapReturnValue();
                SANITY_CHECK(last);
            }
            result = last->clone(0);
        } else if (!foldSum(result, resolvedNodes->data(), resolvedNodes->size(), scope, returnSeen)) {
            QVL_LEAVE;
        }
        SANITY_CHECK_AS("retVal", result);
        if (returnSeen) result = result->wrapReturnValue();
    QVL_BLOCK_END
}

void OMExpressionSequence::get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                        const OMScopePtr& scope, ScriptPhase phase) const {
    if (phase == ScriptPhase::RUN && task) {
        if ((fBinOp == BinOp::SEMICOLON || fBinOp == BinOp::COMMA) && scope && !fHasEmptyOperand) {
            getStatements_yielding(task, result, accessType, scope);
            return;
        }
        // A fresh run-time get of a short '+' chain of literals and bare names completes without frames.
        if (!task->hasSuspendedFrame() && getDirect(task, result, accessType, scope)) {
            // The step tests of the resumable way: three of its own and three for each operand.
            task->countStepsDone(static_cast<int32_t>(3 + 3 * getNodeCount()));
            return;
        }
        if (fBinOp == BinOp::ADD && scope && !fHasEmptyOperand && getNodeCount() != 0 &&
            getNodeCount() <= MAX_DIRECT_OPERANDS) {
            getSum_yielding(task, result, accessType, scope);
            return;
        }
    }
    getResolved_yielding(*this, task, result, accessType, scope, phase);
}

void OMExpressionSequence::getStatements_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                                  const OMScopePtr& scope) const {
    size_t first = 0;
    if (!task->hasSuspendedFrame()) {
        result.reset();
        if (answersBeforeResolution(result)) return;
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        // The statements that resolve at once, without a frame: literals, bare names, value expressions and
        // conditionals over them, returns of such values. The resumable way's step tests for them are counted:
        // three for each statement, and those of its two frames.
        const size_t count = getNodeCount();
        OMNodePtr lastResolvedNode;
        const size_t atOnce = accessType == AccessType::GET ? leadingStatementsAtOnce(scope) : 0;
        for (; first < atOnce; ++first) {
            const OMNodePtr& node = (*fNodeSequence)[first];
            OMNodePtr resolvedNode;
            OMNode::getResolvedNode_yielding(task, resolvedNode, accessType, node, scope, ScriptPhase::RUN,
                                             HandleReturnValue::KEEP_WRAPPED);
            task->countStepsDone(3);
            if (!resolvedNode || !resolvedNode->isResolved(ScriptPhase::RUN)) {
                // An evaluation that cannot go on (a call refused for depth) ends the list here; otherwise the
                // statement without value fails alone.
                if (task->isAbortRequested() || task->isStatementFailed()) return;
                lastResolvedNode.reset();
                continue;
            }
            lastResolvedNode = std::move(resolvedNode);
            // A return or break ends the list.
            if (!isPlainValue(*lastResolvedNode) &&
                (lastResolvedNode->isWrappedReturnValue() || lastResolvedNode->isKeyword(Token::_break))) {
                task->countStepsDone(3);
                valueOfStatements(result, std::move(lastResolvedNode), scope);
                return;
            }
        }
        if (first == count) {
            task->countStepsDone(4);
            if (lastResolvedNode) valueOfStatements(result, std::move(lastResolvedNode), scope);
            return;
        }
        task->countStepsDone(2);
    }
    resolveStatementsFrom_yielding(task, result, accessType, scope, first);
}

void OMExpressionSequence::resolveStatementsFrom_yielding(const TaskPtr& task, OMNodePtr& result,
                                                          AccessType accessType, const OMScopePtr& scope,
                                                          size_t first) const {
    enum Step : uint32_t { NEXT_STATEMENT = 1, RESOLVE_STATEMENT = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        size_t position = 0;
        OMNodePtr resolvedNode;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        frame->position = first;
        [[fallthrough]];
    case NEXT_STATEMENT:
        // Only the last statement's value is kept; the list has at least one statement here. Without one (its
        // last statement failed), the list has no value either.
        if (frame->position >= getNodeCount()) {
            if (frame->resolvedNode) valueOfStatements(result, std::move(frame->resolvedNode), scope);
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, RESOLVE_STATEMENT);
    QVL_CALL_STEP(frame, RESOLVE_STATEMENT,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNode, accessType,
                                                   (*fNodeSequence)[frame->position], scope, ScriptPhase::RUN,
                                                   HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(RESOLVE_STATEMENT) {
        const OMNodePtr& resolvedNode = frame->resolvedNode;
        // A statement without value fails alone, and the statements after it run (an evaluation that cannot go
        // on has ended the slice, and the step test below ends the list).
        if (!resolvedNode || !resolvedNode->isResolved(ScriptPhase::RUN)) {
            frame->resolvedNode.reset();
            ++frame->position;
            QVL_NEXT(frame, NEXT_STATEMENT);
        }
        // A return or break ends the list.
        if (!isPlainValue(*resolvedNode) &&
            (resolvedNode->isWrappedReturnValue() || resolvedNode->isKeyword(Token::_break))) {
            valueOfStatements(result, std::move(frame->resolvedNode), scope);
            QVL_FINISH(frame);
        }
        ++frame->position;
        QVL_NEXT(frame, NEXT_STATEMENT);
    }
    QVL_STEPS_END(frame)
}

void OMExpressionSequence::getSum_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                           const OMScopePtr& scope) const {
    enum Step : uint32_t { NEXT_OPERAND = 1, RESOLVE_OPERAND = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        size_t position = 0;
        OMNodePtr resolvedNodes[MAX_DIRECT_OPERANDS];
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (scope->getType() != OMType::Map) scope->setEmptyMap();
        [[fallthrough]];
    case NEXT_OPERAND:
        if (frame->position >= getNodeCount()) {
            // Every operand is resolved: the fold of the resolution. A first operand that nothing but this
            // frame holds (a value just computed, such as a call's) is the accumulator itself instead of a
            // copy: the copy could not be told apart from it.
            bool returnSeen = false;
            size_t folded = 0;
            OMNodePtr& firstNode = frame->resolvedNodes[0];
            if (firstNode.use_count() == 1 && isPlainValue(*firstNode) && firstNode->asStoredNode() &&
                !firstNode->getDataStructureParent()) {
                result = std::move(firstNode);
                folded = 1;
            }
            if (!foldSum(result, frame->resolvedNodes + folded, getNodeCount() - folded, scope, returnSeen)) {
                QVL_FINISH(frame);
            }
            SANITY_CHECK_AS("retVal", result);
            if (returnSeen) result = result->wrapReturnValue();
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, RESOLVE_OPERAND);
    QVL_CALL_STEP(frame, RESOLVE_OPERAND,
                  OMNode::getResolvedNode_yielding(task, frame->resolvedNodes[frame->position], accessType,
                                                   (*fNodeSequence)[frame->position], scope, ScriptPhase::RUN,
                                                   HandleReturnValue::KEEP_WRAPPED))
    QVL_AFTER_CALL(RESOLVE_OPERAND) {
        const OMNodePtr& resolvedNode = frame->resolvedNodes[frame->position];
        // The operands after it are not resolved, and the chain has no value.
        if (!resolvedNode || !resolvedNode->isResolved(ScriptPhase::RUN)) QVL_FINISH(frame);
        ++frame->position;
        QVL_NEXT(frame, NEXT_OPERAND);
    }
    QVL_STEPS_END(frame)
}

bool OMExpressionSequence::isUnsharedValue(const OMNodePtr& held, OMNodePtr& wrappedValue) {
    if (!held || held.use_count() != 1) return false;
    const auto isLonePlainValue = [](const OMNodePtr& value, long holders) {
        return isPlainValue(*value) && value.use_count() == holders && !value->getDataStructureParent();
    };
    if (held->getType() != OMType::Expression) return isLonePlainValue(held, 1);
    // A wrapper: its node, its expression (held by the node and here) and its value (held by the expression
    // and here) belong to this value alone.
    const std::shared_ptr<OMExpression> expression = held->getExpression();
    if (!expression || expression.use_count() != 2) return false;
    const OMExpressionUnary* const wrapper = expression->asUnaryExpression();
    if (!wrapper || wrapper->getUnOp() != UnOp::RETURN) return false;
    wrappedValue = wrapper->getNode();
    return wrappedValue && isLonePlainValue(wrappedValue, 2);
}

void OMExpressionSequence::valueOfStatements(OMNodePtr& result, OMNodePtr&& lastResolvedNode,
                                             const OMScopePtr& scope) const {
    OMExpressionSequenceResolution resolution;
    resolution.fLastResolvedNode = std::move(lastResolvedNode);
    valueOfResolution(result, resolution, scope, ScriptPhase::RUN);
}

void OMExpressionSequence::set_yielding(const TaskPtr& task, bool& success, OMNodePtr&, const OMScopePtr&,
                                        ScriptPhase) {
    refuseSet_yielding(task, success, "setting value on sequence");
}

bool OMExpressionSequence::scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                                                 bool& inLocalSequence) const {
    if (!fNodeSequence) return true;
    size_t position = 0;
    bool varSeen = false;
    for (const OMNodePtr& node : *fNodeSequence) {
        // Outside a comma list a declaration covers only the operand right after `var`.
        if (fBinOp != BinOp::COMMA) {
            if (varSeen && position > 1) inLocalSequence = false;
            if (!varSeen && position > 0) inLocalSequence = false;
        }
        if (node && node->isKeyword(Token::_var)) {
            inLocalSequence = true;
            varSeen = true;
            position = 0;
        } else if (node) {
            const std::shared_ptr<OMExpression> expression = node->getExpression();
            if (expression) expression->scanForLocalVariables(functionSignature, inLocalSequence);
        }
        ++position;
    }
    return true;
}

uint64_t OMExpressionSequence::hash() const {
    if (fHash == 0) {
        // The product is taken in 32 bits and widened with its sign.
        const uint32_t product = static_cast<uint32_t>(fBinOp) * 938561u;
        uint64_t h = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(product)));
        if (fNodeSequence) {
            for (const OMNodePtr& node : *fNodeSequence) {
                if (node) h += node->hash();
            }
        }
        fHash = h + 11873u;
    }
    return fHash;
}

std::string OMExpressionSequence::toString() const {
    std::string retVal = OMExpressionBinary::binOpToPrefixStr(fBinOp);
    const size_t count = getNodeCount();
    bool afterVar = false;
    for (size_t i = 0; i < count; ++i) {
        const OMNodePtr& node = (*fNodeSequence)[i];
        if (i > 0) retVal += afterVar ? std::string(" ") : OMExpressionBinary::binOpToInfixStr(fBinOp);
        if (!node) {
            afterVar = false;
            continue;
        }
        // The operands of a '+' chain that are assignments, comma lists, conditionals or operators that bind
        // less tightly keep their parentheses; those of a statement or comma list keep the brackets their lists
        // need. The declarations after a `var` are its own comma list.
        if (OMExpressionBinary::isValueOperator(fBinOp)) {
            retVal += OMExpressionBinary::groupedOperandText(fBinOp, node, i > 0);
        } else if ((fBinOp == BinOp::SEMICOLON || fBinOp == BinOp::COMMA) && !afterVar) {
            retVal += listOperandText(fBinOp, node, i == 0);
        } else {
            retVal += node->toString();
        }
        afterVar = node->isKeyword(Token::_var);
    }
    retVal += OMExpressionBinary::binOpToSuffixStr(fBinOp);
    if (count > 1 && fBinOp != BinOp::ASSIGN && fBinOp != BinOp::COMMA && fBinOp != BinOp::SEMICOLON) {
        retVal = "(" + retVal + ")";
    }
    return retVal;
}

bool OMExpressionSequence::operator==(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (other.getExpressionType() != EXPRESSION_TYPE) QVL_LEAVE;
        const auto* otherSequence = dynamic_cast<const OMExpressionSequence*>(&other);
        SANITY_CHECK(otherSequence);
        if (fBinOp != otherSequence->fBinOp) QVL_LEAVE;
        const size_t count = getNodeCount();
        if (count != otherSequence->getNodeCount()) QVL_LEAVE;
        for (size_t i = 0; i < count; ++i) {
            if ((*fNodeSequence)[i] != (*otherSequence->fNodeSequence)[i]) QVL_LEAVE;
        }
        QVL_LEAVE_IF_LEFT
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionSequence::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        const auto* otherSequence = dynamic_cast<const OMExpressionSequence*>(&other);
        SANITY_CHECK(otherSequence);
        if (isOrderedByCode(fBinOp, otherSequence->fBinOp, retVal)) QVL_LEAVE;
        if (!otherSequence->fNodeSequence) QVL_LEAVE;
        if (!fNodeSequence) {
            retVal = true;
            QVL_LEAVE;
        }
        const OMArray& mine = *fNodeSequence;
        const OMArray& theirs = *otherSequence->fNodeSequence;
        const size_t common = std::min(mine.size(), theirs.size());
        for (size_t i = 0; i < common; ++i) {
            if (mine[i] != theirs[i]) {
                // Different operand objects order by address, as the handles' own ordering does.
                retVal = std::less<const IOMNode*>()(mine[i].get(), theirs[i].get());
                QVL_LEAVE;
            }
        }
        QVL_LEAVE_IF_LEFT
        retVal = mine.size() < theirs.size();
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

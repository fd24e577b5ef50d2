// The call l-value: calling the value of an expression; its text, hash, equality and order.
#include "QvlExpression/QvlOMExpressionLValueCall.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
constexpr uint64_t CALL_HASH_START = 1632612;
constexpr uint64_t CALL_HASH_ADD = 1112222233;
} // namespace

OMExpressionLValueCall::OMExpressionLValueCall(const OMNodePtr& parent) : OMExpressionLValue(parent) {}

OMExpressionLValueCall::~OMExpressionLValueCall() = default;

uint64_t OMExpressionLValueCall::hash() const {
    if (fHash == 0) fHash = CALL_HASH_START + argumentHashSum() + CALL_HASH_ADD;
    return fHash;
}

std::string OMExpressionLValueCall::toString() const {
    std::string retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fParent);
        retVal = parentText(Link::CALL) + argumentText();
    QVL_BLOCK_END
    return retVal;
}

bool OMExpressionLValueCall::operator==(const OMExpression& other) const {
    if (other.getExpressionType() != EXPRESSION_TYPE) return false;
    if (!dynamic_cast<const OMExpressionLValueCall*>(&other)) return false;
    return compareArgumentListEqual(other);
}

bool OMExpressionLValueCall::operator<(const OMExpression& other) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isOrderedByType(EXPRESSION_TYPE, other, retVal)) QVL_LEAVE;
        SANITY_CHECK(dynamic_cast<const OMExpressionLValueCall*>(&other));
        retVal = compareArgumentListLess(other);
    QVL_BLOCK_END
    return retVal;
}

// The callee is the resolved parent. A Function runs in a new function-call scope under the caller's,
// without "this"; any other value is the value of the call.
void OMExpressionLValueCall::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                          const OMScopePtr& scope, ScriptPhase phase,
                                          OMNodePtr* newValue) const {
    enum Step : uint32_t { RESOLVE = 1, CALL = 2, WRITE_BACK = 3 };
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
        OMNodePtr callee;
        std::shared_ptr<OMStored> thisNodeOMStored;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(fParent);
        SANITY_CHECK(fUnresolvedArgumentList);
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        [[fallthrough]];
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE) {
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        frame->callee = frame->resolution.getArgument(0);
        if (!frame->callee || frame->callee->getType() != OMType::Function) {
            // Calling a value that is no function yields that value; the arguments were evaluated and dropped.
            result = frame->callee;
            QVL_FINISH(frame);
        }
        SANITY_CHECK_AS("resolution.fResolvedArgumentList", frame->resolution.fResolvedArgumentList);
        frame->thisNodeOMStored = OMStored::rewrapFactory(*frame->callee);
        SANITY_CHECK_AS("thisNodeOMStored", frame->thisNodeOMStored);
        QVL_NEXT(frame, CALL);
    }
    QVL_CALL_STEP(frame, CALL,
                  frame->thisNodeOMStored->callNodeAsFunction_yielding(task, result, false, OMNodePtr(),
                                                                       frame->resolution.fResolvedArgumentList,
                                                                       scope))
    QVL_AFTER_CALL(CALL)
        noteCallEnd(task, result, newValue);
        [[fallthrough]];
    // Assigning to a call makes the returned node take the new value.
    QVL_CALL_STEP(frame, WRITE_BACK, writeBack_yielding(task, result, newValue))
    QVL_AFTER_CALL(WRITE_BACK)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// The steps of resolve_yielding for a call without parent (its first step and the continuation of the argument
// list) and of resolveArgumentList_yielding (its first step and a call and continuation per argument), taken
// in their order on the machine stack. Nothing is evaluated before every argument is known to answer at once.
bool OMExpressionLValue::resolveArgumentsDirectly(const TaskPtr& task, OMArgList& resolved, bool& allResolved,
                                                  const OMScopePtr& scope) const {
    constexpr size_t MAX_DIRECT_ARGUMENTS = 8;
    if (!fUnresolvedArgumentList || !task || task->hasSuspendedFrame()) return false;
    const OMArray& arguments = *fUnresolvedArgumentList;
    const size_t count = arguments.size();
    if (count > MAX_DIRECT_ARGUMENTS) return false;
    if (scope->getType() != OMType::Map) scope->setEmptyMap();
    OperandShape shapes[MAX_DIRECT_ARGUMENTS];
    const OMExpression* expressions[MAX_DIRECT_ARGUMENTS];
    for (size_t position = 0; position < count; ++position) {
        if (!arguments[position]) return false;
        shapes[position] = operandShape(*arguments[position], true, AccessType::GET, scope, expressions[position]);
        if (shapes[position] == OperandShape::OTHER) return false;
    }
    resolved = OMNode::resolvedArgumentListFactory();
    resolved->reserve(count);
    allResolved = true;
    task->countStepsDone(static_cast<int32_t>(3 + 2 * count));
    QVL_BLOCK_BEGIN
    for (size_t position = 0; position < count; ++position) {
        const OMNodePtr& argument = arguments[position];
        OMNodePtr value;
        switch (shapes[position]) {
        case OperandShape::LITERAL:
            value = argument;
            break;
        case OperandShape::BARE_NAME:
            expressions[position]->getValueDirectly(task, value, AccessType::GET, scope);
            break;
        default:
            // A value expression's own get takes its direct way and counts its steps.
            expressions[position]->get_yielding(task, value, AccessType::GET, scope, ScriptPhase::RUN);
            break;
        }
        // As the resolution of the argument: an expression that gives nothing stays itself, and the value of a
        // `return` is unwrapped.
        if (!value) value = argument;
        if (value->getType() == OMType::Expression) value = value->unwrapReturnValue();
        SANITY_CHECK(value);
        allResolved = allResolved && (isPlainValue(*value) || value->isResolved(ScriptPhase::RUN));
        // An operator's result that nothing else holds is bound as it is: its copy would be the same value in
        // a node as new as this one. Any other value is detached as the resolution detaches it.
        const bool freshTemporary = shapes[position] == OperandShape::VALUE_EXPRESSION && value.use_count() == 1 &&
                                    isPlainValue(*value);
        resolved->push_back(freshTemporary ? std::move(value) : OMNode::detachLiteral(value, argument));
    }
    QVL_BLOCK_END
    return true;
}

} // namespace Qvl

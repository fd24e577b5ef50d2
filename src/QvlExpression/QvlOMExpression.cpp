// What every expression class shares: the plain run-time read, the refused assignment and the order of
// operands.
#include "QvlExpression/QvlOMExpression.h"

#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlTask.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

// A forward to the five-argument form, which keeps its own frame on the task; this form needs none. It
// empties the caller's `result` when the read starts (the task holds no suspended frame at the cursor
// then), so that a read that yields nothing leaves nothing behind, and it leaves the handle alone on a
// resumption, when the callee's frame is waiting at the cursor.
void OMExpression::get_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope) const {
    if (task && !task->isResuming()) result.reset();
    get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN);
}

void OMExpression::refuseSet_yielding(const TaskPtr& task, bool& success, const char* message) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        LOG_ERROR(message);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// The last pair is only asked whether it orders before: after it nothing is left to decide.
bool OMExpression::isLessByOperands(std::initializer_list<OperandPair> operands) {
    size_t left = operands.size();
    for (const auto& [mine, theirs] : operands) {
        if ((*mine)->cmpOp_LT(**theirs, NodeReuse::NO_REUSE)) return true;
        if (--left == 0 || (*mine)->cmpOp_GT(**theirs, NodeReuse::NO_REUSE)) return false;
    }
    return false;
}

} // namespace Qvl

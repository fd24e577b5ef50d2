// The plain run-time read of an expression, shared by every expression class.
#include "QvlExpression/QvlOMExpression.h"

#include "QvlTask/QvlTask.h"

namespace Qvl {

// A forward to the five-argument form, which keeps its own frame on the task; this form needs none. It
// empties the caller's `result` when the read starts (the task holds no suspended frame at the cursor
// then), so that a read that yields nothing leaves nothing behind, and it leaves the handle alone on a
// resumption, when the callee's frame is waiting at the cursor.
void OMExpression::get_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope) const {
    if (task && !task->isResuming()) result.reset();
    get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN);
}

} // namespace Qvl

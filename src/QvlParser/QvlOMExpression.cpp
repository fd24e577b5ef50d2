// The plain run-time read of an expression, shared by every expression class.
#include "QvlParser/QvlOMExpression.h"

namespace Qvl {

// A pure forward: the five-argument form keeps its own frame on the task, so this call adds no frame of
// its own and resumes exactly where the callee left off.
void OMExpression::get_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope) const {
    get_yielding(task, result, AccessType::GET, scope, ScriptPhase::RUN);
}

} // namespace Qvl

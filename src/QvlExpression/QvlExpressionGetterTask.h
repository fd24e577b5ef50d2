// Runs an expression's resumable get to completion for plain code that needs its value at once.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of the expression's five-argument `get_yielding`: `call` gives the expression's
// value, empty when it yields none; the factory makes no task (after a logged check) when there is no expression.
// The expression and the scope are held by shared handle.
class ExpressionGetterTask final
    : public WrapperTask<ExpressionGetterTask, OMNodePtr, std::shared_ptr<OMExpression>, AccessType, OMScopePtr,
                         ScriptPhase> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "getter";
    static constexpr bool CHECKS_WRAPPED_THIS = true;

    using WrapperTask::call;
    // A plain run-time read: GET in ScriptPhase::RUN.
    static OMNodePtr call(const std::shared_ptr<OMExpression>& wrapped_this, const OMScopePtr& scope) {
        return call(wrapped_this, AccessType::GET, scope, ScriptPhase::RUN);
    }

    // The get, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, OMNodePtr& result, const std::shared_ptr<OMExpression>& wrapped_this,
                    AccessType accessType, const OMScopePtr& scope, ScriptPhase phase);
};

} // namespace Qvl

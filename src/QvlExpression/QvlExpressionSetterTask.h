// A task that assigns a value through an expression with the expression's resumable set.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

// A task whose only work is one call of the expression's `set_yielding`; its success is the task's result flag. The
// factory makes no task (after a logged check) when there is no expression. The value handle is held by reference
// and must outlive the task; its creator starts the task or runs it to completion.
class ExpressionSetterTask final
    : public WrapperTask<ExpressionSetterTask, bool, std::shared_ptr<OMExpression>, OMNodePtr&, OMScopePtr,
                         ScriptPhase> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "setter";
    static constexpr bool CHECKS_WRAPPED_THIS = true;

    // The set, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, const std::shared_ptr<OMExpression>& wrapped_this,
                    OMNodePtr& value, const OMScopePtr& scope, ScriptPhase phase);
};

} // namespace Qvl

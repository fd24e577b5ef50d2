// The get of the expression kinds whose value follows from their resolved operands without a pause: one
// resumable operation for all of them, over each kind's resolution record. Only the kinds' sources include it.
// The get is the interpreter's hottest path: the body and the kind's parts are inlined into each kind's get,
// so that sharing them costs no call.
#pragma once
#include "QvlExpression/QvlOMExpression.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

template <class Kind>
[[gnu::always_inline]] inline
void OMExpression::getResolved_yielding(const Kind& kind, const TaskPtr& task, OMNodePtr& result,
                                        AccessType accessType, const OMScopePtr& scope, ScriptPhase phase) {
    enum Step : uint32_t { RESOLVE = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        typename Kind::Resolution resolution;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        if constexpr (requires { kind.answersBeforeResolution(result); }) {
            if (kind.answersBeforeResolution(result)) QVL_FINISH(frame);
        }
        // The resolution checks the scope and makes it a Map before anything else.
        [[fallthrough]];
    QVL_CALL_STEP(frame, RESOLVE,
                  kind.resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE)
        if (frame->resolveSuccess) kind.valueOfResolution(result, frame->resolution, scope, phase);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The built-in functions on the standard streams and data messages: output, stdOut, stdErr, stdIn,
// parseScript, sendData and setDataRequestCallBack. They need the streams, messaging and the coordinator,
// which this build does not have yet: each reports itself as not available and has no value.
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

// The one step of a resumable built-in that is not available: the report, then the end, without a value.
#define QVL_NOT_AVAILABLE_YIELDING(name)                      \
    struct LocalVariableState : virtual OMFunctionState {};   \
    YieldingFrame<LocalVariableState> frame(task);            \
    if (frame.isStarting()) result.reset();                   \
    QVL_STEPS_BEGIN(frame)                                    \
    case 0:                                                   \
        Builtins::reportNotAvailable(name);                   \
        QVL_FINISH(frame);                                    \
    QVL_STEPS_END(frame)

void OMExpressionLValueToken::ftn_output_yielding(const TaskPtr& task, OMNodePtr& result, AccessType,
                                                  const OMScopePtr&, OMExpressionLValueResolution&,
                                                  const std::shared_ptr<OutputStream>&) const {
    QVL_NOT_AVAILABLE_YIELDING("output")
}

void OMExpressionLValueToken::ftn_parseScript_yielding(const TaskPtr& task, OMNodePtr& result, AccessType,
                                                       const OMScopePtr&, OMExpressionLValueResolution&) const {
    QVL_NOT_AVAILABLE_YIELDING("parseScript")
}

void OMExpressionLValueToken::ftn_sendData_yielding(const TaskPtr& task, OMNodePtr& result, AccessType,
                                                    const OMScopePtr&, OMExpressionLValueResolution&) const {
    QVL_NOT_AVAILABLE_YIELDING("sendData")
}

void OMExpressionLValueToken::ftn_stdIn_yielding(const TaskPtr& task, OMNodePtr& result, AccessType,
                                                 const OMScopePtr&, OMExpressionLValueResolution&) const {
    QVL_NOT_AVAILABLE_YIELDING("stdIn")
}

void OMExpressionLValueToken::ftn_stdErrOrOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType,
                                                       const OMScopePtr&, OpCode opCode,
                                                       OMExpressionLValueResolution&) const {
    QVL_NOT_AVAILABLE_YIELDING(opCode == OpCode::STD_ERR ? "stdErr" : "stdOut")
}

void OMExpressionLValueToken::ftn_stdErr_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                                  const OMScopePtr& scope,
                                                  OMExpressionLValueResolution& resolution) const {
    ftn_stdErrOrOut_yielding(task, result, accessType, scope, OpCode::STD_ERR, resolution);
}

void OMExpressionLValueToken::ftn_stdOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                                  const OMScopePtr& scope,
                                                  OMExpressionLValueResolution& resolution) const {
    ftn_stdErrOrOut_yielding(task, result, accessType, scope, OpCode::STD_OUT, resolution);
}

OMNodePtr OMExpressionLValueToken::ftn_setDataRequestCallBack(AccessType, const OMScopePtr&,
                                                              OMExpressionLValueResolution&) const {
    Builtins::reportNotAvailable("setDataRequestCallBack");
    return OMNodePtr();
}

#undef QVL_NOT_AVAILABLE_YIELDING

} // namespace Qvl

// The built-in functions on the standard streams and data messages: output, stdOut, stdErr, stdIn,
// parseScript, sendData and setDataRequestCallBack. They need the streams, messaging and the coordinator,
// which this build does not have yet: each reports itself as not available and has no value.
#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlObject/QvlOpCode.h"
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

void Builtins::ftn_output_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                   OMExpressionLValueResolution&, const std::shared_ptr<OutputStream>&) {
    QVL_NOT_AVAILABLE_YIELDING("output")
}

void Builtins::ftn_parseScript_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                        OMExpressionLValueResolution&) {
    QVL_NOT_AVAILABLE_YIELDING("parseScript")
}

void Builtins::ftn_sendData_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                     OMExpressionLValueResolution&) {
    QVL_NOT_AVAILABLE_YIELDING("sendData")
}

void Builtins::ftn_stdIn_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                  OMExpressionLValueResolution&) {
    QVL_NOT_AVAILABLE_YIELDING("stdIn")
}

namespace {

// The shared body of stdErr (OpCode::STD_ERR) and stdOut (OpCode::STD_OUT); no token reaches it.
void ftn_stdErrOrOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&, OpCode opCode,
                              OMExpressionLValueResolution&) {
    QVL_NOT_AVAILABLE_YIELDING(opCode == OpCode::STD_ERR ? "stdErr" : "stdOut")
}

} // namespace

void Builtins::ftn_stdErr_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    ftn_stdErrOrOut_yielding(task, result, accessType, scope, OpCode::STD_ERR, resolution);
}

void Builtins::ftn_stdOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    ftn_stdErrOrOut_yielding(task, result, accessType, scope, OpCode::STD_OUT, resolution);
}

OMNodePtr Builtins::ftn_setDataRequestCallBack(AccessType, const OMScopePtr&, OMExpressionLValueResolution&) {
    Builtins::reportNotAvailable("setDataRequestCallBack");
    return OMNodePtr();
}

#undef QVL_NOT_AVAILABLE_YIELDING

} // namespace Qvl

// The requesting side of a remote script.
#include "QvlCoordinator/QvlRunRemoteScriptTask.h"

#include "QvlExpression/QvlCallNodeAsFunctionTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

RunRemoteScriptTask::RunRemoteScriptTask(std::shared_ptr<IObject> targetAddressObj, const std::string& addressTail,
                                         int64_t clientSequenceNumber, const std::string& script, OpCode opCode,
                                         const std::string& scriptFilePath,
                                         const std::shared_ptr<OMStored>& callBackFunction,
                                         int64_t timeoutMicroseconds, const OMScopePtr& scope)
    : Task(timeoutMicroseconds, nullptr),
      fAddressTail(addressTail),
      fCallBackFunction(callBackFunction),
      fClientSequenceNumber(clientSequenceNumber),
      fOpCode(opCode),
      fScope(scope),
      fScriptFilePath(scriptFilePath),
      fScript(script),
      fTargetAddressObj(std::move(targetAddressObj)) {}

std::shared_ptr<Task> RunRemoteScriptTask::factory(std::shared_ptr<IObject> targetAddressObj,
                                                   const std::string& addressTail, int64_t clientSequenceNumber,
                                                   const std::string& script, OpCode opCode,
                                                   const std::string& scriptFilePath,
                                                   const std::shared_ptr<OMStored>& callBackFunction,
                                                   int64_t timeoutMicroseconds, const OMScopePtr& scope) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(targetAddressObj);
        retVal = std::make_shared<RunRemoteScriptTask>(std::move(targetAddressObj), addressTail, clientSequenceNumber,
                                                       script, opCode, scriptFilePath, callBackFunction,
                                                       timeoutMicroseconds, scope);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

void RunRemoteScriptTask::timeslice() { queueRemoteRequest(shared_from_this()); }

bool RunRemoteScriptTask::handleEventScriptResults(const std::shared_ptr<OMStored>& resultNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(resultNode);
        fAnswered = true;
        if (!fCallBackFunction || fCallBackFunction->getType() != OMType::Function) {
            setKeepAlive(false);
            retVal = true;
            QVL_LEAVE
        }
        OMArgList arguments = OMNode::resolvedArgumentListFactory();
        arguments->push_back(resultNode);
        const std::shared_ptr<Task> callTask = CallNodeAsFunctionTask::factory(fCallBackFunction, false, OMNodePtr(),
                                                                                arguments, fScope, fScriptFilePath);
        SANITY_CHECK(callTask);
        registerChildTask(callTask);
        setKeepAlive(false);
        Task::startTask(callTask);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void RunRemoteScriptTask::failRequest(const std::string& failureText) {
    fFailureText = failureText;
    setKeepAlive(false);
    setAbortRequested(true);
}

} // namespace Qvl

// The requesting side of a data message.
#include "QvlCoordinator/QvlSendDataToRemoteTask.h"

#include "QvlCoordinator/QvlRunRemoteScriptTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

SendDataToRemoteTask::SendDataToRemoteTask(std::shared_ptr<IObject> targetAddressObj, const std::string& addressTail,
                                           int64_t clientSequenceNumber, const std::string& data, OpCode opCode,
                                           const std::string& callBackID, const std::string& scriptFilePath,
                                           const std::shared_ptr<OMStored>& callBackFunction,
                                           int64_t timeoutMicroseconds, const OMScopePtr& scope)
    : Task(timeoutMicroseconds, nullptr),
      fTargetAddressObj(std::move(targetAddressObj)),
      fAddressTail(addressTail),
      fClientSequenceNumber(clientSequenceNumber),
      fData(data),
      fOpCode(opCode),
      fCallBackID(callBackID),
      fScriptFilePath(scriptFilePath),
      fCallBackFunction(callBackFunction),
      fScope(scope) {}

std::shared_ptr<Task> SendDataToRemoteTask::factory(std::shared_ptr<IObject> targetAddressObj,
                                                    const std::string& addressTail, int64_t clientSequenceNumber,
                                                    const std::string& data, OpCode opCode,
                                                    const std::string& callBackID, const std::string& scriptFilePath,
                                                    const std::shared_ptr<OMStored>& callBackFunction,
                                                    int64_t timeoutMicroseconds, const OMScopePtr& scope) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(targetAddressObj);
        retVal = std::make_shared<SendDataToRemoteTask>(std::move(targetAddressObj), addressTail,
                                                        clientSequenceNumber, data, opCode, callBackID,
                                                        scriptFilePath, callBackFunction, timeoutMicroseconds, scope);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

void SendDataToRemoteTask::timeslice() { queueRemoteRequest(shared_from_this()); }

bool SendDataToRemoteTask::isAnswerAwaited() const {
    return fCallBackFunction && fCallBackFunction->getType() == OMType::Function;
}

void SendDataToRemoteTask::failRequest(const std::string& failureText) {
    fFailureText = failureText;
    setKeepAlive(false);
    setAbortRequested(true);
}

} // namespace Qvl

// The serving side of a data request: the call of the registered callback (sendData inside a callback finds
// it in its task's family and answers the request).
#include "QvlService/QvlCallNodeAsFunctionForDataReplyTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

CallNodeAsFunctionForDataReplyTask::CallNodeAsFunctionForDataReplyTask(
    const std::shared_ptr<OMStored>& function, bool flag, const OMNodePtr& thisNode, const OMArgList& args,
    const OMScopePtr& scope, const std::string& scriptFilePath, const std::string& senderAddress,
    int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber, GUIDClass* serviceSessionGUID,
    GUIDClass* clientSessionGUID)
    : CallNodeAsFunctionTask(function, flag, thisNode, args, scope, scriptFilePath),
      fClientSequenceNumber(clientSequenceNumber),
      fClientSessionGUID(clientSessionGUID),
      fSenderAddress(senderAddress),
      fServiceSessionGUID(serviceSessionGUID),
      fServiceSessionSequenceNumber(serviceSessionSequenceNumber) {}

std::shared_ptr<Task> CallNodeAsFunctionForDataReplyTask::factory(
    const std::shared_ptr<OMStored>& function, bool flag, const OMNodePtr& thisNode, OMArgList args,
    const OMScopePtr& scope, const std::string& scriptFilePath, const std::string& senderAddress,
    int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber, GUIDClass* serviceSessionGUID,
    GUIDClass* clientSessionGUID) {
    std::shared_ptr<Task> task = std::make_shared<CallNodeAsFunctionForDataReplyTask>(
        function, flag, thisNode, args, scope, scriptFilePath, senderAddress, serviceSessionSequenceNumber,
        clientSequenceNumber, serviceSessionGUID, clientSessionGUID);
    registerTask(task);
    return task;
}

void CallNodeAsFunctionForDataReplyTask::handleCompletion() {
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IOMNode> messageRetValNode = OMStored::mapFactory();
        OMAccessor messageRetValAccessor(messageRetValNode);
        bool anyKey = false;
        if (fServiceSessionSequenceNumber != 0) {
            SANITY_CHECK(messageRetValAccessor.set("serviceSequenceNr", fServiceSessionSequenceNumber));
            anyKey = true;
        }
        if (fClientSequenceNumber != 0) {
            SANITY_CHECK(messageRetValAccessor.set("clientSequenceNr", fClientSequenceNumber));
            anyKey = true;
        }
        if (!GUIDClass::isNull(fServiceSessionGUID)) {
            SANITY_CHECK_AS("messageRetValAccessor.set(\"serviceSessionId\", fServiceSessionGUID)",
                            messageRetValAccessor.set("serviceSessionId", fServiceSessionGUID->toString()));
            anyKey = true;
        }
        if (!GUIDClass::isNull(fClientSessionGUID)) {
            SANITY_CHECK_AS("messageRetValAccessor.set(\"clientSessionId\", fClientSessionGUID)",
                            messageRetValAccessor.set("clientSessionId", fClientSessionGUID->toString()));
            anyKey = true;
        }
        if (anyKey && fRetValNode) SANITY_CHECK(messageRetValAccessor.set("data", fRetValNode));
        fRetValNode = messageRetValNode;
    QVL_BLOCK_END
    CallNodeAsFunctionTask::handleCompletion();
}

} // namespace Qvl

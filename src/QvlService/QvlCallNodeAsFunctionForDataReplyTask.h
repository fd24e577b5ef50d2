// The serving side of a data request: one call of a registered data-request callback, which ends with the
// answer node built from the request's numbers and session ids and the callback's value.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlCallNodeAsFunctionTask.h"
#include "QvlObject/QvlGUID.h"

namespace Qvl {

// The call is that of CallNodeAsFunctionTask. The task sends nothing itself: the callback answers with the
// built-in sendData, which finds this task among its ancestors and addresses a "dataReply" to the requester
// with the request's client sequence number and client session.
class CallNodeAsFunctionForDataReplyTask : public CallNodeAsFunctionTask {
public:
    // The task, registered and not started.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& function, bool flag,
                                         const OMNodePtr& thisNode, OMArgList args, const OMScopePtr& scope,
                                         const std::string& scriptFilePath, const std::string& senderAddress,
                                         int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber,
                                         GUIDClass* serviceSessionGUID, GUIDClass* clientSessionGUID);

    CallNodeAsFunctionForDataReplyTask(const std::shared_ptr<OMStored>& function, bool flag,
                                       const OMNodePtr& thisNode, const OMArgList& args, const OMScopePtr& scope,
                                       const std::string& scriptFilePath, const std::string& senderAddress,
                                       int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber,
                                       GUIDClass* serviceSessionGUID, GUIDClass* clientSessionGUID);

    virtual int64_t getClientSequenceNumber() const { return fClientSequenceNumber; }
    // The requester's address as URL text.
    virtual const std::string& getSenderAddress() const { return fSenderAddress; }
    virtual int64_t getServiceSessionSequenceNumber() const { return fServiceSessionSequenceNumber; }
    virtual GUIDClass* getServiceSessionGUID() const { return fServiceSessionGUID; }
    virtual GUIDClass* getClientSessionGUID() const { return fClientSessionGUID; }

    // The answer node replaces the call's value as the task's result: "serviceSequenceNr" and
    // "clientSequenceNr" (when not 0), "serviceSessionId" and "clientSessionId" (when known), and "data" (the
    // callback's value) when one of those four was set and the callback gave a value.
    void handleCompletion() override;

private:
    int64_t fClientSequenceNumber = 0;
    GUIDRef fClientSessionGUID;
    std::string fSenderAddress;
    GUIDRef fServiceSessionGUID;
    int64_t fServiceSessionSequenceNumber = 0;
};

} // namespace Qvl

// The requesting side of a data message: the task that sends one "dataRequest" (or, from inside a data-request
// callback, one "dataReply") to another coordinator and hands the answer's data to its callback.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class IObject;
class InternalCoordinator;

// The task builds its message and queues it on the coordinator in its first slice. With a Function callback
// the coordinator keeps the task under its client sequence number until the reply comes, then calls the
// callback with the reply's data. A reply carries the client session of the request it answers; a request
// holds none here and sends the coordinator's own.
class SendDataToRemoteTask : public Task, public IRemoteRequest {
public:
    // The task, registered and not started; empty (after "SANITY_CHECK failed: 'targetAddressObj' ...")
    // without a target address.
    static std::shared_ptr<Task> factory(std::shared_ptr<IObject> targetAddressObj, int64_t clientSequenceNumber,
                                         const std::string& data, OpCode opCode, const std::string& callBackID,
                                         const std::string& scriptFilePath,
                                         const std::shared_ptr<OMStored>& callBackFunction,
                                         int64_t timeoutMicroseconds, const OMScopePtr& scope);

    SendDataToRemoteTask(std::shared_ptr<IObject> targetAddressObj, int64_t clientSequenceNumber,
                         const std::string& data, OpCode opCode, const std::string& callBackID,
                         const std::string& scriptFilePath, const std::shared_ptr<OMStored>& callBackFunction,
                         int64_t timeoutMicroseconds, const OMScopePtr& scope);

    virtual const std::shared_ptr<OMStored>& getCallBackFunction() const { return fCallBackFunction; }
    virtual const std::string& getCallBackID() const { return fCallBackID; }
    virtual int64_t getClientSequenceNumber() const { return fClientSequenceNumber; }
    virtual const std::string& getData() const { return fData; }
    virtual std::shared_ptr<IObject> getTargetAddressObj() const { return fTargetAddressObj; }
    virtual OpCode getOpCode() const { return fOpCode; }
    virtual const OMScopePtr& getScope() const { return fScope; }
    virtual const std::string& getScriptFilePath() const { return fScriptFilePath; }

    // The client session a reply answers for; null for a request.
    GUIDClass* getClientSessionGUID() const { return fClientSessionGUID; }
    void setClientSessionGUID(GUIDClass* guid) { fClientSessionGUID = guid; }
    // A reply is awaited only with a Function callback; whether it came, and why the request failed when it did
    // not (see RunRemoteScriptTask).
    bool isAnswerAwaited() const override;
    bool isAnswered() const override { return fAnswered; }
    bool isWaitedFor() const override { return fWaitedFor; }
    void setWaitedFor() override { fWaitedFor = true; }
    void markAnswered() { fAnswered = true; }
    const std::string& getFailureText() const override { return fFailureText; }
    void failRequest(const std::string& failureText);

    // Queues the message from the coordinator to the target: a Map of the number, the data, the callback id
    // and the client session (a request's is the coordinator's, a reply's the one it answers for, when it has
    // one), with the task's opcode. False (logged) when the message cannot be made or queued.
    bool queueRequest(InternalCoordinator& internalCoordinator);
    // Queues the message on the coordinator; logged and nothing sent without one.
    void timeslice() override;
    // The message the task queued, while it still exists.
    std::shared_ptr<const IObject> getQueuedMessage() const { return fQueuedMessage.lock(); }
    // Kept alive while the request is waited for, or until its callback was called.
    void setKeepAlive(bool value) override;
    // A request that ends before its answer came (timed out, ended with its script, failed) stops waiting and
    // takes its message back where it is still queued in this process, then the task completes as any task.
    void handleCompletion() override;

private:
    std::shared_ptr<IObject> fTargetAddressObj;
    int64_t fClientSequenceNumber = 0;
    std::string fData;
    OpCode fOpCode = OpCode::DATA_REQUEST;
    std::string fCallBackID;
    std::string fScriptFilePath;
    std::shared_ptr<OMStored> fCallBackFunction;
    OMScopePtr fScope;
    GUIDRef fClientSessionGUID;
    bool fAnswered = false;
    bool fWaitedFor = false;
    std::string fFailureText;
    bool fKeptAlive = false;
    // The message the task queued, while it exists.
    std::weak_ptr<const IObject> fQueuedMessage;
};

} // namespace Qvl

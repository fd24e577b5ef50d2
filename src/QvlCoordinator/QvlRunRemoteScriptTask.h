// The requesting side of a remote script: the task that sends one script (or script file path) to another
// coordinator and takes its "evalResult" answer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlTask/QvlTask.h"

namespace Qvl {

class IObject;
class InternalCoordinator;

// The task builds its request and queues it on the coordinator in its first slice. The coordinator keeps the
// task under its client sequence number until the answer comes and then hands it the result; a Function
// callback is called with it in a child task. Its time-out bounds the silence of the coordinator it asked, not the
// pace of whoever reads the output: it runs from the last output that came from that coordinator (or from the
// start), and it does not end the request while this process holds output that its standard output or error has
// not taken yet (its reader is slow, or stopped) or while lines wait unread at its own pipe (this process was
// stopped itself). How the request ended is kept for the built-in that waits for
// it: answered, or failed with a text (the coordinator that was asked ended before answering).
class RunRemoteScriptTask : public Task, public IRemoteRequest {
public:
    // The task, registered and not started; empty (after "SANITY_CHECK failed: 'targetAddressObj' ...")
    // without a target address.
    static std::shared_ptr<Task> factory(std::shared_ptr<IObject> targetAddressObj, int64_t clientSequenceNumber,
                                         const std::string& script, OpCode opCode, const std::string& scriptFilePath,
                                         const std::shared_ptr<OMStored>& callBackFunction,
                                         int64_t timeoutMicroseconds, const OMScopePtr& scope);

    RunRemoteScriptTask(std::shared_ptr<IObject> targetAddressObj, int64_t clientSequenceNumber,
                        const std::string& script, OpCode opCode, const std::string& scriptFilePath,
                        const std::shared_ptr<OMStored>& callBackFunction, int64_t timeoutMicroseconds,
                        const OMScopePtr& scope);

    virtual int64_t getClientSequenceNumber() const { return fClientSequenceNumber; }
    virtual OpCode getOpCode() const { return fOpCode; }
    virtual bool getRunSuccess() const { return fResultFlag; }
    virtual const std::string& getScript() const { return fScript; }
    virtual std::shared_ptr<IObject> getTargetAddressObj() const { return fTargetAddressObj; }
    // What the answer is handed to: a Function node, or none.
    const std::shared_ptr<OMStored>& getCallBackFunction() const { return fCallBackFunction; }
    // The answer has come: the result node is set. Without a Function callback the task lets go of its
    // keep-alive; with one it starts the call as its child and ends when that has ended.
    virtual bool handleEventScriptResults(const std::shared_ptr<OMStored>& resultNode);

    // A remote script is always answered; whether the answer came, and why the request failed when it did not.
    bool isAnswerAwaited() const override { return true; }
    bool isAnswered() const override { return fAnswered; }
    bool isWaitedFor() const override { return fWaitedFor; }
    void setWaitedFor() override { fWaitedFor = true; }
    // The answer's "success": the script gave a value.
    bool isAnswerSuccess() const { return fAnswerSuccess; }
    void setAnswerSuccess(bool answerSuccess) { fAnswerSuccess = answerSuccess; }
    const std::string& getFailureText() const override { return fFailureText; }
    // The reason the answer gives for the script's failure.
    void setAnswerFailureText(const std::string& failureText) { fFailureText = failureText; }
    // Ends the waiting request without an answer: the text is kept, keep-alive is cleared and an abort is
    // requested, so the task completes at the end of its next slice.
    void failRequest(const std::string& failureText);

    // Queues the request from the coordinator to the target: a Map of the number, the coordinator's client
    // session and the script, with the task's opcode. False (logged) when the message cannot be made or queued.
    bool queueRequest(InternalCoordinator& internalCoordinator);
    // Queues the request on the coordinator; logged and nothing sent without one.
    void timeslice() override;
    // The message the task queued, while it still exists.
    std::shared_ptr<const IObject> getQueuedMessage() const { return fQueuedMessage.lock(); }
    // Kept alive while the request is waited for, or until its callback was called.
    void setKeepAlive(bool value) override;
    // A request that ends before its answer came (timed out, ended with its script, failed) stops waiting and
    // takes its message back where it is still queued in this process, then the task completes as any task.
    void handleCompletion() override;

protected:
    // The deadline passed: moved on as the class comment says, or not (the request times out).
    bool extendsPassedDeadline(TimePoint now) override;

private:
    std::shared_ptr<OMStored> fCallBackFunction;
    int64_t fClientSequenceNumber = 0;
    OpCode fOpCode = OpCode::EVAL;
    OMScopePtr fScope;
    std::string fScriptFilePath;
    std::string fScript;
    std::shared_ptr<IObject> fTargetAddressObj;
    bool fAnswered = false;
    bool fWaitedFor = false;
    bool fAnswerSuccess = false;
    std::string fFailureText;
    bool fKeptAlive = false;
    // The message the task queued, while it exists.
    std::weak_ptr<const IObject> fQueuedMessage;
};

} // namespace Qvl

// The serving side of a remote script: evaluates a received script and, when the evaluation has ended,
// queues the "evalResult" answer to the requester.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlEvalTask.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlOpCode.h"

namespace Qvl {

class IObject;

// The evaluation is that of EvalTask (no time-out, no input stream of its own). On completion the answer's
// payload is a Map of, in this order: "serviceSequenceNr" and "clientSequenceNr" (each only when not 0),
// "serviceSessionId" and "clientSessionId" (each only when there is one, as upper-case GUID text), "result"
// (the evaluation's value, Undefined when it gave none), "success" (true when the script parsed and its
// evaluation gave a value that is no script error: what makes a local run of the same script succeed) and,
// for a script that did not parse or whose value is a script error, "failure": which of the two, with the first
// script error of its parse or of its run when there was one (IRemoteRequest). A script that ran and gave no
// value has none. The "result" tells the requester that the answer is one (a refusal on the way has none), so
// that it takes the value and keeps the text as the reason.
class EvalThenSendMessageTask : public EvalTask {
public:
    // The task, registered and not started; empty (after "SANITY_CHECK failed: 'wrapped_this' ...") without
    // a script node.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this,
                                         const std::shared_ptr<OMScope>& scope,
                                         std::shared_ptr<const IObject> senderObj,
                                         std::shared_ptr<const IObject> destinationAddressObj,
                                         int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber,
                                         GUIDClass* serviceSessionGUID, GUIDClass* clientSessionGUID, OpCode opCode,
                                         HandleReturnValue returnValueHandling);

    EvalThenSendMessageTask(const std::shared_ptr<OMStored>& wrapped_this, const std::shared_ptr<OMScope>& scope,
                            std::shared_ptr<const IObject> senderObj, std::shared_ptr<const IObject> destinationAddressObj,
                            int64_t serviceSessionSequenceNumber, int64_t clientSequenceNumber,
                            GUIDClass* serviceSessionGUID, GUIDClass* clientSessionGUID, OpCode opCode,
                            HandleReturnValue returnValueHandling);

    // Whether a script's result means it failed: no result, or an error value. The answer's "success" is its
    // opposite, and the coordinator judges the start-up script and the command-line runs by it.
    static bool isFailedScriptResult(const std::shared_ptr<IOMNode>& result);

    // Where the answer goes: the requester's address.
    virtual std::shared_ptr<const IObject> getDestinationAddressObj() const { return fDestinationAddressObj; }
    // Completes the task, then builds the answer and queues it on the coordinator.
    void handleCompletion() override;
    // The script did not parse: what is evaluated stands in for it, so that the requester still gets an
    // answer, and that answer says it failed, with the parse's first script error (empty when there was none).
    void setScriptDidNotParse(const std::string& firstScriptError);
    // Nobody waits for the answer any more: the task ends at the end of its slice (also while it waits) and
    // sends nothing.
    void abandon();
    bool isAbandoned() const { return fAbandoned; }

private:
    bool fScriptParsed = true;
    bool fAbandoned = false;
    // The first script error of the script's parse, or else of its run (kept while the task runs).
    std::string fFirstScriptError;
    GUIDRef fClientSessionGUID;
    int64_t fClientSequenceNumber = 0;
    std::shared_ptr<const IObject> fDestinationAddressObj;
    std::shared_ptr<const IObject> fSenderObj;
    OpCode fOpCode = OpCode::EVAL_RESULT;
    GUIDRef fServiceSessionGUID;
    int64_t fServiceSessionSequenceNumber = 0;
};

} // namespace Qvl

// The interface of the tasks that carry a request to another coordinator (a remote script, a data message):
// what a built-in that waits for the request reads once the task has completed.
#pragma once
#include <string>

namespace Qvl {

class IRemoteRequest {
public:
    // The key of an answer's failure text. An answer that carries one and no "result" is a refusal: a
    // coordinator on the way could not deliver the request, which ends with that text. A remote script's answer
    // carries one beside its "result" when the script failed: one of the two texts below, then, when there is
    // one, ": " and the first script error of its parse or run (what a local run of the script logs).
    static constexpr const char* FAILURE_KEY = "failure";
    // The script did not parse, so nothing of it ran.
    static constexpr const char* SCRIPT_DID_NOT_RUN = "script did not run";
    // The script ran and its value is a script error.
    static constexpr const char* SCRIPT_ENDED_WITH_AN_ERROR = "script ended with an error";

    virtual ~IRemoteRequest() = default;
    // Whether the request waits for an answer at all (a data message without a Function callback does not).
    virtual bool isAnswerAwaited() const = 0;
    // The answer has come.
    virtual bool isAnswered() const = 0;
    // Why the request ended without an answer (the coordinator asked ended first), or, answered, why the remote
    // script failed, as its answer gives it; empty otherwise.
    virtual const std::string& getFailureText() const = 0;
    // Whoever made the request waits for its end and tells why it failed (a built-in that waits, a run of a script
    // on another coordinator). The end of a request made without waiting is told by the run that made it.
    virtual bool isWaitedFor() const = 0;
    virtual void setWaitedFor() = 0;
};

} // namespace Qvl

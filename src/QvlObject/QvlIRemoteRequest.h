// The interface of the tasks that carry a request to another coordinator (a remote script, a data message):
// what a built-in that waits for the request reads once the task has completed.
#pragma once
#include <string>

namespace Qvl {

class IRemoteRequest {
public:
    virtual ~IRemoteRequest() = default;
    // Whether the request waits for an answer at all (a data message without a Function callback does not).
    virtual bool isAnswerAwaited() const = 0;
    // The answer has come.
    virtual bool isAnswered() const = 0;
    // Why the request ended without an answer (the coordinator asked ended first); empty otherwise.
    virtual const std::string& getFailureText() const = 0;
};

} // namespace Qvl

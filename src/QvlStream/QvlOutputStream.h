// The character output of scripts: the interface every output stream implements, with its resumable write.
#pragma once
#include <memory>
#include <string>

namespace Qvl {

class Task;

// Script results, the output built-ins, echo and prompts are written through this interface. Every output
// class inherits it virtually, so that a class that is also an input stream holds one copy.
class OutputStream {
public:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    virtual ~OutputStream();

    // Pushes out what is buffered; the base has nothing to push and returns true.
    virtual bool flush() { return true; }
    // Writes the text; true when it was taken.
    virtual bool write(const std::string& text) = 0;
    // Resumable write for tasks: writes the text once and flushes; `success` true when the write was taken.
    // It never waits; when the slice is over after the write, it completes on the task's next slice
    // without writing again.
    virtual void write_yielding(const std::shared_ptr<Task>& task, bool& success, const std::string& text);
};

} // namespace Qvl

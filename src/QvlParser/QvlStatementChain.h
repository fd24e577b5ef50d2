// The chain that reads statements as standard input is read: a statement splitter in front of the
// read-evaluate-print loop.
#pragma once
#include <memory>

namespace Qvl {

class InputStream;
class IOStreamPrompted;
class OMScope;
class OutputStream;
class Task;

// The input goes through a prompted stream to the statement splitter ("stdInTask"), whose pieces go through a
// second prompted stream to the read-evaluate-print loop, which writes each statement's value to the output. Both
// prompted streams have an empty prompt, and both tasks work in the scope. `qvl -f -` and `qvl -I` read so; the
// tests, the fuzz target and the benchmark build the same chain over their own streams.
struct StatementChain {
    // The splitter's prompted stream (over the input) and the loop's (over the splitter's pieces).
    std::shared_ptr<IOStreamPrompted> splitterStream;
    std::shared_ptr<IOStreamPrompted> loopStream;
    std::shared_ptr<Task> splitter;
    std::shared_ptr<Task> loop;

    // Makes the chain and starts its tasks, the splitter first, each a child of `parent` when one is given. False
    // (nothing started) when a part cannot be made.
    bool start(const std::shared_ptr<InputStream>& input, const std::shared_ptr<OutputStream>& output,
               const std::shared_ptr<OMScope>& scope, const std::shared_ptr<Task>& parent);
};

} // namespace Qvl

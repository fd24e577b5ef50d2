// The chain that reads statements as standard input is read: the read-evaluate-print loop over a prompted
// stream of the input.
#pragma once
#include <memory>

namespace Qvl {

class InputStream;
class IOStreamPrompted;
class OMScope;
class OutputStream;
class Task;

// The input goes through a prompted stream with an empty prompt to the read-evaluate-print loop, which parses
// each statement as the grammar ends it, evaluates it in the scope and writes its value to the output. A last
// line without its line end gets one, so that the last statement's value is printed too. `qvl -f -`
// and `qvl -I` read so; the tests, the fuzz target and the benchmark build the same chain over their own
// streams.
struct StatementChain {
    // The loop's prompted stream (over the input) and the loop.
    std::shared_ptr<IOStreamPrompted> loopStream;
    std::shared_ptr<Task> loop;

    // Makes the chain, its task a child of `parent` when one is given, not started: its maker runs it to
    // completion, as a script file runs. False when a part cannot be made.
    bool make(const std::shared_ptr<InputStream>& input, const std::shared_ptr<OutputStream>& output,
              const std::shared_ptr<OMScope>& scope, const std::shared_ptr<Task>& parent);
    // Makes the chain and starts its task, for the scheduler to run slice by slice. False (nothing started) when
    // a part cannot be made.
    bool start(const std::shared_ptr<InputStream>& input, const std::shared_ptr<OutputStream>& output,
               const std::shared_ptr<OMScope>& scope, const std::shared_ptr<Task>& parent);
};

} // namespace Qvl

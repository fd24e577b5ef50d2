// Parses script text into a stored node, run to completion for plain code that needs the result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlTask/QvlWrapperTask.h"

namespace Qvl {

class InputStream;
class OMStored;

// A task whose only work is the statement-list parse of one text into one stored node; the parse's success is its
// result flag. The node is held by shared handle. The string stream over the text is made once with the task and
// kept, so that a parse that pauses (a string stream answers "no data yet" at the end of its text, and the parse
// waits one slice before it takes that as the end) continues where it was.
class ParseTask final : public WrapperTask<ParseTask, bool, std::shared_ptr<OMStored>, std::shared_ptr<InputStream>> {
public:
    using WrapperTask::WrapperTask;

    static constexpr const char* CALL_NAME = "parse";
    static constexpr bool CHECKS_WRAPPED_THIS = true;

    // Empty (after a logged check) when there is no node.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script);
    // True when the text parsed; the node then holds the program.
    static bool call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script);
    // The same, keeping the first script error of the parse in `firstScriptError` (left as it is when there is
    // none), whether or not the script error log is on.
    static bool call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script,
                     std::string& firstScriptError);

    // The parse of the stream into the node, resumed on each slice until it has finished.
    static void run(const TaskPtr& task, bool& success, const std::shared_ptr<OMStored>& wrapped_this,
                    const std::shared_ptr<InputStream>& scriptStream);
};

} // namespace Qvl

// Parses script text into a stored node, run to completion for plain code that needs the result at once.
#pragma once
#include <memory>
#include <string>

#include "QvlTask/QvlTask.h"

namespace Qvl {

class InputStream;
class OMStored;

// A task whose only work is the statement-list parse of one text into one stored node; the parse's success
// goes to the task's result flag. The node is held by shared handle. The string stream over the text is
// made once with the task and kept, so that a parse that pauses (a string stream answers "no data yet" at
// the end of its text, and the parse waits one slice before it takes that as the end) continues where it
// was.
class ParseTask : public virtual Task {
public:
    ParseTask(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script);

    // Empty (after a logged check) when there is no node.
    static std::shared_ptr<Task> factory(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script);
    // True when the text parsed; the node then holds the program.
    static bool call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script);

    void timeslice() override;

private:
    const std::shared_ptr<OMStored> fWrapped_this;
    const std::shared_ptr<InputStream> fScriptStream;
};

} // namespace Qvl

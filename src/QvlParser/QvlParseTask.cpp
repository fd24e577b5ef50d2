// Runs the statement-list parse of a text to completion for plain code.
#include "QvlParser/QvlParseTask.h"

#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlInputStreamString.h"

namespace Qvl {

std::shared_ptr<Task> ParseTask::factory(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script) {
    return WrapperTask::factory(wrapped_this, InputStreamString::factory(script));
}

namespace {
// The parse runs to its end before this returns, so the stream reads the script itself rather than a copy of
// it; should anything still hold the stream afterwards, it takes a copy of what it holds.
bool parseToTheEnd(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script,
                   std::string* firstScriptError) {
    const std::shared_ptr<InputStreamString> stream = InputStreamString::borrowingFactory(script);
    const std::shared_ptr<Task> task = ParseTask::WrapperTask::factory(wrapped_this, stream);
    if (task && firstScriptError) task->keepFirstScriptErrorIn(firstScriptError);
    const bool parsed = ParseTask::callTask(task);
    if (task) task->keepFirstScriptErrorIn(nullptr);
    stream->ownText();
    return parsed;
}
} // namespace

bool ParseTask::call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script) {
    return parseToTheEnd(wrapped_this, script, nullptr);
}

bool ParseTask::call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script,
                     std::string& firstScriptError) {
    return parseToTheEnd(wrapped_this, script, &firstScriptError);
}

void ParseTask::run(const TaskPtr& task, bool& success, const std::shared_ptr<OMStored>& wrapped_this,
                    const std::shared_ptr<InputStream>& scriptStream) {
    wrapped_this->parseExpressionList_yielding(task, success, scriptStream);
}

} // namespace Qvl

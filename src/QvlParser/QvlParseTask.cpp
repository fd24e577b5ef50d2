// Runs the statement-list parse of a text to completion for plain code.
#include "QvlParser/QvlParseTask.h"

#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlInputStreamString.h"

namespace Qvl {

std::shared_ptr<Task> ParseTask::factory(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script) {
    return WrapperTask::factory(wrapped_this, InputStreamString::factory(script));
}

bool ParseTask::call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script) {
    return WrapperTask::call(wrapped_this, InputStreamString::factory(script));
}

void ParseTask::run(const TaskPtr& task, bool& success, const std::shared_ptr<OMStored>& wrapped_this,
                    const std::shared_ptr<InputStream>& scriptStream) {
    wrapped_this->parseExpressionList_yielding(task, success, scriptStream);
}

} // namespace Qvl

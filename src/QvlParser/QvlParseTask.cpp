// Runs the statement-list parse of a text to completion for plain code.
#include "QvlParser/QvlParseTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlInputStreamString.h"

namespace Qvl {

ParseTask::ParseTask(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script)
    : Task(NO_TIMEOUT, nullptr), fWrapped_this(wrapped_this), fScriptStream(InputStreamString::factory(script)) {}

std::shared_ptr<Task> ParseTask::factory(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        retVal = std::make_shared<ParseTask>(wrapped_this, script);
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

bool ParseTask::call(const std::shared_ptr<OMStored>& wrapped_this, const std::string& script) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<Task> task = factory(wrapped_this, script);
        SANITY_CHECK(task);
        Task* const parse = task.get();
        SANITY_CHECK(parse->runToCompletion());
        retVal = parse->getResultFlag();
    QVL_BLOCK_END
    return retVal;
}

void ParseTask::timeslice() {
    fWrapped_this->parseExpressionList_yielding(shared_from_this(), fResultFlag, fScriptStream);
}

} // namespace Qvl

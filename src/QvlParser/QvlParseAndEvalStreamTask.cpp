// The task of the read-evaluate-print loop.
#include "QvlParser/QvlParseAndEvalStreamTask.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlInputStream.h"

namespace Qvl {

std::shared_ptr<Task> ParseAndEvalStreamTask::factory(const std::shared_ptr<OMStored>& wrapped_this,
                                                      const std::shared_ptr<OMScope>& scope,
                                                      std::shared_ptr<InputStream> inputStream) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(wrapped_this);
        // The task has to be owned by a shared_ptr, because timeslice hands out shared_from_this.
        retVal = std::make_shared<ParseAndEvalStreamTask>(wrapped_this, scope, std::move(inputStream));
        registerTask(retVal);
    QVL_BLOCK_END
    return retVal;
}

// Task is a virtual base, so the most derived class constructs it: a class derived from this one
// must call Task's constructor itself. The node is not checked here, only in the factory.
ParseAndEvalStreamTask::ParseAndEvalStreamTask(const std::shared_ptr<OMStored>& wrapped_this,
                                               const std::shared_ptr<OMScope>& scope,
                                               std::shared_ptr<InputStream> inputStream)
    : Task(NO_TIMEOUT, std::move(inputStream)), fWrapped_this(wrapped_this), fScope(scope) {}

ParseAndEvalStreamTask::~ParseAndEvalStreamTask() = default;

void ParseAndEvalStreamTask::timeslice() {
    // The flag is a member, not a local, because the operation writes it by reference and may need
    // several timeslices to finish.
    fWrapped_this->parseAndEvalStream_yielding(shared_from_this(), fResultFlag, fScope);
}

void ParseAndEvalStreamTask::exit() {
    if (getParentTask()) {
        Task::exit();
        // Without this return, the exit of a task under a parent would terminate the whole run as
        // well.
        return;
    }
    // The task itself goes on: the coordinator's termination ends its input and with it the run.
    RuntimeContext::terminate();
}

} // namespace Qvl

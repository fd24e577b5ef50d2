// A program for the stream tests: it takes the coordinator's options (-i, -I, -p, -P, -e ...), marks the
// coordinator started, makes the coordinator object and runs one of the two reading chains until its parsing task completes:
//   the console chain       the read-evaluate-print task without a stream of its own, so that it reads the
//                           default prompted stream over the console stream (the default);
//   the standard-input chain (-I) standard input, a first prompted stream, the statement splitter "stdInTask"
//                           writing into a string stream, a second prompted stream over that, and the parsing
//                           task writing to standard output; both tasks are children of a task that stands
//                           for the coordinator's main task.
// `--max-line-bytes N` before the options lowers the line and statement limit. Log lines go to standard
// error. Exit status 0 once the parsing task has completed, or half the tests' hang deadline after its input
// ended; 2 when the options or the chain fail.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlParser/QvlStatementChain.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTestDeadline.h"

using namespace Qvl;

namespace {

// Stands for the coordinator's main task: it does nothing itself and lives on while its children run.
class HostTask : public Task {
public:
    HostTask() : Task(NO_TIMEOUT, nullptr) {}
    void timeslice() override {}
};

// The standard-input chain, as the standard-input run mode builds it; the parsing task, or empty.
std::shared_ptr<Task> startStdInChain(const std::shared_ptr<Task>& mainTask) {
    StatementChain chain;
    if (!chain.start(InternalCoordinator::inputStreamFactory(), OutputStreamStdOut::factory(),
                     InternalCoordinator::createCoordinatorScope(), mainTask)) {
        return nullptr;
    }
    return chain.loop;
}

// Runs the chosen chain until its parsing task completes; 0, or 2 when the chain cannot be built.
int run() {
    const auto mainTask = std::make_shared<HostTask>();
    Task::registerTask(mainTask);
    mainTask->setKeepAlive(true);
    Task::startTask(mainTask);

    std::shared_ptr<Task> parser;
    if (InternalCoordinator::getReadStdIn()) {
        parser = startStdInChain(mainTask);
    } else {
        parser = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(),
                                                 InternalCoordinator::getCoordinatorScope(), nullptr);
        if (parser) Task::startTask(parser);
    }
    if (!parser) return 2;
    // Until the parsing task completes; once its input has ended (a task it started, such as a parseScript
    // splitter, may keep it from completing), for a while more, as the run modes wait before they end: long
    // enough for the statements still due on a busy machine, short enough for the test to see the end.
    auto endBy = std::chrono::steady_clock::time_point::max();
    while (!parser->isTaskCompleted() && std::chrono::steady_clock::now() < endBy) {
        int64_t budget = InternalCoordinator::getInternalCoordinatorTimesliceMicroseconds();
        Task::runActiveTasks(budget);
        const std::shared_ptr<InputStream> stream = parser->getInputStream();
        if (endBy == std::chrono::steady_clock::time_point::max() && stream && stream->atEOF()) {
            endBy = std::chrono::steady_clock::now() + QvlTesting::kHangDeadline / 2;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Logger::setLogLevel(2);
    std::vector<const char*> arguments(argv, argv + argc);
    if (arguments.size() > 2 && std::strcmp(arguments[1], "--max-line-bytes") == 0) {
        InputStream::setMaxLineBytes(std::strtoull(arguments[2], nullptr, 10));
        arguments.erase(arguments.begin() + 1, arguments.begin() + 3);
    }
    InternalCoordinator::initThisNodeConfigSuffix();
    if (!InternalCoordinator::parseCommandLineArgs(static_cast<int>(arguments.size()), arguments.data())) return 2;
    InternalCoordinator::markStarted();
    if (!InternalCoordinator::factory()) return 2;
    const int status = run();
    // The object and the process streams go while the program's statics are all still there; the console
    // stream restores the terminal as it goes.
    InternalCoordinator::resetStaticStateForTests();
    return status;
}

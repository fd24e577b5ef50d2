// Interpreter benchmarks: each workload is a script string that goes through the parse and the run a script
// file takes (a parse task over the text, then the stored node's evaluation in a fresh coordinator scope).
// Each workload runs once to warm up and then several times; one line per workload gives the median run time
// and the per-operation figure. The document is also parsed from a file, and the two parse figures are
// compared. A last line reports how deep script recursion may go under the frame depth limit, the figure the
// limit was chosen by.
//
// `--write-statements PATH` writes 1 MB (times the scale) of statements to PATH; `--stdin-chain` then reads
// its standard input through the standard-input chain (a prompted stream and the read-evaluate-print loop) and
// reports the rate on standard error, since the values it prints go to standard output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlParser/QvlStatementChain.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamFile.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamStdOut.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlScriptWorkloads.h"

using namespace Qvl;
using QvlBench::Workload;

// The message round trip (QvlMessageBench.cpp).
bool runMessageBench(int runs, double scale, const std::vector<std::string>& filters);
bool runServiceBench(int runs, double scale, const std::vector<std::string>& filters);
// The object-model self-test suites (QvlSelfTestBench.cpp).
bool runSelfTestBench(int runs, const std::vector<std::string>& filters);
// Regular-expression segments searched in long keys (QvlRegExpBench.cpp).
bool runRegExpBench(int runs, double scale, const std::vector<std::string>& filters);

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Parses `script` into a fresh node; false (and a line on stderr) when it does not parse.
bool parse(const std::string& script, std::shared_ptr<OMStored>& node) {
    node = OMStored::undefinedFactory();
    if (ParseTask::call(node, script)) return true;
    std::fprintf(stderr, "the script did not parse: %.60s\n", script.c_str());
    return false;
}

// Parses the file through the file input stream into a fresh node; false (and a line on stderr) when it does
// not parse.
bool parseFile(const std::string& path, std::shared_ptr<OMStored>& node) {
    node = OMStored::undefinedFactory();
    Platform::FileHandle* handle = nullptr;
    if (Platform::openFile(path, Platform::FileOpenMode::Read, handle) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    const bool parsed = ParseTask::WrapperTask::call(node, InputStreamFile::factory(handle));
    Platform::closeFile(handle);
    if (!parsed) std::fprintf(stderr, "the file did not parse: %s\n", path.c_str());
    return parsed;
}

// Stands for the coordinator's main task in the standard-input chain, and with `--served`.
class HostTask : public Task {
public:
    HostTask() : Task(NO_TIMEOUT, nullptr) {}
    void timeslice() override {}
};

// Set by `--in-slices`: the scripts run in slices of the coordinator's pass budget, as a script started in
// the program runs, instead of to completion with no slice end.
bool gInSlices = false;

// With `--served`: a started task stands for the coordinator's main task, as in the program, so that the scripts run
// to completion (as the program runs a script file of its own) end a slice at each pass budget, with a pass of the
// active tasks between two slices.
void startHostTask() {
    const auto host = std::make_shared<HostTask>();
    Task::registerTask(host);
    host->setKeepAlive(true);
    Task::startTask(host);
}

// `--steps-per-clock-read N`: the task engine reads the steady clock every N steps of a slice instead of its
// own interval (1: at every step), to weigh the interval against the cost of the reads.
TaskClock::TimePoint steadyNow() { return std::chrono::steady_clock::now(); }
void steadySleep(int64_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }

// Runs a parsed script in a scope; its value as text, "<none>" when it gives none.
std::string run(const std::shared_ptr<OMStored>& node, const OMScopePtr& scope) {
    OMNodePtr value;
    if (gInSlices) {
        const std::shared_ptr<Task> task = EvalTask::factory(node, scope, HandleReturnValue::UNWRAP);
        if (!task) return "<none>";
        while (!task->isTaskCompleted()) {
            if (!task->runTimeslice(InternalCoordinator::getInternalCoordinatorTimesliceMicroseconds())) break;
        }
        value = task->getResult();
    } else {
        value = EvalTask::call(node, scope, HandleReturnValue::UNWRAP);
    }
    return value ? value->getAsString() : "<none>";
}

// Set by the log listener when a run hit the frame depth limit.
bool gDepthExceeded = false;

void watchForDepthLimit(const std::string& line) {
    if (line.find("call depth exceeded") != std::string::npos) gDepthExceeded = true;
}

// The deepest recursion of a script function that the frame depth limit lets finish, found by bisection:
// a depth is reached when the count-down returns its Int without a "call depth exceeded" on the way. The
// errors of the runs that go too deep are logged to nowhere. -1 when a script does not parse.
int deepestRecursion() {
    const std::string logFile = Logger::getLogFile();
    Logger::setLogFile("/dev/null");
    Logger::addLogListener(watchForDepthLimit);
    int low = 1;
    int high = static_cast<int>(YieldingDepth::MAX_DEPTH);
    while (low < high) {
        const int depth = (low + high + 1) / 2;
        std::shared_ptr<OMStored> node;
        if (!parse("function down(n) { if (n > 0) { return down(n - 1); } return n; } down(" +
                       std::to_string(depth) + ")",
                   node)) {
            low = -1;
            break;
        }
        gDepthExceeded = false;
        const OMNodePtr value = EvalTask::call(node, InternalCoordinator::createCoordinatorScope(),
                                               HandleReturnValue::UNWRAP);
        if (value && value->getType() == OMType::Int && !gDepthExceeded) {
            low = depth;
        } else {
            high = depth - 1;
        }
    }
    Logger::setLogFile(logFile);
    return low;
}

// About 1 MB (times the scale) of statements as a script file holds them: assignments, arithmetic, string
// and array operations, a call of a script function, a comment and a block over several lines; most values
// are printed.
bool writeStatements(const std::string& path, double scale) {
    const size_t bytes = static_cast<size_t>(std::max(1.0, 1048576.0 * scale));
    std::string text = "function twice(v) { return v * 2; }\nn = 0\ns = ''\n";
    for (long i = 0; text.size() < bytes; ++i) {
        const std::string k = std::to_string(i);
        text += "n = n + " + k + "\n";
        text += "s = 'item ' + " + k + "; length(s)\n";
        text += "a = [" + k + ", 'x', " + k + ".5]  // an array\n";
        text += "twice(n) - " + k + "\n";
        text += "if (n > " + k + ") {\n  m = n\n} else {\n  m = 0\n}\n";
    }
    return Platform::replaceFileAtomically(path, text, 0600);
}

// Standard input through the chain of the standard-input run mode, to its end; the rate on standard error.
bool runStdInChain() {
    InternalCoordinator::processCmdLineArg('I', {});
    InternalCoordinator::markStarted();
    if (!InternalCoordinator::factory()) return false;
    const auto mainTask = std::make_shared<HostTask>();
    Task::registerTask(mainTask);
    mainTask->setKeepAlive(true);
    Task::startTask(mainTask);
    StatementChain chain;
    if (!chain.make(InternalCoordinator::inputStreamFactory(), OutputStreamStdOut::factory(),
                    InternalCoordinator::createCoordinatorScope(), mainTask)) {
        return false;
    }
    const std::shared_ptr<Task>& parser = chain.loop;
    const auto start = Clock::now();
    // As the program runs it: to completion, the other tasks advancing while it waits.
    parser->runToCompletion();
    const double seconds = secondsSince(start);
    const double megabytes = static_cast<double>(chain.loopStream->getPos()) / 1048576.0;
    std::fprintf(stderr, "%-24s %9.1f ms  %.2f MB/s (%.2f MB)\n", "standard-input chain", seconds * 1e3,
                 megabytes / seconds, megabytes);
    return parser->getResultFlag() && megabytes > 0;
}

}  // namespace

// Arguments: `--runs N` (default 5 measured runs after one warm-up), `--scale F` (default 1: the full
// workloads; smaller values shrink them for a quick check), `--in-slices` (the scripts run in slices of the
// coordinator's pass budget), `--served` (run to completion beside a started task, as the program runs a script
// file: in slices of the pass budget with a pass between them), `--tree-walker` (the compiled form off: the tree
// walker runs every loop), `--steps-per-clock-read N`, `--fib N` (the fib workload computes fib(N) instead of
// fib(18), or fib(25) at scale 1) and name filters (of the workloads and of "depth limit"); or `--write-statements
// PATH` (with `--scale`), or `--stdin-chain`.
int main(int argc, char** argv) {
    Logger::setLogLevel(1);
    int runs = 5;
    double scale = 1;
    std::vector<std::string> filters;
    const char* writeStatementsPath = nullptr;
    bool stdInChain = false;
    int fibArgument = 0;  // 0: the default of the scale
    bool served = false;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--runs") && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--scale") && k + 1 < argc) scale = std::atof(argv[++k]);
        else if (!std::strcmp(argv[k], "--write-statements") && k + 1 < argc) writeStatementsPath = argv[++k];
        else if (!std::strcmp(argv[k], "--stdin-chain")) stdInChain = true;
        else if (!std::strcmp(argv[k], "--in-slices")) gInSlices = true;
        else if (!std::strcmp(argv[k], "--served")) served = true;
        else if (!std::strcmp(argv[k], "--tree-walker")) RuntimeContext::settings().compiledForm = false;
        else if (!std::strcmp(argv[k], "--fib") && k + 1 < argc) fibArgument = std::max(1, std::atoi(argv[++k]));
        else if (!std::strcmp(argv[k], "--steps-per-clock-read") && k + 1 < argc)
            TaskClock::setSourceForTests({&steadyNow, &steadySleep, std::max(1, std::atoi(argv[++k]))});
        else filters.emplace_back(argv[k]);
    }
    if (!(scale > 0)) {
        std::fprintf(stderr, "the scale must be a positive number\n");
        return 2;
    }

    if (fibArgument == 0) fibArgument = QvlBench::defaultFibArgument(scale);

    if (writeStatementsPath) return writeStatements(writeStatementsPath, scale) ? 0 : 1;
    if (stdInChain) return runStdInChain() ? 0 : 1;
    if (served) startHostTask();

    bool allGood = true;
    // The document parse figures from a string and from a file, compared at the end.
    double stringParseMBs = 0;
    double fileParseMBs = 0;
    std::printf("%-24s %12s  %s\n", "workload", "median", "per operation");
    const auto wanted = [&](const char* name) {
        return filters.empty() || std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
                   return std::string(name).find(f) != std::string::npos;
               });
    };
    for (const Workload& w : QvlBench::scriptWorkloads(scale, fibArgument, wanted)) {
        std::vector<double> times;
        std::string value;
        bool good = true;
        for (int k = 0; k <= runs && good; ++k) {
            std::shared_ptr<OMStored> node;
            const OMScopePtr scope = InternalCoordinator::createCoordinatorScope();
            if (!w.setup.empty()) good = parse(w.setup, node) && run(node, scope) != "<none>";
            if (w.fromFile && k == 0) {
                const std::string path = Dirs::getTmpPath() + "qvl_bench_document.qvs";
                good = good && Platform::replaceFileAtomically(path, w.script, 0600);
            }
            const auto start = Clock::now();
            good = good && (w.fromFile ? parseFile(Dirs::getTmpPath() + "qvl_bench_document.qvs", node)
                                       : parse(w.script, node));
            if (good && !w.parseOnly) {
                const auto runStart = Clock::now();
                value = run(node, scope);
                times.push_back(secondsSince(runStart));
                if (value != w.expected) {
                    std::fprintf(stderr, "%s: value %s, expected %s\n", w.name, value.c_str(), w.expected.c_str());
                    good = false;
                }
            } else if (good) {
                times.push_back(secondsSince(start));
            }
            if (k == 0 && good) times.clear();  // the warm-up run
        }
        if (!good) {
            allGood = false;
            std::printf("%-24s %12s  failed\n", w.name, "-");
            continue;
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        if (std::strcmp(w.unit, "MB") == 0) {
            std::printf("%-24s %9.1f ms  %.1f MB/s (%.2f MB, %zu bytes)\n", w.name, median * 1e3,
                        w.operations / median, w.operations, w.script.size());
            (w.fromFile ? fileParseMBs : stringParseMBs) = w.operations / median;
        }
        else
            std::printf("%-24s %9.1f ms  %.0f ns per %s (%.0f)\n", w.name, median * 1e3,
                        median * 1e9 / w.operations, w.unit, w.operations);
        std::fflush(stdout);
    }
    if (stringParseMBs > 0 && fileParseMBs > 0) {
        std::printf("%-24s %12s  %.0f %% of the string figure\n", "file / string parse", "-",
                    100.0 * fileParseMBs / stringParseMBs);
    }

    allGood = runMessageBench(runs, scale, filters) && allGood;
    allGood = runServiceBench(runs, scale, filters) && allGood;
    allGood = runSelfTestBench(runs, filters) && allGood;
    allGood = runRegExpBench(runs, scale, filters) && allGood;

    const char* depthName = "depth limit";
    if (filters.empty() || std::any_of(filters.begin(), filters.end(), [&](const std::string& f) {
            return std::string(depthName).find(f) != std::string::npos;
        })) {
        const int depth = deepestRecursion();
        if (depth < 1) {
            allGood = false;
            std::printf("%-24s %12s  failed\n", depthName, "-");
        } else {
            std::printf("%-24s %12s  %u frames allow %d nested script calls\n", depthName, "-",
                        YieldingDepth::MAX_DEPTH, depth);
        }
    }
    return allGood ? 0 : 1;
}

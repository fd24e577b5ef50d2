// The benchmark's interpreter workloads (the same script texts, at a small size), each run once to completion
// and once in slices of a single step: the task suspends after every step of every operation and resumes from
// its frames, and must end with the same value and the same log lines. Each sliced run counts its slices,
// which must outnumber the workload's items (iterations, calls, appends, visited nodes, document elements), so
// that a run that did not really suspend cannot pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlStream/QvlInputStreamFile.h"
#include "QvlTask/QvlTaskClock.h"
#include "ScriptTestHelpers.h"
// The workload scripts themselves, as the benchmark runs them.
#include "../../../bench/QvlScriptWorkloads.h"

namespace {

using namespace Qvl;
using QvlBench::Workload;

// A clock that moves on by a microsecond at every read. With a slice budget of 0 and a read at every step
// test, each slice ends at the first step test: one step per slice.
struct EveryStepYieldsClock {
    static TaskClock::TimePoint current;
    static TaskClock::TimePoint now() { return current += std::chrono::microseconds(1); }
    static void sleep(int64_t microseconds) {
        if (microseconds > 0) current += std::chrono::microseconds(microseconds);
    }
};
TaskClock::TimePoint EveryStepYieldsClock::current = TaskClock::TimePoint(std::chrono::hours(1000));

// Puts the test clock in place for one sliced run and the steady clock back after it.
class EveryStepYieldsClockInPlace {
public:
    EveryStepYieldsClockInPlace() {
        TaskClock::setSourceForTests({&EveryStepYieldsClock::now, &EveryStepYieldsClock::sleep, 1});
    }
    ~EveryStepYieldsClockInPlace() { TaskClock::setSourceForTests({}); }
    EveryStepYieldsClockInPlace(const EveryStepYieldsClockInPlace&) = delete;
    EveryStepYieldsClockInPlace& operator=(const EveryStepYieldsClockInPlace&) = delete;
};

// What one run of a workload gave.
struct WorkloadOutcome {
    std::string value;
    size_t slices = 0;              // slices of the measured part: the parse of a document, else the evaluation
    size_t documentElements = 0;    // the size of a parsed document's array
    std::vector<std::string> log;   // the log lines, time stamps removed
};

// The workloads at this size: a few hundred items each (fewer under the sanitizers, where a slice of one step
// costs several times as much), fib(11) or fib(9). The reference query needs at least two matches (ten
// records): a single match is the node itself, not a list of them.
constexpr double WORKLOAD_SCALE = QvlTesting::stressSize(200, 100) / 100000.0;
constexpr int FIB_ARGUMENT = static_cast<int>(QvlTesting::stressSize(11, 9));

std::vector<Workload> smallWorkloads() {
    return QvlBench::scriptWorkloads(WORKLOAD_SCALE, FIB_ARGUMENT, [](const char*) { return true; });
}

class ScriptWorkloadsInSlicesTest : public QvlScriptTesting::ScriptTest,
                                    public ::testing::WithParamInterface<std::string> {
protected:
    // Runs the task to its end: at once, or in slices of budget 0 (then the count of slices).
    static size_t runTask(const std::shared_ptr<Task>& task, bool inSlices) {
        if (!task) return 0;
        if (!inSlices) {
            EXPECT_TRUE(task->runToCompletion());
            return 1;
        }
        size_t slices = 0;
        while (!task->isTaskCompleted()) {
            if (!task->runTimeslice(0)) {
                ADD_FAILURE() << "a slice failed";
                break;
            }
            ++slices;
        }
        return slices;
    }

    // Parses and evaluates the text in the scope; its value as text.
    static std::string runSetup(const std::string& text, const OMScopePtr& scope, bool inSlices) {
        const std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
        runTask(ParseTask::factory(node, text), inSlices);
        const std::shared_ptr<Task> eval = EvalTask::factory(node, scope, HandleReturnValue::UNWRAP);
        runTask(eval, inSlices);
        return eval && eval->getResult() ? eval->getResult()->getAsString() : "<none>";
    }

    WorkloadOutcome runWorkload(const Workload& w, bool inSlices) {
        WorkloadOutcome outcome;
        clearLogLines();
        const OMScopePtr scope = InternalCoordinator::createCoordinatorScope();
        {
            std::unique_ptr<EveryStepYieldsClockInPlace> clock;
            if (inSlices) clock = std::make_unique<EveryStepYieldsClockInPlace>();
            if (!w.setup.empty()) {
                EXPECT_NE(runSetup(w.setup, scope, inSlices), "<none>");
            }

            const std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
            Platform::FileHandle* handle = nullptr;
            std::shared_ptr<Task> parse;
            if (w.fromFile) {
                const std::string path = writeFile("document.qvs", w.script);
                EXPECT_EQ(Platform::openFile(path, Platform::FileOpenMode::Read, handle), 0);
                parse = ParseTask::WrapperTask::factory(node, InputStreamFile::factory(handle));
            } else {
                parse = ParseTask::factory(node, w.script);
            }
            const size_t parseSlices = runTask(parse, inSlices && w.parseOnly);
            if (handle) Platform::closeFile(handle);
            EXPECT_TRUE(parse && parse->getResultFlag()) << w.name << " did not parse";

            const std::shared_ptr<Task> eval = EvalTask::factory(node, scope, HandleReturnValue::UNWRAP);
            const size_t evalSlices = runTask(eval, inSlices && !w.parseOnly);
            const OMNodePtr value = eval ? eval->getResult() : nullptr;
            outcome.slices = w.parseOnly ? parseSlices : evalSlices;
            if (w.parseOnly) {
                outcome.value = value ? OMAccessor(value).stringify() : "<none>";
                outcome.documentElements = value && value->getType() == OMType::Array ? value->getSize() : 0;
            } else {
                outcome.value = value ? value->getAsString() : "<none>";
            }
        }
        for (const std::string& line : logLines()) {
            const size_t tag = line.find(": in ");
            outcome.log.push_back(tag != std::string::npos && tag >= 5 ? line.substr(tag - 5) : line);
        }
        return outcome;
    }
};

TEST_P(ScriptWorkloadsInSlicesTest, SuspendedAfterEveryStepGivesTheUninterruptedValue) {
    const std::vector<Workload> workloads = smallWorkloads();
    const auto found = std::find_if(workloads.begin(), workloads.end(),
                                    [](const Workload& w) { return GetParam() == w.name; });
    ASSERT_NE(found, workloads.end()) << "no workload named " << GetParam();
    const Workload& w = *found;
    ASSERT_GT(w.items, 10);

    const WorkloadOutcome whole = runWorkload(w, false);
    const WorkloadOutcome sliced = runWorkload(w, true);

    if (w.parseOnly) {
        EXPECT_EQ(whole.documentElements, static_cast<size_t>(w.items));
    } else {
        EXPECT_EQ(whole.value, w.expected);
    }
    EXPECT_EQ(sliced.value, whole.value);
    EXPECT_EQ(sliced.documentElements, whole.documentElements);
    EXPECT_EQ(sliced.log, whole.log);
    EXPECT_GT(sliced.slices, static_cast<size_t>(w.items)) << "the sliced run did not suspend at every step";
    EXPECT_TRUE(scriptErrors().empty());
}

std::vector<std::string> workloadNames() {
    std::vector<std::string> names;
    for (const Workload& w : smallWorkloads()) names.emplace_back(w.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(BenchWorkloads, ScriptWorkloadsInSlicesTest, ::testing::ValuesIn(workloadNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (const char c : info.param) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

} // namespace

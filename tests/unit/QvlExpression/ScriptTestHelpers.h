// Helpers for the end-to-end script tests: parsing script text as a whole, evaluating the program in a
// scope, and reading values and variables back.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlNode/OMStoredTestHelpers.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTask/QvlTask.h"

namespace QvlScriptTesting {

using namespace QvlStoredTesting;

// A task clock that stands still and counts how often it is read (Qvl::TaskClock::setSourceForTests).
struct CountingClock {
    static inline int reads = 0;
    static Qvl::TaskClock::TimePoint now() {
        ++reads;
        return Qvl::TaskClock::TimePoint(std::chrono::hours(1000));
    }
    static void sleep(int64_t) {}
};

// A clock that moves on by a microsecond at every read: a slice of N microseconds ends after about N step
// tests when the clock is read at every one.
struct MicrosecondPerReadClock {
    static inline Qvl::TaskClock::TimePoint current = Qvl::TaskClock::TimePoint(std::chrono::hours(1000));
    static Qvl::TaskClock::TimePoint now() { return current += std::chrono::microseconds(1); }
    static void sleep(int64_t microseconds) {
        if (microseconds > 0) current += std::chrono::microseconds(microseconds);
    }
};

class ScriptTest : public StoredTest {
protected:
    void SetUp() override {
        StoredTest::SetUp();
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
    }

    // The program parsed from the text, or empty when it does not parse.
    static StoredPtr parse(const std::string& text) {
        StoredPtr program = OMStored::undefinedFactory();
        if (!Qvl::ParseTask::call(program, text)) return nullptr;
        return program;
    }
    // Parses the text and evaluates the program in the test's scope, return wrappers removed; empty when
    // the text does not parse or the program yields nothing.
    OMNodePtr run(const std::string& text) const {
        const StoredPtr program = parse(text);
        if (!program) return nullptr;
        return Qvl::EvalTask::call(program, fScope, Qvl::HandleReturnValue::UNWRAP);
    }
    // The JSON-like text of what `run` yields, "<none>" when it yields nothing.
    std::string runText(const std::string& text) const {
        const OMNodePtr value = run(text);
        return value ? Qvl::OMAccessor(value).stringify() : std::string("<none>");
    }
    // The test scope's own variable, empty when it has none.
    OMNodePtr var(const std::string& name) const {
        const auto& map = fScope->getMap();
        if (!map) return nullptr;
        const auto entry = map->find(name);
        return entry == map->end() ? nullptr : entry->second;
    }

    // The program's value, evaluated in slices without budget: every slice ends after its first step, so the
    // task suspends at every step of the resumable operations. "<no parse>", "<no task>" or "<none>" when
    // there is none. `slices` counts the slices.
    std::string runInSmallestSlices(const std::string& text, int& slices) const {
        slices = 0;
        const StoredPtr program = parse(text);
        if (!program) return "<no parse>";
        const std::shared_ptr<Qvl::Task> task =
            Qvl::EvalTask::factory(program, fScope, Qvl::HandleReturnValue::UNWRAP);
        if (!task) return "<no task>";
        while (!task->isTaskCompleted() && slices < 1000000) {
            if (!task->runTimeslice(0)) break;
            ++slices;
        }
        const OMNodePtr value = task->getResult();
        return value ? Qvl::OMAccessor(value).stringify() : std::string("<none>");
    }
    std::string runInSmallestSlices(const std::string& text) const {
        int slices = 0;
        return runInSmallestSlices(text, slices);
    }

    // How often the task clock (a CountingClock, read every 64 step tests as the steady clock is) is read while
    // the program runs in one slice whose end the clock never reaches; -1 when the program does not parse or
    // does not complete with a value. `value` gets the value's text.
    int clockReadsInOneSlice(const std::string& text, std::string& value) const {
        value.clear();
        const StoredPtr program = parse(text);
        if (!program) return -1;
        const std::shared_ptr<Qvl::Task> task =
            Qvl::EvalTask::factory(program, fScope, Qvl::HandleReturnValue::UNWRAP);
        if (!task) return -1;
        CountingClock::reads = 0;
        Qvl::TaskClock::setSourceForTests({&CountingClock::now, &CountingClock::sleep, 64});
        const bool ran = task->runTimeslice(1000000);
        Qvl::TaskClock::setSourceForTests({});
        if (!ran || !task->isTaskCompleted() || !task->getResult()) return -1;
        value = task->getResult()->getAsString();
        return CountingClock::reads;
    }

    // A log line without its time stamp.
    static std::string withoutTime(const std::string& line) {
        const size_t tag = line.find(": in ");
        return tag != std::string::npos && tag >= 5 ? line.substr(tag - 5) : line;
    }
    // The log lines since the last clearLogLines and the script errors after the first `errorsBefore`, each
    // without its time stamp.
    void linesWithoutTime(size_t errorsBefore, std::vector<std::string>& log, std::vector<std::string>& errors) const {
        for (const std::string& line : logLines()) log.push_back(withoutTime(line));
        const std::vector<std::string> all = scriptErrors();
        for (size_t i = errorsBefore; i < all.size(); ++i) errors.push_back(withoutTime(all[i]));
    }

    // True when a line of the script error log holds the text.
    bool scriptErrorsContain(const std::string& text) const {
        for (const std::string& line : scriptErrors()) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    // One script and the JSON-like text of its value.
    struct Case {
        const char* script;
        const char* value;
    };
    // Runs each script in a new scope of its own, so that no variable leaks from one case to the next, and
    // compares its value.
    template <size_t N>
    void check(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            fScope = Qvl::InternalCoordinator::createCoordinatorScope();
            EXPECT_EQ(runText(c.script), c.value);
        }
    }
    // The same, each script also evaluated in the smallest slices (runInSmallestSlices), in a new scope again.
    template <size_t N>
    void checkWholeAndInSmallestSlices(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            fScope = Qvl::InternalCoordinator::createCoordinatorScope();
            EXPECT_EQ(runText(c.script), c.value);
            fScope = Qvl::InternalCoordinator::createCoordinatorScope();
            EXPECT_EQ(runInSmallestSlices(c.script), c.value);
        }
    }

    Qvl::OMScopePtr fScope;
};


} // namespace QvlScriptTesting

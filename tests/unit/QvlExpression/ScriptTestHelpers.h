// Helpers for the end-to-end script tests: parsing script text as a whole, evaluating the program in a
// scope, and reading values and variables back.
#pragma once
#include <memory>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlNode/OMStoredTestHelpers.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"

namespace QvlScriptTesting {

using namespace QvlStoredTesting;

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

    Qvl::OMScopePtr fScope;
};

} // namespace QvlScriptTesting

// Containers nested deeper than the walk limit (1000 levels), as a script reaches them by putting a value into
// a container one step at a time: every statement gives a value or an error value with one line in the
// script error log, never no value, a failed check or a cut-off text; at the limit everything is as before.
#include <string>
#include <vector>

#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

class ScriptDeepContainers : public ScriptTest {
protected:
    struct Case {
        size_t depth;
        const char* script;
        const char* value;
        // The lines the script error log gets.
        std::vector<std::string> lines;
    };
    const std::string tooDeepText = "text of containers nested deeper than 1000 levels";
    const std::string tooDeepComparison = "comparison nested deeper than 1000 levels";

    // The Int 1 inside `depth` Arrays, made without the interpreter: [[...[1]...]].
    static StoredPtr nested(size_t depth) {
        StoredPtr node = OMStored::factory(int64_t{1});
        for (size_t level = 0; level < depth; ++level) {
            const StoredPtr array = OMStored::arrayFactory();
            array->push(node);
            node = array;
        }
        return node;
    }
    // Runs each script in a scope of its own whose `x` is nested(depth).
    void checkCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.depth) + ": " + c.script);
            fScope = Qvl::InternalCoordinator::createCoordinatorScope();
            (*fScope->getMap())["x"] = nested(c.depth);
            const size_t before = scriptErrors().size();
            EXPECT_EQ(runText(c.script), c.value);
            std::vector<std::string> lines = scriptErrors();
            lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
            EXPECT_EQ(loggedCount("nested deeper"), 0u);
            clearLogLines();
        }
    }
};

TEST_F(ScriptDeepContainers, PastTheLimitEachStatementGivesAValueOrAnError) {
    checkCases({
        // Putting the value into a container, step by step, in a loop and by assignment.
        {1100, "for (i = 0; i < 3; i = i + 1) x = [x]; length(x)", "1", {}},
        {1100, "y = x; m = {k: y}; length(m.k)", "1", {}},
        // Its texts are errors: no text stands for the value with its deeper part cut off.
        {1100, "typeof(toString(x))", "\"error\"", {tooDeepText}},
        {1100, "typeof(stringify(x))", "\"error\"", {tooDeepText}},
        {1100, "typeof('t' + x)", "\"error\"", {tooDeepText}},
        {1100, "length(toString(x))", "error", {tooDeepText}},
        // Comparisons are errors, once told.
        {1100, "typeof(x == x)", "\"error\"", {tooDeepComparison}},
        {1100, "(x == x) + ''", "error", {tooDeepComparison}},
        // An element given back to its own place stays as it was.
        {1100, "x[0] = x[0]; x[0] == x[0][0]", "error", {tooDeepComparison}},
    });
}

// A hundred times deeper: no stack runs out, and the answers are the same.
TEST_F(ScriptDeepContainers, FarPastTheLimit) {
    checkCases({
        {100000, "x = [x, 2]; length(x)", "2", {}},
        {100000, "typeof(x + '')", "\"error\"", {tooDeepText}},
        {100000, "typeof(x != [x[0]])", "\"error\"", {tooDeepComparison}},
        {100000, "[length(x), length(x[0][0])]", "[1, 1]", {}},
    });
}

// At the limit nothing changes.
TEST_F(ScriptDeepContainers, AtTheLimitAsBefore) {
    checkCases({
        {1000, "length(toString(x))", "2001", {}},
        {1000, "[x == x, x == [x[0]], x != [1]]", "[true, true, true]", {}},
        {999, "length(toString([x]))", "2001", {}},
        {2, "x[0] = x[0]; x", "[[1]]", {}},
    });
}

} // namespace

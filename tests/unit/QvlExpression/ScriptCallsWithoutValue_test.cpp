// Calls that give no value, wherever they stand: an operator over one gives none (its statement fails alone), an
// assignment of none assigns nothing, a call with such an argument is not made, a list element or map entry without
// a value is left out, a loop goes on past a pass of its body that gives none; the direct ways and the resumable
// ones alike, whole and in the smallest slices. The script error log names each call that gave none, once, and no
// check fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QvlExpression/ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

using ScriptCallsWithoutValue = ScriptTest;

// nov() gives no value: its only statement is an operator over a call that gives none.
#define NOV "function nov() { -reference() }; "

// What a variable holds after a statement without a value, and what the uses of it give. Before, x held the
// leftover program text of the statement (`-reference()`, `nov()`), and `x + 1` crashed on it.
TEST_F(ScriptCallsWithoutValue, AnAssignmentOfNoValueAssignsNothing) {
    const Case cases[] = {
        {"x = 5; x = -reference(); x + 1", "6"},
        {"x = 5; x = !reference(); x + 's'", "\"5s\""},
        {"x = 5; x = typeof(abs); 'a' + x + 'b'", "\"a5b\""},
        {"x = 5; x = -sysInfo('a/b'); x * 2", "10"},
        {NOV "x = 5; x = nov(); x", "5"},
        {NOV "x = 5; x = 1 + nov(); x - 1", "4"},
        {"x = 5; x = eval('x = 5)'); x", "5"},
        {"x = 5; x = v(1); x", "5"},
        // A variable added to in place keeps its text.
        {NOV "s = 'a'; s = s + nov(); s", "\"a\""},
        {NOV "s = 'a'; s = s + 'b' + nov() + 'c'; s", "\"a\""},
        {NOV "function f() { var t = 1; t = nov(); return t }; f()", "1"},
        {NOV "o = {k: 1}; o.k = nov(); o", "{\"k\":1}"},
        {NOV "a = [1, 2]; a[0] = nov(); a", "[1, 2]"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// Every operator over a call without a value gives none: prefix, binary, comparison, the condition of `?:`, a
// member, an element and an index. Before, only the prefix operators did; the others made values of the call's
// text ("anov()", NaN, true, 1).
TEST_F(ScriptCallsWithoutValue, AnOperatorOverNoValueGivesNone) {
    const Case cases[] = {
        {NOV "'a' + nov()", "<none>"},
        {NOV "nov() + 'b'", "<none>"},
        {NOV "1 + nov()", "<none>"},
        {NOV "nov() - 1", "<none>"},
        {NOV "2 * nov()", "<none>"},
        {NOV "nov() == nov()", "<none>"},
        {NOV "nov() != 1", "<none>"},
        {NOV "nov() < 1", "<none>"},
        {NOV "nov() && 1", "<none>"},
        {NOV "nov() ? 1 : 2", "<none>"},
        {NOV "1 ? nov() : 2", "<none>"},
        {NOV "0 ? 1 : nov()", "<none>"},
        {NOV "!nov()", "<none>"},
        {NOV "-nov()", "<none>"},
        {NOV "typeof nov()", "<none>"},
        {NOV "nov().k", "<none>"},
        {NOV "nov()[0]", "<none>"},
        {NOV "a = [1, 2]; a[nov()]", "<none>"},
        {"'v=' + reference()", "<none>"},
        {"'v=' + abs", "<none>"},
        {"abs == abs", "<none>"},
        {"abs ? 1 : 2", "<none>"},
        {"x = 1; x = abs; x + 1", "<none>"},
        // A call that gives a value works as ever: an empty body gives undefined.
        {"function emp() {}; 'a' + emp()", "\"aundefined\""},
        {"function emp() {}; emp() == undefined", "true"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// An argument without a value: the call is not made. A list element or map entry without one is left out, the later
// elements moving down. A return of none returns nothing, and the statements after it run; a loop goes on past a
// pass whose body gives none, and ends, without a value, at a condition that gives none.
TEST_F(ScriptCallsWithoutValue, ArgumentsElementsReturnsAndLoops) {
    const Case cases[] = {
        {NOV "n = 0; function id(v) { n = n + 1; return v }; id(nov())", "<none>"},
        {NOV "n = 0; function id(v) { n = n + 1; return v }; id(nov()); n", "0"},
        {NOV "length([nov()])", "0"},
        {NOV "[1, nov(), 3, -reference(), 5]", "[1, 3, 5]"},
        {NOV "x = [1, nov(), 3]; x", "[1, 3]"},
        {NOV "{k: nov(), j: 2}", "{\"j\":2}"},
        {NOV "x = {k: nov(), j: [nov(), 4]}; x", "{\"j\":[4]}"},
        {NOV "function r() { return nov(); 5 }; r()", "5"},
        {NOV "function r() { return nov() }; x = 1; x = r(); x", "1"},
        {NOV "i = 0; while (i < 3) { i++; nov() }; i", "3"},
        {NOV "i = 0; while (i < 3) nov(i++); i", "3"},
        {NOV "for (j = 0; nov() ? j < 2 : 0; j++) 1", "<none>"},
        {NOV "j = 9; for (j = 0; nov() ? j < 2 : 0; j++) 1; j", "0"},
        {NOV "i = 0; while (i < 2 ? 1 : nov()) i++; i", "2"},
        {NOV "if (nov()) 1 else 2", "<none>"},
        // A member that holds a built-in still runs it.
        {"o = {length: 7}; o.len = length; o.len()", "7"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// The script error log names each call that gave no value where a value was needed, once, in the order the calls
// ended, and a built-in's name given to an operator; a call that is not made (an argument of it gave none) is not
// named. No check fails. Before, a call without a value was named nowhere.
TEST_F(ScriptCallsWithoutValue, TheLogNamesTheCallThatGaveNone) {
    struct Named {
        const char* script;
        std::vector<std::string> calls;
    };
    const Named cases[] = {
        {"x = -reference()", {"reference()"}},
        {NOV "x = nov()", {"reference()", "nov()"}},
        {NOV "x = nov() == nov()", {"reference()", "nov()"}},
        {NOV "function id(v) { return v }; x = id(nov())", {"reference()", "nov()"}},
        {"x = typeof(abs)", {"abs"}},
        {"x = sysInfo('a/b')", {"sysInfo(\"a/b\")"}},
        {"x = eval('x = 5)')", {"eval(\"x = 5)\")"}},
        {"function emp() {}; x = 'a' + emp()", {}},
        {"x = 1; y = x + 1", {}},
    };
    const std::string ending = " gave no value";
    for (const Named& c : cases) {
        SCOPED_TRACE(c.script);
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
        const size_t before = scriptErrors().size();
        runText(c.script);
        std::vector<std::string> named;
        const std::vector<std::string> all = scriptErrors();
        for (size_t i = before; i < all.size(); ++i) {
            const std::string& line = all[i];
            if (line.size() > ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
                named.push_back(line.substr(0, line.size() - ending.size()));
            }
        }
        EXPECT_EQ(named, c.calls);
    }
    EXPECT_FALSE(logged("SANITY_CHECK"));
}

} // namespace

// The built-in functions on the object model and the running script: length, reference and
// scriptFilePath; reference read and assigned from scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuiltinsTestHelpers.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlPath/QvlRegExp.h"

namespace QvlBuiltinsTesting {
namespace {

class BuiltinsObjectModelTest : public BuiltinsTest {};

TEST_F(BuiltinsObjectModelTest, Length) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"length('hello')", "Int 5"},
        {"length('h\\u00e9')", "Int 3"},
        {"'abc'.length()", "Int 3"},
        {"s = 'ab'; s.length", "Int 2"},
        {"length([1, 2, 3])", "Int 3"},
        {"a = [1, 2]; a.length()", "Int 2"},
        {"m = {length: 7}; length(m)", "Int 7"},
        {"m = {length: 7}; m.length()", "Int 7"},
        {"m = {length: 'long'}; m.length", "String long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(describe(runScript(c.script)), c.expected);
    }
    EXPECT_TRUE(logLines().empty());
}

// A value that has no length gives an Error with one line in the script error log; an Error gives itself
// again without a second line. No failed check is logged.
TEST_F(BuiltinsObjectModelTest, LengthOfANodeWithoutLengthMember) {
    struct Case {
        OMNodePtr argument;
        bool lined;
    };
    const StoredPtr error = OMStored::undefinedFactory();
    ASSERT_TRUE(error->setError());
    const Case cases[] = {
        {makeInt(5), true},
        {makeMap({{"size", makeInt(1)}}), true},
        {error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.argument));
        const size_t before = scriptErrorLog().size();
        EXPECT_EQ(describe(callBuiltIn(Token::_length, {c.argument})), "Error");
        const std::string lines = scriptErrorLog().substr(before);
        EXPECT_EQ(lines, c.lined ? "access to attr length failed\n" : "");
    }
    EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
}

TEST_F(BuiltinsObjectModelTest, ReferenceReads) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"q = {r: {s: 1}}; reference('q/r/s')", "Int 1"},
        {"m = {x: 3}; reference(m, 'x')", "Int 3"},
        {"a = [5, 6]; reference(a, '[1]')", "Int 6"},
        {"q = {r: 1}; reference('q/r', 'selectarray')", "Array [ 1 ]"},
        {"q = {r: 1}; reference('q/r', 'selectfirst')", "Int 1"},
        {"q = {r: 1}; reference('q/r', 5)", "Int 1"},
        {"q = {r: 1}; m = {x: 2}; m.reference('x')", "Int 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(describe(runScript(c.script)), c.expected);
    }
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsObjectModelTest, ReferenceFailures) {
    // A path that cannot be accessed gives an Error.
    EXPECT_EQ(describe(callBuiltIn(Token::_reference, {makeString("/")})), "Error");
    EXPECT_EQ(scriptErrorLog(), "cannot access reference\n");
    std::filesystem::remove(logPath());
    EXPECT_FALSE(callBuiltIn(Token::_reference, {}));
    EXPECT_EQ(scriptErrorLog(), "insufficient arguments\nreference() gave no value\n");
}

// A walk that cannot give its whole result (one that would go deeper than 1000 levels, a key search past its bound)
// gives an Error with one line that says why, never a count of a part, and never a failed check; a path that
// stays within the limit works on the same tree, and on a tree within the limit every path works.
TEST_F(BuiltinsObjectModelTest, ReferenceWalksThatCannotGiveTheirWholeResult) {
    const uint64_t minSteps = Qvl::RegExp::setMinSearchStepsForTests(100000);
    const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
    // Each tree built one level at a time from the top: 1101 and 998 maps, each but the last holding the next at k.
    runScript("deep = {}; c = deep; for (i = 0; i < 1100; i = i + 1) { c.k = {}; c = c.k }; "
              "shallow = {}; c = shallow; for (i = 0; i < 997; i = i + 1) { c.k = {}; c = c.k }; "
              "k = 'a'; while (length(k) < 2000) k = k + k; keys = {}; keys[substr(k, 0, 2000)] = 1",
              scope);
    const std::string tooDeep = "path walk nested deeper than 1000 levels\n";
    struct Case {
        const char* script;
        const char* value;
        std::string line;
    };
    const Case cases[] = {
        {"typeof(reference(deep, 'count()/*/k'))", "String error", tooDeep},
        {"typeof(reference(deep, 'count()/+k'))", "String error", tooDeep},
        {"typeof(reference(deep, '*/k/k'))", "String error", tooDeep},
        {"typeof(reference(deep, 'k/k/k'))", "String object", ""},
        {"reference(deep, 'count()/$k')", "Int 1", ""},
        {"reference(shallow, 'count()/*/k')", "Int 997", ""},
        {"reference(shallow, 'count()/+k')", "Int 997", ""},
        {"typeof(reference(shallow, '*/k/k'))", "String object", ""},
        {"reference(keys, 'count()/$a{500}b')", "Error",
         "regular expression search too long: more than " + std::to_string(Qvl::RegExp::searchStepsFor(2000)) +
             " steps in a key of 2000 bytes\n"},
        {"reference(keys, 'count()/$a{5}')", "Int 1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const size_t before = scriptErrorLog().size();
        EXPECT_EQ(describe(runScript(c.script, scope)), c.value);
        EXPECT_EQ(scriptErrorLog().substr(before), c.line);
    }
    // An assignment through such a walk assigns nothing. (An assignment to a call evaluates the call twice, so a
    // failed one tells its reason twice.)
    const size_t before = scriptErrorLog().size();
    EXPECT_EQ(describe(runScript("reference(deep, '*/k') = 2", scope)), "Error");
    EXPECT_EQ(scriptErrorLog().substr(before), tooDeep + tooDeep);
    EXPECT_EQ(describe(runScript("typeof(reference(deep, 'k/k/k'))", scope)), "String object");
    EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
    EXPECT_EQ(loggedCount("nested deeper"), 0u);
    Qvl::RegExp::setMinSearchStepsForTests(minSteps);
}

TEST_F(BuiltinsObjectModelTest, ReferenceAssigned) {
    const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
    // Assigning creates what is missing; the assignment's value is the value written.
    EXPECT_EQ(describe(runScript("reference('a/b') = 5", scope)), "Int 5");
    EXPECT_EQ(describe(runScript("a", scope)), "Map { b: 5 }");
    EXPECT_EQ(describe(runScript("q = {r: 1, s: 2}; reference('q/r') = 9; q", scope)), "Map { r: 9,s: 2 }");
    EXPECT_EQ(describe(runScript("m = {}; reference(m, 'x/y') = 'z'; m", scope)), "Map { x: { y: z } }");
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsObjectModelTest, ReferenceWithNewValueWritesTheNodeReached) {
    // The dispatcher hands the assigned value to reference, which writes it into the node it reached and
    // hands that node back.
    const StoredPtr target = makeInt(1);
    const OMScopePtr scope = scopeWith({{"t", makeMap({{"v", target}})}});
    const StoredPtr call = builtIn(Token::_reference, OMNodePtr(), args({makeString("t/v")}));
    OMNodePtr value = makeString("new");
    EXPECT_TRUE(set(call, value, scope));
    EXPECT_EQ(value, OMNodePtr(target));
    EXPECT_EQ(describe(target), "String new");
}

TEST_F(BuiltinsObjectModelTest, ScriptFilePath) {
    EXPECT_EQ(describe(runScript("scriptFilePath()")), "String ");
    const std::string script = writeFile("scripts/which.qvs", "scriptFilePath()");
    EXPECT_EQ(describe(callBuiltIn(Token::_evalScript, {makeString(script)})), "String " + script);
    // Without a scope there is nothing to read.
    Qvl::OMExpressionLValueResolution empty;
    EXPECT_FALSE(Qvl::Builtins::ftn_scriptFilePath(AccessType::GET, OMScopePtr(), empty));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'scope' evaluates to false"));
}

} // namespace
} // namespace QvlBuiltinsTesting

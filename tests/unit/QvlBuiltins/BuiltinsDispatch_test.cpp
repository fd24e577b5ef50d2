// The built-in dispatcher: nothing runs while a script is parsed, a bare built-in name has no value, a token
// that names no built-in is refused, a call on a value equals the call with it, slices may end anywhere,
// and the built-ins that wait for the streams and the coordinator say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "BuiltinsTestHelpers.h"
#include "QvlBuiltins/QvlOpenedFile.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlParser/QvlParseTask.h"

namespace QvlBuiltinsTesting {
namespace {

// Checks rules that hold across the built-ins rather than the work of a single one. Most tests
// build a call node with builtIn, evaluate it with get under a chosen access, phase and slice
// budget, and compare the text of describe. Side effects are checked apart from values, through
// the program log, the script error log, the open-file registry and files on disk. Logs are
// emptied between the cases of a table where the messages of one case must not count for the next.
class BuiltinsDispatchTest : public BuiltinsTest {};

TEST_F(BuiltinsDispatchTest, NothingRunsWhileParsing) {
    const std::string path = writeFile("parse.txt", "x");
    const StoredPtr calls[] = {
        builtIn(Token::_logError, OMNodePtr(), args({makeString("must not appear")})),
        builtIn(Token::_fileOpen, OMNodePtr(), args({makeString(path)})),
        builtIn(Token::_writeFile, OMNodePtr(), args({makeString(path), makeString("changed")})),
        builtIn(Token::_eval, OMNodePtr(), args({makeString("1")})),
    };
    // Each call would leave a trace if it ran: a log line, an open file, changed file content or a
    // value. The checks after the loop look for the first three.
    for (const StoredPtr& call : calls) {
        EXPECT_FALSE(get(call, scopeWith(), AccessType::GET, ScriptPhase::PARSE)) << call->toString();
    }
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(scriptErrorLog().empty());
    // Ids count from 1, so an empty slot 1 means that fileOpen opened nothing.
    EXPECT_FALSE(Qvl::OpenedFile::getFile(1));
    EXPECT_EQ(describe(callBuiltIn(Token::_readFile, {makeString(path)})), "String x");
}

TEST_F(BuiltinsDispatchTest, BareNameHasNoValue) {
    for (Token token : {Token::_sysInfo, Token::_abs, Token::_yield, Token::_exit}) {
        EXPECT_FALSE(get(builtIn(token), scopeWith())) << Qvl::OMStored::tokenToStr(token);
    }
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(scriptErrorLog().empty());
}

TEST_F(BuiltinsDispatchTest, TokensWithoutBuiltIn) {
    for (uint32_t value : {1u, 2u, 10u, 27u, 28u, 32u, 43u, 56u, 63u, 64u, 67u, 1000u}) {
        SCOPED_TRACE(value);
        // The count below must be exactly 1 for each value, so lines of the previous value have to
        // go first.
        clearLogLines();
        EXPECT_FALSE(get(builtIn(static_cast<Token>(value), OMNodePtr(), args({makeInt(1)})), scopeWith()));
        EXPECT_EQ(loggedCount("unexpected token"), 1u);
    }
}

TEST_F(BuiltinsDispatchTest, CallOnAValueIsTheCallWithIt) {
    struct Case {
        Token token;
        OMNodePtr thisNode;
        std::vector<OMNodePtr> arguments;
    };
    const Case cases[] = {
        {Token::_length, makeString("four"), {}},
        {Token::_substr, makeString("hello"), {makeInt(1), makeInt(2)}},
        {Token::_abs, makeInt(-4), {}},
        {Token::_enquote, makeString("q"), {makeString("'")}},
        {Token::_pathSegmentFromRight, makeString("a/b/c"), {makeInt(1)}},
        {Token::_toString, makeBool(true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token));
        OMArgList plain = args({c.thisNode});
        OMArgList member = args();
        for (const OMNodePtr& argument : c.arguments) {
            plain->push_back(argument);
            member->push_back(argument);
        }
        const std::string asMember = describe(get(builtIn(c.token, c.thisNode, member), scopeWith()));
        // Without this check two calls that both fail to give a value would compare as equal and
        // pass.
        EXPECT_NE(asMember, "none");
        // The value before the dot becomes the first argument: 'hello'.substr(1, 2) must equal
        // substr('hello', 1, 2).
        EXPECT_EQ(describe(get(builtIn(c.token, OMNodePtr(), plain), scopeWith())), asMember);
    }
}

TEST_F(BuiltinsDispatchTest, ResumableBuiltInsAcrossSlices) {
    // One step per slice gives the same values as running at once.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"eval('x = 2; x * 3')", "Int 6"},
        {"length('abc') + [1, 2].length()", "Int 5"},
        {"m = {a: {b: 7}}; reference('m/a/b')", "Int 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The script is parsed once and the same tree is run under both budgets, so a run that
        // leaves state behind in the tree would disturb the next.
        const StoredPtr program = OMStored::undefinedFactory();
        ASSERT_TRUE(Qvl::ParseTask::call(program, c.script));
        for (int64_t budget : {AT_ONCE, STEPWISE}) {
            OMNodePtr value;
            // A fresh scope for each budget keeps variables such as x and m of the first run out
            // of the second.
            const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
            CallTask::run(
                [&](const Qvl::TaskPtr& task) {
                    program->eval_yielding(task, value, scope, Qvl::HandleReturnValue::UNWRAP);
                },
                budget);
            EXPECT_EQ(describe(value), c.expected) << "budget " << budget;
        }
    }
}

// Every built-in that needs arguments, called with one too few: "insufficient arguments" and its default value.
TEST_F(BuiltinsDispatchTest, InsufficientArguments) {
    const BuiltInCase cases[] = {
        {Token::_enquote, {}, "Undefined"},
        {Token::_indexOf, {makeString("abc")}, "Undefined"},
        {Token::_parseFloat, {}, "NaN"},
        {Token::_parseInt, {}, "NaN"},
        {Token::_pathSegmentFromLeft, {}, "Undefined"},
        {Token::_pathSegmentFromRight, {}, "Undefined"},
        {Token::_substr, {}, "Undefined"},
        {Token::_fileOpen, {}, "Undefined"},
        {Token::_fileRead, {}, "Undefined"},
        {Token::_fileWrite, {makeInt(1)}, "Undefined"},
        {Token::_writeFile, {makeString("written.txt")}, "Undefined"},
        {Token::_eval, {}, "none"},
        {Token::_evalScript, {}, "none"},
        {Token::_reference, {}, "none"},
    };
    const std::filesystem::path saved = std::filesystem::current_path();
    // The writeFile case uses a relative name. With the test's folder as current folder, a file
    // written by mistake lands there, where the check after the loop finds it.
    std::filesystem::current_path(tempDir());
    for (const BuiltInCase& c : cases) {
        SCOPED_TRACE(Qvl::OMStored::tokenToStr(c.token));
        // The log is compared as a whole below, so each case starts without one.
        std::filesystem::remove(logPath());
        EXPECT_EQ(describeCall(c.token, c.arguments), c.expected);
        // A call without a value is named after the reason.
        const std::string named =
            c.expected == std::string("none") ? Qvl::OMStored::tokenToStr(c.token) + "() gave no value\n" : "";
        // For parseInt the log is just the reason, as NaN is a value; for eval a second line,
        // "eval() gave no value", follows.
        EXPECT_EQ(scriptErrorLog(), "insufficient arguments\n" + named);
    }
    // The relative name is looked up before the old current folder comes back, and the result is
    // checked afterwards.
    const bool written = std::filesystem::exists("written.txt");
    std::filesystem::current_path(saved);
    EXPECT_FALSE(written);
    EXPECT_FALSE(Qvl::OpenedFile::getFile(1));
}

TEST_F(BuiltinsDispatchTest, AssignmentToABuiltInCallWritesNothing) {
    // The call's value is the assignment's target; the value assigned goes nowhere.
    const StoredPtr source = makeString("a");
    const OMScopePtr scope = scopeWith({{"s", source}});
    // The variable goes in as the value to assign and comes out as the result of the assignment: 5
    // in, A out.
    OMNodePtr value = makeInt(5);
    EXPECT_TRUE(set(builtIn(Token::_toUpperCase, OMNodePtr(), args({name("s")})), value, scope));
    EXPECT_EQ(describe(value), "String A");
    // The variable s passed as argument must stay as it was, neither upper-cased nor overwritten
    // with 5.
    EXPECT_EQ(describe(source), "String a");
    EXPECT_EQ(describe(runScript("toUpperCase('a') = 5")), "String A");
}

} // namespace
} // namespace QvlBuiltinsTesting

// The built-ins on the standard streams: output, stdOut and stdErr (the text as it is, no line feed added),
// stdIn (a line read through the task's prompted stream), and parseScript (statements split on demand).
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "BuiltinsTestHelpers.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlStream/StreamTestHelpers.h"

namespace {

using namespace QvlBuiltinsTesting;
using namespace QvlStreamTesting;
using Qvl::InternalCoordinator;

class BuiltinsStreamsTest : public BuiltinsTest {
protected:
    void SetUp() override {
        BuiltinsTest::SetUp();
        ASSERT_TRUE(startCoordinator());
    }
};

// Each writes its argument's text unchanged and gives the argument back.
TEST_F(BuiltinsStreamsTest, OutputStdOutStdErr) {
    struct Case {
        const char* script;
        int fd;
        const char* written;
        const char* value;
    } cases[] = {
        {"output('hello')", 1, "hello", "String hello"},
        {"output(5)", 1, "5", "Int 5"},
        {"output('a\\n') + output('b')", 1, "a\nb", "String a\nb"},
        {"stdOut('out')", 1, "out", "String out"},
        {"stdErr('oops')", 2, "oops", "String oops"},
    };
    for (const Case& c : cases) {
        std::string written;
        OMNodePtr value;
        {
            CapturedDescriptor captured(c.fd, tempDir() + "captured.txt");
            value = runScript(c.script);
            written = captured.text();
        }
        EXPECT_EQ(written, c.written) << c.script;
        EXPECT_EQ(describe(value), c.value) << c.script;
    }
}

// A line read from standard input or from the console, with its line end; the line is taken, so the stream's
// next reader goes on after it.
TEST_F(BuiltinsStreamsTest, StdInReadsALine) {
    for (const bool fromStdIn : {true, false}) {
        SCOPED_TRACE(fromStdIn);
        InternalCoordinator::releaseProcessStreams();
        if (fromStdIn) {
            ASSERT_TRUE(InternalCoordinator::processCmdLineArg('I', {}));
        }
        ASSERT_TRUE(InternalCoordinator::processCmdLineArg('e', {"0"}));
        StdInFromPipe input("Bob\nAlice\n");
        std::string written;
        OMNodePtr value;
        {
            CapturedDescriptor captured(1, tempDir() + "captured.txt");
            value = runScript("[stdIn('Name: '), stdIn()]");
            written = captured.text();
        }
        EXPECT_EQ(describe(value), "Array [ Bob\n, Alice\n ]");
        // Input was waiting at the start of each line: no prompt.
        EXPECT_EQ(written, "");
    }
}

// A splitter lives on under its name as a child of the task that made it, until its name alone closes it: the
// scripts close theirs, so that their task can complete.
TEST_F(BuiltinsStreamsTest, ParseScriptSplitsOnDemand) {
    struct Case {
        const char* script;
        const char* value;
    } cases[] = {
        {"r = parseScript('splitter1', 'a = 1\\n', 'prompt'); parseScript('splitter1'); r", "String a = 1\n"},
        // Fed in two pieces: nothing is complete after the first.
        {"r = [parseScript('s', '{ a = 1\\n'), parseScript('s', 'b = 2 }\\n', 'prompt')]; parseScript('s'); r",
         "Array [ , { a = 1\nb = 2 }\n ]"},
        // The name alone closes the splitter (the empty text); there may be none.
        {"parseScript('s', 'x = (1\\n'); parseScript('s')", "String "},
        {"parseScript('nobody')", "String "},
        // No value: a failed evaluation gives none, never the call unevaluated.
        {"parseScript(5, 'a\\n')", "none"},
        // The options text of a new splitter: the statement after each ';' in yield mode.
        {"r = parseScript('y', ['//@yieldon\\na;b\\n', 'S'], 'prompt'); parseScript('y'); r", "String a\nS\nb\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(runScript(c.script)), c.value) << c.script;
    // The callback gets each slice's new statements, whole, in a task of its own: the tasks of two slices run on
    // their own, and the one started second may end first (on a loaded machine it did). What is promised is the
    // pieces, each the whole statements of one slice in their order, all of them once the script's task has ended
    // (it ends after its child tasks): the statements split in one slice or in two, in either order of the pieces.
    const OMScopePtr scope = Qvl::InternalCoordinator::createCoordinatorScope();
    ASSERT_TRUE(runScript("got = []; parseScript('c', 'p = 1\\nq = 2\\n', 'prompt', function(t) { got.push(t); }); "
                          "parseScript('c')",
                          scope));
    const OMNodePtr got = runScript("got", scope);
    ASSERT_TRUE(got && got->getType() == OMType::Array) << describe(got);
    std::multiset<std::string> pieces;
    for (size_t k = 0; k < got->getSize(); ++k) {
        const OMNodePtr piece = got->getOMNode(k);
        ASSERT_TRUE(piece && piece->getType() == OMType::String) << describe(got);
        // A slice that split nothing new calls it with the empty text.
        if (!piece->getAsString().empty()) pieces.insert(piece->getAsString());
    }
    const std::multiset<std::string> oneSlice {"p = 1\nq = 2\n"};
    const std::multiset<std::string> twoSlices {"p = 1\n", "q = 2\n"};
    EXPECT_TRUE(pieces == oneSlice || pieces == twoSlices) << describe(got);
    EXPECT_FALSE(scriptErrorLogged("insufficient arguments"));
    EXPECT_EQ(describe(runScript("parseScript()")), "none");
    EXPECT_TRUE(scriptErrorLogged("insufficient arguments"));
}

// "timeOut" collects until the deadline; the configured prompt never lands among the statements.
TEST_F(BuiltinsStreamsTest, ParseScriptWaitsAndKeepsPromptsOut) {
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('p', {"PROMPT> "}));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(describe(runScript("r = parseScript('t', 'a\\n', 'timeOut', 60); parseScript('t'); r")), "String a\n");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));
    EXPECT_EQ(describe(runScript("r = parseScript('t', 'b\\nc\\n', 'prompt'); parseScript('t'); r")),
              "String b\nc\n");
}

} // namespace

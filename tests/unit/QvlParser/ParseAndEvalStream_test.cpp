// The read-evaluate-print loop and its task: what is printed and when, statements that do not parse, the
// end of the input, exit() with and without a parent, and the stream the task reads.
#include <initializer_list>
#include <memory>
#include <string>

#include "QvlExpression/ScriptTestHelpers.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamString.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlStream/StreamTestHelpers.h"

namespace {

using namespace QvlScriptTesting;
using Qvl::InternalCoordinator;
using Qvl::IOStreamPrompted;
using Qvl::OutputStreamString;
using Qvl::ParseAndEvalStreamTask;
using Qvl::Task;

class ParseAndEvalStreamTest : public ScriptTest {
protected:
    struct Run {
        std::string printed;
        bool success = false;
        bool completed = false;
    };
    // Runs the loop over the text (ended after it) in the test's scope; what it prints goes to a string stream.
    Run runLoop(const std::string& text, const std::shared_ptr<Task>& parent = nullptr) {
        const auto source = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
        source->write(text);
        source->markEndOfOutput();
        const auto printed = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
        const auto task = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope,
                                                          IOStreamPrompted::factory(source, printed));
        if (parent) parent->registerChildTask(task);
        Run run;
        for (int slice = 0; slice < 1000 && task && !task->isTaskCompleted(); ++slice) task->runTimeslice(100000);
        run.printed = printed->getAndClearString();
        run.success = task && task->getResultFlag();
        run.completed = task && task->isTaskCompleted();
        return run;
    }
    // Texts the loop reads to their end, and what it prints for each.
    struct PrintCase {
        const char* text;
        const char* printed;
    };
    void expectPrinted(std::initializer_list<PrintCase> cases) {
        for (const PrintCase& c : cases) {
            const Run run = runLoop(c.text);
            EXPECT_EQ(run.printed, c.printed) << c.text;
            EXPECT_TRUE(run.success) << c.text;
            EXPECT_TRUE(run.completed) << c.text;
        }
    }
};

// A value is printed when a blank, tab or line end follows its statement; ';' drops it; a statement followed
// directly by another, or by the end, is not printed.
TEST_F(ParseAndEvalStreamTest, PrintRules) {
    expectPrinted({
        {"1 + 2\n", "3\n"},
        {"1 + 2\r", "3\n"},
        {"'a' + 'b'\n", "ab\n"},
        {"'a' + 'b'\t;", ""},  // the parser takes the tab: ';' follows
        {"5;\n", ""},
        {"1 2\n", "2\n"},
        {"7", ""},
        {"x = [1, 2]\n", "1,2\n"},
        {"  \n\n;;", ""},
    });
}

// The ';' that ends the branch of an if, the body of a loop or the value of a return ends the statement too, and
// keeps its value from being printed, whatever follows it: a comment, on its line or the next, included. Before,
// the value was printed at the comment's line end ("undefined", "7", "5").
TEST_F(ParseAndEvalStreamTest, ASemicolonThatEndsABranchKeepsTheValueUnprinted) {
    expectPrinted({
        {"if (0) x = 1; // c\n", ""},
        {"if (0) x = 1; /* c */\n", ""},
        {"if (0) x = 1;\n// c\n", ""},
        {"if (0) x = 1;\n/* c */\n", ""},
        {"if (1) x = 7;   \n\n  // c\n", ""},
        {"if (0) 1; else 2; // c\n", ""},
        {"if (1) if (1) 3; // c\n", ""},
        {"while (0) x = 1; // c\n", ""},
        {"for (;0;) x = 1; // c\n", ""},
        {"return 5; // c\n", ""},
        {"if (1) x = 7; /* c */ 8\n", "8\n"},
        {"if (0) x = 1; // c\n9\n", "9\n"},
        // Without its ';' a statement's value is printed at its line end as before.
        {"x = 3 /* c */\n", "3\n"},
        {"x = 3; // c\n", ""},
    });
}

// A statement that does not parse is neither evaluated nor printed, and the statement before it is not run a
// second time in its place; a closing bracket that closes nothing fails the statement it stands in, up to the
// line end.
TEST_F(ParseAndEvalStreamTest, StatementsThatDoNotParse) {
    const Run run = runLoop("n = 0\nn = n + 1\nn = ]\n) 4\nn 5)\nn\n");
    EXPECT_EQ(run.printed, "0\n1\n1\n");
    EXPECT_TRUE(run.success);
    EXPECT_TRUE(scriptErrorsContain("unexpected closing bracket"));
}

// A statement that does not parse runs no part of itself: what follows the fault is read over, bracket by bracket
// (brackets in strings, here-documents and comments not counted), to the end of the bracket the fault stands in,
// after which the statement goes on as the grammar has it (an if looks on for its else, a do body for its while),
// or to the line end that ends the statement; the statements after it run.
TEST_F(ParseAndEvalStreamTest, NoPartOfAStatementThatDoesNotParseRuns) {
    expectPrinted({
        {"c = 0;\ndo { c = c + 1; b = 1 +* 2 }\nwhile (c < 2)\nc\n", "0\n"},
        {"if (1) { 1 +* 2 }\nelse { 3 }\n21\n", "21\n"},
        {"if (1) { 1 } // c\nelse { 1 +* 2 }\n22\n", "22\n"},
        {"f = 0;\nfunction f(a b) { return 1 }\nf\n", "0\n"},
        {"for (i = 0; i < 2; i = i +* 1) { 3 }\n23\n", "23\n"},
        {"x = {a: 1, b: (2 +* 3)}\n24\n", "24\n"},
        {"f(\"A\" }\n)\n25\n", "25\n"},
        {"1 +* 2\n3\n", "3\n"},
        {"1 +* 2; 4\n5\n", "5\n"},
        {"* 2\n6\n", "6\n"},
        {"a = 1;\na =* 3\na\n", "1\n"},
        {"f(1,\n 2 +* 3,\n 4)\n7\n", "7\n"},
        {"x = 0;\nx = [1,\n +* 2,\n 3]\nx\n", "0\n"},
        {"(1 +\n* 2)\n8\n", "8\n"},
        {"1 +* ')' + \"(\\\"(\"\n9\n", "9\n"},
        {"1 +* 2 // (\n10\n", "10\n"},
        {"1 +* 2 /* (\n ) */ 11\n12\n", "12\n"},
        {"f(1 +* 2,\n", ""},
        {"1 - -2\n1 + +2\n2 *- 3\n", "3\n3\n-6\n"},
        // Strings run on over line ends and here-documents to their terminator line, as the parser reads them:
        // no line of theirs runs, whatever brackets and quotes it holds.
        {"1 +* 'a\n3\n'\n13\n", "13\n"},
        {"1 +* \"a\\\"\n3\" + 'b'\n14\n", "14\n"},
        {"1 +* <<END\n3\n)\n'\nEND\n15\n", "15\n"},
        {"f(1 +* <<A\n)\nA\n)\n16\n", "16\n"},
        {"1 +* <<END\nEND\n3\nEND\n17\n", "17\n"},
        {"x = <<E\n(\nE +* 2\n18\n", "18\n"},
        // Where the parser reads no here-document, neither does the pass over the rest.
        {"1 +* 2 << 3\n19\n", "19\n"},
        {"1 +* '<<E' // <<F\n20\n", "20\n"},
    });
}

// A statement whose top is a conditional ends at its line end, where its value is printed, as any statement's is:
// at once, before the next line has come. A conditional written over lines, with its '?', its ':' or an operator at
// a line's end, goes on.
TEST_F(ParseAndEvalStreamTest, AConditionalIsPrintedAtItsLineEnd) {
    expectPrinted({
        {"x = 0\nx ? 2 : 3\ny = 4\n", "0\n3\n4\n"},
        {"x = 0 ? 2 : 3\n- 1\n", "3\n-1\n"},
        {"a = [10, 20]\n0 ? 1 : a\n[1]\n", "10,20\n10,20\n1\n"},
        {"0 ? 1 : 0 ? 2 : 3\n4\n", "3\n4\n"},
        {"1 ?\n2 : 3\n", "2\n"},
        {"1 ? 2\n: 3\n", "2\n"},
        {"0 ? 2 :\n3\n", "3\n"},
        {"0 ? 2 : 3 -\n1\n", "2\n"},
        {"(0 ? 2 : 3\n- 1)\n", "2\n"},
    });
    // The value comes before the next line does.
    const auto source = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    source->write("x = 0\nx ? 2 : 3\n");
    const auto printed = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    const auto task = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope,
                                                      IOStreamPrompted::factory(source, printed));
    ASSERT_TRUE(task);
    std::string before;
    for (int slice = 0; slice < 1000 && before.size() < 4 && !task->isTaskCompleted(); ++slice) {
        task->runTimeslice(100000);
        before += printed->getAndClearString();
    }
    EXPECT_EQ(before, "0\n3\n");
    source->write("y = 4\n");
    source->markEndOfOutput();
    for (int slice = 0; slice < 1000 && !task->isTaskCompleted(); ++slice) task->runTimeslice(100000);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_EQ(printed->getAndClearString(), "4\n");
}

// exit() ends a task that has a parent; the console's task, without a parent, asks the coordinator to
// terminate instead.
TEST_F(ParseAndEvalStreamTest, ExitWithAndWithoutParent) {
    ASSERT_TRUE(QvlStreamTesting::startCoordinator());
    auto parent = QvlTaskTesting::TestTask::create();
    parent->setKeepAlive(true);
    const Run child = runLoop("1\nexit()\n2\n", parent);
    EXPECT_TRUE(child.completed);
    EXPECT_EQ(child.printed.substr(0, 2), "1\n");
    EXPECT_EQ(child.printed.find("2\n"), std::string::npos);
    EXPECT_FALSE(InternalCoordinator::isTerminating());

    const auto task = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope, nullptr);
    ASSERT_TRUE(task);
    task->exit();
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    EXPECT_FALSE(task->isAbortRequested());
}

// A task without a stream of its own reads its parent's, else the default prompted stream over the
// coordinator's streams, which the topmost task of the family keeps.
TEST_F(ParseAndEvalStreamTest, TheStreamTheTaskReads) {
    auto parent = QvlTaskTesting::TestTask::create();
    const auto task = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope, nullptr);
    parent->registerChildTask(task);
    const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(task->getInputStream());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream, parent->getInputStream());
    EXPECT_EQ(stream->getNestedInputStream(), InternalCoordinator::inputStreamFactory());
    EXPECT_EQ(stream->getNestedOutputStream(), InternalCoordinator::outputStreamFactory());
    EXPECT_TRUE(task->usesAsyncIO());  // through its parent's prompted stream

    const auto notPrompted = ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope,
                                                             Qvl::InputStreamString::factory("1\n"));
    notPrompted->runTimeslice(100000);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'ioStream' evaluates to false"));
    EXPECT_FALSE(notPrompted->getResultFlag());
    EXPECT_FALSE(ParseAndEvalStreamTask::factory(nullptr, fScope, nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'wrapped_this' evaluates to false"));
}

} // namespace

// The statement splitter: where statements end, blanks, comments, strings, directives and yield mode, over a
// string source and over standard input; the end of the input, stray closers and overlong statements.
#include <memory>
#include <new>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/QvlInstrumentScriptStreamTask.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTask/TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using namespace QvlStreamTesting;
using Qvl::InputStream;
using Qvl::InstrumentScriptStreamTask;
using Qvl::InternalCoordinator;
using Qvl::IOStreamPrompted;
using Qvl::OutputStreamString;

class InstrumentScriptStreamTaskTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        ASSERT_TRUE(startCoordinator());
    }

    struct Split {
        std::string written;   // every statement and its line feed, as the reader got them
        bool success = false;  // the splitter's result
        bool markedEnded = false;
        int64_t nestLevel = 0;
    };

    // Runs a splitter over the source to its end, taking what it writes as a reader would.
    static Split split(const std::shared_ptr<InputStream>& source, const std::string& instrument = "") {
        const auto intermediate = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
        const auto prompted = IOStreamPrompted::factory(source, intermediate);
        const auto task = InstrumentScriptStreamTask::factory(Qvl::OMStored::undefinedFactory(),
                                                              InternalCoordinator::createCoordinatorScope(),
                                                              instrument, prompted);
        Split result;
        for (int slice = 0; slice < 10000 && task && !task->isTaskCompleted(); ++slice) {
            task->runTimeslice(1000000);
            result.written += intermediate->getAndClearString();
            result.nestLevel = task->getParsingNestLevel();
        }
        result.success = task && task->getResultFlag();
        result.markedEnded = intermediate->atEOF();
        return result;
    }
    // A source that another task has written in full and ended.
    static std::shared_ptr<InputStream> textSource(const std::string& text) {
        const auto source = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
        source->write(text);
        source->markEndOfOutput();
        return source;
    }
};

struct SplitCase {
    const char* input;
    const char* written;
    const char* writtenFromStdIn;  // when standard input gives another result
};

const SplitCase kCases[] = {
    {"a = 1\n", "a = 1\n", nullptr},
    {"a = 1 // note\nb\n", "a = 1\nb\n", nullptr},
    // A line comment takes its line end along: a next line that goes on with an operator, a member, an index, a
    // call or a comma goes on with the statement, as the parser reads it; after one more line end it does not.
    {"x = 1 // c\n  + 2\nf // c\n(3)\ny\n", "x = 1 + 2\nf (3)\ny\n", nullptr},
    {"x = 1 // c\n\n+ 2\n", "x = 1\n+ 2\n", nullptr},
    // Line comment lines after it leave that open too, and a division goes on as well; a block comment's line
    // ends with a line end of its own.
    {"x = a // c\n  // d\n  + b\nk = 4 // c\n/ 2\ny\n", "x = a + b\nk = 4/ 2\ny\n", nullptr},
    {"x = a // c\n// d\n\ny\nz = a // c\n/* d */\n+ b\n", "x = a\ny\nz = a /* d */\n+ b\n", nullptr},
    {"f(1,\n2)\n", "f(1,\n2)\n", nullptr},
    {"x  =   1\n", "x = 1\n", nullptr},
    {"  x\n", " x\n", nullptr},
    // A pending line end drops the blanks after it; on standard input every line end is handled at once.
    {"f(\n  a)\n", "f(\na)\n", "f(\n a)\n"},
    // A block comment passes as it stands (within a word it joins the two parts for the parser); a line of
    // comments alone is no statement.
    {"a/*c*/b\n", "a/*c*/b\n", nullptr},
    {"a  /* c\n ( */  b\n/* d */\n  /* e */ // f\nc\n", "a /* c\n ( */ b\nc\n", nullptr},
    {"a / b\n", "a/ b\n", nullptr},
    {"a = 'x' + b\n", "a ='x' + b\n", nullptr},
    {"s = 'a;b // c'\n", "s ='a;b // c'\n", nullptr},
    {"s = \"a;b // c\"\n", "s =\"a;b // c\"\n", nullptr},
    // Strings run on over line ends, as the parser reads them: their blanks, comment marks and directive lines
    // are text.
    {"s = 'ab\ncd'\n", "s ='ab\ncd'\n", nullptr},
    {"s = \"a  (\n\n/* b */\n//@yieldon\n  c\"\nd\n", "s =\"a  (\n\n/* b */\n//@yieldon\n  c\"\nd\n", nullptr},
    {"s = 'a\\\nb'\n", "s ='a\\\nb'\n", nullptr},
    {"//@yieldon\na; b;\n", "a\n b\n", nullptr},
    {"//@yieldon\nf(a; b)\n", "f(a; b)\n", nullptr},
    {"//@yieldon\n{ a; b }\n", "{ a\n b }\n", nullptr},
    {"// @ YIELD ON\na;b\n//@yieldoff\nc;d\n", "a\nb\nc;d\n", nullptr},
    {"#yieldon\na;b\n", "a\nb\n", nullptr},
    {"//@run x\n#x y\n", "//@run x\n#x y\n", nullptr},
    {"a = 1", "a = 1\n", nullptr},
    {"\n\na\r\n\r\nb\r\n", "a\nb\n", nullptr},
    {"a\n'x'\n#y\n/z/\n", "a\n'x'\n#y\n/z/\n", nullptr},
    // A stray closer passes to the parser and holds nothing back.
    {")\na = 1\n", ")\na = 1\n", nullptr},
    {"a)}\nb\n", "a)}\nb\n", nullptr},
    // A here-document passes unchanged from its second '<' to the name on its terminator line: its line ends,
    // brackets, blanks, quotes, comment marks and directive lines are text; what follows the name is code.
    {"x = <<END\na ( b\n  'c // d\n#e\n//@yieldon\nEND\ny  (\n)\n",
     "x = <<END\na ( b\n  'c // d\n#e\n//@yieldon\nEND\ny (\n)\n", nullptr},
    {"f(<<A  /* c */\n{\nA, <<B\n}\nB)\ng\n", "f(<<A  /* c */\n{\nA, <<B\n}\nB)\ng\n", nullptr},
    {"//@yieldon\nx = <<E\na; b\nE; c;\n", "x = <<E\na; b\nE\n c\n", nullptr},
    // Standard input gives CR LF as LF, as a script file is read.
    {"x = <<E\r\n(\r\nE\r\ny\r\n", "x = <<E\r\n(\r\nE\ny\n", "x = <<E\n(\nE\ny\n"},
    // No here-document in a string or comment, nor where no header follows the "<<".
    {"a << b (\n)\nc\n", "a << b (\n)\nc\n", nullptr},
    {"'<<E' // <<F\nc\n", "'<<E'\nc\n", nullptr},
    // A here-document wherever "<<" and a header stand in code: after a for header or a block, with a comment
    // in its name; and one of a statement that does not parse (after an if condition) belongs to it.
    {"for (k = 0; k < 1; k = k + 1) <<END\n/*\nEND\nx\n", "for (k = 0; k < 1; k = k + 1) <<END\n/*\nEND\nx\n",
     nullptr},
    {"if (1) { a } <<END\n(\nEND\nx\n", "if (1) { a } <<END\n(\nEND\nx\n", nullptr},
    {"x = <<E/**/ND\n((\nEND\ny\n", "x = <<E/**/ND\n((\nEND\ny\n", nullptr},
    {"if (1 < 2) <<END\nquit()\nEND\ny\n", "if (1 < 2) <<END\nquit()\nEND\ny\n", nullptr},
    // A '#' line is a statement of its own whatever it holds.
    {"#x 'y\nz\n", "#x 'y\nz\n", nullptr},
};

TEST_F(InstrumentScriptStreamTaskTest, StatementsFromAStringSource) {
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.input);
        const Split result = split(textSource(c.input));
        EXPECT_EQ(result.written, c.written);
        EXPECT_TRUE(result.success);
        EXPECT_TRUE(result.markedEnded);
        EXPECT_EQ(result.nestLevel, 0);
    }
}

TEST_F(InstrumentScriptStreamTaskTest, StatementsFromStandardInput) {
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.input);
        StdInFromPipe input(c.input);
        const Split result = split(std::make_shared<Qvl::InputStreamStdIn>());
        EXPECT_EQ(result.written, c.writtenFromStdIn ? c.writtenFromStdIn : c.written);
        EXPECT_TRUE(result.success);
    }
}

TEST_F(InstrumentScriptStreamTaskTest, InstrumentStatementAfterEachSemicolon) {
    EXPECT_EQ(split(textSource("//@yieldon\na; b;\n"), "S").written, "a\nS\n b\nS\n");
}

// Brackets still open at the end: the last statement is dropped and the splitting fails, but the reader
// still learns that nothing more comes.
TEST_F(InstrumentScriptStreamTaskTest, UnbalancedAtTheEnd) {
    const Split result = split(textSource("a = 1\nf(\n"));
    EXPECT_EQ(result.written, "a = 1\n");
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.markedEnded);
    EXPECT_EQ(result.nestLevel, 1);
    EXPECT_TRUE(logged("unbalanced parensCountGlobal"));
}

// A statement goes out whole however long it is, a here-document of many lines or a string on one line, and the
// statements after it go out as usual.
TEST_F(InstrumentScriptStreamTaskTest, LongStatementsGoOutWhole) {
    std::string lines;
    for (int k = 0; k < 20000; ++k) lines += "line (" + std::to_string(k) + "\n";
    const std::string document = "x = <<END\n" + lines + "END\n";
    const std::string string = "y='" + std::string(300000, 'a') + "'\n";
    const Split result = split(textSource(document + string + "b\n"));
    EXPECT_EQ(result.written, document + string + "b\n");
    EXPECT_TRUE(result.success);
}

// A source whose memory runs out once its text is read: the next peek throws as an allocation that fails does.
class RunningOutSource : public InputStream {
public:
    explicit RunningOutSource(std::string text) : fText(std::move(text)) {}
    bool advance() override { return fPos < fText.size() && ++fPos; }
    bool flush() override { return true; }
    int getChar() override {
        if (fPos >= fText.size()) throw std::bad_alloc();
        return static_cast<unsigned char>(fText[fPos]);
    }
    uint64_t getPos() const override { return fPos; }
    bool setPos(uint64_t pos) override { return pos == fPos; }

private:
    std::string fText;
    size_t fPos = 0;
};

// A splitting that ends before its input does (its memory run out in the middle of a statement) still tells the
// reader that nothing more comes, so that the reader does not wait for ever.
TEST_F(InstrumentScriptStreamTaskTest, RunOutOfMemoryTheReaderLearnsTheEnd) {
    const auto intermediate = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    const auto task = InstrumentScriptStreamTask::factory(
        Qvl::OMStored::undefinedFactory(), InternalCoordinator::createCoordinatorScope(), "",
        IOStreamPrompted::factory(std::make_shared<RunningOutSource>("a = 1\nb = <<END\nx\n"), intermediate));
    ASSERT_TRUE(task);
    std::string written;
    for (int slice = 0; slice < 10 && !task->isTaskCompleted(); ++slice) {
        task->runTimeslice(1000000);
        written += intermediate->getAndClearString();
    }
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_FALSE(task->getResultFlag());
    EXPECT_TRUE(logged("out of memory"));
    EXPECT_EQ(written, "a = 1\n");
    EXPECT_TRUE(intermediate->atEOF());
}

TEST_F(InstrumentScriptStreamTaskTest, ChecksItsParts) {
    EXPECT_FALSE(InstrumentScriptStreamTask::factory(nullptr, nullptr, "", nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'wrapped_this' evaluates to false"));
    const auto notPrompted = InstrumentScriptStreamTask::factory(Qvl::OMStored::undefinedFactory(),
                                                                 InternalCoordinator::createCoordinatorScope(), "",
                                                                 textSource("a\n"));
    ASSERT_TRUE(notPrompted);
    notPrompted->runTimeslice(1000000);
    EXPECT_TRUE(notPrompted->isTaskCompleted());
    EXPECT_FALSE(notPrompted->getResultFlag());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'ioStream' evaluates to false"));
}

} // namespace

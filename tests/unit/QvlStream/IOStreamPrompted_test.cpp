// The prompted stream: lines with their ends, the prompt rule, echo and console editing (erasing whole UTF-8
// characters, dropping escape sequences, Ctrl-D), other sources passing their bytes, positions, the line
// limit, and the output side.
#include <memory>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTask/TaskTestHelpers.h"
#include "QvlTestFixture.h"

namespace {

using namespace QvlTaskTesting;
using namespace QvlStreamTesting;
using Qvl::InputStream;
using Qvl::InternalCoordinator;
using Qvl::IOStreamPrompted;
using Qvl::OutputStreamString;

class IOStreamPromptedTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        ASSERT_TRUE(startCoordinator());
        fEcho = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    }
    // A prompted stream over a console stream (reading this process's standard input) with the echo mode,
    // writing to fEcho.
    std::shared_ptr<IOStreamPrompted> overConsole(int32_t echoMode) {
        auto console = std::make_shared<Qvl::InputStreamConsole>();
        console->setEchoMode(echoMode);
        return std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(console, fEcho));
    }
    // Reads one line in a task that waits for input, at most `slices` slices.
    std::string readLine(IOStreamPrompted& stream, int slices = 4, int nestLevel = 0) {
        std::string line;
        auto task = TestTask::create([&](const TaskPtr& self, TestTask&) { stream.readLine_yielding(self, line); });
        task->setInteractionLevel(Qvl::AsyncIOType::ASYNC_IO);
        for (int k = 0; k < nestLevel; ++k) task->updateParsingNestLevel(1);
        for (int k = 0; k < slices && !task->isTaskCompleted(); ++k) task->runTimeslice(1000000);
        return line;
    }
    // Peeks through the line-based read, as a reader in a task does.
    int peek(IOStreamPrompted& stream) {
        int c = 0;
        auto task = TestTask::create([&](const TaskPtr& self, TestTask&) { stream.getChar_yielding(self, c); });
        task->setInteractionLevel(Qvl::AsyncIOType::ASYNC_IO);
        for (int k = 0; k < 4 && !task->isTaskCompleted(); ++k) task->runTimeslice(1000000);
        return c;
    }
    std::string echoed() { return fEcho->getAndClearString(); }

    std::shared_ptr<OutputStreamString> fEcho;
};

// Console editing and echo, by echo mode: only 1 and 3 echo; the line is the same in every mode. Enter (a CR)
// ends the line as a line feed, as a line of a file ends.
TEST_F(IOStreamPromptedTest, ConsoleEditingAndEcho) {
    struct Case {
        std::string typed;
        std::string line;
        std::string echo;  // with echo mode 1
    } cases[] = {
        {"ab\bc\r", "ac\n", "ab\b\x1b[Kc\n"},
        {"ab\x7f" "c\n", "ac\n", "ab\b\x1b[Kc\n"},
        {"ab\r\n", "ab\n", "ab\n"},  // the LF of a CR LF belongs to it
        {"\b\x7fz\r", "z\n", "z\n"},  // nothing to erase: nothing echoed
        {"x\xc3\xa9\xe2\x86\x92\x7f\x7fy\r", "xy\n", "x\xc3\xa9\xe2\x86\x92\b\x1b[K\b\x1b[Ky\n"},
        {"\x80\x80\x7fq\r", "\x80q\n", "\x80\x80\b\x1b[Kq\n"},  // bytes that form no character go one by one
        {"1\x1b[A\x1b[1;5C\x1bOB\x1bx2\r", "12\n", "12\n"},  // escape sequences dropped unechoed
        {"a\x04" "b\x03\r", "ab\x03\n", "ab\x03\n"},  // Ctrl-D inside a line is ignored; Ctrl-C is a byte
    };
    for (const int32_t mode : {1, 3, 0, 2, -1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed + " mode " + std::to_string(mode));
            StdInFromPipe input(c.typed, true);
            const auto stream = overConsole(mode);
            EXPECT_EQ(readLine(*stream), c.line);
            EXPECT_EQ(echoed(), mode == 1 || mode == 3 ? c.echo : "");
        }
    }
}

// Ctrl-D on an empty line ends the console input, and with it the prompted stream.
TEST_F(IOStreamPromptedTest, CtrlDOnAnEmptyLineEndsTheInput) {
    StdInFromPipe input("ab\r\x04more\r", true);
    const auto stream = overConsole(1);
    EXPECT_EQ(readLine(*stream), "ab\n");
    EXPECT_EQ(readLine(*stream), "");
    EXPECT_TRUE(stream->atEOF());
    EXPECT_TRUE(stream->getNestedInputStream()->atEOF());
    EXPECT_EQ(peek(*stream), InputStream::END_OF_INPUT);
}

// The reader gets the line character by character; the next line is read once it is used up.
TEST_F(IOStreamPromptedTest, LineHandedOutAndPositions) {
    StdInFromPipe input("ab\rcd\r", true);
    const auto stream = overConsole(0);
    std::string got;
    for (int k = 0; k < 3; ++k) {
        got += std::to_string(peek(*stream)) + " ";
        EXPECT_TRUE(stream->advance());
    }
    EXPECT_EQ(got, "97 98 10 ");
    EXPECT_EQ(peek(*stream), 'c');
    EXPECT_EQ(stream->getPos(), 3u);
    EXPECT_TRUE(stream->setPos(4));
    EXPECT_EQ(peek(*stream), 'd');
    EXPECT_TRUE(stream->setPos(3));
    EXPECT_FALSE(stream->setPos(1));  // the line before
    EXPECT_FALSE(stream->setPos(6));  // past the line's end
}

// The prompt goes out once while a line waits for its first character, and again for the next line; an
// empty String prompt writes nothing but counts as shown; without a prompt node the coordinator's prompt for
// the reader's nesting level is written.
TEST_F(IOStreamPromptedTest, PromptRule) {
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('p', {"> "}));
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('P', {"..."}));
    StdInFromPipe input("", true);
    const auto stream = overConsole(0);
    stream->setPrompt(Qvl::OMStored::factory("Name: "));
    EXPECT_EQ(readLine(*stream, 5), "");  // waits: the line is not complete
    EXPECT_EQ(echoed(), "Name: ");
    EXPECT_TRUE(stream->isPromptShown());
    input.write("x\r");
    EXPECT_EQ(readLine(*stream), "x\n");
    EXPECT_FALSE(stream->isPromptShown());
    EXPECT_EQ(echoed(), "");
    readLine(*stream, 3);  // the next line gets its own prompt
    EXPECT_EQ(echoed(), "Name: ");
    input.write("w\r");
    readLine(*stream);

    stream->setPrompt(Qvl::OMStored::factory(""));
    readLine(*stream, 3);
    EXPECT_TRUE(stream->isPromptShown());
    EXPECT_EQ(echoed(), "");
    input.write("y\r");
    readLine(*stream);

    stream->setPrompt(nullptr);
    readLine(*stream, 3, 0);
    EXPECT_EQ(echoed(), "> ");
    input.write("z\r");
    readLine(*stream);
    readLine(*stream, 3, 2);
    EXPECT_EQ(echoed(), "...");
    // Typed ahead: no prompt.
    input.write("1\r2\r");
    readLine(*stream);
    EXPECT_EQ(readLine(*stream), "2\n");
    EXPECT_EQ(echoed(), "");
}

// Other sources pass every byte as it is (no editing); the end of the nested input comes after the last
// character; a CR LF pair gives a line ending in CR and one holding only LF.
TEST_F(IOStreamPromptedTest, OtherSourcesPassTheirBytes) {
    const auto nested = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    nested->write(std::string("a\bb\x7f\x1b[A\x04\xff\0\r\nz", 13));
    nested->markEndOfOutput();
    const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(nested, fEcho));
    EXPECT_EQ(readLine(*stream), std::string("a\bb\x7f\x1b[A\x04\xff\0\r", 11));
    EXPECT_EQ(readLine(*stream), "\n");
    // A line read is still handed out to the reader.
    EXPECT_EQ(peek(*stream), '\n');
    stream->advance();
    EXPECT_EQ(peek(*stream), 'z');
    stream->advance();
    EXPECT_EQ(peek(*stream), InputStream::END_OF_INPUT);
    EXPECT_TRUE(stream->atEOF());
    EXPECT_EQ(echoed(), "");
}

// A hold keeps the lines read from its position on: setPos goes back into them, across lines (a long one among
// them), and they are read again as they stood; a hold inside it keeps the outer one, and once the outer hold is
// released only the current line can be reached.
TEST_F(IOStreamPromptedTest, HoldKeepsTheLinesToGoBackTo) {
    const std::string longLine(QvlTesting::stressSize(200000, 20000), 'l');
    const std::string text = "ab\ncd\n" + longLine + "\nef\ngh\n";
    const auto nested = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    nested->write(text);
    nested->markEndOfOutput();
    const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(nested, fEcho));
    const auto readTo = [this, &stream](uint64_t end) {
        std::string read;
        while (stream->getPos() < end) {
            read += static_cast<char>(peek(*stream));
            stream->advance();
        }
        return read;
    };
    readTo(1);
    const uint64_t outer = stream->holdFrom(1);
    EXPECT_EQ(outer, InputStream::NO_HOLD);
    readTo(4);
    EXPECT_EQ(stream->holdFrom(4), 1u);
    const uint64_t efAt = text.find("ef");
    EXPECT_EQ(readTo(efAt + 1), text.substr(4, efAt + 1 - 4));
    stream->releaseHold(1);
    ASSERT_TRUE(stream->setPos(1));
    EXPECT_EQ(readTo(efAt + 1), text.substr(1, efAt));
    stream->releaseHold(outer);
    EXPECT_EQ(readTo(efAt + 4), "f\ng");
    EXPECT_FALSE(stream->setPos(1));
    EXPECT_TRUE(stream->setPos(efAt + 3));
    EXPECT_EQ(peek(*stream), 'g');
}

// A line is taken whole however long it is, as a line of a script file: here one of 17 MiB (smaller under the
// sanitizers), and the line after it.
TEST_F(IOStreamPromptedTest, LongLineTakenWhole) {
    const std::string line(QvlTesting::stressSize(17u << 20, 2u << 20), 'a');
    const auto nested = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    nested->write(line + "\nxy\n");
    nested->markEndOfOutput();
    const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(nested, fEcho));
    const std::string read = readLine(*stream, 100000);
    EXPECT_EQ(read.size(), line.size() + 1);
    EXPECT_EQ(read, line + "\n");
    EXPECT_EQ(readLine(*stream), "xy\n");
}

// The output side writes to the nested output; flush also lets the nested input drop what it delivered.
TEST_F(IOStreamPromptedTest, OutputSideAndFlush) {
    const auto nested = std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    nested->write("ab\n");
    const auto stream = std::dynamic_pointer_cast<IOStreamPrompted>(IOStreamPrompted::factory(nested, fEcho));
    EXPECT_TRUE(stream->write("x"));
    EXPECT_EQ(echoed(), "x");
    EXPECT_EQ(readLine(*stream), "ab\n");
    EXPECT_EQ(nested->getBuffer(), "ab\n");
    EXPECT_TRUE(stream->flush());
    EXPECT_TRUE(nested->getBuffer().empty());
    const auto withoutOutput = std::make_shared<IOStreamPrompted>(nested, nullptr);
    EXPECT_FALSE(withoutOutput->write("y"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fNestedOutputStream' evaluates to false"));
}

} // namespace

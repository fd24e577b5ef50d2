// The string output stream: writing, reading back with positions across discarded text, the end of output,
// collecting, and the resumable write of the output stream base.
#include <memory>
#include <string>

#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using Qvl::InputStream;
using Qvl::OutputStreamString;

class OutputStreamStringTest : public TaskTest {
protected:
    static std::shared_ptr<OutputStreamString> make() {
        return std::dynamic_pointer_cast<OutputStreamString>(OutputStreamString::factory());
    }
};

TEST_F(OutputStreamStringTest, ReadBackWhatWasWrittenThenTheEnd) {
    const auto stream = make();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getChar(), InputStream::NO_DATA_YET);
    EXPECT_TRUE(stream->isDrained());
    EXPECT_TRUE(stream->write("ab"));
    EXPECT_EQ(stream->getChar(), 'a');
    EXPECT_TRUE(stream->advance());
    EXPECT_FALSE(stream->isDrained());
    EXPECT_EQ(stream->getChar(), 'b');
    EXPECT_TRUE(stream->advance());
    EXPECT_TRUE(stream->isDrained());
    EXPECT_FALSE(stream->advance());
    EXPECT_EQ(stream->getChar(), InputStream::NO_DATA_YET);
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_TRUE(stream->getBuffer().empty());  // the read text was discarded by that peek
    EXPECT_TRUE(stream->write("c"));
    EXPECT_EQ(stream->getChar(), 'c');
    EXPECT_EQ(stream->getPos(), 2u);
    // The end is reported only after the unread text.
    EXPECT_TRUE(stream->markEndOfOutput());
    EXPECT_FALSE(stream->atEOF());
    EXPECT_EQ(stream->getChar(), 'c');
    EXPECT_TRUE(stream->advance());
    EXPECT_EQ(stream->getChar(), InputStream::END_OF_INPUT);
    EXPECT_TRUE(stream->atEOF());
    EXPECT_EQ(stream->getPos(), 3u);
}

TEST_F(OutputStreamStringTest, BytesAreNeverSignExtended) {
    const auto stream = make();
    stream->write(std::string("\xFF\x80\x00", 3));
    for (int expected : {255, 128, 0}) {
        EXPECT_EQ(stream->getChar(), expected);
        stream->advance();
    }
}

TEST_F(OutputStreamStringTest, FlushAndPositionsAcrossDiscardedText) {
    const auto stream = make();
    stream->write("hello");
    stream->advance();
    stream->advance();
    EXPECT_TRUE(stream->flush());  // drops "he"
    EXPECT_EQ(stream->getBuffer(), "llo");
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_EQ(stream->getChar(), 'l');
    stream->advance();
    EXPECT_EQ(stream->getPos(), 3u);
    // Back to a position still held, not to one discarded, nor past the held text.
    EXPECT_TRUE(stream->setPos(2));
    EXPECT_EQ(stream->getChar(), 'l');
    EXPECT_FALSE(stream->setPos(1));
    EXPECT_FALSE(stream->setPos(6));
    EXPECT_TRUE(stream->setPos(5));
    EXPECT_TRUE(stream->isDrained());
    EXPECT_TRUE(stream->dropConsumedInput());
    EXPECT_TRUE(stream->getBuffer().empty());
    EXPECT_EQ(stream->getPos(), 5u);
}

// A long text is not held whole while it is read: past a mebibyte and past half of what is held, what was read
// goes; positions keep counting, and every character is read once, in order. A short text stays until it is
// all read.
TEST_F(OutputStreamStringTest, ALongTextReadFarIsDroppedFromTheFront) {
    const auto stream = make();
    std::string text;
    for (size_t k = 0; text.size() < (size_t{3} << 20); ++k) text += std::to_string(k) + ",";
    stream->write(text);
    std::string read;
    for (size_t k = 0; k < text.size() / 2 + 1; ++k) {
        read += static_cast<char>(stream->getChar());
        stream->advance();
    }
    // What is held: the unread part, and at most the character read since the drop.
    EXPECT_LE(stream->getBuffer().size(), text.size() - read.size() + 1);
    EXPECT_EQ(stream->getPos(), read.size());
    EXPECT_FALSE(stream->setPos(0));
    while (stream->getChar() >= 0) {
        read += static_cast<char>(stream->getChar());
        stream->advance();
    }
    EXPECT_EQ(read, text);

    const auto shortText = make();
    shortText->write("abcdef");
    for (int k = 0; k < 4; ++k) shortText->advance();
    EXPECT_EQ(shortText->getBuffer(), "abcdef");
}

TEST_F(OutputStreamStringTest, CollectingEmptiesTheBufferAndLosesNothingWrittenLater) {
    const auto stream = make();
    stream->write("x");
    stream->write("y");
    EXPECT_EQ(stream->getAndClearString(), "xy");
    EXPECT_TRUE(stream->getBuffer().empty());
    EXPECT_EQ(stream->getAndClearString(), "");

    // Collected after part of it was read: the position stays, and later text is read from its start.
    const auto read = make();
    read->write("abc");
    read->advance();
    read->advance();
    EXPECT_EQ(read->getAndClearString(), "abc");
    EXPECT_EQ(read->getPos(), 2u);
    read->write("z");
    EXPECT_EQ(read->getChar(), 'z');
    EXPECT_EQ(read->getPos(), 2u);
}

TEST_F(OutputStreamStringTest, ResumableWriteWritesOnceAcrossASliceEnd) {
    const auto stream = make();
    bool success = false;
    int calls = 0;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask&) {
        ++calls;
        // The slice is over before the write: it still writes at once and completes on the next slice.
        if (calls == 1) self->yield();
        stream->write_yielding(self, success, "text");
    });
    EXPECT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(stream->getBuffer(), "text");
    EXPECT_EQ(task->frameCount(), 1u);  // suspended after the write
    EXPECT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(success);
    EXPECT_EQ(stream->getBuffer(), "text");
}

} // namespace

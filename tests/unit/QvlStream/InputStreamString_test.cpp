// The string input stream and the base input stream: peeking and stepping, positions across discarded
// text, feeding, the end flag, and the resumable peek for synchronous and interactive readers.
#include <memory>
#include <string>
#include <vector>

#include "QvlStream/QvlInputStreamString.h"
#include "QvlTask/TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using Qvl::AsyncIOType;
using Qvl::InputStream;
using Qvl::InputStreamString;
using Qvl::OMFunctionState;
using Qvl::YieldingFrame;

class InputStreamStringTest : public TaskTest {
protected:
    static std::shared_ptr<InputStreamString> make(const std::string& text) {
        return std::dynamic_pointer_cast<InputStreamString>(InputStreamString::factory(text));
    }
};

TEST_F(InputStreamStringTest, PeekAdvanceFeedAndEnd) {
    const auto stream = make("ab");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getChar(), 'a');
    EXPECT_EQ(stream->getChar(), 'a');  // peeking twice consumes nothing
    EXPECT_EQ(stream->getPos(), 0u);
    EXPECT_TRUE(stream->advance());
    EXPECT_EQ(stream->getChar(), 'b');
    EXPECT_TRUE(stream->advance());
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_FALSE(stream->advance());
    EXPECT_EQ(stream->getChar(), InputStream::NO_DATA_YET);  // never the end by itself
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_FALSE(stream->atEOF());
    EXPECT_TRUE(stream->feed("c"));
    EXPECT_EQ(stream->getChar(), 'c');
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_TRUE(stream->appendInput("d"));
    EXPECT_TRUE(stream->advance());
    EXPECT_EQ(stream->getChar(), 'd');
    EXPECT_EQ(stream->getPos(), 3u);
    EXPECT_TRUE(stream->setEOF());
    EXPECT_EQ(stream->getChar(), InputStream::END_OF_INPUT);  // unread text is cut off by the end
    EXPECT_TRUE(stream->atEOF());

    const auto empty = make("");
    EXPECT_EQ(empty->getChar(), InputStream::NO_DATA_YET);
    EXPECT_FALSE(empty->advance());
    EXPECT_EQ(empty->getPos(), 0u);
}

TEST_F(InputStreamStringTest, BytesAreNeverSignExtended) {
    const auto stream = make(std::string("\x80\xE9\xFF\x00z", 5));
    for (int expected : {128, 233, 255, 0, int('z')}) {
        EXPECT_EQ(stream->getChar(), expected);
        stream->advance();
    }
}

TEST_F(InputStreamStringTest, DiscardingAfterEveryCharacterKeepsTextAndPositions) {
    // A parse discards what it has read after every nested expression; the text read next and the
    // positions must not depend on when the stream actually frees the memory.
    std::string text;
    for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>('a' + i % 26));
    const auto stream = make(text);
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_EQ(stream->getChar(), static_cast<unsigned char>(text[i])) << i;
        ASSERT_EQ(stream->getPos(), i);
        if (i > 0) {
            ASSERT_FALSE(stream->setPos(i - 1)) << i;
        }
        stream->advance();
        if (i == 500) stream->feed("!");
        EXPECT_TRUE(stream->dropConsumedInput());
    }
    EXPECT_EQ(stream->getChar(), '!');
    EXPECT_EQ(stream->getPos(), text.size());
    stream->advance();
    EXPECT_EQ(stream->getChar(), InputStream::NO_DATA_YET);
    EXPECT_EQ(stream->getPos(), text.size() + 1);
}

TEST_F(InputStreamStringTest, PositionsAcrossDiscardedText) {
    const auto stream = make("abcde");
    stream->advance();
    stream->advance();
    EXPECT_TRUE(stream->dropConsumedInput());
    EXPECT_EQ(stream->getPos(), 2u);
    EXPECT_EQ(stream->getChar(), 'c');
    EXPECT_FALSE(stream->setPos(1));  // discarded
    EXPECT_TRUE(stream->setPos(3));
    EXPECT_EQ(stream->getChar(), 'd');
    EXPECT_TRUE(stream->setPos(5));   // the end of what is held
    EXPECT_FALSE(stream->setPos(6));
    EXPECT_EQ(stream->getPos(), 5u);
    EXPECT_TRUE(stream->setPos(2));
    EXPECT_EQ(stream->getChar(), 'c');

    // The peek after the last character discards everything read; the position stays.
    stream->setPos(5);
    EXPECT_EQ(stream->getChar(), InputStream::NO_DATA_YET);
    EXPECT_EQ(stream->getPos(), 5u);
    EXPECT_FALSE(stream->setPos(4));
    stream->feed("fg");
    EXPECT_TRUE(stream->setPos(6));
    EXPECT_EQ(stream->getChar(), 'g');
    EXPECT_TRUE(stream->setPos(5));
    EXPECT_EQ(stream->getChar(), 'f');

    // Nothing changes when everything held has been read.
    stream->setPos(7);
    EXPECT_TRUE(stream->dropConsumedInput());
    EXPECT_TRUE(stream->setPos(5));

    // flush forgets the held text.
    EXPECT_TRUE(stream->flush());
    EXPECT_EQ(stream->getChar(), InputStream::NO_DATA_YET);
    stream->feed("h");
    EXPECT_EQ(stream->getChar(), 'h');
}

// A stream that borrows its text answers every call as a stream over a copy does, before and after it takes
// its own copy (by ownText or by a feed), and once it has, the caller's text may change or go.
TEST_F(InputStreamStringTest, ABorrowingStreamReadsAsACopyingOne) {
    // What a stream shows: the character, the position and the characters at hand.
    const auto observe = [](InputStreamString& stream) {
        std::string seen = std::to_string(stream.getChar()) + "@" + std::to_string(stream.getPos());
        return seen + "[" + std::string(stream.bufferedRun()) + "]";
    };
    // Each step acts on the stream and tells what the call answered; `own` is where the borrowing stream
    // takes its copy (-1: never, it then takes it with the feed).
    enum class Step { Advance, Drop, SetPosBack, SetPosAhead, Skip2, Feed, Own, Flush };
    const std::vector<Step> steps = {Step::Advance, Step::Advance, Step::Drop,    Step::SetPosBack, Step::Skip2,
                                     Step::SetPosAhead, Step::Drop, Step::Advance, Step::Own,       Step::Advance,
                                     Step::Feed,    Step::Advance, Step::Drop,    Step::Flush,      Step::Feed,
                                     Step::Advance};
    for (const int own : {-1, 0, 3, 8}) {
        std::string callersText = "abcdefghij";
        const auto copying = make(callersText);
        const std::shared_ptr<InputStreamString> borrowing = InputStreamString::borrowingFactory(callersText);
        ASSERT_TRUE(borrowing);
        bool owned = false;
        for (size_t k = 0; k < steps.size(); ++k) {
            const Step step = (static_cast<int>(k) == own) ? Step::Own : steps[k];
            for (InputStreamString* stream : {copying.get(), borrowing.get()}) {
                switch (step) {
                case Step::Advance: stream->advance(); break;
                case Step::Drop: stream->dropConsumedInput(); break;
                case Step::SetPosBack: stream->setPos(stream->getPos() - 1); break;
                case Step::SetPosAhead: stream->setPos(stream->getPos() + 1); break;
                case Step::Skip2: stream->skipBuffered(2); break;
                case Step::Feed: stream->feed("XY"); break;
                case Step::Own: stream->ownText(); break;
                case Step::Flush: stream->flush(); break;
                }
            }
            owned = owned || step == Step::Own || step == Step::Feed || step == Step::Flush;
            // Once the stream holds its own copy, the caller's text is the caller's to change.
            if (owned) callersText.assign("0123456789");
            ASSERT_EQ(observe(*borrowing), observe(*copying)) << "step " << k << ", copy taken at " << own;
        }
    }
}

TEST_F(InputStreamStringTest, LineEnds) {
    const auto stream = make("");
    for (int c : {10, 13}) EXPECT_TRUE(stream->isEOL(c)) << c;
    for (int c : {0, 9, 11, 12, 32, -1, -2, int('n'), 10 + 256}) EXPECT_FALSE(stream->isEOL(c)) << c;
}

// Reads the stream to its end, the way the parser reads: resumable peek, then step past the character.
// "No data yet" from an interactive reader's peek means: peek again.
void readAll_yielding(const TaskPtr& task, bool& success, std::string& text,
                      const std::shared_ptr<InputStream>& stream) {
    struct LocalVariableState : virtual OMFunctionState {
        int c = 0;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        QVL_NEXT(frame, 1);
    QVL_CALL_STEP(frame, 1, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(1)
        if (frame->c == InputStream::END_OF_INPUT) {
            success = true;
            QVL_FINISH(frame);
        }
        if (frame->c >= 0) {
            text += static_cast<char>(frame->c);
            stream->advance();
        }
        QVL_NEXT(frame, 1);
    QVL_STEPS_END(frame)
}

TEST_F(InputStreamStringTest, ResumablePeekOfASynchronousReaderEndsAfterOnePause) {
    const auto stream = make("hello");
    std::string text;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
        readAll_yielding(self, t.resultFlag(), text, stream);
    });
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(text, "hello");  // what is there is read in one slice
    EXPECT_FALSE(task->isTaskCompleted());
    EXPECT_FALSE(stream->atEOF());
    EXPECT_EQ(task->frameCount(), 2u);  // the reader and the paused peek
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_TRUE(stream->atEOF());
    EXPECT_EQ(ManualClock::sleptMicroseconds, 0);
}

TEST_F(InputStreamStringTest, ResumablePeekOfAnInteractiveReaderWaitsForMore) {
    const auto stream = make("he");
    std::string text;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
        readAll_yielding(self, t.resultFlag(), text, stream);
    });
    task->setInteractionLevel(AsyncIOType::ASYNC_IO);
    for (int slice = 0; slice < 3; ++slice) ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(text, "he");
    EXPECT_FALSE(task->isTaskCompleted());
    EXPECT_FALSE(stream->atEOF());
    stream->feed("llo");
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(text, "hello");
    stream->setEOF();
    for (int slice = 0; slice < 3 && !task->isTaskCompleted(); ++slice) task->runTimeslice(1000000);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->getResultFlag());
}

// The peek on its own: a synchronous reader pauses once, then gets the end and the stream is ended. Neither kind of
// reader puts the thread to sleep: the text of a string stream comes from another task of this thread.
TEST_F(InputStreamStringTest, ResumablePeekOfASynchronousReaderOnAnEmptyStream) {
    const auto stream = make("");
    int character = 99;
    int calls = 0;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask&) {
        ++calls;
        stream->getChar_yielding(self, character);
    });
    task->setInteractionLevel(AsyncIOType::NO_ASYNC_IO);
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(character, InputStream::NO_DATA_YET);
    EXPECT_EQ(task->frameCount(), 1u);
    EXPECT_FALSE(stream->atEOF());
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(character, InputStream::END_OF_INPUT);
    EXPECT_TRUE(stream->atEOF());
    EXPECT_EQ(task->frameCount(), 0u);
    EXPECT_EQ(ManualClock::sleptMicroseconds, 0);
}

// An interactive reader is told "no data yet" once at once, so that it can show its prompt; its next peek waits,
// taking no slices, until the stream is fed or ended, which wakes it. A reader that nobody feeds costs nothing.
TEST_F(InputStreamStringTest, AnInteractiveReaderWaitsUntilTheStreamIsFedOrEnded) {
    const auto stream = make("");
    std::string text;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
        readAll_yielding(self, t.resultFlag(), text, stream);
    });
    task->setInteractionLevel(AsyncIOType::ASYNC_IO);
    const auto waitsUntilWoken = [&task]() {
        return task->isWaiting() && !task->isRunnable(ManualClock::now() + std::chrono::hours(1));
    };
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(waitsUntilWoken());
    stream->feed("x");
    EXPECT_FALSE(task->isWaiting());
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(waitsUntilWoken());
    stream->setEOF();
    EXPECT_FALSE(task->isWaiting());
    ASSERT_TRUE(task->runTimeslice(1000000));
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(ManualClock::sleptMicroseconds, 0);
}

TEST_F(InputStreamStringTest, ResumablePeekWithoutATaskFails) {
    const auto stream = make("x");
    int character = 7;
    stream->getChar_yielding(nullptr, character);
    EXPECT_EQ(character, InputStream::NO_DATA_YET);  // the start value; nothing was read
    EXPECT_EQ(stream->getChar(), 'x');
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'task' evaluates to false"));
}

} // namespace

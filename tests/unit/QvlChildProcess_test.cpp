// Feeding a child's input: every byte reaches a child that reads it, however much more than a pipe holds; a child
// that has ended takes none, and the test program, which the SIGPIPE of that write would end, is told so instead and
// keeps its signal state, which the children it starts next inherit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

namespace {

using QvlTesting::ChildProcess;
using QvlTesting::FeedResult;
using QvlTesting::feedChild;
using QvlTesting::kHangDeadline;

// Far more than a pipe holds: the writer waits for the reader, or meets its end however late that comes.
const std::string kMuchInput = QvlTesting::repeated("0123456789abcdef", 1u << 16);

class FeedChildTest : public QvlTesting::Fixture {
protected:
    // Starts the program with a new pipe as its standard input; `input` is the test's end.
    bool startReading(ChildProcess& child, const std::vector<std::string>& arguments, int& input) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        ChildProcess::Options options;
        options.stdinFd = ends[0];
        options.stdoutPath = tempDir() + "child.out";
        const bool started = child.spawn(arguments[0], {arguments.begin() + 1, arguments.end()}, options);
        ::close(ends[0]);
        input = ends[1];
        return started;
    }
};

TEST_F(FeedChildTest, EveryByteReachesAReader) {
    ChildProcess cat;
    int input = -1;
    ASSERT_TRUE(startReading(cat, {"/bin/cat"}, input));
    EXPECT_EQ(feedChild(input, kMuchInput), FeedResult::WRITTEN);
    ::close(input);
    ASSERT_TRUE(cat.waitFor(kHangDeadline));
    EXPECT_EQ(cat.exitStatus(), 0);
    EXPECT_TRUE(QvlTesting::fileText(tempDir() + "child.out") == kMuchInput);
}

// The child has ended before the test writes (as a refused run ends at once on a loaded machine): the write meets
// no reader. Before, the SIGPIPE it raised ended the whole test program.
TEST_F(FeedChildTest, AnEndedChildIsAnOrdinaryResult) {
    ChildProcess ended;
    int input = -1;
    ASSERT_TRUE(startReading(ended, {"/bin/true"}, input));
    ASSERT_TRUE(ended.waitFor(kHangDeadline));
    struct sigaction actionBefore {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &actionBefore), 0);
    sigset_t maskBefore;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore), 0);

    EXPECT_EQ(feedChild(input, kMuchInput), FeedResult::READER_GONE);
    EXPECT_EQ(feedChild(input, "and more\n"), FeedResult::READER_GONE);
    ::close(input);

    // The signal was taken, not left pending; the mask and the action are as they were.
    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    sigset_t maskAfter;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter), 0);
    EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));
    struct sigaction actionAfter {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &actionAfter), 0);
    EXPECT_EQ(actionAfter.sa_handler, actionBefore.sa_handler);

    // A child started now blocks and ignores SIGPIPE as the test program did before the write (its default action,
    // unless a test before set it to be ignored): the masks in /proc, bit SIGPIPE - 1 of each.
    ChildProcess shell;
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "masks.txt";
    ASSERT_TRUE(shell.spawn("/bin/sh", {"-c", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status"}, options));
    ASSERT_TRUE(shell.waitFor(kHangDeadline));
    const std::string masks = QvlTesting::fileText(options.stdoutPath);
    const struct {
        const char* name;
        bool set;
    } bits[] = {{"SigBlk:", sigismember(&maskBefore, SIGPIPE) == 1}, {"SigIgn:", actionBefore.sa_handler == SIG_IGN}};
    for (const auto& bit : bits) {
        const size_t at = masks.find(bit.name);
        ASSERT_NE(at, std::string::npos) << masks;
        const unsigned long long mask = std::strtoull(masks.c_str() + at + 7, nullptr, 16);
        EXPECT_EQ((mask & (1ull << (SIGPIPE - 1))) != 0, bit.set) << bit.name << masks;
    }
}

} // namespace

// Eight writer processes at once, each sending 10,000 tagged strings (1 to 10000 bytes, with NUL and LF):
// every writer's strings arrive in order, none lost or doubled, also when the writers close and reopen
// their pipes every 100 strings, and when each string goes on a connection of its own that the writer closes
// as soon as the string is out (2,000 strings each: a new connection costs more). The sanitizer build runs
// three writers of 300 (200) strings.
#include "PipeTestSupport.h"
#include "QvlTestFixture.h"
#include "QvlPeerStrings.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlUtils/QvlPipes.h"

namespace {

using namespace Qvl;
using QvlTesting::ChildProcess;
using QvlTesting::PipeTest;

constexpr uint64_t kStringsPerWriter = QvlTesting::stressSize(10000, 300);
constexpr uint64_t kStringsPerWriterOnOwnConnections = QvlTesting::stressSize(2000, 200);
constexpr int kWriters = static_cast<int>(QvlTesting::stressSize(8, 3));

class PipesStressTest : public PipeTest {
protected:
    // The reader's warnings and errors: with the writers' own output they tell a writer that sent a string
    // again after a broken connection from a reader that flushed a partial one.
    static std::string readerWarnings() {
        std::string lines;
        for (const std::string& line : logLines())
            if (line.find("WARN") != std::string::npos || line.find("ERROR") != std::string::npos) lines += line + "\n";
        return lines;
    }

    void runWriters(uint64_t reopenEvery, uint64_t stringsPerWriter = kStringsPerWriter) {
        const std::string path = pipePath("stress");
        const int reader = Pipes::openReadNamedPipe(path, TrailingPathCharHandling::Check);
        ASSERT_NE(reader, 0);
        ChildProcess peers[kWriters];
        for (int w = 0; w < kWriters; ++w) {
            std::vector<std::string> arguments = {"write", path, std::string(1, static_cast<char>('A' + w)),
                                                  std::to_string(stringsPerWriter)};
            if (reopenEvery != 0) arguments.push_back(std::to_string(reopenEvery));
            ASSERT_TRUE(startPeer(peers[w], arguments));
        }
        uint64_t next[kWriters] = {};
        uint64_t total = 0;
        std::string failure;
        const int ready = Pipes::readinessDescriptor();
        // The reader gives up when no string has come for the hang deadline, however long the whole run takes.
        auto deadline = std::chrono::steady_clock::now() + QvlTesting::kHangDeadline;
        while (total < stringsPerWriter * kWriters && failure.empty() && std::chrono::steady_clock::now() < deadline) {
            Pipes::timeslice();
            std::string text;
            bool complete = false;
            bool any = false;
            while (failure.empty() && Pipes::readFromNamedPipe(text, reader, complete, '\0')) {
                any = true;
                const int w = text[0] - 'A';
                if (w < 0 || w >= kWriters || next[w] >= stringsPerWriter) {
                    failure = "a string of no writer or one too many: " + text.substr(0, 20);
                } else if (text != QvlTesting::taggedString(text[0], next[w])) {
                    failure = std::string("writer ") + text[0] + " string " + std::to_string(next[w]) +
                              " out of order, lost or doubled: got " + std::to_string(text.size()) + " bytes \"" +
                              text.substr(0, 9) + "\"";
                } else {
                    ++next[w];
                    ++total;
                }
            }
            if (any) deadline = std::chrono::steady_clock::now() + QvlTesting::kHangDeadline;
            else Platform::waitReadable(ready, 10000);
        }
        EXPECT_EQ(failure, "") << "reader:\n" << readerWarnings() << "writers:\n" << peerErrors();
        for (int w = 0; w < kWriters; ++w) {
            EXPECT_EQ(next[w], stringsPerWriter) << "writer " << static_cast<char>('A' + w);
            EXPECT_TRUE(peers[w].waitFor(QvlTesting::kHangDeadline));
            EXPECT_EQ(peers[w].exitStatus(), 0) << peerErrors();
        }
        EXPECT_FALSE(logged("ERROR"));
    }
};

TEST_F(PipesStressTest, EightWritersEachInOrderNoneLostOrDoubled) { runWriters(0); }

TEST_F(PipesStressTest, EightWritersReopeningEveryHundredStrings) { runWriters(100); }

// The way a coordinator hands a line to another: connect, write one string, close once it is out.
TEST_F(PipesStressTest, EightWritersEachStringOnAConnectionOfItsOwn) { runWriters(1, kStringsPerWriterOnOwnConnections); }

} // namespace

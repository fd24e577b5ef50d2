// The account of bad peer input, on a clock the tests move: the first fault of each kind logged, the others
// counted, a kind's count logged at most once a minute, and what is held back told when the pipe closes.
#include <chrono>
#include <string>

#include "QvlLogger/QvlLogger.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::Logger;
using Qvl::PeerFault;
using Qvl::PeerFaultLog;
using std::chrono::seconds;

class PeerFaultLogTest : public QvlTesting::Fixture {
protected:
    // Notes a fault of the kind from process 7 at `at` seconds; `described` counts the texts asked for.
    void note(PeerFault kind, int at, const std::string& text = "fault") {
        PeerFaultLog::noteAt(kind, 7, fStart + seconds(at), [&]() {
            ++fDescribed;
            return text;
        });
    }
    void tellDue(int at) { PeerFaultLog::tellDueAt("owner", fStart + seconds(at)); }

    const PeerFaultLog::Clock::time_point fStart {};
    int fDescribed = 0;
};

// However many faults come within the minute, one line; their count is logged alone once the minute has passed, and
// nothing more until more come. A text is made only for a line that is logged.
TEST_F(PeerFaultLogTest, TheFirstIsLoggedTheOthersCountedAndToldOnceAMinute) {
    for (int i = 0; i < 1000; ++i) note(PeerFault::NO_MESSAGE, i * 59 / 1000, "first " + std::to_string(i));
    EXPECT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(logged("first 0"));
    EXPECT_EQ(fDescribed, 1);
    EXPECT_EQ(PeerFaultLog::heldBack(PeerFault::NO_MESSAGE), 999u);
    EXPECT_TRUE(PeerFaultLog::hasHeldBack());
    tellDue(59);
    EXPECT_EQ(logLines().size(), 1u);
    tellDue(60);
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_TRUE(logged("owner: 999 more lines that were no message since the last line, the last from process 7"));
    EXPECT_FALSE(PeerFaultLog::hasHeldBack());
    tellDue(600);
    EXPECT_EQ(logLines().size(), 2u);
}

// A fault whose kind's minute has passed is logged itself, with the count of those held back before it.
TEST_F(PeerFaultLogTest, AFaultDueAfterTheMinuteCarriesTheCount) {
    note(PeerFault::SHORT_PACKET, 0);
    for (int i = 1; i <= 5; ++i) note(PeerFault::SHORT_PACKET, 10 * i);
    note(PeerFault::SHORT_PACKET, 60, "after the minute");
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_TRUE(logged("after the minute (5 more since the last line)"));
    EXPECT_EQ(fDescribed, 2);
    // The next minute starts from that line.
    note(PeerFault::SHORT_PACKET, 61);
    tellDue(119);
    EXPECT_EQ(logLines().size(), 2u);
    tellDue(120);
    EXPECT_TRUE(logged("owner: 1 more record shorter than a packet header since the last line"));
}

// Each kind has its line and its count: the first of every kind is logged, at its kind's level, and the counts are
// told by kind.
TEST_F(PeerFaultLogTest, EachKindHasItsOwnLineAndCount) {
    struct Case {
        PeerFault kind;
        const char* level;
        const char* counted;
    };
    const Case cases[] = {
        {PeerFault::NO_MESSAGE, "ERROR", "2 more lines that were no message"},
        {PeerFault::SHORT_PACKET, "ERROR", "2 more records shorter than a packet header"},
        {PeerFault::FOREIGN_PROCESS_ID, "ERROR", "2 more packet headers that named another process"},
        {PeerFault::BROKEN_PACKET, "ERROR", "2 more packets out of the transport's format"},
        {PeerFault::OVERSIZE_STRING, "ERROR", "2 more strings announced over the limit"},
        {PeerFault::CUT_STRING, "WARN ", "2 more connections that ended in the middle of a string"},
        {PeerFault::NOT_ITS_WRITER, "WARN ", "2 more messages that their writers may not send"},
        {PeerFault::BAD_PAYLOAD, "ERROR", "2 more messages whose payload was not what their kind needs"},
        {PeerFault::UNKNOWN_KIND, "ERROR", "2 more messages of a kind their receiver does not take"},
        {PeerFault::UNKNOWN_REQUEST, "WARN ", "2 more messages that named a request not known here"},
    };
    static_assert(sizeof cases / sizeof cases[0] == PeerFaultLog::KIND_COUNT);
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) note(c.kind, i, std::string("kind ") + c.counted);
    }
    ASSERT_EQ(logLines().size(), PeerFaultLog::KIND_COUNT);
    tellDue(60);
    ASSERT_EQ(logLines().size(), 2 * PeerFaultLog::KIND_COUNT);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counted);
        size_t lines = 0;
        for (const std::string& line : logLines()) {
            if (line.find(std::string("kind ") + c.counted) == std::string::npos &&
                line.find(std::string("owner: ") + c.counted + " since the last line") == std::string::npos)
                continue;
            ++lines;
            EXPECT_NE(line.find(std::string(c.level) + ": in "), std::string::npos) << line;
        }
        EXPECT_EQ(lines, 2u);
    }
}

// When the pipe closes, every count held back is told at once, and the account starts over: the next fault of a
// kind is logged again.
TEST_F(PeerFaultLogTest, TellAllTellsWhatIsHeldBackAndStartsOver) {
    note(PeerFault::CUT_STRING, 0);
    note(PeerFault::CUT_STRING, 1);
    note(PeerFault::OVERSIZE_STRING, 2);
    PeerFaultLog::tellAll("owner");
    ASSERT_EQ(logLines().size(), 3u);
    EXPECT_TRUE(logged("owner: 1 more connection that ended in the middle of a string since the last line"));
    EXPECT_FALSE(logged("more strings"));
    EXPECT_FALSE(PeerFaultLog::hasHeldBack());
    note(PeerFault::CUT_STRING, 3, "again");
    EXPECT_TRUE(logged("again"));
    EXPECT_EQ(loggedCount("again ("), 0u);
}

// Below a kind's level nothing is logged and no text is made; the faults are still counted.
TEST_F(PeerFaultLogTest, BelowItsLevelAKindMakesNoText) {
    Logger::setLogLevel(1);
    note(PeerFault::CUT_STRING, 0);
    note(PeerFault::CUT_STRING, 1);
    tellDue(60);
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(fDescribed, 0);
    note(PeerFault::NO_MESSAGE, 61);
    EXPECT_EQ(logLines().size(), 1u);
    EXPECT_EQ(fDescribed, 1);
}

} // namespace

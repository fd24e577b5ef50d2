// The throttle of a repeating log line: the first occurrence is written, later ones within the interval are
// counted, and the next line that is due carries their count.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "QvlLogger/QvlLogThrottle.h"

namespace {

using Qvl::LogThrottle;

struct Take {
    bool written;
    uint64_t heldBack;
};

struct ThrottleCase {
    const char* name;
    LogThrottle::Clock::duration interval;
    std::vector<Take> takes;
};

TEST(LogThrottleTest, WritesTheFirstThenOnceAnIntervalWithTheCount) {
    const ThrottleCase cases[] = {
        {"an hour: one line, the rest counted", std::chrono::hours(1),
         {{true, 0}, {false, 1}, {false, 2}, {false, 3}}},
        {"no interval: every occurrence written", LogThrottle::Clock::duration::zero(),
         {{true, 0}, {true, 0}, {true, 0}}},
    };
    for (const ThrottleCase& c : cases) {
        LogThrottle throttle(c.interval);
        for (size_t i = 0; i < c.takes.size(); ++i) {
            uint64_t heldBack = 99;
            EXPECT_EQ(throttle.take(heldBack), c.takes[i].written) << c.name << " take " << i;
            EXPECT_EQ(heldBack, c.takes[i].heldBack) << c.name << " take " << i;
        }
    }
}

TEST(LogThrottleTest, ALineDueAfterTheIntervalCarriesTheCountAndResetStartsOver) {
    LogThrottle throttle(std::chrono::milliseconds(1));
    uint64_t heldBack = 0;
    ASSERT_TRUE(throttle.take(heldBack));
    // The occurrences held back within the interval are the count of the next line written.
    uint64_t counted = 0;
    while (!throttle.take(heldBack)) counted = heldBack;
    EXPECT_EQ(heldBack, counted);
    EXPECT_EQ(throttle.heldBack(), 0u);
    LogThrottle hour(std::chrono::hours(1));
    ASSERT_TRUE(hour.take(heldBack));
    ASSERT_FALSE(hour.take(heldBack));
    hour.reset();
    EXPECT_TRUE(hour.take(heldBack));
    EXPECT_EQ(heldBack, 0u);
}

// On a clock the test moves: the first line at once, the count of the held back ones with the first line due a
// whole interval later, and a count left once the fault stopped told when its line is due, not before.
TEST(LogThrottleTest, OnAMovedClockTheCountComesOnceAnInterval) {
    using std::chrono::seconds;
    const LogThrottle::Clock::time_point start{};
    LogThrottle throttle(std::chrono::minutes(1));
    uint64_t heldBack = 99;
    EXPECT_FALSE(throttle.takeHeldBack(heldBack, start));
    EXPECT_EQ(heldBack, 0u);
    EXPECT_TRUE(throttle.take(heldBack, start));
    EXPECT_EQ(heldBack, 0u);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(throttle.take(heldBack, start + seconds(10 * i)));
    EXPECT_EQ(heldBack, 5u);
    EXPECT_FALSE(throttle.take(heldBack, start + seconds(59)));
    EXPECT_TRUE(throttle.take(heldBack, start + seconds(60)));
    EXPECT_EQ(heldBack, 6u);
    // Two more within the next minute, then none: their count waits for the minute, and is told once.
    EXPECT_FALSE(throttle.take(heldBack, start + seconds(61)));
    EXPECT_FALSE(throttle.take(heldBack, start + seconds(62)));
    EXPECT_FALSE(throttle.takeHeldBack(heldBack, start + seconds(119)));
    EXPECT_EQ(throttle.heldBack(), 2u);
    EXPECT_TRUE(throttle.takeHeldBack(heldBack, start + seconds(120)));
    EXPECT_EQ(heldBack, 2u);
    EXPECT_FALSE(throttle.takeHeldBack(heldBack, start + seconds(600)));
    // The line the count took starts the next interval.
    EXPECT_FALSE(throttle.take(heldBack, start + seconds(179)));
    EXPECT_EQ(heldBack, 1u);
}

} // namespace

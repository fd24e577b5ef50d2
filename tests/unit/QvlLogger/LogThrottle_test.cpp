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

} // namespace

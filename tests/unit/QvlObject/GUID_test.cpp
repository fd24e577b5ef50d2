// GUIDs: interning, parsing, text form, validation, random generation and order; the holds that keep an
// interned GUID and the release of those nothing holds.
#include <functional>
#include <string>
#include <vector>

#include "QvlObject/QvlGUID.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::GUIDClass;
using Qvl::GUIDRef;
using Qvl::GUIDValue;

class GUIDTest : public QvlTesting::Fixture {};

constexpr GUIDValue kSample{0xA000000000000000ull, 0x0123456789ABCDEFull};

TEST_F(GUIDTest, ParsingTakesTheFirst32HexDigitsAndInterns) {
    struct Case {
        const char* text;
        GUIDValue value;
    } cases[] = {
        {"A0000000-0000-0000-0123-456789ABCDEF", kSample},
        {"A0000000000000000123456789ABCDEF", kSample},
        {"{a0000000-0000-0000-0123-456789abcdef}", kSample},
        {"(A0000000_0000_0000_0123_456789ABCDEF) and then: ff", kSample},   // digits after the 32nd ignored
        {"A0000000000000000123456789ABCDEF12345678", kSample},              // 40 digits
        {"ff", {0, 0xFF}},                                                   // right-aligned
        {"1-0000000000000000", {1, 0}},                                      // 17th digit carries into hi
        {"", {0, 0}},
        {"xyz/+!? ghij_klm", {0, 0}},
        // The grouped form read in one pass, and texts of its shape that are read digit by digit.
        {"a0000000-0000-0000-0123-456789AbCdEf", kSample},
        {"A0000000-0000-0000-0123-456789ABCDEG", {0x0A00000000000000ull, 0x00123456789ABCDEull}},  // 31 digits
        {"A0000000-0000-0000-0123-456789ABCD-F", {0x0A00000000000000ull, 0x00123456789ABCDFull}},
        {"A0000000+0000-0000-0123-456789ABCDEF", kSample},
        {"A00000000000-0000-0123-456789ABCDEF", kSample},                    // 32 digits, 35 bytes
        {"A0000000-0000-0000-0123-456789ABCDEF-", kSample},
        {"-0000000-0000-0000-0123-456789ABCDEF", {0, 0x0000000123456789ABCDEFull}},
    };
    for (const auto& c : cases) {
        GUIDClass* guid = GUIDClass::factoryFromString(c.text);
        ASSERT_NE(guid, nullptr) << c.text;
        EXPECT_EQ(guid->get(), c.value) << c.text;
        EXPECT_EQ(guid, GUIDClass::factoryFromValue(c.value)) << c.text;  // one object per value
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(GUIDTest, TextFormIsUpperCase8_4_4_4_12AndRoundTrips) {
    struct Case {
        GUIDValue value;
        const char* text;
    } cases[] = {
        {kSample, "A0000000-0000-0000-0123-456789ABCDEF"},
        {{0, 0}, "00000000-0000-0000-0000-000000000000"},
        {{0xFEDCBA9876543210ull, 0xFFFFFFFFFFFFFFFFull}, "FEDCBA98-7654-3210-FFFF-FFFFFFFFFFFF"},
        {{0, 1}, "00000000-0000-0000-0000-000000000001"},
    };
    for (const auto& c : cases) {
        GUIDClass* guid = GUIDClass::factoryFromValue(c.value);
        const std::string& text = guid->toString();
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(&guid->toString(), &text);  // kept in the object
        EXPECT_EQ(GUIDClass::factoryFromString(text), guid);
    }
    EXPECT_EQ(GUIDClass::factoryFromValue({0, 0}), GUIDClass::factoryFromString(""));
}

TEST_F(GUIDTest, IsGUIDStringNeedsExactly32DigitsAndOnlySeparators) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"A0000000-0000-0000-0123-456789ABCDEF", true},
        {"{A0000000-0000-0000-0123-456789ABCDEF}", true},
        {"[(a0000000_0000_0000_0123_456789abcdef)]", true},
        {"A0000000000000000123456789ABCDEF", true},
        {"--A0000000000000000123456789ABCDEF--", true},
        {"A0000000-0000-0000-0123-456789ABCDE", false},     // 31 digits
        {"A0000000-0000-0000-0123-456789ABCDEF0", false},   // 33 digits
        {"A0000000-0000-0000-0123 456789ABCDEF", false},    // blank
        {"A0000000-0000-0000-0123/456789ABCDEF", false},    // slash
        {"G0000000-0000-0000-0123-456789ABCDEF", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GUIDClass::isGUIDString(c.text), c.expected) << c.text;
}

TEST_F(GUIDTest, RandomGUIDsDifferAndRoundTrip) {
    GUIDClass* a = GUIDClass::randomFactory();
    GUIDClass* b = GUIDClass::randomFactory();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->get(), b->get());
    EXPECT_NE(a->get(), GUIDValue{});
    EXPECT_TRUE(GUIDClass::isGUIDString(a->toString()));
    EXPECT_EQ(GUIDClass::factoryFromString(a->toString()), a);
    // Not the generator's fixed default sequence: the first draw of an unseeded 64-bit Mersenne Twister.
    EXPECT_NE(a->get().hi, 14514284786278117030ull);
}

TEST_F(GUIDTest, OrderIsUnsignedHiThenLo) {
    struct Case {
        GUIDValue smaller;
        GUIDValue larger;
    } cases[] = {
        {kSample, {0xB000000000000000ull, 0x0123456789ABCDEFull}},
        {{0x7FFFFFFFFFFFFFFFull, ~0ull}, {0x8000000000000000ull, 0}},  // unsigned hi
        {{1, 0x7FFFFFFFFFFFFFFFull}, {1, 0x8000000000000000ull}},      // unsigned lo on equal hi
        {{0, ~0ull}, {1, 0}},
    };
    for (const auto& c : cases) {
        GUIDClass* s = GUIDClass::factoryFromValue(c.smaller);
        GUIDClass* l = GUIDClass::factoryFromValue(c.larger);
        EXPECT_TRUE(*s < *l);
        EXPECT_TRUE(*l > *s);
        EXPECT_FALSE(*l <= *s);
        EXPECT_TRUE(*s != *l);
        EXPECT_LT(s->toString(), l->toString());
    }
    EXPECT_EQ(kSample.hash(), kSample.hi ^ kSample.lo);
    EXPECT_EQ(GUIDClass::factoryFromValue(kSample)->hash(), kSample.hash());
}

// Every way a GUIDRef takes, passes on or gives back its hold: a GUID still held after the release is the same
// object, one held no more is freed, and interning its value again gives a new object with that value.
TEST_F(GUIDTest, ReleaseFreesWhatNothingHoldsAndKeepsWhatIsHeld) {
    GUIDClass::releaseUnheld();
    const size_t heldElsewhere = GUIDClass::getInternedCount();
    struct Case {
        const char* label;
        // Takes the GUID of the value into `kept` in its own way.
        std::function<void(GUIDClass* guid, std::vector<GUIDRef>& kept)> take;
        bool held;
    };
    const GUIDValue other{0xC0FFEE, 0xC0FFEE};
    const Case cases[] = {
        {"kept", [](GUIDClass* guid, std::vector<GUIDRef>& kept) { kept.emplace_back(guid); }, true},
        {"copy outlives the original",
         [](GUIDClass* guid, std::vector<GUIDRef>& kept) {
             const GUIDRef original(guid);
             kept.push_back(original);
         },
         true},
        {"moved on",
         [](GUIDClass* guid, std::vector<GUIDRef>& kept) {
             GUIDRef original(guid);
             kept.push_back(std::move(original));
         },
         true},
        {"assigned over another",
         [other](GUIDClass* guid, std::vector<GUIDRef>& kept) {
             kept.emplace_back(GUIDClass::factoryFromValue(other));
             kept.back() = guid;
         },
         true},
        {"assigned to itself",
         [](GUIDClass* guid, std::vector<GUIDRef>& kept) {
             kept.emplace_back(guid);
             const GUIDRef& same = kept.back();
             kept.back() = same;
         },
         true},
        {"never taken", [](GUIDClass*, std::vector<GUIDRef>&) {}, false},
        {"given back", [](GUIDClass* guid, std::vector<GUIDRef>& kept) { kept.emplace_back(guid) = nullptr; }, false},
        {"went with its holder", [](GUIDClass* guid, std::vector<GUIDRef>&) { const GUIDRef gone(guid); }, false},
    };
    std::vector<GUIDRef> kept;
    std::vector<GUIDClass*> guids;
    uint64_t n = 0;
    for (const Case& c : cases) {
        guids.push_back(GUIDClass::factoryFromValue({0xA11, ++n}));
        c.take(guids.back(), kept);
    }
    size_t held = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(guids[i]->getHoldCount(), cases[i].held ? 1u : 0u) << cases[i].label;
        if (cases[i].held) ++held;
    }
    // "other" was let go when it was assigned over.
    EXPECT_EQ(GUIDClass::releaseUnheld(), std::size(cases) - held + 1);
    EXPECT_EQ(GUIDClass::getInternedCount(), heldElsewhere + held);
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].held) continue;
        EXPECT_EQ(GUIDClass::factoryFromValue({0xA11, i + 1}), guids[i]) << cases[i].label;
        EXPECT_EQ(GUIDClass::factoryFromString(guids[i]->toString()), guids[i]) << cases[i].label;
    }
    GUIDClass* again = GUIDClass::factoryFromValue(other);
    EXPECT_EQ(again->get(), other);
    EXPECT_EQ(again->getHoldCount(), 0u);
    // The null GUID is never in the table; holds on it change nothing there.
    const size_t interned = GUIDClass::getInternedCount();
    { const GUIDRef nullHeld(GUIDClass::factoryFromValue({0, 0})); }
    EXPECT_EQ(GUIDClass::getInternedCount(), interned);
    kept.clear();
    EXPECT_EQ(GUIDClass::releaseUnheld(), held + 1);
    EXPECT_EQ(GUIDClass::getInternedCount(), heldElsewhere);
    EXPECT_TRUE(logLines().empty());
}

// A release falls due once the table holds RELEASE_BOUND GUIDs, and next once it holds twice what the last one
// left, so that the unheld GUIDs a process keeps stay in proportion to those it holds.
TEST_F(GUIDTest, ReleaseFallsDueAtTheBoundThenAtTwiceWhatWasKept) {
    GUIDClass::releaseUnheld();
    GUIDClass::resetReleaseForTests();
    const size_t heldElsewhere = GUIDClass::getInternedCount();
    ASSERT_LT(heldElsewhere, GUIDClass::RELEASE_BOUND / 2);
    uint64_t n = 0;
    const auto intern = [&n](size_t count, std::vector<GUIDRef>* kept) {
        for (size_t i = 0; i < count; ++i) {
            GUIDClass* guid = GUIDClass::factoryFromValue({0xB0B, ++n});
            if (kept) kept->emplace_back(guid);
        }
    };
    // Held GUIDs up to the bound less one, then one unheld: due only with that one.
    std::vector<GUIDRef> kept;
    intern(GUIDClass::RELEASE_BOUND - heldElsewhere - 1, &kept);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), 0u);
    intern(1, nullptr);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), 1u);
    const size_t left = GUIDClass::getInternedCount();
    EXPECT_EQ(left, GUIDClass::RELEASE_BOUND - 1);
    // Next due at twice what was left: below it nothing goes, at it every unheld GUID.
    intern(left - 1, nullptr);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), 0u);
    intern(1, nullptr);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), left);
    EXPECT_EQ(GUIDClass::getInternedCount(), left);
    // With the held ones gone, the next release leaves few, and the one after falls due at RELEASE_BOUND again,
    // not at twice those few.
    kept.clear();
    intern(2 * left - GUIDClass::getInternedCount(), nullptr);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), 2 * left - heldElsewhere);
    EXPECT_EQ(GUIDClass::getInternedCount(), heldElsewhere);
    intern(GUIDClass::RELEASE_BOUND - heldElsewhere - 1, nullptr);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), 0u);
    intern(1, nullptr);
    EXPECT_EQ(GUIDClass::releaseUnheldWhenDue(), GUIDClass::RELEASE_BOUND - heldElsewhere);
}

} // namespace

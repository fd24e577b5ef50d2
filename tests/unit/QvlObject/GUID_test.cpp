// GUIDs: interning, parsing, text form, validation, random generation and order.
#include <string>

#include "QvlObject/QvlGUID.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::GUIDClass;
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

} // namespace

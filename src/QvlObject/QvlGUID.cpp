// GUIDs: the intern table and the release of its unheld GUIDs, the text form, parsing and the random generator.
#include "QvlObject/QvlGUID.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <random>
#include <unordered_map>

#include "QvlLogger/QvlLogger.h"

namespace Qvl {

namespace {

using InternTable = std::unordered_map<GUIDValue, GUIDClass*, GUIDValueHash>;

// Made on first use so that objects created during static initialisation already find it. The table is never
// freed, nor the GUIDs left in it at the end, so that a hold given back by a static that ends late still finds
// its GUID.
InternTable& internTable() {
    static InternTable* table = new InternTable();
    return *table;
}

// The table size at which releaseUnheldWhenDue walks it next.
size_t sReleaseDueAt = GUIDClass::RELEASE_BOUND;

// Starts with the generator's default seed; randomFactory reseeds it once from the random device.
std::mt19937_64& generator() {
    static std::mt19937_64 engine;
    return engine;
}

// The value of each byte as a hexadecimal digit, -1 for every other byte.
constexpr std::array<signed char, 256> kHexDigitValues = [] {
    std::array<signed char, 256> values{};
    for (signed char& value : values) value = -1;
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

int hexDigitValue(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

} // namespace

GUIDClass* GUIDClass::factoryFromValue(const GUIDValue& value) {
    // The null GUID is an object of its own, never in the intern table and never freed: holds on it may be
    // given back by statics that end after every other.
    static GUIDClass* const nullGUID = new GUIDClass(GUIDValue{});
    if (value.hi == 0 && value.lo == 0) return nullGUID;
    InternTable& table = internTable();
    auto [iter, inserted] = table.try_emplace(value, nullptr);
    if (inserted) iter->second = new GUIDClass(value);
    return iter->second;
}

size_t GUIDClass::getInternedCount() { return internTable().size(); }

size_t GUIDClass::releaseUnheld() {
    InternTable& table = internTable();
    size_t released = 0;
    for (auto entry = table.begin(); entry != table.end();) {
        if (entry->second->fHolds != 0) {
            ++entry;
            continue;
        }
        delete entry->second;
        entry = table.erase(entry);
        ++released;
    }
    return released;
}

size_t GUIDClass::releaseUnheldWhenDue() {
    InternTable& table = internTable();
    if (table.size() < sReleaseDueAt) return 0;
    const size_t released = releaseUnheld();
    sReleaseDueAt = std::max(RELEASE_BOUND, 2 * table.size());
    return released;
}

void GUIDClass::resetReleaseForTests() { sReleaseDueAt = RELEASE_BOUND; }

GUIDClass* GUIDClass::randomFactory() {
    static bool seeded = false;
    std::mt19937_64& engine = generator();
    if (!seeded) {
        seeded = true;
        uint64_t seed = 0;
        try {
            std::random_device device;
            const uint64_t a = device();
            const uint64_t b = device();
            seed = ((a & 0xFFFFFFFFu) << 32) ^ (b & 0xFFFFFFFFu);
        } catch (const std::exception&) {
            // Without a random device every process would draw the same GUIDs; the clocks at least
            // keep two processes apart.
            LOG_ERROR("no random device, GUIDs seeded from the clock");
            seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 17);
        }
        engine.seed(seed);
    }
    GUIDValue value;
    value.hi = engine();
    value.lo = engine();
    return factoryFromValue(value);
}

namespace {
// The text form toString writes (8-4-4-4-12 hexadecimal digits), read in one pass: false, with the value
// unset, for any other text.
bool parseGroupedForm(std::string_view text, GUIDValue& value) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
    static constexpr uint8_t kDigitPlaces[32] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 14, 15, 16, 17,
                                                 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    int invalid = 0; // negative once a byte is no digit
    auto readHalf = [&](const uint8_t* places) {
        uint64_t half = 0;
        for (int k = 0; k < 16; ++k) {
            const int digit = kHexDigitValues[static_cast<unsigned char>(text[places[k]])];
            invalid |= digit;
            half = (half << 4) | static_cast<uint64_t>(digit & 0xF);
        }
        return half;
    };
    const uint64_t hi = readHalf(kDigitPlaces);
    const uint64_t lo = readHalf(kDigitPlaces + 16);
    if (invalid < 0) return false;
    value.hi = hi;
    value.lo = lo;
    return true;
}
} // namespace

GUIDClass* GUIDClass::factoryFromString(std::string_view text) {
    GUIDValue value;
    if (parseGroupedForm(text, value)) return factoryFromValue(value);
    int digits = 0;
    for (size_t i = 0; i < text.size() && digits < 32; ++i) {
        const int digit = kHexDigitValues[static_cast<unsigned char>(text[i])];
        if (digit < 0) continue;
        value.hi = (value.hi << 4) | (value.lo >> 60);
        value.lo = (value.lo << 4) | static_cast<uint64_t>(digit);
        ++digits;
    }
    return factoryFromValue(value);
}

bool GUIDClass::isGUIDString(const std::string& text) {
    static const std::string kSeparators = "_-[]{}()";
    int digits = 0;
    for (char c : text) {
        if (hexDigitValue(c) >= 0) {
            if (++digits > 32) return false;
        } else if (kSeparators.find(c) == std::string::npos) {
            return false;
        }
    }
    return digits == 32;
}

const std::string& GUIDClass::toString() const {
    if (fText.empty()) {
        static const char kHex[] = "0123456789ABCDEF";
        fText.reserve(36);
        const uint64_t halves[2] = {fValue.hi, fValue.lo};
        int digit = 0;
        for (uint64_t half : halves) {
            for (int shift = 60; shift >= 0; shift -= 4, ++digit) {
                if (digit == 8 || digit == 12 || digit == 16 || digit == 20) fText.push_back('-');
                fText.push_back(kHex[(half >> shift) & 0xF]);
            }
        }
    }
    return fText;
}

} // namespace Qvl

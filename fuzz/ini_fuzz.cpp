// Fuzz target: an INI text read, every value resolved through its placeholders, the text written again. No
// input may crash, run long or grow without bound; what the reader wrote reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlUtils/QvlIni.h"
#include "QvlFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = QvlFuzz::setUp();
    (void)ready;
    Qvl::Ini ini(std::string(reinterpret_cast<const char*>(data), size));
    // A few dozen lookups: each is bounded by the resolution's work limit, the number of them by this count.
    size_t lookups = 0;
    for (const std::string& section : ini.getSectionNames()) {
        for (const std::string& key : ini.getEntryNames(section)) {
            if (++lookups > 64) break;
            const std::string resolved = ini.getResolvedEntry(section, key);
            QvlFuzz::require(resolved.size() <= Qvl::Ini::MAX_RESOLVED_LENGTH + ini.toString().size(),
                             "a resolved value stays within the cap");
            (void)ini.getResolvedEntryCount(section, key);
        }
    }
    const std::string written = ini.toString();
    Qvl::Ini again(written);
    QvlFuzz::require(again.toString() == written, "a written INI text reads again to the same text");
    return 0;
}

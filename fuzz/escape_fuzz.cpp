// Fuzz target: the escapings and the number scanning on any text. No input may crash them; every escaping
// reads back to the text it was made from, and the serializer's escaping never holds a line end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlFuzzSupport.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlUtils/QvlUtils.h"

// Runs one input through two kinds of checks. First, four escape and unescape pairs must give back
// the exact text, whatever bytes it holds. Then the readers get the raw text as if it were already
// escaped; their results are dropped, because such text has no known right answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = QvlFuzz::setUp();
    (void)ready;
    using Qvl::Utils;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string serialized = Utils::escapeSerializer(text);
    QvlFuzz::require(serialized.find_first_of("\r\n") == std::string::npos, "a serialized value holds no line end");
    QvlFuzz::require(Utils::unescapeSerializer(serialized) == text, "the serializer escaping reads back");
    QvlFuzz::require(Utils::unescapeIPC(Utils::escapeIPC(text)) == text, "the pipe escaping reads back");
    QvlFuzz::require(Utils::decodeString(Utils::encodeString(text)) == text, "the quoted escaping reads back");
    QvlFuzz::require(Utils::unquoteString(Utils::quoteString(text, '\'')) == text, "quoted text reads back");
    (void)Utils::unescapeSerializer(text);
    (void)Utils::unescapeIPC(text);
    (void)Utils::decodeString(text);
    (void)Utils::decodeWString(text);
    (void)Utils::unquoteString(text);
    size_t left = text.size();
    while (left > 0) {
        // The pointer is worked out from the end: with 5 bytes and 3 left, reading goes on at
        // offset 2. A call that leaves the count unchanged must end the loop, or it would spin
        // forever on the same byte.
        const size_t before = left;
        (void)Utils::UTF8ToUTF(text.data() + (text.size() - left), left);
        if (left == before) break;
    }

    (void)Utils::stringToInt(text);
    (void)Utils::stringToUnsigned(text);
    (void)Utils::stringToBool(text);
    for (const int radix : {Qvl::OMStored::RADIX_FLOAT, Qvl::OMStored::RADIX_INT, Qvl::OMStored::RADIX_NUMBER, 2, 8,
                            10, 16, 36}) {
        // Each radix gets a fresh node, so no earlier parse can colour the next.
        const std::shared_ptr<Qvl::OMStored> number = Qvl::OMStored::undefinedFactory();
        number->parseNum(text, radix);
        (void)number->getAsString();
    }
    return 0;
}

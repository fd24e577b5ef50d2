// The line serializer: writing and reading escaped value lines.
#include "QvlSerializer/QvlSimpleSerializer.h"

#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlGUID.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string SimpleSerializer::TYPENAME = "SimpleSerializer";

namespace {
constexpr int kEndOfInput = std::char_traits<char>::eof();

// The line feed that ends the line starting at `next`, or `end` when there is none; `hasEscape` is set when
// a backslash comes before it. One pass finds both, sixteen bytes at a time where the processor can.
const char* findLineEnd(const char* next, const char* end, bool& hasEscape) {
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i backslash = _mm_set1_epi8('\\');
    unsigned escapes = 0;
    for (; end - next >= 16; next += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
        const unsigned lineFeeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeed)));
        const unsigned backslashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
        if (lineFeeds != 0) {
            const unsigned place = static_cast<unsigned>(__builtin_ctz(lineFeeds));
            hasEscape = escapes != 0 || (backslashes & ((1u << place) - 1u)) != 0;
            return next + place;
        }
        escapes |= backslashes;
    }
    hasEscape = escapes != 0;
    for (; next != end && *next != '\n'; ++next) {
        if (*next == '\\') hasEscape = true;
    }
    return next;
#else
    const void* found = std::memchr(next, '\n', static_cast<size_t>(end - next));
    const char* const lineEnd = found ? static_cast<const char*>(found) : end;
    hasEscape = std::memchr(next, '\\', static_cast<size_t>(lineEnd - next)) != nullptr;
    return lineEnd;
#endif
}
} // namespace

std::shared_ptr<IObject> SimpleSerializer::factory() {
    std::shared_ptr<IObject> serializer(new SimpleSerializer(), Object::deleter, HandleAllocator());
    Object::registerObjectID(serializer);
    return serializer;
}

bool SimpleSerializer::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, SimpleSerializer, factory)
}

bool SimpleSerializer::startSerialize(std::ostream* outputStream) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(outputStream);
        SANITY_CHECK(! fpOutputStream);
        SANITY_CHECK(! fpOutputText);
        fpOutputStream = outputStream;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::startSerializeToText(std::string* text) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(text);
        SANITY_CHECK(! fpOutputStream);
        SANITY_CHECK(! fpOutputText);
        fpOutputText = text;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::endSerialize() {
    fpOutputStream = nullptr;
    fpOutputText = nullptr;
    return true;
}

bool SimpleSerializer::putRawString(const std::string& str) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fpOutputText) {
            fpOutputText->append(str);
            fpOutputText->push_back('\n');
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(fpOutputStream);
        fpOutputStream->write(str.data(), static_cast<std::streamsize>(str.size()));
        fpOutputStream->put('\n');
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::putString(const std::string& str) {
    if (fpOutputText) {
        // Escaped straight into the text.
        Utils::appendEscapedSerializer(*fpOutputText, str);
        fpOutputText->push_back('\n');
        return true;
    }
    if (putRawString(Utils::escapeSerializer(str))) return true;
    LOG_ERROR("failed to write str");
    return false;
}

bool SimpleSerializer::putGUID(GUIDClass* guid) {
    const std::string& text = guid ? guid->toString() : Utils::EMPTY_STRING;
    if (fpOutputText) {
        // Hexadecimal digits and dashes need no escape.
        fpOutputText->append(text);
        fpOutputText->push_back('\n');
        return true;
    }
    if (putString(text)) return true;
    LOG_ERROR("failed to write guid");
    return false;
}

bool SimpleSerializer::startDeserialize(std::istream* inputStream) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(inputStream);
        SANITY_CHECK(! fpInputStream);
        SANITY_CHECK(! fpInputText);
        fpInputStream = inputStream;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::startDeserializeFromText(const std::string* text) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(text);
        SANITY_CHECK(! fpInputStream);
        SANITY_CHECK(! fpInputText);
        fpInputText = text;
        fInputPosition = 0;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A stream is read through its buffer rather than the stream itself: the buffer reports the end of input
// without latching it, so a line left unterminated can be completed by input that arrives later. A text is
// searched for the line end once per line, and a whole line is used where it lies.
bool SimpleSerializer::isStringAvailable() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!isReading()) QVL_CHECK_FAIL(logError, "SANITY_CHECK failed: 'fpInputStream' evaluates to false")
        if (!fIsLineReady && fpInputText) {
            const std::string& text = *fpInputText;
            const char* const lineBegin = text.data() + fInputPosition;
            const char* const textEnd = text.data() + text.size();
            bool hasEscape = false;
            const char* const lineEnd = findLineEnd(lineBegin, textEnd, hasEscape);
            const size_t lineLength = static_cast<size_t>(lineEnd - lineBegin);
            if (lineEnd == textEnd) {
                fPendingLine.append(lineBegin, lineLength);
                fInputPosition = text.size();
            } else {
                if (fPendingLine.empty()) {
                    setReadyLine(std::string_view(lineBegin, lineLength), hasEscape);
                } else {
                    fPendingLine.append(lineBegin, lineLength);
                    setReadyLine(fPendingLine, fPendingLine.find('\\') != std::string::npos);
                }
                fInputPosition += lineLength + 1;
            }
        } else if (!fIsLineReady) {
            std::streambuf* buffer = fpInputStream->rdbuf();
            if (buffer) {
                for (int c = buffer->sbumpc(); c != kEndOfInput; c = buffer->sbumpc()) {
                    if (c == '\n') {
                        setReadyLine(fPendingLine, fPendingLine.find('\\') != std::string::npos);
                        break;
                    }
                    fPendingLine.push_back(static_cast<char>(c));
                }
            }
        }
        retVal = fIsLineReady;
    QVL_BLOCK_END
    return retVal;
}

void SimpleSerializer::setReadyLine(std::string_view line, bool hasEscape) {
    fReadyLine = line;
    fReadyLineHasEscape = hasEscape;
    fIsLineReady = true;
}

void SimpleSerializer::dropReadyLine() {
    fPendingLine.clear();
    fReadyLine = {};
    fReadyLineHasEscape = false;
    fIsLineReady = false;
}

std::string SimpleSerializer::getString() {
    if (!isStringAvailable()) {
        markReadPastEnd();
        return {};
    }
    std::string str;
    if (fReadyLineHasEscape) {
        str.reserve(fReadyLine.size());
        Utils::appendUnescapedSerializer(str, fReadyLine);
    } else {
        str.assign(fReadyLine.data(), fReadyLine.size());
    }
    dropReadyLine();
    return str;
}

GUIDClass* SimpleSerializer::getGUID() {
    if (!isStringAvailable()) {
        markReadPastEnd();
        return nullptr;
    }
    GUIDClass* guid = nullptr;
    if (!fReadyLineHasEscape) {
        // Nothing to unescape: the line is read where it lies.
        if (!fReadyLine.empty()) guid = GUIDClass::factoryFromString(fReadyLine);
    } else {
        std::string str;
        Utils::appendUnescapedSerializer(str, fReadyLine);
        if (!str.empty()) guid = GUIDClass::factoryFromString(str);
    }
    dropReadyLine();
    return guid;
}

bool SimpleSerializer::atEnd() {
    bool retVal = true;
    QVL_BLOCK_BEGIN
        if (fpInputText) {
            retVal = fInputPosition >= fpInputText->size();
            QVL_LEAVE
        }
        SANITY_CHECK(fpInputStream);
        std::streambuf* buffer = fpInputStream->rdbuf();
        retVal = buffer == nullptr || buffer->sgetc() == kEndOfInput;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::endDeserialize() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::istream* inputStream = fpInputStream;
        const std::string* inputText = fpInputText;
        fpInputStream = nullptr;
        fpInputText = nullptr;
        // A ready line that lies in the text moves to the pending line, which outlives the text.
        if (fIsLineReady && fReadyLine.data() != fPendingLine.data()) {
            fPendingLine.assign(fReadyLine);
            fReadyLine = fPendingLine;
        }
        if (inputText) {
            if (fInputPosition < inputText->size()) {
                LOG_ERROR("not at inputStream.eof()");
                QVL_LEAVE
            }
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(inputStream);
        std::streambuf* buffer = inputStream->rdbuf();
        if (buffer && buffer->sgetc() != kEndOfInput) {
            LOG_ERROR("not at inputStream.eof()");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The line serializer: writing and reading escaped value lines.
#include "QvlSerializer/QvlSimpleSerializer.h"

#include <istream>
#include <ostream>
#include <streambuf>

#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlGUID.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string SimpleSerializer::TYPENAME = "SimpleSerializer";

namespace {
constexpr int kEndOfInput = std::char_traits<char>::eof();
}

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
            const size_t lineEnd = text.find('\n', fInputPosition);
            if (lineEnd == std::string::npos) {
                fPendingLine.append(text, fInputPosition, std::string::npos);
                fInputPosition = text.size();
            } else {
                const size_t lineLength = lineEnd - fInputPosition;
                if (fPendingLine.empty()) {
                    fReadyLine = std::string_view(text).substr(fInputPosition, lineLength);
                } else {
                    fPendingLine.append(text, fInputPosition, lineLength);
                    fReadyLine = fPendingLine;
                }
                fInputPosition = lineEnd + 1;
                fIsLineReady = true;
            }
        } else if (!fIsLineReady) {
            std::streambuf* buffer = fpInputStream->rdbuf();
            if (buffer) {
                for (int c = buffer->sbumpc(); c != kEndOfInput; c = buffer->sbumpc()) {
                    if (c == '\n') {
                        fReadyLine = fPendingLine;
                        fIsLineReady = true;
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

void SimpleSerializer::dropReadyLine() {
    fPendingLine.clear();
    fReadyLine = {};
    fIsLineReady = false;
}

std::string SimpleSerializer::getString() {
    if (!isStringAvailable()) {
        markReadPastEnd();
        return {};
    }
    std::string str;
    str.reserve(fReadyLine.size());
    Utils::appendUnescapedSerializer(str, fReadyLine);
    dropReadyLine();
    return str;
}

GUIDClass* SimpleSerializer::getGUID() {
    if (!isStringAvailable()) {
        markReadPastEnd();
        return nullptr;
    }
    GUIDClass* guid = nullptr;
    if (fReadyLine.find('\\') == std::string_view::npos) {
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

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
    std::shared_ptr<IObject> serializer(new SimpleSerializer(), Object::deleter);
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
        fpOutputStream = outputStream;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::endSerialize() {
    fpOutputStream = nullptr;
    return true;
}

bool SimpleSerializer::putRawString(const std::string& str) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fpOutputStream);
        fpOutputStream->write(str.data(), static_cast<std::streamsize>(str.size()));
        fpOutputStream->put('\n');
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializer::putString(const std::string& str) {
    if (putRawString(Utils::escapeSerializer(str))) return true;
    LOG_ERROR("failed to write str");
    return false;
}

bool SimpleSerializer::putGUID(GUIDClass* guid) {
    if (putString(guid ? guid->toString() : Utils::EMPTY_STRING)) return true;
    LOG_ERROR("failed to write guid");
    return false;
}

bool SimpleSerializer::startDeserialize(std::istream* inputStream) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(inputStream);
        SANITY_CHECK(! fpInputStream);
        fpInputStream = inputStream;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Reading goes through the stream's buffer rather than the stream: the buffer reports the end of input
// without latching it, so a line left unterminated can be completed by input that arrives later.
bool SimpleSerializer::isStringAvailable() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fpInputStream);
        if (!fIsLineReady) {
            std::streambuf* buffer = fpInputStream->rdbuf();
            if (buffer) {
                for (int c = buffer->sbumpc(); c != kEndOfInput; c = buffer->sbumpc()) {
                    if (c == '\n') {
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

std::string SimpleSerializer::getString() {
    if (!isStringAvailable()) {
        markReadPastEnd();
        return {};
    }
    std::string str = Utils::unescapeSerializer(fPendingLine);
    fPendingLine.clear();
    fIsLineReady = false;
    return str;
}

GUIDClass* SimpleSerializer::getGUID() {
    const std::string str = getString();
    if (str.empty()) return nullptr;
    return GUIDClass::factoryFromString(str);
}

bool SimpleSerializer::atEnd() {
    bool retVal = true;
    QVL_BLOCK_BEGIN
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
        fpInputStream = nullptr;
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

// The type-prefixed wire form of data values and its string entry points.
#include "QvlData/QvlData_abstract.h"

#include <istream>
#include <optional>
#include <sstream>
#include <streambuf>

#include "QvlData/QvlDataNull.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlSerializer/QvlISerializer.h"
#include "QvlSerializer/QvlSerializer_abstract.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// Reads a text in place, so that deserializing a received message does not copy it first.
class TextReadBuffer : public std::streambuf {
public:
    explicit TextReadBuffer(const std::string& text) {
        // The get area is only read; putting back a character that was read moves the pointer only.
        char* begin = const_cast<char*>(text.data());
        setg(begin, begin, begin + text.size());
    }
};

// The object as a data value, null when it is none.
const IData* asData(const IObject* object) { return fastCast<const IData>(object); }

// Counts one level of type-prefixed reading for as long as the value's factory runs, however it ends.
class NestingGuard {
public:
    explicit NestingGuard(Serializer_abstract* context) : fContext(context) {
        if (fContext) fContext->enterNesting();
    }
    ~NestingGuard() {
        if (fContext) fContext->leaveNesting();
    }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    Serializer_abstract* fContext;
};
} // namespace

bool Data_abstract::serialize(const std::shared_ptr<const IObject>& data,
                              const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const IData* adjustedData = asData(data.get());
        // Holds the DataNull singleton while it is written in place of the object.
        std::shared_ptr<IObject> dataNull;
        if (!adjustedData) {
            dataNull = DataNull::factory();
            adjustedData = asData(dataNull.get());
        }
        SANITY_CHECK(adjustedData);
        SANITY_CHECK(adjustedData->serialize(serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Data_abstract::serialize(const std::shared_ptr<IObject>& serializerObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        SANITY_CHECK(serializer->putString(typeName()));
        // Only an ID-registered object is written: the registry holds its non-const handle, which the
        // content pass (one operation for both directions, so not const) runs on. The object itself is that
        // object, never made const, so it is used directly.
        if (getID() == 0) {
            ASSIGN_TYPED(Data_abstract, data, Qvl::Object::getObjectFromID(shared_from_this()->getID()));
        }
        Data_abstract* data = const_cast<Data_abstract*>(this);
        SANITY_CHECK(data->serializeDeserializeContent( SerializeDeserialize::SERIALIZE, serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Data_abstract::serializeDeserializeContent(SerializeDeserialize /*serializeDeserialize*/,
                                                const std::shared_ptr<IObject>& /*serializerObj*/) {
    return true;
}

std::shared_ptr<IObject> Data_abstract::factoryFromTypePrefixedSerialized(
    const std::shared_ptr<IObject>& serializerObj) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        SANITY_CHECK(! serializer->atEnd());
        // Every serializer of the system keeps the read's context; one that does not reads with local rules.
        Serializer_abstract* context = Serializer_abstract::asSerializerContext(serializerObj);
        const uint32_t depth = context ? context->getNestingDepth() : 0;
        if (depth >= MAX_NESTING_DEPTH) {
            LOG_ERROR("nesting too deep");
            QVL_LEAVE
        }
        const std::string typeName = serializer->getString();
        if (context && context->getTypeFilter() && !context->getTypeFilter()(typeName, depth)) {
            // The name came from outside: shown quoted and shortened, so that it cannot forge log lines.
            const std::string shownName = Utils::quoteString(typeName.substr(0, 64));
            LOG_ERROR(Utils::stringFormat("type not accepted from a peer: %s", shownName.c_str()));
            QVL_LEAVE
        }
        NestingGuard nesting(context);
        DeserializationFactoryWrapperClass deserializationFactory = Object::getDeserializationFactory(typeName);
        if (!deserializationFactory.wrappedFactoryIsNull()) {
            std::shared_ptr<IObject> data = deserializationFactory.call(serializerObj);
            // DataNull on the wire stands for "no object".
            if (data != DataNull::factory()) retVal = std::move(data);
        } else {
            // Only data values travel in this form, and every data class reads through a deserialization
            // factory. A class with a plain factory only (a service, the coordinator, a serializer) is no
            // value: made from text it would attach a new service or hand out the coordinator, and it would
            // be written back as DataNull, which reads as nothing.
            LOG_NOTE(Utils::stringFormat("wrapped deserialization factory for %s is null", typeName.c_str()));
        }
    QVL_BLOCK_END
    return retVal;
}

std::string Data_abstract::serializeToStr(const std::shared_ptr<const IObject>& data) {
    std::string retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IObject> serializerObj = Serializer_abstract::defaultSerializerFactory();
        ISerializer* serializer = Serializer_abstract::asSerializer(serializerObj);
        if (!serializer) {
            QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: 'ISerializer serializer = Serializer_abstract::defaultSerializerFactory();'")
        }
        // A failed write leaves the values written before the failure in the text.
        Serializer_abstract* context = Serializer_abstract::asSerializerContext(serializerObj);
        // Room for a typical message, so that the text grows once at most.
        retVal.reserve(256);
        if (context && context->startSerializeToText(&retVal)) {
            Data_abstract::serialize(data, serializerObj);
            serializer->endSerialize();
            QVL_LEAVE
        }
        std::ostringstream stream;
        serializer->startSerialize(&stream);
        Data_abstract::serialize(data, serializerObj);
        serializer->endSerialize();
        retVal = std::move(stream).str();
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> Data_abstract::deserializeFromStr(const std::string& text) {
    bool wholeTextRead = false;
    return deserializeFromStr(text, nullptr, wholeTextRead);
}

std::shared_ptr<IObject> Data_abstract::deserializeFromStr(const std::string& text,
                                                           Serializer_abstract::TypeFilter typeFilter,
                                                           bool& wholeTextRead) {
    std::shared_ptr<IObject> retVal;
    wholeTextRead = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<IObject> serializerObj = Serializer_abstract::defaultSerializerFactory();
        ISerializer* serializer = Serializer_abstract::asSerializer(serializerObj);
        if (!serializer) {
            QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: 'ISerializer serializer = Serializer_abstract::defaultSerializerFactory();'")
        }
        // The system's serializers keep the read's context; a filter that cannot be applied refuses the read.
        Serializer_abstract* context = Serializer_abstract::asSerializerContext(serializerObj);
        SANITY_CHECK(context || !typeFilter);
        if (context) context->setTypeFilter(typeFilter);
        // The text is read in place; a serializer that only reads streams gets one over the text.
        std::optional<TextReadBuffer> buffer;
        std::optional<std::istream> stream;
        if (!context || !context->startDeserializeFromText(&text)) {
            buffer.emplace(text);
            stream.emplace(&*buffer);
            serializer->startDeserialize(&*stream);
        }
        retVal = factoryFromTypePrefixedSerialized(serializerObj);
        // Complains about unread input; the object read stays the result.
        const bool nothingLeft = serializer->endDeserialize();
        wholeTextRead = nothingLeft && !(context && context->wasReadPastEnd());
    QVL_BLOCK_END
    return retVal;
}

void Data_abstract::deleter(Data_abstract* data) { Object::deleter(data); }

} // namespace Qvl

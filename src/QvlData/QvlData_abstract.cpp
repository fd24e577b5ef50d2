// The type-prefixed wire form of data values and its string entry points.
#include "QvlData/QvlData_abstract.h"

#include <istream>
#include <sstream>
#include <streambuf>

#include "QvlData/QvlDataNull.h"
#include "QvlLogger/QvlCheck.h"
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
} // namespace

bool Data_abstract::serialize(const std::shared_ptr<const IObject>& data,
                              const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        std::shared_ptr<const IData> adjustedData = std::dynamic_pointer_cast<const IData>(data);
        if (!adjustedData) adjustedData = std::dynamic_pointer_cast<const IData>(DataNull::factory());
        SANITY_CHECK(adjustedData);
        SANITY_CHECK(adjustedData->serialize(serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Data_abstract::serialize(const std::shared_ptr<IObject>& serializerObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ISerializer, serializer, serializerObj);
        SANITY_CHECK(serializer->putString(typeName()));
        // The content pass may read into the object, so it runs on the registry's non-const handle; an object
        // that is not ID-registered cannot be serialized.
        ASSIGN_TYPED(Data_abstract, data, Qvl::Object::getObjectFromID(shared_from_this()->getID()));
        SANITY_CHECK(data->serializeDeserializeContent( SerializeDeserialize::SERIALIZE, serializer));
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
        ASSIGN_TYPED(ISerializer, serializer, serializerObj);
        SANITY_CHECK(! serializer->atEnd());
        const std::string typeName = serializer->getString();
        DeserializationFactoryWrapperClass deserializationFactory = Object::getDeserializationFactory(typeName);
        if (!deserializationFactory.wrappedFactoryIsNull()) {
            std::shared_ptr<IObject> data = deserializationFactory.call(serializerObj);
            ASSIGN_TYPED(IData, dataNull, DataNull::factory());
            // DataNull on the wire stands for "no object".
            if (data != dataNull) retVal = std::move(data);
        } else {
            LOG_NOTE(Utils::stringFormat("wrapped deserialization factory for %s is null", typeName.c_str()));
            // A class without a deserialization factory is made with its plain factory; it reads nothing
            // more from the serializer.
            FactoryWrapperClass factory = Object::getFactory(typeName);
            if (factory.wrappedFactoryIsNull()) QVL_LEAVE
            std::shared_ptr<IObject> object = factory.call();
            if (!std::dynamic_pointer_cast<DataNull>(object)) retVal = std::move(object);
        }
    QVL_BLOCK_END
    return retVal;
}

std::string Data_abstract::serializeToStr(const std::shared_ptr<const IObject>& data) {
    std::string retVal;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ISerializer, serializer, Serializer_abstract::defaultSerializerFactory());
        std::ostringstream stream;
        // A failed write leaves the values written before the failure in the text.
        serializer->startSerialize(&stream);
        Data_abstract::serialize(data, serializer);
        serializer->endSerialize();
        retVal = std::move(stream).str();
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> Data_abstract::deserializeFromStr(const std::string& text) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(ISerializer, serializer, Serializer_abstract::defaultSerializerFactory());
        TextReadBuffer buffer(text);
        std::istream stream(&buffer);
        serializer->startDeserialize(&stream);
        retVal = factoryFromTypePrefixedSerialized(serializer);
        // Complains about unread input; the object read stays the result.
        serializer->endDeserialize();
    QVL_BLOCK_END
    return retVal;
}

void Data_abstract::deleter(Data_abstract* data) { Object::deleter(data); }

} // namespace Qvl

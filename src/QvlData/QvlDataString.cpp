// The text data value: content pass, equality, hash, display text and class registration.
#include "QvlData/QvlDataString.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlSerializer/QvlISerializer.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string DataString::TYPENAME = "DataString";


std::shared_ptr<IObject> DataString::factoryFromString(const std::string& str) {
    std::shared_ptr<IObject> data(new DataString(str), DataString::deleter, HandleAllocator());
    Object::registerObjectID(data);
    return data;
}

std::shared_ptr<IObject> DataString::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IObject> fresh = factoryFromString(Utils::EMPTY_STRING);
        ASSIGN_TYPED(DataString, data, fresh);
        if (!data->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializerObj)) {
            LOG_ERROR("cannot deserialize");
            QVL_LEAVE
        }
        retVal = std::move(fresh);
    QVL_BLOCK_END
    return retVal;
}

bool DataString::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                             const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            SANITY_CHECK(serializer->putString(fString));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            SANITY_CHECK(! serializer->atEnd());
            // A value line without its line feed is cut short: the read fails (and a stream that may still
            // receive the rest keeps the part read so far), never giving the empty text in its place.
            SANITY_CHECK(serializer->isStringAvailable());
            fString = serializer->getString();
            // The text changed: a hash taken before would no longer match equal objects.
            fHash = 0;
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t DataString::hash() const {
    if (fHash == 0) fHash = fnv1a64(TYPENAME) ^ fnv1a64(fString);
    return fHash;
}

std::string DataString::toString() const {
    return Object::toString() + " String = " + Utils::quoteString(fString, '"');
}

bool DataString::operator==(const IObject& other) const {
    if (static_cast<const IObject*>(this) == &other) return true;
    const auto* otherString = dynamic_cast<const DataString*>(&other);
    return otherString != nullptr && otherString->fString == fString;
}

bool DataString::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, DataString, factoryFromSerialized)
}

void DataString::deleter(DataString* data) { Data_abstract::deleter(data); }

} // namespace Qvl

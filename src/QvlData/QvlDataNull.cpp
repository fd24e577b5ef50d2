// The DataNull singleton, its deserialization and its class registration.
#include "QvlData/QvlDataNull.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlSerializer/QvlISerializer.h"

namespace Qvl {

const std::string DataNull::TYPENAME = "DataNull";
std::shared_ptr<IObject> DataNull::fSingleton;

std::shared_ptr<IObject> DataNull::makeObject() {
    std::shared_ptr<IObject> data(new DataNull(), DataNull::deleter, HandleAllocator());
    Object::registerObjectID(data);
    return data;
}

std::shared_ptr<IObject> DataNull::factory() {
    if (!fSingleton) fSingleton = makeObject();
    return fSingleton;
}

std::shared_ptr<IObject> DataNull::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IObject> fresh = makeObject();
        ASSIGN_TYPED(DataNull, data, fresh);
        if (!data->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializerObj)) {
            LOG_ERROR("cannot deserialize");
            QVL_LEAVE
        }
        // The singleton is made here when it does not exist yet: a DataNull read before any was written must
        // not come back as a failed factory call.
        retVal = factory();
    QVL_BLOCK_END
    return retVal;
}

bool DataNull::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                           const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        SANITY_CHECK(Data_abstract::serializeDeserializeContent( serializeDeserialize, serializerObj));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataNull::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, DataNull, factoryFromSerialized)
}

void DataNull::deleter(DataNull* data) { Data_abstract::deleter(data); }

void DataNull::resetForTests() { fSingleton.reset(); }

} // namespace Qvl

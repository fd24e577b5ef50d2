// The checks every live data value must pass: the object checks and a round trip through the serializer's
// text form in memory.
#include "QvlData/QvlDataTest_abstract.h"

#include <sstream>
#include <string>

#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlData/QvlIData.h"
#include "QvlSerializer/QvlISerializer.h"
#include "QvlSerializer/QvlSerializer_abstract.h"

namespace Qvl {

bool DataTest_abstract::objectTest(const std::shared_ptr<const IObject>& dataObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IData, data, dataObj);
    SANITY_CHECK(ObjectTest_abstract::objectTest(dataObj));
    SANITY_CHECK(dynamic_cast<const Data_abstract*>(data.get()));
    const std::string objTypeName = data->typeName();
    SANITY_CHECK(! objTypeName.empty());
    DeserializationFactoryWrapperClass deserializationFactory = Object::getDeserializationFactory(objTypeName);
    SANITY_CHECK(! deserializationFactory.wrappedFactoryIsNull());
    // The null value stands for an empty handle on the wire and is not read back as itself.
    if (dynamic_cast<const DataNull*>(data.get()) != nullptr) {
        retVal = true;
        QVL_LEAVE
    }
    ASSIGN_TYPED(ISerializer, serializer, Serializer_abstract::defaultSerializerFactory());
    std::ostringstream outputStream;
    serializer->startSerialize(&outputStream);
    SANITY_CHECK(Data_abstract::serialize(dataObj, serializer));
    serializer->endSerialize();
    const std::string serializedStr = outputStream.str();
    SANITY_CHECK(! serializedStr.empty());
    std::istringstream inputStream(serializedStr);
    serializer->startDeserialize(&inputStream);
    std::shared_ptr<IObject> newDataObj = Data_abstract::factoryFromTypePrefixedSerialized(serializer);
    // Text left after the value does not matter here.
    serializer->endDeserialize();
    SANITY_CHECK(newDataObj);
    const IObject* newDataObjPtr = newDataObj.get();
    const IObject* dataObjPtr = dataObj.get();
    SANITY_CHECK(newDataObjPtr == dataObjPtr || *newDataObjPtr == *dataObjPtr);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

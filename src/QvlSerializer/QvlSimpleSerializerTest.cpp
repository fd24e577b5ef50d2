// The self-test of SimpleSerializer.
#include "QvlSerializer/QvlSimpleSerializerTest.h"

#include "QvlSerializer/QvlISerializer.h"
#include "QvlSerializer/QvlSimpleSerializer.h"

namespace Qvl {

const std::string SimpleSerializerTest::TYPENAME = "SimpleSerializerTest";
const std::string SimpleSerializerTest::CLASS_TYPENAME = "SimpleSerializer";

std::shared_ptr<Test> SimpleSerializerTest::factory() { return singleInstance<SimpleSerializerTest>(); }

bool SimpleSerializerTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializerTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(SimpleSerializer::TYPENAME == SimpleSerializerTest::CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializerTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(ISerializer, serializer, SimpleSerializer::factory());
    const std::shared_ptr<const IObject> serializerObj = serializer;
    SANITY_CHECK(objectTest(serializerObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SimpleSerializerTest::objectTest(const std::shared_ptr<const IObject>& simpleSerializerObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(simpleSerializerObj));
    std::shared_ptr<const ISerializer> serializer = std::dynamic_pointer_cast<const ISerializer>(simpleSerializerObj);
    SANITY_CHECK(serializer);
    SANITY_CHECK(dynamic_cast<const SimpleSerializer*>(simpleSerializerObj.get()));
    SANITY_CHECK(serializer->typeName() == SimpleSerializer::TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

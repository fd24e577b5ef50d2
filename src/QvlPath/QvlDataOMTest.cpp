// The self-test of DataOM.
#include "QvlPath/QvlDataOMTest.h"

#include "QvlPath/QvlDataOM.h"
#include "QvlPath/QvlOMAccessor.h"

namespace Qvl {

const std::string DataOMTest::TYPENAME = "DataOMTest";
// Spelled out here instead of copied from DataOM::TYPENAME, so that classTest_verifyTypeNames
// compares two independent spellings; a renamed type must be changed in both places.
const std::string DataOMTest::CLASS_TYPENAME = "DataOM";

std::shared_ptr<Test> DataOMTest::factory() { return singleInstance<DataOMTest>(); }

// The result turns true only after both steps pass; a failed check leaves the block with it still
// false.
bool DataOMTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataOMTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(DataOM::TYPENAME == DataOMTest::CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataOMTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(DataOM, dataOMStored, DataOM::factoryFromJSONStr("{a:123,b:\"x\"}"));
    // The generic checks take a const object, and run before the node is modified below.
    const std::shared_ptr<const IObject> dataOMStoredObj = dataOMStored;
    SANITY_CHECK(objectTest(dataOMStoredObj));
    // The handle is a copy but the node is shared, so the flag set next also lands on the node
    // inside dataOMStored.
    OMNodePtr omNode = dataOMStored->getOMNode();
    SANITY_CHECK(omNode);
    omNode->setIsDataStructure(true);
    OMAccessor accessor(omNode);
    // The parsed text has bare keys and a quoted value: b reads back as x without its quotes, a as
    // the number 123.
    SANITY_CHECK(accessor.getString("b") == "x");
    SANITY_CHECK(accessor.getInt("a") == 123);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataOMTest::objectTest(const std::shared_ptr<const IObject>& dataOMStoredObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(DataTest_abstract::objectTest(dataOMStoredObj));
    SANITY_CHECK(ObjectTest_abstract::objectTest(dataOMStoredObj));
    // The typed view is needed only for the last check, that the virtual typeName agrees with the
    // static constant.
    ASSIGN_CONST_TYPED(DataOM, dataOMStored, dataOMStoredObj);
    SANITY_CHECK(dataOMStored->typeName() == DataOM::TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The self-test of DataNull.
#include "QvlData/QvlDataNullTest.h"

#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlIData.h"

namespace Qvl {

// Checks that DataNull has the expected type name, passes the data checks and exists as one shared
// object. Both class tests get the value from DataNull::factory and pass it to objectTest, which
// runs the inherited checks before its own. retVal turns true only after the last check of a
// method.
const std::string DataNullTest::TYPENAME = "DataNullTest";
const std::string DataNullTest::CLASS_TYPENAME = "DataNull";

std::shared_ptr<Test> DataNullTest::factory() { return singleInstance<DataNullTest>(); }

bool DataNullTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataNullTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(DataNull::TYPENAME == DataNullTest::CLASS_TYPENAME);
    ASSIGN_CONST_TYPED(IData, dataNull, DataNull::factory());
    SANITY_CHECK(DataNullTest::objectTest(dataNull));
    ASSIGN_CONST_TYPED(IData, dataNullAlternate, DataNull::factory());
    // Equal addresses from two factory calls show that the second call made no new object.
    SANITY_CHECK(dataNull.get() == dataNullAlternate.get());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataNullTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IData, dataNull, DataNull::factory());
    const std::shared_ptr<const IObject> dataNullObj = dataNull;
    SANITY_CHECK(objectTest(dataNullObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataNullTest::objectTest(const std::shared_ptr<const IObject>& dataNullObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(DataTest_abstract::objectTest(dataNullObj));
    SANITY_CHECK(ObjectTest_abstract::objectTest(dataNullObj));
    ASSIGN_CONST_TYPED(IData, dataNull, dataNullObj);
    SANITY_CHECK(dynamic_cast<const DataNull*>(dataNull.get()));
    SANITY_CHECK(dataNull->typeName() == DataNull::TYPENAME);
    // Being a DataNull is not enough to pass: the object must be the singleton itself. One read by
    // factoryFromSerialized passes too, since that returns factory() and not the fresh object it
    // read into.
    ASSIGN_CONST_TYPED(IData, singleton, DataNull::factory());
    // Compared as IObject pointers.
    SANITY_CHECK(singleton.get() == dataNullObj.get());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

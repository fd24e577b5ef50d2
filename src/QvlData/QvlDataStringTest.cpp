// The self-test of DataString.
#include "QvlData/QvlDataStringTest.h"

#include "QvlData/QvlDataString.h"
#include "QvlData/QvlIData.h"

namespace Qvl {

// Tests DataString in three steps: its type name, the passage of an awkward text through the
// serializer, and the object checks on an instance made by its factory. classTest runs them in
// that order and reports success only when the last one has passed. objectTest also works alone on
// a given object, adding the DataString checks to those of its bases.
const std::string DataStringTest::TYPENAME = "DataStringTest";
const std::string DataStringTest::CLASS_TYPENAME = "DataString";

std::shared_ptr<Test> DataStringTest::factory() { return singleInstance<DataStringTest>(); }

bool DataStringTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_verifyStrings());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The type name is the first value on the wire and the key of the deserialization factory, so a
// changed name would leave text written earlier unreadable.
bool DataStringTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(DataString::TYPENAME == DataStringTest::CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataStringTest::classTest_verifyStrings() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    // hello, 0x01, CR LF, U+2022 and U+0E51 in UTF-8: 14 bytes.
    const std::string inputString = "hello\x01\r\n\xE2\x80\xA2\xE0\xB9\x91";
    std::shared_ptr<IObject> dataObj = DataString::factoryFromString(inputString);
    const std::string serializedStr = Data_abstract::serializeToStr(dataObj);
    std::shared_ptr<IObject> newDataObj = Data_abstract::deserializeFromStr(serializedStr);
    SANITY_CHECK(newDataObj);
    DataString* newDataWithString = nullptr;
    // The raw pointer borrows from newDataObj, which has to stay in scope until the comparison is
    // done.
    ASSIGN(newDataWithString, dynamic_cast<DataString*>(newDataObj.get()));
    SANITY_CHECK(inputString == newDataWithString->getString());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataStringTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IData, dataString, DataString::factoryFromString("test1223"));
    const std::shared_ptr<const IObject> dataStringObj = dataString;
    SANITY_CHECK(objectTest(dataStringObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool DataStringTest::objectTest(const std::shared_ptr<const IObject>& dataStringObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(DataTest_abstract::objectTest(dataStringObj));
    SANITY_CHECK(ObjectTest_abstract::objectTest(dataStringObj));
    ASSIGN_CONST_TYPED(IData, data, dataStringObj);
    // The name alone would not prove the class, so the concrete type is checked as well as the
    // name it writes.
    SANITY_CHECK(dynamic_cast<const DataString*>(data.get()));
    SANITY_CHECK(data->typeName() == DataString::TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

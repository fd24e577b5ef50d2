// The checks every live program object must pass.
#include "QvlTest/QvlObjectTest_abstract.h"

#include <string>

#include "QvlObject/QvlObject.h"

namespace Qvl {

// Checks the object registries from two sides: classTest walks the registered type names and wants
// a class test for each, while objectTest starts from one live object and wants its id, its GUID
// and a factory for its type name to be found there.
bool ObjectTest_abstract::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    bool allOK = true;
    for (const std::string& typeName : Object::getRegisteredTypeNames()) {
        if (!ClassTest::getClassTest(typeName)) {
            LOG_ERROR("no classTest");
            allOK = false;
            // One missing class test settles the result, so the walk stops and the check after the
            // loop fails.
            break;
        }
    }
    SANITY_CHECK(allOK);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ObjectTest_abstract::objectTest(const std::shared_ptr<const IObject>& obj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    TEST_CHECK(obj, "no obj");
    const std::string objTypeName = obj->typeName();
    TEST_CHECK(!objTypeName.empty(), "no objTypeName");
    TEST_CHECK(obj->isObjectIDRegistered(), "ID not registered");
    if (obj->isObjectGUIDRegistered()) {
        GUIDClass* guid = obj->getGUID();
        TEST_CHECK(guid, "no guid");
        std::shared_ptr<const IObject> registeredObj = Object::getRegisteredObject(guid);
        TEST_CHECK(registeredObj, "cannot find via guid");
        // Pointers are compared, not contents: an equal copy registered under the same GUID fails
        // here.
        TEST_CHECK(registeredObj.get() == obj.get(), "should be same pointer");
    }
    TEST_CHECK(!Object::getFactory(objTypeName).wrappedFactoryIsNull() ||
                   !Object::getByNameFactory(objTypeName).wrappedFactoryIsNull() ||
                   !Object::getDeserializationFactory(objTypeName).wrappedFactoryIsNull(),
               "object class should have least one registered factory");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

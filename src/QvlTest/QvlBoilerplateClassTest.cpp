// The sample class test.
#include "QvlTest/QvlBoilerplateClassTest.h"

namespace Qvl {

// A class test whose two checks do nothing but set their report bits and pass; runAll fails a test
// with no bit set.
const std::string BoilerplateClassTest::TYPENAME = "BoilerplateClassTest";
const std::string BoilerplateClassTest::CLASS_TYPENAME = "Boilerplate";

std::shared_ptr<Test> BoilerplateClassTest::factory() { return singleInstance<BoilerplateClassTest>(); }

bool BoilerplateClassTest::classTest() {
    REPORT_CLASS_TEST;
    return true;
}

// The object is not looked at, so a null handle passes too.
bool BoilerplateClassTest::objectTest(const std::shared_ptr<const IObject>& /*obj*/) {
    REPORT_OBJECT_TEST;
    return true;
}

} // namespace Qvl

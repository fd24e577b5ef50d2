// The sample plain test.
#include "QvlTest/QvlBoilerplateTest.h"

namespace Qvl {

const std::string BoilerplateTest::TYPENAME = "BoilerplateTest";

std::shared_ptr<Test> BoilerplateTest::factory() { return singleInstance<BoilerplateTest>(); }

bool BoilerplateTest::test() {
    REPORT_OTHER_TEST;
    return true;
}

} // namespace Qvl

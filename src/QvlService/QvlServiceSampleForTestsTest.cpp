// The self-test of ServiceSampleForTests.
#include "QvlService/QvlServiceSampleForTestsTest.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceSampleForTests.h"
#include "QvlService/QvlTestAttachments.h"

namespace Qvl {

// Tests the sample service by building a real one under the coordinator, examining it and taking
// it out of the tree again. classTest runs the factory check first and the type name check second;
// the factory check passes the live object to objectTest. The coordinator has to be fetched before
// the sample is made, because it serves as the parent.
const std::string ServiceSampleForTestsTest::TYPENAME = "ServiceSampleForTestsTest";
const std::string ServiceSampleForTestsTest::CLASS_TYPENAME = "ServiceSampleForTests";

std::shared_ptr<Test> ServiceSampleForTestsTest::factory() { return singleInstance<ServiceSampleForTestsTest>(); }

bool ServiceSampleForTestsTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_verifyTypeNames());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceSampleForTestsTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceSampleForTests::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceSampleForTestsTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_TYPED(IService, serviceSampleForTests,
                 ServiceSampleForTests::factoryFromParentName(internalCoordinator, "net.quorvalen.service.test.sample"));
    // Detached again also when the object check fails.
    AttachedService attached(serviceSampleForTests);
    // The object checks take a handle to the const base interface; this one shares ownership with
    // the service handle above.
    const std::shared_ptr<const IObject> serviceObj = serviceSampleForTests;
    SANITY_CHECK(objectTest(serviceObj));
    // Detaching explicitly brings the result into the test, so a service that cannot leave its
    // parent fails it.
    SANITY_CHECK(attached.detach());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceSampleForTestsTest::objectTest(const std::shared_ptr<const IObject>& serviceObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(objectTest_isServiceSampleForTests(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceSampleForTestsTest::objectTest_isServiceSampleForTests(const std::shared_ptr<const IObject>& serviceObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const std::shared_ptr<const IService> service = std::dynamic_pointer_cast<const IService>(serviceObj);
    // An object that is not a service gives an empty handle, which must be caught before the calls
    // below.
    SANITY_CHECK(service);
    SANITY_CHECK(service->typeName() == ServiceSampleForTests::TYPENAME);
    // Tests the real C++ type, where typeName only compares a string the object reports.
    SANITY_CHECK(dynamic_cast<const ServiceSampleForTests*>(service.get()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

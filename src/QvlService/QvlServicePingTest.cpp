// The self-test of ServicePing.
#include "QvlService/QvlServicePingTest.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServicePing.h"

namespace Qvl {

// Tests the ServicePing class in two stages: classTest compares the type names and then fetches
// the singleton from its factory, and objectTest examines that live object. The object passes the
// checks shared by all services first, then those of its own type and name, and last the check
// that it is the factory's one instance and a child of the coordinator. In these methods retVal
// turns true only behind the last check, so a check that leaves the block early reports failure.
const std::string ServicePingTest::TYPENAME = "ServicePingTest";
const std::string ServicePingTest::CLASS_TYPENAME = "ServicePing";

std::shared_ptr<Test> ServicePingTest::factory() { return singleInstance<ServicePingTest>(); }

bool ServicePingTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServicePingTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServicePing::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServicePingTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IService, service, ServicePing::factory());
    const std::shared_ptr<const IObject> serviceObj = service;
    SANITY_CHECK(objectTest(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServicePingTest::objectTest(const std::shared_ptr<const IObject>& serviceObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceTest_abstract::objectTest(serviceObj));
    SANITY_CHECK(objectTest_isServicePing(serviceObj));
    SANITY_CHECK(objectTest_isSingleton(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServicePingTest::objectTest_isServicePing(const std::shared_ptr<const IObject>& serviceObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const std::shared_ptr<const IService> service = std::dynamic_pointer_cast<const IService>(serviceObj);
    SANITY_CHECK(service);
    SANITY_CHECK(service->typeName() == ServicePing::TYPENAME);
    // typeName is only a string the object reports about itself; the cast tests its real C++ type.
    SANITY_CHECK(dynamic_cast<const ServicePing*>(service.get()));
    SANITY_CHECK(service->getName() == "net.quorvalen.service.ping");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServicePingTest::objectTest_isSingleton(const std::shared_ptr<const IObject>& serviceObj) {
    return isCoordinatorOwnedSingleton(serviceObj, ServicePing::factory());
}

} // namespace Qvl

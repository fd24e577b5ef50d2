// The self-test of ServiceNull.
#include "QvlService/QvlServiceNullTest.h"

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceNull.h"

namespace Qvl {

// Checks the null service's type name, its identity and that the factory keeps giving one
// instance. classTest runs the class-level steps and stops at the first failure; classTest_factory
// passes the service to objectTest, which runs the checks common to services before its own.
const std::string ServiceNullTest::TYPENAME = "ServiceNullTest";
// The constructor reads this string, so no instance may be made before it is initialised.
const std::string ServiceNullTest::CLASS_TYPENAME = "ServiceNull";

std::shared_ptr<Test> ServiceNullTest::factory() { return singleInstance<ServiceNullTest>(); }

bool ServiceNullTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceNullTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceNull::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceNullTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IService, service, ServiceNull::factory());
    const std::shared_ptr<const IObject> serviceObj = service;
    // Covers the checks on the instance, so classTest does not call the objectTest steps itself.
    SANITY_CHECK(objectTest(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceNullTest::objectTest(const std::shared_ptr<const IObject>& serviceObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ServiceTest_abstract::objectTest(serviceObj));
    SANITY_CHECK(objectTest_isServiceNull(serviceObj));
    SANITY_CHECK(objectTest_isSingleton(serviceObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceNullTest::objectTest_isServiceNull(const std::shared_ptr<const IObject>& serviceObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const std::shared_ptr<const IService> service = std::dynamic_pointer_cast<const IService>(serviceObj);
    // The cast gives an empty pointer for an object that is no IService; without this check the
    // next line would dereference it.
    SANITY_CHECK(service);
    SANITY_CHECK(service->typeName() == ServiceNull::TYPENAME);
    SANITY_CHECK(dynamic_cast<const ServiceNull*>(service.get()));
    // A literal, so that a change to SERVICE_NAME is noticed here.
    SANITY_CHECK(service->getName() == "net.quorvalen.service.null");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool ServiceNullTest::objectTest_isSingleton(const std::shared_ptr<const IObject>& serviceObj) {
    // Asks the factory again, so that the helper can set its result against the object under test.
    return isCoordinatorOwnedSingleton(serviceObj, ServiceNull::factory());
}

} // namespace Qvl

// The self-test of InternalAddress.
#include "QvlAddress/QvlInternalAddressTest.h"

#include <vector>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlObject/QvlObject.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceSampleForTests.h"

namespace Qvl {

// Checks index-path addresses against a live tree of sample services hung below the null service.
// The tree is built first and kept in members that the sub-tests compare resolved services with;
// two of its services share one name, so that the number in a path matters. Removal comes last,
// because it counts the objects freed and would fail if a sub-test still held a service. On
// failure the tree is released without those checks.
const std::string InternalAddressTest::TYPENAME = "InternalAddressTest";
const std::string InternalAddressTest::CLASS_TYPENAME = "InternalAddress";

std::shared_ptr<Test> InternalAddressTest::factory() { return singleInstance<InternalAddressTest>(); }

bool InternalAddressTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(makeTestServiceHierarchy());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_factoryFromIndices());
    SANITY_CHECK(classTest_GUIDs());
    SANITY_CHECK(classTest_singletons());
    SANITY_CHECK(classTest_verifyTypeNames());
    // Taking the tree down is itself a test, so its result counts towards the outcome; it must
    // follow the sub-tests that resolve services in the tree.
    SANITY_CHECK(removeTestServiceHierarchy());
    retVal = true;
    QVL_BLOCK_END
    // A failed sub-test leaves no test service in the coordinator's tree.
    if (!retVal) releaseTestServiceHierarchy();
    return retVal;
}

bool InternalAddressTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(InternalAddress::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::makeTestServiceHierarchy() {
    bool retVal = false;
    // The test object is a single instance, so members may still hold services from an earlier
    // run. They are released first, or the old "top" would sit beside the new one and paths could
    // reach the wrong service.
    QVL_BLOCK_BEGIN
    releaseTestServiceHierarchy();
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN(fServiceNull, std::dynamic_pointer_cast<IService>(ServiceNull::factory()));
    // Being the child "top" of the null service makes this service reachable as
    // "net.quorvalen.service.null/0/top/0".
    ASSIGN(fTopService, std::dynamic_pointer_cast<IService>(ServiceSampleForTests::factoryFromParentName(fServiceNull, "top")));
    // Both children of "top" get the name "subtest" on purpose: only the number after the name
    // tells them apart, as in "subtest/0" and "subtest/1".
    ASSIGN(fSubService1,
           std::dynamic_pointer_cast<IService>(ServiceSampleForTests::factoryFromParentName(fTopService, "subtest")));
    ASSIGN(fSubService2,
           std::dynamic_pointer_cast<IService>(ServiceSampleForTests::factoryFromParentName(fTopService, "subtest")));
    // These two sit one level deeper, under the first "subtest" only. No path in the sub-tests
    // leads to them, but removal must free them along with the rest.
    ASSIGN(fSubSubService1,
           std::dynamic_pointer_cast<IService>(ServiceSampleForTests::factoryFromParentName(fSubService1, "subsub1")));
    ASSIGN(fSubSubService2,
           std::dynamic_pointer_cast<IService>(ServiceSampleForTests::factoryFromParentName(fSubService1, "subsub2")));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void InternalAddressTest::releaseTestServiceHierarchy() {
    // Detaching comes first, since the parent would otherwise keep the tree alive after the
    // members let go. The two conditions allow calls on a tree that is partly built or already
    // released, which happens at the start of a run and after a failure.
    if (fTopService && fTopService->hasParent()) fTopService->detachFromParent();
    fSubSubService1.reset();
    fSubSubService2.reset();
    fSubService1.reset();
    fTopService.reset();
    fSubService2.reset();
    // This drops only the test's own reference; the null service is shared and is not among the
    // objects expected to disappear.
    fServiceNull.reset();
}

bool InternalAddressTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj;
    // The address of the coordinator itself has no path, so the general object tests run here on
    // the simplest instance.
    ASSIGN(addressObj, InternalAddress::factory());
    SANITY_CHECK(objectTest(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::objectTest(const std::shared_ptr<const IObject>& addressObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(addressObj));
    SANITY_CHECK(objectTest_isInternalAddress(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::objectTest_isInternalAddress(const std::shared_ptr<const IObject>& addressObj) {
    bool retVal = false;
    // The casts are the test: each one must succeed, and the resulting variables are not used
    // further. They cover the address interface, the four facets and the data interface, so
    // dropping a base class from InternalAddress shows up here.
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IAddress, address, addressObj);
    ASSIGN_CONST_TYPED(IIndexedAddress, indexedAddress, addressObj);
    ASSIGN_CONST_TYPED(IGUIDAddress, guidAddress, addressObj);
    ASSIGN_CONST_TYPED(ICoordinatorNameAddress, coordinatorNameAddress, addressObj);
    ASSIGN_CONST_TYPED(IHostNameAddress, hostNameAddress, addressObj);
    ASSIGN_CONST_TYPED(IData, data, addressObj);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::classTest_factoryFromIndices() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj1;
    std::shared_ptr<IObject> addressObj2;
    std::shared_ptr<IObject> addressObj3;
    // Three paths that differ only in the last number. With two services named "subtest", the
    // numbers 0 and 1 must resolve and 2 must not.
    ASSIGN(addressObj1, InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/0"));
    ASSIGN(addressObj2, InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/1"));
    ASSIGN(addressObj3, InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/2"));
    SANITY_CHECK(objectTest_isInternalAddress(addressObj1));
    SANITY_CHECK(objectTest_isInternalAddress(addressObj2));
    SANITY_CHECK(objectTest_isInternalAddress(addressObj3));
    ASSIGN_TYPED(IIndexedAddress, indexedAddress, addressObj1);
    ASSIGN_TYPED(ICoordinatorNameAddress, coordinatorNameAddress, addressObj1);
    ASSIGN_TYPED(IHostNameAddress, hostNameAddress, addressObj1);
    // This is a reference into the address, valid while addressObj1 holds it. The path splits at
    // '/' into three pairs of name and number, hence six segments.
    const std::vector<std::string>& indices = indexedAddress->getSplitIndices();
    SANITY_CHECK(indices.size() == 6);
    SANITY_CHECK(indices[0] == "net.quorvalen.service.null");
    SANITY_CHECK(indices[1] == "0");
    SANITY_CHECK(indices[2] == "top");
    SANITY_CHECK(indices[3] == "0");
    SANITY_CHECK(indices[4] == "subtest");
    SANITY_CHECK(indices[5] == "0");
    // The path does not contain a coordinator name, so the address has to report that of the
    // running coordinator.
    SANITY_CHECK(coordinatorNameAddress->getCoordinatorName() == InternalCoordinator::getCoordinatorName());
    SANITY_CHECK(hostNameAddress->getHostName() == "localhost");
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    ASSIGN_CONST_TYPED(IService, resolvedService1, internalCoordinator->resolveAddress(addressObj1));
    ASSIGN_CONST_TYPED(IService, resolvedService2, internalCoordinator->resolveAddress(addressObj2));
    // Fetched without a checking macro because an empty result is the expected one: number 2 is
    // past the last "subtest" and must neither wrap round nor fall back to another service.
    const std::shared_ptr<const IObject> resolvedService3 = internalCoordinator->resolveAddress(addressObj3);
    SANITY_CHECK(! resolvedService3);
    // The order in which the parent numbers equally named children is left open. Either assignment
    // of 0 and 1 passes, provided the two paths reach the two different services; if both reached
    // fSubService1, the inner check would fail.
    if (resolvedService1 == fSubService1) {
        SANITY_CHECK(resolvedService2 == fSubService2);
    } else if (resolvedService1 == fSubService2) {
        SANITY_CHECK(resolvedService2 == fSubService1);
    } else {
        TEST_CHECK(false, "unexpected resolved service");
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::classTest_GUIDs() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj;
    ASSIGN(addressObj, InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/1"));
    ASSIGN_TYPED(IGUIDAddress, guidAddress, addressObj);
    ASSIGN_TYPED(IData, data, addressObj);
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    GUIDClass* internalCoordinatorGUID = nullptr;
    // GUIDs are compared as pointers in this sub-test, so it relies on an object giving the same
    // GUID pointer each time it is asked.
    ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
    ASSIGN_TYPED(IGUIDAddress, internalCoordinatorAddress, internalCoordinator->getAddressObj());
    // The coordinator's own address must lead back to the coordinator's GUID, which covers the
    // case where the addressed object and the upstream coordinator are one and the same.
    SANITY_CHECK(internalCoordinatorAddress->getAddressedGUID() == internalCoordinatorGUID);
    // The upstream GUID is the coordinator's although the path names a service, while the
    // addressed GUID must be a different one.
    SANITY_CHECK(guidAddress->getUpstreamCoordinatorGUID() == internalCoordinatorGUID);
    SANITY_CHECK(guidAddress->getAddressedGUID() != internalCoordinatorGUID);
    // The address is an object too and has a GUID of its own. It must be mistaken neither for the
    // coordinator's GUID nor for that of the service it names.
    SANITY_CHECK(data->createGUID() != internalCoordinatorGUID);
    SANITY_CHECK(data->createGUID() != guidAddress->getAddressedGUID());
    ASSIGN_CONST_TYPED(IService, resolvedService, internalCoordinator->resolveAddress(addressObj));
    // Either "subtest" is accepted, since the numbering of the two is not fixed. The null tests
    // keep an empty member from matching an empty result.
    SANITY_CHECK((fSubService1 && resolvedService == fSubService1) || (fSubService2 && resolvedService == fSubService2));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::classTest_singletons() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<InternalCoordinator> internalCoordinator;
    ASSIGN(internalCoordinator, std::dynamic_pointer_cast<InternalCoordinator>(InternalCoordinator::factory()));
    // The path without a number must mean the same as the one ending in "/0", because a missing
    // last number reads as "0".
    const std::shared_ptr<IObject> serviceNull1AddressObj = InternalAddress::factoryFromIndices("net.quorvalen.service.null");
    ASSIGN_TYPED(IIndexedAddress, serviceNull1Address, serviceNull1AddressObj);
    ASSIGN_CONST_TYPED(IService, serviceNull1, internalCoordinator->resolveAddress(serviceNull1AddressObj));
    const std::shared_ptr<IObject> serviceNull2AddressObj =
        InternalAddress::factoryFromIndices("net.quorvalen.service.null/0");
    ASSIGN_TYPED(IIndexedAddress, serviceNull2Address, serviceNull2AddressObj);
    ASSIGN_CONST_TYPED(IService, serviceNull2, internalCoordinator->resolveAddress(serviceNull2AddressObj));
    SANITY_CHECK(serviceNull1->typeName() == ServiceNull::TYPENAME);
    ASSIGN_TYPED(IService, serviceNull, ServiceNull::factory());
    // These compare pointers, not contents: both written forms and the factory must give the very
    // same null service, not an equal copy.
    SANITY_CHECK(serviceNull == serviceNull1);
    SANITY_CHECK(serviceNull == serviceNull2);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalAddressTest::removeTestServiceHierarchy() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const uint64_t ids[] = {fTopService ? fTopService->getID() : 0, fSubService1 ? fSubService1->getID() : 0,
                            fSubService2 ? fSubService2->getID() : 0, fSubSubService1 ? fSubSubService1->getID() : 0,
                            fSubSubService2 ? fSubSubService2->getID() : 0};
    // The IDs are taken beforehand because the members are empty after the release. Between the
    // two counts nothing else may create or free an object.
    const uint64_t numObjectsBefore = Object::getObjectCount();
    releaseTestServiceHierarchy();
    const uint64_t numObjectsAfter = Object::getObjectCount();
    // Five is the number of sample services: with 40 objects before, 35 must remain. A reference
    // left behind in a sub-test or in the tree makes the difference smaller.
    SANITY_CHECK(numObjectsBefore - 5 == numObjectsAfter);
    bool allGone = true;
    // The count alone could hide one object kept and another one freed, so each service is also
    // looked up by its ID.
    for (const uint64_t id : ids) {
        if (Object::getObjectFromID(id)) allGone = false;
    }
    SANITY_CHECK(allGone);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

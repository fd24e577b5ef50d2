// The self-test of LocalResolvedAddress.
#include "QvlAddress/QvlLocalResolvedAddressTest.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceNull.h"

namespace Qvl {

// Checks addresses by GUID pair on this host, using the null service and the running coordinator
// as targets, so that no service tree has to be built. The object tests run on the factory's
// default address. The GUID tests then resolve an address back to its service and tell the
// coordinator's own address from that of a service.
const std::string LocalResolvedAddressTest::TYPENAME = "LocalResolvedAddressTest";
const std::string LocalResolvedAddressTest::CLASS_TYPENAME = "LocalResolvedAddress";

std::shared_ptr<Test> LocalResolvedAddressTest::factory() { return singleInstance<LocalResolvedAddressTest>(); }

bool LocalResolvedAddressTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_factoryFromGUIDs());
    SANITY_CHECK(classTest_verifyTypeNames());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalResolvedAddressTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(LocalResolvedAddress::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalResolvedAddressTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj;
    // The default address names this coordinator by both of its GUIDs, so the test needs no target
    // of its own.
    ASSIGN(addressObj, LocalResolvedAddress::factory());
    SANITY_CHECK(objectTest(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalResolvedAddressTest::classTest_factoryFromGUIDs() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(InternalCoordinator, internalCoordinator, InternalCoordinator::factory());
    ASSIGN_TYPED(IService, serviceNull, ServiceNull::factory());
    GUIDClass* serviceNullGUID = nullptr;
    // The service must have a GUID before it can be addressed: a null one would stand for the
    // coordinator, and the test would then address the wrong object.
    ASSIGN(serviceNullGUID, serviceNull->createGUID());
    ASSIGN_TYPED(IAddress, address,
                 LocalResolvedAddress::factoryFromGUIDs(serviceNullGUID, internalCoordinator->createGUID()));
    SANITY_CHECK(objectTest_isLocalResolvedAddress(address));
    ASSIGN_TYPED(IHostNameAddress, hostNameAddress, address);
    SANITY_CHECK(hostNameAddress->getHostName() == "localhost");
    // The round trip from service to GUID to address must end at the same service object, not
    // merely at one with equal contents.
    ASSIGN_CONST_TYPED(IService, resolvedService, internalCoordinator->resolveAddress(address));
    SANITY_CHECK(resolvedService == serviceNull);
    // Both pointers are converted to the common base first, so this compares the identity of the
    // whole object independently of the interface through which it is seen.
    SANITY_CHECK(static_cast<const IObject*>(resolvedService.get()) == static_cast<const IObject*>(serviceNull.get()));
    // With the coordinator's GUID in both places the address names the coordinator itself. The
    // earlier address shares the upstream GUID but names the null service, so the two checks below
    // show that the addressed GUID decides.
    ASSIGN_TYPED(IAddress, coordinatorAddresss,
                 LocalResolvedAddress::factoryFromGUIDs(internalCoordinator->createGUID(),
                                                        internalCoordinator->createGUID()));
    SANITY_CHECK(objectTest_isLocalResolvedAddress(coordinatorAddresss));
    SANITY_CHECK(coordinatorAddresss->isInternalCoordinatorAddress());
    SANITY_CHECK(! address->isInternalCoordinatorAddress());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalResolvedAddressTest::objectTest(const std::shared_ptr<const IObject>& addressObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(addressObj));
    SANITY_CHECK(objectTest_isLocalResolvedAddress(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalResolvedAddressTest::objectTest_isLocalResolvedAddress(const std::shared_ptr<const IObject>& addressObj) {
    bool retVal = false;
    // The casts to address, data and GUID address are checks in themselves: a missing base class
    // fails here although the variables are not used. Only the host name is also compared by
    // value, as it is the same for each address of this class.
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IAddress, address, addressObj);
    ASSIGN_CONST_TYPED(IData, data, addressObj);
    ASSIGN_CONST_TYPED(IGUIDAddress, guidAddress, addressObj);
    ASSIGN_CONST_TYPED(IHostNameAddress, hostNameAddress, addressObj);
    SANITY_CHECK(hostNameAddress->getHostName() == "localhost");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

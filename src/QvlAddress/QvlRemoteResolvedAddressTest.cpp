// The self-test of RemoteResolvedAddress. Its object check accepts a LocalResolvedAddress too: the factory
// gives one for an upstream coordinator of this host.
#include "QvlAddress/QvlRemoteResolvedAddressTest.h"

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceNull.h"

namespace Qvl {

// Checks addresses built from GUIDs, using the coordinator's own GUID and that of a null service.
// classTest compares the type name first, then builds addresses through both factories and passes
// them to objectTest_isRemoteResolvedAddress. That check works through interfaces instead of the
// concrete class, so it does not matter which class the factory picked. A result becomes true only
// at the end of its block, after the checks before it have been passed.
const std::string RemoteResolvedAddressTest::TYPENAME = "RemoteResolvedAddressTest";
const std::string RemoteResolvedAddressTest::CLASS_TYPENAME = "RemoteResolvedAddress";

std::shared_ptr<Test> RemoteResolvedAddressTest::factory() { return singleInstance<RemoteResolvedAddressTest>(); }

bool RemoteResolvedAddressTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_factoryFromGUIDs());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteResolvedAddressTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(RemoteResolvedAddress::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteResolvedAddressTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj;
    // No upstream coordinator is given here, so this covers the path on which the factory does not
    // ask for a host name.
    ASSIGN(addressObj, RemoteResolvedAddress::factory());
    SANITY_CHECK(objectTest(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteResolvedAddressTest::classTest_factoryFromGUIDs() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(InternalCoordinator, internalCoordinator, InternalCoordinator::factory());
    ASSIGN_TYPED(IService, serviceNull, ServiceNull::factory());
    GUIDClass* serviceNullGUID = nullptr;
    ASSIGN(serviceNullGUID, serviceNull->createGUID());
    // The coordinator's own GUID as upstream makes this the address of a service in this process.
    ASSIGN_TYPED(IAddress, address,
                 RemoteResolvedAddress::factoryFromGUIDs(serviceNullGUID, internalCoordinator->createGUID()));
    SANITY_CHECK(objectTest_isRemoteResolvedAddress(address));
    // The coordinator's GUID stands in both places, so the address means the coordinator itself.
    ASSIGN_TYPED(IAddress, coordinatorAddresss,
                 RemoteResolvedAddress::factoryFromGUIDs(internalCoordinator->createGUID(),
                                                         internalCoordinator->createGUID()));
    SANITY_CHECK(objectTest_isRemoteResolvedAddress(coordinatorAddresss));
    // Both addresses share the upstream GUID and differ only in the addressed one, so this pair of
    // checks shows that the addressed GUID decides the answer.
    SANITY_CHECK(coordinatorAddresss->isInternalCoordinatorAddress());
    SANITY_CHECK(! address->isInternalCoordinatorAddress());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Runs the base class checks before the address checks and fails if either part does.
bool RemoteResolvedAddressTest::objectTest(const std::shared_ptr<const IObject>& addressObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(addressObj));
    SANITY_CHECK(objectTest_isRemoteResolvedAddress(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The object must offer the address, data, GUID and host name interfaces; the casts test that. The
// coordinator is fetched here and not passed in, so the check can be applied to an address from
// another source as well.
bool RemoteResolvedAddressTest::objectTest_isRemoteResolvedAddress(const std::shared_ptr<const IObject>& addressObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IAddress, address, addressObj);
    ASSIGN_CONST_TYPED(IData, data, addressObj);
    ASSIGN_CONST_TYPED(IGUIDAddress, guidAddress, addressObj);
    ASSIGN_CONST_TYPED(IHostNameAddress, hostNameAddress, addressObj);
    ASSIGN_TYPED(InternalCoordinator, internalCoordinator, InternalCoordinator::factory());
    // Only an upstream coordinator the coordinator knows has a host name to show.
    if (internalCoordinator->isValidUpstreamCoordinatorGUID(guidAddress->getUpstreamCoordinatorGUID())) {
        SANITY_CHECK(! hostNameAddress->getHostName().empty());
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

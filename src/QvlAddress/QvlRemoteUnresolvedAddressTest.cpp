// The self-test of RemoteUnresolvedAddress. Its object check accepts a LocalUnresolvedAddress too: the
// factory gives one for a host name of this machine.
#include "QvlAddress/QvlRemoteUnresolvedAddressTest.h"

#include <vector>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"

namespace Qvl {

const std::string RemoteUnresolvedAddressTest::TYPENAME = "RemoteUnresolvedAddressTest";
// The type name that the class under test must report; classTest_verifyTypeNames compares it with
// RemoteUnresolvedAddress::TYPENAME, and the constructor hands it to ClassTest, so a rename has to
// change both strings together.
const std::string RemoteUnresolvedAddressTest::CLASS_TYPENAME = "RemoteUnresolvedAddress";
// An address of the documentation range, never a name of this machine.
const std::string RemoteUnresolvedAddressTest::EXAMPLE_REMOTE_HOST = "192.0.2.1";

std::shared_ptr<Test> RemoteUnresolvedAddressTest::factory() { return singleInstance<RemoteUnresolvedAddressTest>(); }

// The steps run from the type name to the factories, and retVal turns true only at the end of the
// block, so a step that leaves the block early makes the whole test false.
bool RemoteUnresolvedAddressTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_factoryFromCoordinatorNameIndicesHostName());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteUnresolvedAddressTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(RemoteUnresolvedAddress::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteUnresolvedAddressTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj;
    ASSIGN(addressObj, RemoteUnresolvedAddress::factory());
    // Goes through the full objectTest, so the default address must also pass the checks of the
    // base class, not just the interface checks.
    SANITY_CHECK(objectTest(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteUnresolvedAddressTest::classTest_factoryFromCoordinatorNameIndicesHostName() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> address;
    // The path has four segments, names at positions 0 and 2 and numbers at 1 and 3. The count is
    // even, so no final "0" is added and the list checked below equals the input.
    ASSIGN(address, RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                        "TestCoordinator", "SomeService/0/SomeClass/1", EXAMPLE_REMOTE_HOST));
    ASSIGN_TYPED(ICoordinatorNameAddress, coordinatorAddress, address);
    ASSIGN_TYPED(IHostNameAddress, hostNameAddress, address);
    ASSIGN_TYPED(IIndexedAddress, indexedAddress, address);
    SANITY_CHECK(objectTest_isRemoteUnresolvedAddress(address));
    SANITY_CHECK(coordinatorAddress->getCoordinatorName() == "TestCoordinator");
    SANITY_CHECK(indexedAddress->getSplitIndices() ==
                 std::vector<std::string>({"SomeService", "0", "SomeClass", "1"}));
    // The getter asks the hosts table first. The text comes back unchanged only because the table
    // holds no address for this host.
    SANITY_CHECK(hostNameAddress->getHostName() == EXAMPLE_REMOTE_HOST);
    // This coordinator with an empty path: with no service named, the address stands for the
    // coordinator itself, which the check of isInternalCoordinatorAddress expects.
    ASSIGN_TYPED(IAddress, address2,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     InternalCoordinator::getCoordinatorName(), "", "localhost"));
    SANITY_CHECK(objectTest_isRemoteUnresolvedAddress(address2));
    SANITY_CHECK(address2->isInternalCoordinatorAddress());
    // The same coordinator and host as address2, but with a path. The path alone must turn the
    // answer of isInternalCoordinatorAddress to false, since it names something inside the
    // coordinator.
    ASSIGN_TYPED(IAddress, address3,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     InternalCoordinator::getCoordinatorName(), "net.quorvalen.service.null", "localhost"));
    SANITY_CHECK(objectTest_isRemoteUnresolvedAddress(address3));
    SANITY_CHECK(! address3->isInternalCoordinatorAddress());
    ASSIGN_TYPED(ICoordinatorNameAddress, coordinatorAddress2, address2);
    SANITY_CHECK(coordinatorAddress2->getCoordinatorName() == InternalCoordinator::getCoordinatorName());
    ASSIGN_TYPED(IHostNameAddress, hostNameAddress2, address2);
    // Asks whether the host is local instead of comparing it with "localhost", so the test does
    // not depend on which name or address of this machine the getter returns.
    SANITY_CHECK(InternalCoordinator::isLocalHost(hostNameAddress2->getHostName()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteUnresolvedAddressTest::objectTest(const std::shared_ptr<const IObject>& addressObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(addressObj));
    SANITY_CHECK(objectTest_isRemoteUnresolvedAddress(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Tests by interface and not by concrete class: the object must offer all five interfaces assigned
// below. A cast to RemoteUnresolvedAddress here would refuse the address that the factory makes
// for "localhost".
bool RemoteUnresolvedAddressTest::objectTest_isRemoteUnresolvedAddress(
    const std::shared_ptr<const IObject>& addressObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IAddress, address, addressObj);
    ASSIGN_CONST_TYPED(IData, data, addressObj);
    ASSIGN_CONST_TYPED(IHostNameAddress, hostNameAddress, addressObj);
    ASSIGN_CONST_TYPED(ICoordinatorNameAddress, coordinatorNameAddress, addressObj);
    ASSIGN_CONST_TYPED(IIndexedAddress, indexedAddress, addressObj);
    SANITY_CHECK(! hostNameAddress->getHostName().empty());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The self-test of LocalUnresolvedAddress.
#include "QvlAddress/QvlLocalUnresolvedAddressTest.h"

#include <vector>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"

namespace Qvl {

// Checks how addresses given by coordinator name and index path are built and what they report.
// classTest runs the factory checks and the type name check one after another, and the addresses
// built on the way go through the shared check in objectTest_isLocalUnresolvedAddress. Each result
// starts out false and turns true only in the last statement before the block ends, so leaving a
// block early counts as a failure. The expected names depend on the process-wide coordinator map,
// because a new address takes its name through that map.
const std::string LocalUnresolvedAddressTest::TYPENAME = "LocalUnresolvedAddressTest";
const std::string LocalUnresolvedAddressTest::CLASS_TYPENAME = "LocalUnresolvedAddress";

std::shared_ptr<Test> LocalUnresolvedAddressTest::factory() { return singleInstance<LocalUnresolvedAddressTest>(); }

bool LocalUnresolvedAddressTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_factory());
    SANITY_CHECK(classTest_factoryFromCoordinatorNameIndices());
    SANITY_CHECK(classTest_verifyTypeNames());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The test base is constructed with CLASS_TYPENAME, so a renamed address class needs the literal
// above changed along with its own TYPENAME.
bool LocalUnresolvedAddressTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(LocalUnresolvedAddress::TYPENAME == CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalUnresolvedAddressTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> addressObj;
    ASSIGN(addressObj, LocalUnresolvedAddress::factory());
    SANITY_CHECK(objectTest(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool LocalUnresolvedAddressTest::classTest_factoryFromCoordinatorNameIndices() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<IObject> address;
    // The name passes through the coordinator map on construction, so the name check below holds
    // only while no other name is mapped under "testcoordinator".
    ASSIGN(address, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("TestCoordinator",
                                                                              "SomeService/0/SomeClass/1"));
    // One object is viewed through three interfaces, since name, host and index path are each read
    // through a different one.
    ASSIGN_TYPED(ICoordinatorNameAddress, coordinatorAddress, address);
    ASSIGN_TYPED(IHostNameAddress, hostNameAddress, address);
    ASSIGN_TYPED(IIndexedAddress, indexedAddress, address);
    SANITY_CHECK(objectTest_isLocalUnresolvedAddress(address));
    SANITY_CHECK(coordinatorAddress->getCoordinatorName() == "TestCoordinator");
    // The path is split at the slashes and the numbers stay strings: "SomeService/0/SomeClass/1"
    // gives four elements, the second being "0".
    SANITY_CHECK(indexedAddress->getSplitIndices() ==
                 std::vector<std::string>({"SomeService", "0", "SomeClass", "1"}));
    SANITY_CHECK(hostNameAddress->getHostName() == "localhost");
    // This coordinator's own name with an empty path addresses the coordinator itself.
    ASSIGN_TYPED(IAddress, address2,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(InternalCoordinator::getCoordinatorName(), ""));
    SANITY_CHECK(objectTest_isLocalUnresolvedAddress(address2));
    SANITY_CHECK(address2->isInternalCoordinatorAddress());
    // The same name with a path addresses something below the coordinator, so the path alone turns
    // the answer to false.
    ASSIGN_TYPED(IAddress, address3,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(InternalCoordinator::getCoordinatorName(),
                                                                           "net.quorvalen.service.null"));
    SANITY_CHECK(objectTest_isLocalUnresolvedAddress(address3));
    SANITY_CHECK(! address3->isInternalCoordinatorAddress());
    ASSIGN_TYPED(ICoordinatorNameAddress, coordinatorAddress2, address2);
    SANITY_CHECK(coordinatorAddress2->getCoordinatorName() == InternalCoordinator::getCoordinatorName());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The general object checks of the base class come first, then those particular to this kind of
// address.
bool LocalUnresolvedAddressTest::objectTest(const std::shared_ptr<const IObject>& addressObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(addressObj));
    SANITY_CHECK(objectTest_isLocalUnresolvedAddress(addressObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The casts are themselves part of the check: the object has to offer all five interfaces, though
// only the host name is read afterwards. That name is "localhost" whatever coordinator the address
// names.
bool LocalUnresolvedAddressTest::objectTest_isLocalUnresolvedAddress(const std::shared_ptr<const IObject>& addressObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_CONST_TYPED(IAddress, address, addressObj);
    ASSIGN_CONST_TYPED(IData, data, addressObj);
    ASSIGN_CONST_TYPED(IHostNameAddress, hostNameAddress, addressObj);
    ASSIGN_CONST_TYPED(ICoordinatorNameAddress, coordinatorNameAddress, addressObj);
    ASSIGN_CONST_TYPED(IIndexedAddress, indexedAddress, addressObj);
    SANITY_CHECK(hostNameAddress->getHostName() == "localhost");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The self-test of address URLs: seven groups of addresses, by the class of the address and the host.
#include "QvlAddress/QvlAddressTest.h"

#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlObject/QvlGUID.h"
#include "QvlService/QvlServiceNull.h"

namespace Qvl {

// Checks that the same address can be reached by different ways: built by a factory, read from a
// URL, or resolved to GUIDs. The public test() runs one long method, whose first group makes the
// reference addresses of the coordinator and the null service; later groups compare against them,
// so that group has to stay first. The small helpers turn a null or an object of the wrong type
// into false, so a failed step can't pass for a match. Four comparisons run only in the main
// coordinator.
const std::string AddressTest::TYPENAME = "AddressTest";
// Lies in a block reserved for documentation, so it should belong to no real machine. Group 6
// needs that: a host that turned out to be this one would be treated as in groups 4 and 5.
const std::string AddressTest::EXAMPLE_REMOTE_HOST = "192.0.2.1";

std::shared_ptr<Test> AddressTest::factory() { return singleInstance<AddressTest>(); }

bool AddressTest::test() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(test_addressConversions());
    // Reached only when the block runs to its end; leaving it early keeps the false set at the
    // start.
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Goes through the object's own operator== instead of comparing pointers, so an equality that
// fails on identical operands shows up. Null gives false.
bool AddressTest::isSelfEqual(const std::shared_ptr<const IObject>& address) { return address && *address == *address; }

// The cast yields null both for a null pointer and for an object that is no IAddress, so either
// gives false before the URL is asked for.
bool AddressTest::printsAs(const std::shared_ptr<const IObject>& address, const std::string& url) {
    const std::shared_ptr<const IAddress> asAddress = std::dynamic_pointer_cast<const IAddress>(address);
    return asAddress && asAddress->getAsURL() == url;
}

// Folds two checks into one result: a wrong tail gives null, just as a failed parse does. Callers
// can therefore test the returned pointer alone, but can't tell from it which of the two went
// wrong.
std::shared_ptr<IObject> AddressTest::parsedWithTail(const std::string& url, const std::string& expectedTail) {
    std::string addressTail;
    std::shared_ptr<IObject> address = Address_abstract::factoryFromURL(url, addressTail);
    if (addressTail != expectedTail) return nullptr;
    return address;
}

// Two nulls are not equal here, so two parses that both failed don't count as agreement. The left
// operand's operator== decides, which matters when the two sides are of different classes.
bool AddressTest::isEqual(const std::shared_ptr<const IObject>& left, const std::shared_ptr<const IObject>& right) {
    return left && right && *left == *right;
}

// Compares only the addressed GUID and the upstream coordinator's GUID, through the interface both
// sides share. Addresses of different classes can thus match, which operator== need not allow.
bool AddressTest::hasGUIDsOf(const std::shared_ptr<const IObject>& resolvedAddress,
                             const std::shared_ptr<const IObject>& expected) {
    const std::shared_ptr<const IGUIDAddress> resolved = std::dynamic_pointer_cast<const IGUIDAddress>(resolvedAddress);
    const std::shared_ptr<const IGUIDAddress> wanted = std::dynamic_pointer_cast<const IGUIDAddress>(expected);
    return resolved && wanted && resolved->getAddressedGUID() == wanted->getAddressedGUID() &&
           resolved->getUpstreamCoordinatorGUID() == wanted->getUpstreamCoordinatorGUID();
}

// An address that resolves to nothing gives false, because the null passes through the cast in
// hasGUIDsOf().
bool AddressTest::resolvesToGUIDsOf(const std::shared_ptr<const IObject>& address,
                                    const std::shared_ptr<const IObject>& expected) {
    const std::shared_ptr<const IAddress> asAddress = std::dynamic_pointer_cast<const IAddress>(address);
    return asAddress && hasGUIDsOf(asAddress->resolved(), expected);
}

// Compares by value, so resolved() may return another object as long as it equals the first. This
// is the expected outcome for an address whose coordinator or host is not the one running the
// test; compare doesNotResolve(), where the result is null.
bool AddressTest::resolvesToItself(const std::shared_ptr<const IObject>& address) {
    const std::shared_ptr<const IAddress> asAddress = std::dynamic_pointer_cast<const IAddress>(address);
    if (!asAddress) return false;
    const std::shared_ptr<const IAddress> resolved = std::dynamic_pointer_cast<const IAddress>(asAddress->resolved());
    return resolved && *resolved == *asAddress;
}

// A null or a non-address gives false, not true: only an address that exists and resolves to
// nothing passes. Without the first condition a failed construction would look like the expected
// outcome.
bool AddressTest::doesNotResolve(const std::shared_ptr<const IObject>& address) {
    const std::shared_ptr<const IAddress> asAddress = std::dynamic_pointer_cast<const IAddress>(address);
    return asAddress && !asAddress->resolved();
}

// Every group follows the same pattern: build an address, check it against itself, read the
// matching URL, then resolve. Variables of earlier groups serve as expected values in later ones,
// so moving a group means checking what it borrows.
bool AddressTest::test_addressConversions() {
    REPORT_OTHER_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(ServiceNull, serviceNull, ServiceNull::factory());
    ASSIGN_TYPED(InternalCoordinator, internalCoordinator, InternalCoordinator::factory());
    GUIDClass* internalCoordinatorGUID = nullptr;
    ASSIGN(internalCoordinatorGUID, internalCoordinator->createGUID());
    GUIDClass* serviceNullGUID = nullptr;
    ASSIGN(serviceNullGUID, serviceNull->createGUID());
    // Stands for an object that doesn't exist. Groups 3 and 7 pair it with real GUIDs to see that
    // one known half is not enough to resolve.
    GUIDClass* randomGUID = nullptr;
    ASSIGN(randomGUID, GUIDClass::randomFactory());
    // Asked for at run time instead of written out, so that the checks on this process's own name
    // hold in whichever coordinator runs the test.
    const std::string ownName = InternalCoordinator::getCoordinatorName();
    // Guards the comparisons whose URL leaves the coordinator name empty or gives the main
    // coordinator's name. In another coordinator those URLs are still parsed, but need not equal
    // its internal addresses.
    const bool isMain = InternalCoordinator::isMainCoordinator();
    const std::string coordinatorGUIDText = internalCoordinatorGUID->toString();
    const std::string serviceNullGUIDText = serviceNullGUID->toString();

    // Group 1: internal addresses.
    ASSIGN_TYPED(IAddress, addressInternalCoordinator1, InternalAddress::factoryFromIndices(""));
    SANITY_CHECK(isSelfEqual(addressInternalCoordinator1));
    // Empty indices stand for the coordinator itself, so nothing follows the slashes.
    SANITY_CHECK(printsAs(addressInternalCoordinator1, "qvl:////"));
    // Of the five slashes, four are the address as printed above and the fifth parts it from the
    // tail.
    ASSIGN_TYPED(IAddress, addressInternalCoordinator1u, parsedWithTail("qvl://///tail", "tail"));
    if (isMain) {
        SANITY_CHECK(isEqual(addressInternalCoordinator1u, addressInternalCoordinator1));
    }
    SANITY_CHECK(printsAs(addressInternalCoordinator1u, "qvl:////"));
    ASSIGN_CONST_TYPED(IGUIDAddress, addressInternalCoordinatorResolved1, addressInternalCoordinator1->resolved());
    // For the coordinator both GUIDs are its own: it is the addressed object and also its own
    // upstream coordinator. For a service, further down, the two differ.
    SANITY_CHECK(addressInternalCoordinatorResolved1->getAddressedGUID() == internalCoordinator->createGUID());
    SANITY_CHECK(addressInternalCoordinatorResolved1->getUpstreamCoordinatorGUID() == internalCoordinator->createGUID());
    // The helpers take IObject, hence the cast. This is the expected value for the coordinator in
    // groups 2 to 5 and 7.
    const std::shared_ptr<const IObject> internalCoordinatorResolved =
        std::dynamic_pointer_cast<const IObject>(addressInternalCoordinatorResolved1);

    ASSIGN_TYPED(IAddress, addressServiceNull1, InternalAddress::factoryFromIndices("net.quorvalen.service.null/0"));
    SANITY_CHECK(isSelfEqual(addressServiceNull1));
    SANITY_CHECK(printsAs(addressServiceNull1, "qvl:////net.quorvalen.service.null/0"));
    // The index is left out on purpose: the comparison below, with an address built with index 0,
    // requires a missing index to read as 0. A double slash starts the tail.
    ASSIGN_TYPED(IAddress, addressServiceNull1u, parsedWithTail("qvl:////net.quorvalen.service.null//tail", "tail"));
    if (isMain) {
        SANITY_CHECK(isEqual(addressServiceNull1u, addressServiceNull1));
    }
    ASSIGN_CONST_TYPED(IGUIDAddress, addressServiceNullResolved1g, addressServiceNull1->resolved());
    // A second call of the factory must give a service with the GUID the address resolved to, so
    // the resolution is checked against a fresh lookup and not only against the variable above.
    std::shared_ptr<IObject> serviceNullAgain;
    ASSIGN(serviceNullAgain, ServiceNull::factory());
    SANITY_CHECK(addressServiceNullResolved1g->getAddressedGUID() == serviceNullAgain->createGUID());
    SANITY_CHECK(addressServiceNullResolved1g->getUpstreamCoordinatorGUID() == internalCoordinator->createGUID());
    ASSIGN_CONST_TYPED(IAddress, addressServiceNullResolved1, addressServiceNullResolved1g);
    // In the URL the coordinator's GUID comes first and the service's second, the reverse of the
    // argument order of factoryFromGUIDs(). After two GUIDs a single slash starts the tail, and
    // the tail may hold slashes itself.
    ASSIGN_TYPED(IAddress, addressServiceNullResolved1u,
                 parsedWithTail("qvl://" + coordinatorGUIDText + "/" + serviceNullGUIDText + "/tail2/tail3",
                                "tail2/tail3"));
    SANITY_CHECK(isEqual(addressServiceNullResolved1u, addressServiceNullResolved1));
    // The tail is no part of the address, so printing gives the URL without it.
    SANITY_CHECK(printsAs(addressServiceNullResolved1u, "qvl://" + coordinatorGUIDText + "/" + serviceNullGUIDText));

    ASSIGN_TYPED(IAddress, addressNonExistingService1, InternalAddress::factoryFromIndices("net.quorvalen.service.null/1"));
    SANITY_CHECK(isSelfEqual(addressNonExistingService1));
    // Building an address doesn't look for its target: index 1 is accepted above, and only
    // resolving shows that no such service is there.
    SANITY_CHECK(doesNotResolve(addressNonExistingService1));
    ASSIGN_TYPED(IAddress, addressNonExistingService1u,
                 parsedWithTail("qvl:////net.quorvalen.service.null/1//tail4/tail5", "tail4/tail5"));
    if (isMain) {
        SANITY_CHECK(isEqual(addressNonExistingService1u, addressNonExistingService1));
    }

    // Group 2: unresolved addresses of this host.
    ASSIGN_TYPED(IAddress, addressInternalCoordinator2, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(ownName, ""));
    SANITY_CHECK(isSelfEqual(addressInternalCoordinator2));
    // Naming the own coordinator must lead to the same GUIDs as the internal address that leaves
    // the name out.
    SANITY_CHECK(resolvesToGUIDsOf(addressInternalCoordinator2, internalCoordinatorResolved));
    ASSIGN_TYPED(IAddress, addressServiceNull2,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(ownName, "net.quorvalen.service.null/0"));
    SANITY_CHECK(isSelfEqual(addressServiceNull2));
    // An address built by this factory keeps the coordinator name in its URL, even though it is
    // the own one. The parser below behaves differently and drops it.
    SANITY_CHECK(printsAs(addressServiceNull2, "qvl:///" + ownName + "/" + "net.quorvalen.service.null" + "/0"));
    // Two shortcuts at once: the index is missing, and the URL ends in a slash that the expected
    // tail doesn't have.
    ASSIGN_TYPED(IAddress, addressServiceNull2u,
                 parsedWithTail("qvl:///" + ownName + "/net.quorvalen.service.null//tail11/", "tail11"));
    // Compared with the internal address of group 1, not with the one just built: the parser
    // recognises the own name and makes the shorter form. This holds in any coordinator, so isMain
    // is not asked.
    SANITY_CHECK(isEqual(addressServiceNull2u, addressServiceNull1));
    SANITY_CHECK(printsAs(addressServiceNull2u, "qvl:////net.quorvalen.service.null/0"));
    SANITY_CHECK(resolvesToGUIDsOf(addressServiceNull2, addressServiceNullResolved1));
    ASSIGN_TYPED(IAddress, addressNonExistingService2,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(ownName, "net.quorvalen.service.null/1"));
    SANITY_CHECK(isSelfEqual(addressNonExistingService2));
    // The own coordinator can tell that it has no such service, so the result is null. The address
    // at another coordinator, below, ends differently.
    SANITY_CHECK(doesNotResolve(addressNonExistingService2));
    ASSIGN_TYPED(IAddress, addressNonExistingService3,
                 LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("SomeCoordinator", "net.quorvalen.service.null/0"));
    SANITY_CHECK(isSelfEqual(addressNonExistingService3));
    SANITY_CHECK(printsAs(addressNonExistingService3, "qvl:///SomeCoordinator/net.quorvalen.service.null/0"));
    ASSIGN_TYPED(IAddress, addressNonExistingService3u,
                 parsedWithTail("qvl:///SomeCoordinator/net.quorvalen.service.null/0//tail111/", "tail111"));
    // A name that is not the own one is kept by the parser, so here the parsed and the built
    // address are equal.
    SANITY_CHECK(isEqual(addressNonExistingService3u, addressNonExistingService3));
    ASSIGN_CONST_TYPED(IAddress, addressNonExistingServiceResolved3, addressNonExistingService3->resolved());
    // An unknown coordinator is no failure: resolving gives an equal, still unresolved address
    // back. Groups 4 and 5 use this result as their expected value.
    SANITY_CHECK(isEqual(addressNonExistingServiceResolved3, addressNonExistingService3));

    // Group 3: resolved addresses of this host.
    ASSIGN_TYPED(IAddress, addressInternalCoordinator3,
                 LocalResolvedAddress::factoryFromGUIDs(internalCoordinatorGUID, internalCoordinatorGUID));
    // The first argument is the addressed GUID, the second the coordinator's; here they are the
    // same, as in group 1.
    SANITY_CHECK(resolvesToGUIDsOf(addressInternalCoordinator3, internalCoordinatorResolved));
    ASSIGN_TYPED(IAddress, addressServiceNull3, LocalResolvedAddress::factoryFromGUIDs(serviceNullGUID, internalCoordinatorGUID));
    SANITY_CHECK(isSelfEqual(addressServiceNull3));
    SANITY_CHECK(resolvesToGUIDsOf(addressServiceNull3, addressServiceNullResolved1));
    ASSIGN_TYPED(IAddress, addressNonExistingService4, LocalResolvedAddress::factoryFromGUIDs(randomGUID, internalCoordinatorGUID));
    SANITY_CHECK(isSelfEqual(addressNonExistingService4));
    SANITY_CHECK(doesNotResolve(addressNonExistingService4));
    ASSIGN_TYPED(IAddress, addressNonExistingService5, LocalResolvedAddress::factoryFromGUIDs(internalCoordinatorGUID, randomGUID));
    // The addressed GUID is real, but it is paired with a coordinator that isn't, and that alone
    // must prevent resolving. Together with the cases around it, this covers each mix of known and
    // random halves.
    SANITY_CHECK(doesNotResolve(addressNonExistingService5));
    ASSIGN_TYPED(IAddress, addressNonExistingService6, LocalResolvedAddress::factoryFromGUIDs(serviceNullGUID, randomGUID));
    SANITY_CHECK(doesNotResolve(addressNonExistingService6));
    ASSIGN_TYPED(IAddress, addressNonExistingService7, LocalResolvedAddress::factoryFromGUIDs(randomGUID, randomGUID));
    SANITY_CHECK(doesNotResolve(addressNonExistingService7));

    // Group 4: the host "localhost".
    ASSIGN_TYPED(IAddress, addressInternalCoordinator5d,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("net.quorvalen.coordinator.main", "",
                                                                                    "localhost"));
    ASSIGN_TYPED(IAddress, addressInternalCoordinator5du,
                 parsedWithTail("qvl://localhost/net.quorvalen.coordinator.main//tail121/", "tail121"));
    // Both sides were parsed, one with the main coordinator's name and a host, the other with
    // neither. In the main coordinator they have to meet in one address.
    if (isMain) {
        SANITY_CHECK(isEqual(addressInternalCoordinator5du, addressInternalCoordinator1u));
    }
    ASSIGN_TYPED(IAddress, addressInternalCoordinator5,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(ownName, "", "localhost"));
    SANITY_CHECK(isSelfEqual(addressInternalCoordinator5));
    ASSIGN_TYPED(IAddress, addressInternalCoordinator5u, parsedWithTail("qvl://localhost/" + ownName + "//tail121/", "tail121"));
    // The parser drops both the local host and the own name, so the result equals the internal
    // address.
    SANITY_CHECK(isEqual(addressInternalCoordinator5u, addressInternalCoordinator1));
    // The address built by the remote factory was not shortened by the parser, yet it has to
    // resolve to the same local GUIDs.
    SANITY_CHECK(resolvesToGUIDsOf(addressInternalCoordinator5, internalCoordinatorResolved));
    ASSIGN_TYPED(IAddress, addressServiceNull5,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(ownName, "net.quorvalen.service.null/0",
                                                                                    "localhost"));
    SANITY_CHECK(isSelfEqual(addressServiceNull5));
    SANITY_CHECK(resolvesToGUIDsOf(addressServiceNull5, addressServiceNullResolved1));
    ASSIGN_TYPED(IAddress, addressServiceNull5u,
                 parsedWithTail("qvl://localhost/" + ownName + "/net.quorvalen.service.null/0//tai91/", "tai91"));
    SANITY_CHECK(isEqual(addressServiceNull5u, addressServiceNull1));
    ASSIGN_TYPED(IAddress, addressNonExistingService8,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     "SomeCoordinator", "net.quorvalen.service.null/0", "localhost"));
    SANITY_CHECK(resolvesToItself(addressNonExistingService8));
    ASSIGN_TYPED(IAddress, addressNonExistingService8u,
                 parsedWithTail("qvl://localhost/SomeCoordinator/net.quorvalen.service.null/0//ta1i91/", "ta1i91"));
    // Only the host is dropped here, since the coordinator name is foreign: the result equals the
    // address of group 2 that has no host.
    SANITY_CHECK(isEqual(addressNonExistingService8u, addressNonExistingServiceResolved3));

    // Group 5: the host "127.0.0.1".
    ASSIGN_TYPED(IAddress, addressInternalCoordinator6,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(ownName, "", "127.0.0.1"));
    SANITY_CHECK(isSelfEqual(addressInternalCoordinator6));
    // The numeric loopback host must count as this machine just as the name does; the group
    // repeats the cases of group 4 with it.
    SANITY_CHECK(resolvesToGUIDsOf(addressInternalCoordinator6, internalCoordinatorResolved));
    ASSIGN_TYPED(IAddress, addressServiceNull6,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(ownName, "net.quorvalen.service.null/0",
                                                                                    "127.0.0.1"));
    SANITY_CHECK(isSelfEqual(addressServiceNull6));
    ASSIGN_TYPED(IAddress, addressServiceNull6u,
                 parsedWithTail("qvl://127.0.0.1/" + ownName + "/net.quorvalen.service.null/0//xxx/", "xxx"));
    SANITY_CHECK(isEqual(addressServiceNull6u, addressServiceNull1));
    // Neither host nor coordinator name survives in the printed URL, which shows that parsing
    // changed the form and didn't merely compare equal.
    SANITY_CHECK(printsAs(addressServiceNull6u, "qvl:////net.quorvalen.service.null/0"));
    SANITY_CHECK(resolvesToGUIDsOf(addressServiceNull6, addressServiceNullResolved1));
    ASSIGN_TYPED(IAddress, addressNonExistingService9,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     "SomeCoordinator", "net.quorvalen.service.null/0", "127.0.0.1"));
    SANITY_CHECK(isSelfEqual(addressNonExistingService9));
    ASSIGN_TYPED(IAddress, addressNonExistingService9u,
                 parsedWithTail("qvl://127.0.0.1/SomeCoordinator/net.quorvalen.service.null/0//xxx/", "xxx"));
    SANITY_CHECK(isEqual(addressNonExistingService9u, addressNonExistingServiceResolved3));
    SANITY_CHECK(resolvesToItself(addressNonExistingService9));

    // Group 6: a host that is not this machine.
    const std::string& host = EXAMPLE_REMOTE_HOST;
    ASSIGN_TYPED(IAddress, addressExternalCoordinator7,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("net.quorvalen.coordinator.main", "",
                                                                                    host));
    SANITY_CHECK(isSelfEqual(addressExternalCoordinator7));
    // With empty indices the slash after the coordinator name is still printed.
    SANITY_CHECK(printsAs(addressExternalCoordinator7, "qvl://" + host + "/net.quorvalen.coordinator.main/"));
    ASSIGN_TYPED(IAddress, addressExternalCoordinator7u,
                 parsedWithTail("qvl://" + host + "/net.quorvalen.coordinator.main//xtx/", "xtx"));
    // For a foreign host the parser keeps everything, so the parsed address equals the one from
    // the remote factory, not an internal one as in groups 4 and 5.
    SANITY_CHECK(isEqual(addressExternalCoordinator7u, addressExternalCoordinator7));
    SANITY_CHECK(resolvesToItself(addressExternalCoordinator7));
    ASSIGN_TYPED(IAddress, addressServiceNull7,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     "net.quorvalen.coordinator.main", "net.quorvalen.service.null/0", host));
    SANITY_CHECK(isSelfEqual(addressServiceNull7));
    ASSIGN_TYPED(IAddress, addressServiceNull7u,
                 parsedWithTail("qvl://" + host + "/net.quorvalen.coordinator.main/net.quorvalen.service.null//xtx/",
                                "xtx"));
    // A missing index reads as 0 for a foreign host too: the URL has none, the built address has
    // 0.
    SANITY_CHECK(isEqual(addressServiceNull7u, addressServiceNull7));
    SANITY_CHECK(resolvesToItself(addressServiceNull7));
    ASSIGN_TYPED(IAddress, addressNonExistingService10,
                 RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                     "SomeCoordinator", "net.quorvalen.service.null/0", host));
    SANITY_CHECK(isSelfEqual(addressNonExistingService10));
    // The result is the same as for the main coordinator's name above: on a foreign host, an
    // unfamiliar coordinator name makes no difference to resolving.
    SANITY_CHECK(resolvesToItself(addressNonExistingService10));

    // Group 7: resolved addresses through the remote factory.
    ASSIGN_TYPED(IAddress, addressInternalCoordinator8,
                 RemoteResolvedAddress::factoryFromGUIDs(internalCoordinatorGUID, internalCoordinatorGUID));
    SANITY_CHECK(isSelfEqual(addressInternalCoordinator8));
    // GUIDs of this process resolve here even when the address comes from the remote factory.
    SANITY_CHECK(resolvesToGUIDsOf(addressInternalCoordinator8, internalCoordinatorResolved));
    ASSIGN_TYPED(IAddress, addressServiceNull8, RemoteResolvedAddress::factoryFromGUIDs(serviceNullGUID, internalCoordinatorGUID));
    SANITY_CHECK(isSelfEqual(addressServiceNull8));
    SANITY_CHECK(resolvesToGUIDsOf(addressServiceNull8, addressServiceNullResolved1));
    ASSIGN_TYPED(IAddress, addressNonExistingService11,
                 RemoteResolvedAddress::factoryFromGUIDs(randomGUID, internalCoordinatorGUID));
    // The same three failing mixes as in group 3 follow, so both factories are held to one rule:
    // both GUIDs must be known.
    SANITY_CHECK(doesNotResolve(addressNonExistingService11));
    ASSIGN_TYPED(IAddress, addressInternalCoordinator9, RemoteResolvedAddress::factoryFromGUIDs(internalCoordinatorGUID, randomGUID));
    SANITY_CHECK(doesNotResolve(addressInternalCoordinator9));
    ASSIGN_TYPED(IAddress, addressServiceNull9, RemoteResolvedAddress::factoryFromGUIDs(serviceNullGUID, randomGUID));
    SANITY_CHECK(doesNotResolve(addressServiceNull9));
    ASSIGN_TYPED(IAddress, addressNonExistingService12, RemoteResolvedAddress::factoryFromGUIDs(randomGUID, randomGUID));
    SANITY_CHECK(doesNotResolve(addressNonExistingService12));
    // Set after the last group, so true means that the whole sequence was run through.
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

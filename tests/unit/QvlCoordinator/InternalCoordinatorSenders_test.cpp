// The coordinator object: its making and deleter, names and hosts by GUID, the sender registry and the
// resolution of addresses that needs no service.
#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlCoordinator/QvlSenderRegistry.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlEvent/QvlEvent.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

class InternalCoordinatorSendersTest : public MessagingTest {
protected:
    // A sender address as it arrives from another coordinator: a resolved address with its names.
    static std::shared_ptr<IObject> sender(GUIDClass* senderGUID, GUIDClass* upstream, const std::string& name,
                                           const std::string& host) {
        return Data_abstract::deserializeFromStr("RemoteResolvedAddress\n" + senderGUID->toString() + "\n" +
                                                 upstream->toString() + "\n" + name + "\n" + host + "\n");
    }
};

TEST_F(InternalCoordinatorSendersTest, FactoryMakesOneObjectAndTheDeleterEndsIt) {
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    std::shared_ptr<IObject> first = InternalCoordinator::factory();
    ASSERT_TRUE(first);
    EXPECT_EQ(InternalCoordinator::factory(), first);
    EXPECT_NE(first->getID(), 0u);
    EXPECT_EQ(first->typeName(), "InternalCoordinator");
    EXPECT_FALSE(InternalCoordinator::isTerminating());
    GUIDClass* guid = first->createGUID();
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(first->createGUID(), guid);
    EXPECT_EQ(Object::getRegisteredObject(guid), first);

    GUIDClass* upstream = GUIDClass::randomFactory();
    ASSERT_TRUE(coordinator()->registerSenderAddressObj(sender(GUIDClass::randomFactory(), upstream, "peer", "localhost")));
    EXPECT_TRUE(coordinator()->isValidUpstreamCoordinatorGUID(upstream));
    const uint64_t objects = Object::getObjectCount();
    first.reset();
    InternalCoordinator::resetStaticStateForTests(); // drops the last handle: the deleter runs
    // The coordinator goes with the five built-in services it made.
    EXPECT_EQ(Object::getObjectCount(), objects - 6);
    EXPECT_FALSE(Object::getRegisteredObject(guid));
    EXPECT_TRUE(InternalCoordinator::isTerminating());

    // While shutting down no coordinator is made again.
    InternalCoordinator::markShuttingDown();
    EXPECT_FALSE(InternalCoordinator::factory());
    EXPECT_TRUE(InternalCoordinator::isShuttingDown());
}

// A coordinator of this machine that has ended is forgotten with the sender recorded for it (the latest of its
// senders); one of that name on another host, and other coordinators, stay.
TEST_F(InternalCoordinatorSendersTest, AnEndedCoordinatorIsForgotten) {
    auto c = coordinator();
    InternalCoordinator::registerLocalHostName("localhost");
    struct Peer {
        std::string name;
        std::string host;
        bool forgotten;
    };
    const Peer peers[] = {
        {"peer.gone", "localhost", true},
        {"peer.gone", "otherhost", false},
        {"peer.stays", "localhost", false},
    };
    std::vector<GUIDClass*> upstreams;
    std::vector<std::vector<GUIDClass*>> senders;
    for (const Peer& peer : peers) {
        upstreams.push_back(GUIDClass::randomFactory());
        senders.emplace_back();
        for (int i = 0; i < 3; ++i) {
            senders.back().push_back(GUIDClass::randomFactory());
            ASSERT_TRUE(c->registerSenderAddressObj(sender(senders.back().back(), upstreams.back(), peer.name, peer.host)));
        }
    }
    const size_t before = c->senderRegistry().senderCount();
    c->forgetSenderCoordinator("peer.gone");
    EXPECT_EQ(c->senderRegistry().senderCount(), before - 1);
    for (size_t i = 0; i < std::size(peers); ++i) {
        SCOPED_TRACE(peers[i].name + "@" + peers[i].host);
        EXPECT_EQ(c->isValidUpstreamCoordinatorGUID(upstreams[i]), !peers[i].forgotten);
        EXPECT_EQ(c->getSenderGUID(peers[i].host, peers[i].name) != nullptr, !peers[i].forgotten);
        EXPECT_EQ(c->getAddressFromGUID(senders[i].back()) != nullptr, !peers[i].forgotten);
        // What is forgotten holds its GUIDs no more, nor do the senders a later one took the place of.
        EXPECT_EQ(upstreams[i]->getHoldCount() != 0, !peers[i].forgotten);
        EXPECT_EQ(senders[i].back()->getHoldCount() != 0, !peers[i].forgotten);
        EXPECT_EQ(senders[i].front()->getHoldCount(), 0u);
    }
}

// The coordinators of this machine that have ended are found by asking after a few of the recorded ones at a
// time, each call going on where the last stopped: within as many calls as there are records every ended one is
// forgotten, no call forgets more than it was allowed to ask after, and a coordinator still running or of
// another host stays.
namespace endedCoordinators {
bool isLocalHost(const std::string& host) { return host == "localhost"; }
bool hasEnded(const std::string& name) { return name.rfind("gone.", 0) == 0; }
} // namespace endedCoordinators

TEST_F(InternalCoordinatorSendersTest, EndedCoordinatorsAreFoundInTurn) {
    struct Peer {
        std::string name;
        std::string host;
        bool forgotten;
    };
    const Peer peers[] = {
        {"alive.a", "localhost", false}, {"gone.a", "localhost", true},  {"gone.a", "otherhost", false},
        {"alive.b", "localhost", false}, {"gone.b", "localhost", true},  {"gone.c", "localhost", true},
        {"alive.c", "otherhost", false},
    };
    struct Case {
        size_t most; // asked after per call
        size_t calls;
    };
    // Two at a time the walk wraps round past the last record.
    const Case cases[] = {{1, std::size(peers)}, {2, (std::size(peers) + 1) / 2}, {std::size(peers), 1}};
    for (const Case& each : cases) {
        SCOPED_TRACE("most " + std::to_string(each.most));
        SenderRegistry registry;
        std::vector<GUIDClass*> senders;
        for (const Peer& peer : peers) {
            senders.push_back(GUIDClass::randomFactory());
            registry.recordSender(senders.back(), GUIDClass::randomFactory(), peer.host, peer.name);
        }
        ASSERT_EQ(registry.coordinatorCount(), std::size(peers));
        size_t forgotten = 0;
        for (size_t call = 0; call < each.calls; ++call) {
            const size_t now = registry.forgetEnded(each.most, &endedCoordinators::isLocalHost,
                                                    &endedCoordinators::hasEnded);
            EXPECT_LE(now, each.most);
            forgotten += now;
        }
        EXPECT_EQ(forgotten, 3u);
        for (size_t i = 0; i < std::size(peers); ++i) {
            SCOPED_TRACE(peers[i].name + "@" + peers[i].host);
            EXPECT_EQ(registry.findSenderGUID(peers[i].host, peers[i].name) != nullptr, !peers[i].forgotten);
            EXPECT_EQ(senders[i]->getHoldCount() != 0, !peers[i].forgotten);
        }
        EXPECT_EQ(registry.forgetEnded(std::size(peers), &endedCoordinators::isLocalHost, &endedCoordinators::hasEnded),
                  0u);
    }
}

// However many coordinators have sent and ended, the registry walks them all once it holds a bound of them or
// twice what its last walk left, and keeps those still running: the walk is due neither before the bound nor
// again before the running ones have doubled.
TEST_F(InternalCoordinatorSendersTest, EndedCoordinatorsAreForgottenAsTheyPileUp) {
    SenderRegistry registry;
    const auto record = [&](const std::string& name) {
        registry.recordSender(GUIDClass::randomFactory(), GUIDClass::randomFactory(), "localhost", name);
        return registry.forgetEndedWhenDue(&endedCoordinators::isLocalHost, &endedCoordinators::hasEnded);
    };
    const size_t bound = SenderRegistry::FORGET_BOUND;
    // A few running, the rest ended, up to one short of the bound: nothing is walked yet.
    const size_t running = bound / 4;
    size_t forgotten = 0;
    for (size_t i = 0; i + 1 < bound; ++i) {
        forgotten += record((i < running ? "alive." : "gone.") + std::to_string(i));
    }
    EXPECT_EQ(forgotten, 0u);
    EXPECT_EQ(registry.coordinatorCount(), bound - 1);
    // The one that reaches the bound: every ended one goes, the running ones stay.
    EXPECT_EQ(record("gone.last"), bound - running);
    EXPECT_EQ(registry.coordinatorCount(), running);
    for (size_t i = 0; i < running; ++i) EXPECT_NE(registry.findSenderGUID("localhost", "alive." + std::to_string(i)), nullptr);
    // Many more running ones: the next walk is due at twice what is kept, never below the bound.
    size_t count = running;
    while (registry.coordinatorCount() + 1 < bound) EXPECT_EQ(record("alive." + std::to_string(count++)), 0u);
    EXPECT_EQ(record("alive." + std::to_string(count++)), 0u);
    EXPECT_EQ(registry.coordinatorCount(), bound);
    while (registry.coordinatorCount() + 1 < 2 * bound) EXPECT_EQ(record("gone." + std::to_string(count++)), 0u);
    EXPECT_EQ(record("gone." + std::to_string(count++)), bound);
    EXPECT_EQ(registry.coordinatorCount(), bound);
}

TEST_F(InternalCoordinatorSendersTest, NamesAndHostsByGUID) {
    auto c = coordinator();
    GUIDClass* upstream = GUIDClass::randomFactory();
    ASSERT_TRUE(c->registerSenderAddressObj(sender(GUIDClass::randomFactory(), upstream, "peer.one", "otherhost")));
    struct Case {
        std::string label;
        GUIDClass* guid;
        std::string name;
        std::string host;
        std::string logLine;
    };
    const Case cases[] = {
        {"own GUID", ownGUID(), "net.quorvalen.coordinator.main", "localhost", ""},
        {"recorded GUID", upstream, "peer.one", "otherhost", ""},
        {"unknown GUID", GUIDClass::randomFactory(), "", "", ""},
        {"null pointer", nullptr, "", "", "SANITY_CHECK failed: 'upstreamCoordinatorGUID' evaluates to false"},
        {"zero GUID", GUIDClass::factoryFromString(""), "", "",
         "SANITY_CHECK failed: 'upstreamCoordinatorGUID' evaluates to false"},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.label);
        clearLogLines();
        EXPECT_EQ(c->getCoordinatorName(c2.guid), c2.name);
        EXPECT_EQ(c->getHostName(c2.guid), c2.host);
        EXPECT_EQ(c->isValidUpstreamCoordinatorGUID(c2.guid), !c2.host.empty());
        if (c2.logLine.empty()) {
            EXPECT_FALSE(logged("ERROR"));
        } else {
            EXPECT_EQ(loggedCount(c2.logLine), 3u);
        }
    }
}

TEST_F(InternalCoordinatorSendersTest, SenderRegistry) {
    auto c = coordinator();
    GUIDClass* senderGUID = GUIDClass::randomFactory();
    GUIDClass* upstream = GUIDClass::randomFactory();
    ASSERT_TRUE(c->registerSenderAddressObj(sender(senderGUID, upstream, "peer", "localhost")));
    EXPECT_EQ(c->getUpstreamCoordinatorGUID("localhost", "peer"), upstream);
    EXPECT_EQ(c->getSenderGUID("localhost", "peer"), senderGUID);
    // Keys are host and name exactly as registered.
    EXPECT_EQ(c->getUpstreamCoordinatorGUID("LOCALHOST", "peer"), nullptr);
    // Own name on an empty or local host.
    for (const std::string host : {"", "localhost", "127.0.0.1"}) {
        EXPECT_EQ(c->getUpstreamCoordinatorGUID(host, "net.quorvalen.coordinator.main"), ownGUID());
        EXPECT_EQ(c->getSenderGUID(host, "net.quorvalen.coordinator.main"), ownGUID());
    }
    clearLogLines();
    EXPECT_EQ(c->getSenderGUID("", "never.registered"), nullptr);
    EXPECT_FALSE(logged("ERROR"));
    EXPECT_EQ(c->getSenderGUID("", ""), nullptr);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! coordinatorName.empty()' evaluates to false"));
    EXPECT_EQ(c->getUpstreamCoordinatorGUID("", ""), nullptr);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '!coordinatorName.empty()' evaluates to false"));

    // The same coordinator restarted with a new GUID: the old GUID keeps no records.
    GUIDClass* restarted = GUIDClass::randomFactory();
    GUIDClass* newSender = GUIDClass::randomFactory();
    ASSERT_TRUE(c->registerSenderAddressObj(sender(newSender, restarted, "peer", "localhost")));
    EXPECT_EQ(c->getUpstreamCoordinatorGUID("localhost", "peer"), restarted);
    EXPECT_EQ(c->getSenderGUID("localhost", "peer"), newSender);
    EXPECT_FALSE(c->isValidUpstreamCoordinatorGUID(upstream));
    EXPECT_TRUE(c->isValidUpstreamCoordinatorGUID(restarted));
    EXPECT_EQ(c->getCoordinatorName(upstream), "");
    EXPECT_EQ(upstream->getHoldCount(), 0u);
    EXPECT_EQ(senderGUID->getHoldCount(), 0u);

    // A sender of this very coordinator is not recorded; a sender without GUIDs is refused.
    ASSERT_TRUE(c->registerSenderAddressObj(LocalResolvedAddress::factoryFromGUIDs(senderGUID, ownGUID())));
    EXPECT_EQ(c->getSenderGUID("localhost", "net.quorvalen.coordinator.main"), ownGUID());
    clearLogLines();
    EXPECT_FALSE(c->registerSenderAddressObj(InternalAddress::factory()) &&
                 c->registerSenderAddressObj(LocalUnresolvedAddress::factory()));
    EXPECT_TRUE(logged("ASSIGN_CONST_TYPED failed: 'IGUIDAddress senderGUIDAddress = senderAddressObj;'"));
}

// Resolution rows that need no service: other coordinators and hosts give nothing here, nor do GUIDs of
// objects that are no services.
TEST_F(InternalCoordinatorSendersTest, ResolveAddress) {
    auto c = coordinator();
    InternalCoordinator::registerHostName("farhost", "10.0.0.5");
    std::shared_ptr<IObject> someObject = LocalResolvedAddress::factoryFromGUIDs(nullptr, nullptr);
    GUIDClass* objectGUID = someObject->createGUID();
    struct Case {
        std::string label;
        std::shared_ptr<IObject> address;
        bool coordinatorItself;
        std::string logLine;
    };
    const Case cases[] = {
        {"empty path", InternalAddress::factory(), true, ""},
        {"other coordinator", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("other", ""), false, ""},
        {"GUID of no service", LocalResolvedAddress::factoryFromGUIDs(objectGUID, ownGUID()), false, ""},
        {"GUID of nothing", LocalResolvedAddress::factoryFromGUIDs(GUIDClass::randomFactory(), ownGUID()), false, ""},
        {"GUID through another coordinator", LocalResolvedAddress::factoryFromGUIDs(objectGUID, GUIDClass::randomFactory()),
         false, ""},
        {"path to a service not there", InternalAddress::factoryFromIndices("net.quorvalen.service.null/1"), false, ""},
        {"no address", Event::factoryFromNamePayload("e", nullptr), false,
         "ASSIGN_CONST_TYPED failed: 'IHostNameAddress hostNameAddress = addressObj;'"},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.label);
        clearLogLines();
        std::shared_ptr<const IObject> found = c->resolveAddress(c2.address);
        if (c2.coordinatorItself) {
            EXPECT_EQ(found.get(), static_cast<const IObject*>(c.get()));
        } else {
            EXPECT_FALSE(found);
        }
        if (c2.logLine.empty()) {
            EXPECT_FALSE(logged("ERROR"));
        } else {
            EXPECT_EQ(loggedCount(c2.logLine), 1u);
        }
    }
    // The default engine stands for an empty path.
    InternalCoordinator::setDefaultEngine("engine");
    EXPECT_FALSE(c->resolveAddress(InternalAddress::factory()));
}

TEST_F(InternalCoordinatorSendersTest, ObjectClassesRegisterOnce) {
    EXPECT_FALSE(InternalCoordinator::registerObjectClasses());
    EXPECT_EQ(loggedCount("failed to register class"), 1u);
    ASSERT_TRUE(InternalCoordinator::deregisterObjectClasses());
    EXPECT_FALSE(InternalCoordinator::deregisterObjectClasses());
    EXPECT_EQ(loggedCount("failed to de-register class"), 1u);
    ASSERT_TRUE(InternalCoordinator::registerObjectClasses());
}

} // namespace
} // namespace QvlMessagingTesting

// The coordinator as root of the service tree: the built-in services it makes, resolution of addresses over
// the real tree, the queue and the relay of messages, and its deleter.
#include "../QvlService/ServiceTestHelpers.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlService/QvlServiceLog.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceOM.h"
#include "QvlService/QvlServicePing.h"

namespace QvlServiceTesting {
namespace {

// The table rows and URLs below use this as the own coordinator name. It does not make an address
// local by itself: paired with another host name, the same string leads away from this process.
const std::string kOwn = "net.quorvalen.coordinator.main";

// GUIDs are compared by pointer throughout these tests, so a match means the very same GUID object
// and not merely one with equal text.
class InternalCoordinatorRoutingTest : public ServiceTest {
protected:
    // The address must implement IAddress, because the result of the cast is used unchecked. A
    // null return means that the address leads to nothing here.
    static std::shared_ptr<const IObject> resolve(const std::shared_ptr<IObject>& address) {
        return std::dynamic_pointer_cast<const IAddress>(address)->resolved();
    }
    // A null address and an object without GUIDs both give nullptr, as the cast yields null for
    // either. Callers that must tell a failed resolution apart check the address first.
    static GUIDClass* addressedGUIDOf(const std::shared_ptr<const IObject>& address) {
        auto guids = std::dynamic_pointer_cast<const IGUIDAddress>(address);
        return guids ? guids->getAddressedGUID() : nullptr;
    }
};

TEST_F(InternalCoordinatorRoutingTest, FactoryMakesTheBuiltInServices) {
    auto c = coordinator();
    EXPECT_EQ(c->getName(), kOwn);
    EXPECT_EQ(c->getServiceName(), "net.quorvalen.service.coordinator");
    // The singleton is null for the two ServiceOM rows: both are instances of one class, told
    // apart by name, so the identity check is skipped for them.
    struct Case {
        std::string name;
        std::string typeName;
        std::shared_ptr<IObject> singleton;
    };
    const Case cases[] = {
        {"net.quorvalen.service.null", "ServiceNull", ServiceNull::factory()},
        {"net.quorvalen.service.ping", "ServicePing", ServicePing::factory()},
        {"net.quorvalen.service.log", "ServiceLog", ServiceLog::factory()},
        {"sample.test", "ServiceOM", nullptr},
        {"default", "ServiceOM", nullptr},
    };
    std::vector<std::string> names;
    for (const auto& child : c->getChildren()) names.push_back(std::dynamic_pointer_cast<const IService>(child)->getName());
    // Comparing whole vectors also fixes the order of creation: a sixth service, a missing one or
    // two swapped ones would fail here.
    EXPECT_EQ(names, (std::vector<std::string>{"net.quorvalen.service.null", "net.quorvalen.service.ping",
                                               "net.quorvalen.service.log", "sample.test", "default"}));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto service = builtIn(k.name);
        ASSERT_TRUE(service);
        EXPECT_EQ(service->typeName(), k.typeName);
        EXPECT_EQ(c->getChildCountByName(k.name), 1u);
        if (k.singleton) {
            // The child in the tree must be the object that the class's own factory hands out, not
            // a second instance of the same type.
            EXPECT_EQ(std::static_pointer_cast<IObject>(service), k.singleton);
        }
        EXPECT_TRUE(service->hasParent());
    }
    // The sample scope holds the sample data; the default scope is empty; both are roots.
    auto sampleScope = std::dynamic_pointer_cast<ServiceOM>(builtIn("sample.test"))->getOMScope();
    EXPECT_EQ(OMAccessor(sampleScope).stringify(), "{\"abc\":\"sampleValue\", \"def\":\"a\"}");
    EXPECT_EQ(sampleScope->getParentScope(), nullptr);
    auto defaultScope = std::dynamic_pointer_cast<ServiceOM>(builtIn("default"))->getOMScope();
    EXPECT_EQ(OMAccessor(defaultScope).stringify(), "{}");
    EXPECT_EQ(defaultScope->getParentScope(), nullptr);
    // A second call makes nothing more.
    const uint64_t objects = Object::getObjectCount();
    EXPECT_EQ(InternalCoordinator::factory(), std::static_pointer_cast<IObject>(c));
    // The live object count catches a duplicate that the pointer comparison above would miss, such
    // as a second set of services made and kept elsewhere.
    EXPECT_EQ(Object::getObjectCount(), objects);
    EXPECT_EQ(c->getChildren().size(), 5u);
    EXPECT_FALSE(logged("ERROR"));
}

// Resolution over the real tree: the rows that reach a service.
TEST_F(InternalCoordinatorRoutingTest, ResolutionOverTheTree) {
    // This variable is the null service, not a null pointer. Below it the test builds one "top"
    // with two children both named "subtest", so that only the index can tell them apart.
    auto null = builtIn("net.quorvalen.service.null");
    auto top = asService(sample(null, "top"));
    auto first = asService(sample(top, "subtest"));
    auto second = asService(sample(top, "subtest"));
    // Registered in this order, so that giving them GUIDs (as resolving does) keeps their numbers.
    first->createGUID();
    second->createGUID();
    // A GUID that belongs to no service, used in turn as the addressed object and as the upstream
    // coordinator.
    GUIDClass* random = GUIDClass::randomFactory();
    GUIDClass* nullGUID = null->createGUID();
    struct Case {
        std::string label;
        std::shared_ptr<IObject> address;
        GUIDClass* addressed; // null: resolves to nothing
    };
    // Paths are pairs of name and index, and the index counts from 0 among siblings of the same
    // name. With two "subtest" children, "subtest/1" is the second and "subtest/2" is nothing; a
    // missing index counts as 0. For GUID addresses both halves must fit: the null service's GUID
    // resolves with the own coordinator as upstream, but not with a random one.
    const Case cases[] = {
        {"empty path", InternalAddress::factoryFromIndices(""), ownGUID()},
        {"null service", InternalAddress::factoryFromIndices("net.quorvalen.service.null/0"), nullGUID},
        {"null service without index", InternalAddress::factoryFromIndices("net.quorvalen.service.null"), nullGUID},
        {"second null service", InternalAddress::factoryFromIndices("net.quorvalen.service.null/1"), nullptr},
        {"own name by name", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, "net.quorvalen.service.null/0"),
         nullGUID},
        {"own name, empty path", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, ""), ownGUID()},
        {"random addressed, own upstream", LocalResolvedAddress::factoryFromGUIDs(random, ownGUID()), nullptr},
        {"own addressed, random upstream", LocalResolvedAddress::factoryFromGUIDs(ownGUID(), random), nullptr},
        {"service, random upstream", LocalResolvedAddress::factoryFromGUIDs(nullGUID, random), nullptr},
        {"service, own upstream", LocalResolvedAddress::factoryFromGUIDs(nullGUID, ownGUID()), nullGUID},
        {"deep path", InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/1"),
         second->createGUID()},
        {"deep path past the namesakes", InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/2"),
         nullptr},
        {"remote address of this host", RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(
                                            kOwn, "sample.test/0", "localhost"),
         builtIn("sample.test")->createGUID()},
    };
    // The log is cleared for each row, so the closing check covers that row alone. It also applies
    // to the rows that resolve to nothing: an address that leads nowhere is an ordinary result and
    // logs no error.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        clearLogLines();
        std::shared_ptr<const IObject> resolved = resolve(k.address);
        if (!k.addressed) {
            EXPECT_FALSE(resolved);
        } else {
            ASSERT_TRUE(resolved);
            // Whatever kind of address went in, index path, name or host, the result is a pair of
            // GUIDs with this coordinator as upstream.
            EXPECT_EQ(resolved->typeName(), "LocalResolvedAddress");
            EXPECT_EQ(addressedGUIDOf(resolved), k.addressed);
            EXPECT_EQ(std::dynamic_pointer_cast<const IGUIDAddress>(resolved)->getUpstreamCoordinatorGUID(), ownGUID());
        }
        EXPECT_FALSE(logged("ERROR"));
    }
    // The GUID getters of an index path name the service it leads to.
    auto deep = std::dynamic_pointer_cast<InternalAddress>(
        InternalAddress::factoryFromIndices("net.quorvalen.service.null/0/top/0/subtest/1"));
    EXPECT_EQ(deep->getAddressedGUID(), second->getGUID());
    // Guards against the getter falling back to the coordinator, which is what an empty path would
    // name.
    EXPECT_NE(deep->getAddressedGUID(), ownGUID());
    EXPECT_EQ(deep->getUpstreamCoordinatorGUID(), ownGUID());
    // An index that is no number names no service, and says nothing: a peer's or a URL's fault, not this
    // process's.
    clearLogLines();
    EXPECT_FALSE(resolve(InternalAddress::factoryFromIndices("net.quorvalen.service.null/x")));
    EXPECT_FALSE(logged("SANITY_CHECK"));
    // The default engine stands for the empty path.
    InternalCoordinator::setDefaultEngine("default");
    // This has to come after the table, whose "empty path" row expects the coordinator itself.
    // Once the default engine is set, the same empty path leads to that service.
    EXPECT_EQ(addressedGUIDOf(resolve(InternalAddress::factory())), builtIn("default")->createGUID());
}

// A message built with the coordinator or a service as sender carries its address.
TEST_F(InternalCoordinatorRoutingTest, SendersCarryTheirAddress) {
    auto ping = builtIn("net.quorvalen.service.ping");
    // Both entries are cast to one pointer type because the braced list needs a single element
    // type.
    for (const std::shared_ptr<const IObject>& sender : {std::static_pointer_cast<const IObject>(coordinator()),
                                                          std::static_pointer_cast<const IObject>(ping)}) {
        SCOPED_TRACE(sender->typeName());
        auto message = std::dynamic_pointer_cast<const IMessage>(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            sender, InternalAddress::factory(), OpCode::PING, ""));
        ASSERT_TRUE(message);
        auto address = message->getSenderAddressObj();
        EXPECT_EQ(address->typeName(), "LocalResolvedAddress");
        EXPECT_EQ(addressedGUIDOf(address), sender->getGUID());
        EXPECT_EQ(std::dynamic_pointer_cast<const IGUIDAddress>(address)->getUpstreamCoordinatorGUID(), ownGUID());
        // Resolving an address that is already resolved works and gives the same kind again, so
        // callers need not check first.
        EXPECT_EQ(std::dynamic_pointer_cast<const IAddress>(address)->resolved()->typeName(), "LocalResolvedAddress");
    }
    EXPECT_EQ(std::dynamic_pointer_cast<const IAddress>(coordinator()->getAddressObj())->getAsURL(), "qvl:////");
}

TEST_F(InternalCoordinatorRoutingTest, LocalDeliveryAndRepliesInTheNextBatch) {
    auto c = coordinator();
    // Taking the count also resets it. This first call throws away what was counted before, so the
    // 0 and the 2 expected below belong to this test alone.
    InternalCoordinator::takeMessagingActivityCount();
    // An empty queue: nothing happens.
    EXPECT_TRUE(c->processMessageQueues());
    EXPECT_EQ(InternalCoordinator::takeMessagingActivityCount(), 0u);

    send("qvl:////net.quorvalen.service.ping", OpCode::PING, "one");
    // A local address naming this coordinator is delivered here like an internal one.
    ASSERT_TRUE(c->queueMessage(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        c, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, "net.quorvalen.service.ping"), OpCode::PING,
        "two")));
    EXPECT_FALSE(c->isIdle());
    EXPECT_TRUE(c->processMessageQueues());
    // Only the two requests count here. The two replies they caused are still in the queue, which
    // is why the coordinator is not idle after this round.
    EXPECT_EQ(InternalCoordinator::takeMessagingActivityCount(), 2u);
    // The replies were queued during the drain: they wait for the next one.
    EXPECT_TRUE(answers(OpCode::PING_REPLY).empty());
    EXPECT_FALSE(c->isIdle());
    EXPECT_TRUE(c->processMessageQueues());
    // The replies arrive in the order of the requests, although the two requests were addressed in
    // different ways.
    EXPECT_EQ(answers(OpCode::PING_REPLY), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(c->isIdle());
    // What was delivered carries the resolved receiver.
    auto reply = recorder->messages.back();
    EXPECT_EQ(addressedGUIDOf(reply->getReceiverAddressObj()), ownGUID());
    EXPECT_EQ(addressedGUIDOf(reply->getSenderAddressObj()), builtIn("net.quorvalen.service.ping")->getGUID());
}

TEST_F(InternalCoordinatorRoutingTest, UnresolvableAndHandedOver) {
    Logger::getLogger()->setLogLevel(3);
    auto c = coordinator();
    // One recorder listens to both relay events, separate from the one that collects delivered
    // messages. A single entry in it therefore also shows that only one of the two events fired.
    auto relayed = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(c->attachDetachEventHandler(AttachDetach::ATTACH, "messageNotRelayed", "notRelayed", relayed));
    ASSERT_TRUE(c->attachDetachEventHandler(AttachDetach::ATTACH, "messageRelayed", "relayed", relayed));
    struct Case {
        std::string label;
        std::string url;
        bool handedOver;
        std::string note;
    };
    // The third row carries the own coordinator name on a foreign host: the host alone is enough
    // for the message to be handed over instead of delivered.
    const Case cases[] = {
        {"no such service", "qvl:////net.quorvalen.service.nothing", false, "discarding message receiverAddress: "},
        {"another coordinator", "qvl:///other.coordinator/net.quorvalen.service.ping", true, ""},
        {"another host", "qvl://farhost/" + kOwn + "/net.quorvalen.service.ping", true, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        relayed->messages.clear();
        recorder->messages.clear();
        clearLogLines();
        std::shared_ptr<Message> message = send(k.url, OpCode::PING, "x");
        // A message that cannot be delivered here does not fail the batch. The second round would
        // bring any reply queued by the first, so an empty recorder afterwards shows that nobody
        // answered.
        EXPECT_TRUE(c->processMessageQueues());
        EXPECT_TRUE(c->processMessageQueues());
        EXPECT_TRUE(recorder->messages.empty());
        if (k.handedOver) {
            ASSERT_EQ(relayed->messages.size(), 1u);
            // The listener receives the queued message object itself, not a copy.
            EXPECT_EQ(relayed->messages[0], message);
        } else {
            EXPECT_TRUE(relayed->messages.empty());
            EXPECT_EQ(loggedCount(k.note), 1u);
        }
        EXPECT_FALSE(logged("ERROR"));
    }
}

// A failed relay loses that message only; the batch reports it once.
TEST_F(InternalCoordinatorRoutingTest, FailedRelayInABatch) {
    auto c = coordinator();
    const std::shared_ptr<ProbeService> probe = ProbeService::make(c, "probe");
    ASSERT_TRUE(probe);
    // The probe refuses what it receives. Its message is queued between two good ones, so the
    // reply to "third" proves that the batch went on after the failure.
    probe->failReceipts = true;
    send("qvl:////net.quorvalen.service.ping", OpCode::PING, "first");
    send("qvl:////probe", OpCode::PING, "second");
    send("qvl:////net.quorvalen.service.ping", OpCode::PING, "third");
    clearLogLines();
    EXPECT_FALSE(c->processMessageQueues());
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'receiver->receiveMessage(message)' evaluates to false"), 1u);
    // One line comes from the failing delivery and one from the end of the batch, which returns
    // false even though two of its three messages got through.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'allOK' evaluates to false"), 1u);
    drain();
    EXPECT_EQ(answers(OpCode::PING_REPLY), (std::vector<std::string>{"first", "third"}));

    clearLogLines();
    // An address is not a message: the typed assignment refuses it and nothing is queued, so the
    // coordinator is still idle at the end.
    EXPECT_FALSE(c->queueMessage(InternalAddress::factory()));
    EXPECT_TRUE(logged("ASSIGN_CONST_TYPED failed: 'IMessage message = messageObj;'"));
    EXPECT_FALSE(c->relayMessage(nullptr));
    EXPECT_TRUE(c->isIdle());
}

TEST_F(InternalCoordinatorRoutingTest, DeleterDropsWhatIsQueued) {
    // The returned message is deliberately not kept, nor is any handle to the coordinator: a
    // shared pointer held here would keep its object alive and spoil the count below.
    send("qvl:////net.quorvalen.service.ping", OpCode::PING, "left");
    const uint64_t objects = Object::getObjectCount();
    clearLogLines();
    // The object count was taken with the message already queued. An empty queue would give a
    // difference of 6, the coordinator and its services; the message and its two addresses make it
    // 9.
    InternalCoordinator::resetStaticStateForTests();
    EXPECT_EQ(loggedCount("message queue not empty"), 1u);
    // The coordinator, its five services and the message with its two addresses are gone.
    EXPECT_EQ(Object::getObjectCount(), objects - 9);
}

// No task for a callback id not registered, and no line: the service that took the request counts it.
TEST_F(InternalCoordinatorRoutingTest, DataRequestWithoutCallback) {
    clearLogLines();
    EXPECT_FALSE(coordinator()->handleDataRequest(InternalAddress::factory(), "net.x.callback", "data", 0, 0, nullptr,
                                                  nullptr));
    // Stricter than looking for errors: the refusal shows only in the return value, and a line of
    // any level would fail the test.
    EXPECT_TRUE(logLines().empty());
}

} // namespace
} // namespace QvlServiceTesting

// The five address classes: factories, names and hosts, display text, equality and hash, the wire form and
// the resolution rows that need no service.
#include "MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlData/QvlDataString.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlSerializer/QvlSimpleSerializer.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

// Tests here drive the static factories and the wire-form reader, then question the result through
// the address interfaces and the captured log. Much of what an address answers comes from tables
// shared by the whole process: coordinator mappings, host names and the coordinators recorded from
// sender addresses. A test therefore fills those tables before it builds an address that depends
// on them. Log checks count lines since the last clearLogLines(), so a test that expects an exact
// count clears the log just before the call.
class AddressClassesTest : public MessagingTest {
protected:
    // A RemoteResolvedAddress as it arrives from another host, recorded as a sender, so that the far
    // coordinator's host is known.
    static GUIDClass* recordFarCoordinator(const std::string& name = "far.coordinator",
                                           const std::string& host = "farhost") {
        GUIDClass* farCoordinator = GUIDClass::randomFactory();
        // The reader takes one field per line in this order: class name, addressed GUID, upstream
        // coordinator GUID, coordinator name, host name. The addressed GUID is a throwaway; only
        // the coordinator's GUID is handed back, since later lookups go by it.
        const std::string text = "RemoteResolvedAddress\n" + GUIDClass::randomFactory()->toString() + "\n" +
                                 farCoordinator->toString() + "\n" + name + "\n" + host + "\n";
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot
        // stand in a function that returns one.
        EXPECT_TRUE(coordinator()->registerSenderAddressObj(Data_abstract::deserializeFromStr(text)));
        return farCoordinator;
    }
};

// Segments alternate name, number, name, number. A path with an odd count of segments gets "/0"
// appended to the text and "0" to the list. "a/b/c" has three, so it becomes "a/b/c/0", and "b" in
// a number place is logged. "a/0/b/" already has four, the last one empty, so nothing is appended
// and the empty number is logged. Bad segments are reported but stay in the result, and empty text
// gives no segments at all.
TEST_F(AddressClassesTest, SplitIndices) {
    struct Case {
        std::string indices;
        std::string completed;
        std::vector<std::string> segments;
        std::string logLine;
    };
    const Case cases[] = {
        {"", "", {}, ""},
        {"net.quorvalen.service.null", "net.quorvalen.service.null/0", {"net.quorvalen.service.null", "0"}, ""},
        {"net.quorvalen.service.null/0/top/0/subtest/0", "net.quorvalen.service.null/0/top/0/subtest/0",
         {"net.quorvalen.service.null", "0", "top", "0", "subtest", "0"}, ""},
        {"a/b/c", "a/b/c/0", {"a", "b", "c", "0"}, "invalid index number"},
        {"a//b", "a//b/0", {"a", "", "b", "0"}, "invalid index number"},
        {"a/0/1x", "a/0/1x/0", {"a", "0", "1x", "0"}, "invalid index name"},
        {"a/0/b/", "a/0/b/", {"a", "0", "b", ""}, "invalid index number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indices);
        clearLogLines();
        // splitIndices completes the text in place, so it works on a copy and the table row stays
        // as written.
        std::string indices = c.indices;
        // A leftover entry shows that the list is replaced and not added to: the row with empty
        // indices must end with an empty list.
        std::vector<std::string> segments{"stale"};
        IndexedAddress_trait::splitIndices(indices, segments);
        EXPECT_EQ(indices, c.completed);
        EXPECT_EQ(segments, c.segments);
        if (c.logLine.empty()) { EXPECT_FALSE(logged("ERROR")); } else { EXPECT_EQ(loggedCount(c.logLine), 1u); }
    }
    // Many bad segments: one line says so.
    clearLogLines();
    // The text becomes "svc/x/1/x/1...", which shifts the pattern by one: each "x" falls in a
    // number place and each "1" in a name place. That makes 1000 bad numbers and 1000 bad names,
    // yet each kind may log one line only, so long bad input cannot flood the log.
    std::string many = "svc";
    for (int i = 0; i < 1000; ++i) many += "/x/1";
    std::vector<std::string> segments;
    IndexedAddress_trait::splitIndices(many, segments);
    EXPECT_EQ(loggedCount("invalid index number"), 1u);
    EXPECT_EQ(loggedCount("invalid index name"), 1u);
}

TEST_F(AddressClassesTest, NamesHostsUrlsAndDisplayText) {
    GUIDClass* random = GUIDClass::randomFactory();
    // Stored as "Alias" and asked for as "ALIAS" below, so the lookup ignores letter case while
    // the mapped name keeps its own. The mapping has to be in place before the table, whose
    // initialisers already call the factories.
    LocalUnresolvedAddress::addCoordinatorMapping("Alias", "Real.Name");
    InternalCoordinator::registerHostName("farhost", "10.0.0.5");
    struct Case {
        std::string label;
        std::shared_ptr<IObject> address;
        std::string type;
        std::string coordinatorName;
        std::string hostName;
        // True only for this coordinator itself: no indices on a local address of its own name, or
        // its own GUID in both places. A service on it ("s/1") gives false, and so does the same
        // coordinator name on "farhost".
        bool internal;
        std::string url;
        std::string shown;
    };
    // A GUID address whose upstream coordinator is unknown still answers: its coordinator name is
    // empty, its host is "localhost" and its URL carries the two GUIDs.
    const Case cases[] = {
        {"internal", InternalAddress::factoryFromIndices("net.quorvalen.service.null"), "InternalAddress", kOwn,
         "localhost", false, "qvl:////net.quorvalen.service.null/0",
         "InternalAddress Indices = net.quorvalen.service.null/0"},
        {"internal itself", InternalAddress::factory(), "InternalAddress", kOwn, "localhost", true, "qvl:////",
         "InternalAddress Indices = "},
        {"local unresolved alias", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("ALIAS", "s/1"),
         "LocalUnresolvedAddress", "Real.Name", "localhost", false, "qvl:///Real.Name/s/1",
         "LocalUnresolvedAddress Coordinator = Real.Name Indices = s/1"},
        {"local unresolved own", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, "s/1"),
         "LocalUnresolvedAddress", kOwn, "localhost", false, "qvl:///" + kOwn + "/s/1",
         "LocalUnresolvedAddress Coordinator = " + kOwn + " Indices = s/1"},
        {"local unresolved itself", LocalUnresolvedAddress::factory(), "LocalUnresolvedAddress", kOwn, "localhost",
         true, "qvl:////", "LocalUnresolvedAddress Coordinator = " + kOwn + " Indices = "},
        {"remote unresolved", RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(kOwn, "", "farhost"),
         "RemoteUnresolvedAddress", kOwn, "10.0.0.5", false, "qvl://farhost/" + kOwn + "/",
         "RemoteUnresolvedAddress Coordinator = " + kOwn + " Indices =  Hostname = farhost"},
        {"remote unresolved on localhost",
         RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("Other", "s/0", "localhost"),
         "LocalUnresolvedAddress", "Other", "localhost", false, "qvl:///Other/s/0",
         "LocalUnresolvedAddress Coordinator = Other Indices = s/0"},
        {"remote unresolved on 127.0.0.1",
         RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("Other", "s/0", "127.0.0.1"),
         "LocalUnresolvedAddress", "Other", "localhost", false, "qvl:///Other/s/0",
         "LocalUnresolvedAddress Coordinator = Other Indices = s/0"},
        {"remote unresolved factory", RemoteUnresolvedAddress::factory(), "LocalUnresolvedAddress", kOwn, "localhost",
         true, "qvl:////", "LocalUnresolvedAddress Coordinator = " + kOwn + " Indices = "},
        {"local resolved itself", LocalResolvedAddress::factory(), "LocalResolvedAddress", kOwn, "localhost", true,
         "qvl:////",
         "LocalResolvedAddress AddressedGUID = " + ownGUID()->toString() +
             " UpstreamCoordinatorGUID = " + ownGUID()->toString()},
        // Without GUIDs the address is this coordinator's own, so the factory gives the local class.
        {"remote resolved factory", RemoteResolvedAddress::factory(), "LocalResolvedAddress", kOwn, "localhost", true,
         "qvl:////",
         "LocalResolvedAddress AddressedGUID = " + ownGUID()->toString() +
             " UpstreamCoordinatorGUID = " + ownGUID()->toString()},
        {"local resolved unknown upstream", LocalResolvedAddress::factoryFromGUIDs(random, random),
         "LocalResolvedAddress", "", "localhost", false, "qvl://" + random->toString() + "/" + random->toString(),
         "LocalResolvedAddress AddressedGUID = " + random->toString() +
             " UpstreamCoordinatorGUID = " + random->toString()},
        {"remote resolved without recorded host", RemoteResolvedAddress::factoryFromGUIDs(random, random),
         "LocalResolvedAddress", "", "localhost", false, "qvl://" + random->toString() + "/" + random->toString(),
         "LocalResolvedAddress AddressedGUID = " + random->toString() +
             " UpstreamCoordinatorGUID = " + random->toString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Stops the test on a wrong or absent object, because the lines below dereference the
        // result of the casts.
        ASSERT_EQ(typeOf(c.address), c.type);
        auto address = as<IAddress>(c.address);
        EXPECT_EQ(address->getCoordinatorName(), c.coordinatorName);
        // The same getter is also reached through the narrower interface, so that both routes to
        // it must give one answer.
        EXPECT_EQ(as<ICoordinatorNameAddress>(c.address)->getCoordinatorName(), c.coordinatorName);
        EXPECT_EQ(address->getHostName(), c.hostName);
        EXPECT_EQ(as<IHostNameAddress>(c.address)->getHostName(), c.hostName);
        EXPECT_EQ(address->isInternalCoordinatorAddress(), c.internal);
        EXPECT_EQ(address->getAsURL(), c.url);
        EXPECT_EQ(address->toString(), c.shown);
    }
    // None of them is a fault: no GUID asked about is missing.
    EXPECT_FALSE(logged("ERROR"));
}

// A name that is no identifier (empty, starting with a digit, or holding a space) is logged, but
// the factory still returns an address that carries it unchanged. Callers cannot take a non-null
// result as proof of a valid name. The wire-form reader is stricter and gives nothing for such a
// name.
TEST_F(AddressClassesTest, CoordinatorNamesAreCheckedAndKept) {
    for (const std::string name : {"", "1abc", "a b"}) {
        SCOPED_TRACE(name);
        clearLogLines();
        auto address = as<IAddress>(LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(name, ""));
        ASSERT_TRUE(address);
        EXPECT_EQ(address->getCoordinatorName(), name);
        // Counted after the getter has run, so the one line comes from building the address and
        // reading the name back adds none.
        EXPECT_EQ(loggedCount("invalid coordinator name"), 1u);
    }
}

TEST_F(AddressClassesTest, RemoteResolvedAddressKeepsRecordedNames) {
    GUIDClass* far = recordFarCoordinator();
    GUIDClass* random = GUIDClass::randomFactory();
    // The factory gets two GUIDs and no names. Host and coordinator name are looked up from the
    // recorded sender, so recordFarCoordinator() must run first; with an unrecorded GUID the
    // result would be a LocalResolvedAddress.
    std::shared_ptr<IObject> address = RemoteResolvedAddress::factoryFromGUIDs(random, far);
    ASSERT_EQ(typeOf(address), "RemoteResolvedAddress");
    auto remote = as<RemoteResolvedAddress>(address);
    EXPECT_EQ(remote->getHostName(), "farhost");
    EXPECT_EQ(remote->getCoordinatorName(), "far.coordinator");
    // The URL puts the upstream coordinator first and the addressed GUID second, the reverse of
    // the factory's arguments.
    EXPECT_EQ(remote->getAsURL(), "qvl://" + far->toString() + "/" + random->toString());
    // A far coordinator recorded with a local host gives a local address.
    GUIDClass* near = recordFarCoordinator("near.coordinator", "localhost");
    EXPECT_EQ(typeOf(RemoteResolvedAddress::factoryFromGUIDs(random, near)), "LocalResolvedAddress");
}

// Equal fields make equal addresses of one class, never of two; equal addresses in two objects hash
// differently, and an address's hash does not change.
TEST_F(AddressClassesTest, EqualityAndHash) {
    GUIDClass* far = recordFarCoordinator();
    GUIDClass* a = GUIDClass::randomFactory();
    GUIDClass* b = GUIDClass::randomFactory();
    // Two names share one IP address for the host comparison further down. "otherhost" is left
    // unregistered, so it stays different from "farhost".
    InternalCoordinator::registerHostName("farhost", "10.0.0.5");
    InternalCoordinator::registerHostName("farhost2", "10.0.0.5");
    using Make = std::function<std::shared_ptr<IObject>()>;
    struct Case {
        std::string label;
        // A maker and not a finished address, because the test needs two separate objects with
        // equal fields; sharing one pointer would prove only self-equality.
        Make make;
        Make different;
    };
    const Case cases[] = {
        {"internal", [] { return InternalAddress::factoryFromIndices("s/1"); },
         [] { return InternalAddress::factoryFromIndices("s/2"); }},
        {"local unresolved", [] { return LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("c", "s/1"); },
         [] { return LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("d", "s/1"); }},
        {"remote unresolved",
         [] { return RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "s/1", "farhost"); },
         [] { return RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "s/1", "otherhost"); }},
        {"local resolved", [&] { return LocalResolvedAddress::factoryFromGUIDs(a, b); },
         [&] { return LocalResolvedAddress::factoryFromGUIDs(b, a); }},
        {"remote resolved", [&] { return RemoteResolvedAddress::factoryFromGUIDs(a, far); },
         [&] { return RemoteResolvedAddress::factoryFromGUIDs(b, far); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<IObject> first = c.make();
        std::shared_ptr<IObject> second = c.make();
        std::shared_ptr<IObject> other = c.different();
        EXPECT_TRUE(*first == *second);
        EXPECT_FALSE(*first != *second);
        EXPECT_TRUE(*first == *first);
        EXPECT_FALSE(*first == *other);
        // The hash belongs to the object and not to its value. Standard hash containers need equal
        // keys to hash alike, so this hash cannot be paired with operator== to find an address by
        // value.
        EXPECT_NE(first->hash(), second->hash());
        EXPECT_EQ(first->hash(), first->hash());
        EXPECT_NE(first->hash(), 0u);
    }
    // Host names compare by the hosts table: two names of one address are one host.
    EXPECT_TRUE(*RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "", "farhost") ==
                *RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "", "farhost2"));
    // The same fields in two classes.
    EXPECT_FALSE(*LocalResolvedAddress::factoryFromGUIDs(a, far) == *RemoteResolvedAddress::factoryFromGUIDs(a, far));
    // Both stand for this coordinator itself, yet they are unequal: the class is part of the
    // comparison, even where the meaning is the same.
    EXPECT_FALSE(*InternalAddress::factoryFromIndices("") == *LocalUnresolvedAddress::factory());
}

// The casts the wire form and equality run on give what a dynamic_cast gives, to the family bases and to each
// class, for every class a message is made of and the objects around it.
TEST_F(AddressClassesTest, CastsOfTheWireFormAnswerAsDynamicCast) {
    // Has to come before the table: without a recorded host the RemoteResolvedAddress factory
    // would return the local class, and the remote one would go untested.
    GUIDClass* far = recordFarCoordinator();
    const std::shared_ptr<IObject> internal = InternalAddress::factoryFromIndices("s/1");
    // The list mixes addresses with a message, data, a serializer and the coordinator, so each
    // cast is tried on objects it must refuse as well as on those it must accept. For the DataNull
    // object, for example, both address casts being compared have to give nullptr.
    const std::shared_ptr<IObject> objects[] = {
        internal,
        LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("c", "s/1"),
        RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "s/1", "farhost"),
        LocalResolvedAddress::factoryFromGUIDs(GUIDClass::randomFactory(), ownGUID()),
        RemoteResolvedAddress::factoryFromGUIDs(GUIDClass::randomFactory(), far),
        Message::factoryFromSenderDestinationAddressOpCodePayloadStr(internal, internal, OpCode::PING, "x"),
        DataNull::factory(),
        DataString::factoryFromString("text"),
        SimpleSerializer::factory(),
        InternalCoordinator::factory(),
    };
    for (const std::shared_ptr<IObject>& object : objects) {
        ASSERT_TRUE(object);
        SCOPED_TRACE(object->typeName());
        // Both a mutable and a const pointer to the same object are kept, since the casts below go
        // to const and to non-const targets.
        IObject* o = object.get();
        const IObject* c = o;
        // Comparing the pointers checks more than yes or no. With several base classes a cast may
        // have to shift the address, so a fast cast that accepted the right type but skipped the
        // shift would differ from dynamic_cast here.
        EXPECT_EQ(fastCast<Object>(o), dynamic_cast<Object*>(o));
        EXPECT_EQ(fastCast<const IData>(c), dynamic_cast<const IData*>(c));
        EXPECT_EQ(Serializer_abstract::asSerializerContext(object), dynamic_cast<Serializer_abstract*>(o));
        EXPECT_EQ(Serializer_abstract::asSerializer(object), dynamic_cast<ISerializer*>(o));
        EXPECT_EQ(fastCast<const IAddress>(c), dynamic_cast<const IAddress*>(c));
        EXPECT_EQ(fastCast<const InternalAddress>(c), dynamic_cast<const InternalAddress*>(c));
        EXPECT_EQ(fastCast<const LocalUnresolvedAddress>(c), dynamic_cast<const LocalUnresolvedAddress*>(c));
        EXPECT_EQ(fastCast<const RemoteUnresolvedAddress>(c), dynamic_cast<const RemoteUnresolvedAddress*>(c));
        EXPECT_EQ(fastCast<const LocalResolvedAddress>(c), dynamic_cast<const LocalResolvedAddress*>(c));
        EXPECT_EQ(fastCast<const RemoteResolvedAddress>(c), dynamic_cast<const RemoteResolvedAddress*>(c));
        EXPECT_EQ(fastCast<Message>(o), dynamic_cast<Message*>(o));
    }
}

// Every class reads back equal from its wire form; the reader refuses what a writer cannot have written.
TEST_F(AddressClassesTest, WireFormRoundTrips) {
    GUIDClass* far = recordFarCoordinator();
    GUIDClass* random = GUIDClass::randomFactory();
    const std::shared_ptr<IObject> addresses[] = {
        InternalAddress::factoryFromIndices("a/0/b/1"),
        LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Other", "x/3"),
        RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("Other", "x/3", "farhost"),
        LocalResolvedAddress::factoryFromGUIDs(random, ownGUID()),
        RemoteResolvedAddress::factoryFromGUIDs(random, far),
    };
    for (const auto& address : addresses) {
        SCOPED_TRACE(address->toString());
        // The text is read back, compared by value, and then written a second time. Comparing the
        // two texts would also show a difference in a field that operator== does not look at.
        const std::string text = Data_abstract::serializeToStr(address);
        std::shared_ptr<IObject> readBack = Data_abstract::deserializeFromStr(text);
        ASSERT_EQ(typeOf(readBack), address->typeName());
        EXPECT_TRUE(*readBack == *address);
        EXPECT_EQ(Data_abstract::serializeToStr(readBack), text);
    }
    // Fixes the exact layout, which a round trip alone cannot do: writer and reader could change
    // together and still agree. The local class writes its two GUIDs and the coordinator name, but
    // no host. The subscripts follow the order of the table above.
    EXPECT_EQ(Data_abstract::serializeToStr(addresses[3]),
              "LocalResolvedAddress\n" + random->toString() + "\n" + ownGUID()->toString() + "\n" + kOwn + "\n");
    EXPECT_EQ(Data_abstract::serializeToStr(addresses[2]), "RemoteUnresolvedAddress\nOther\nx/3\nfarhost\n");
}

// Each text breaks off early or holds a field that fails its check, and the reader must return
// nothing for it. Two lines are expected per text: one naming the failed field or the end of the
// input, and one from the caller whose check of serializeDeserializeContent failed.
TEST_F(AddressClassesTest, WireFormRefusals) {
    const std::string guid = GUIDClass::randomFactory()->toString();
    struct Case {
        std::string label;
        std::string text;
        std::string logLine;
    };
    const Case cases[] = {
        {"resolved cut after its GUIDs", "LocalResolvedAddress\n" + guid + "\n" + guid + "\n", "serializer at end"},
        {"remote resolved cut after its GUIDs", "RemoteResolvedAddress\n" + guid + "\n" + guid + "\n",
         "serializer at end"},
        {"empty addressed GUID", "LocalResolvedAddress\n\n" + guid + "\nname\n",
         "SANITY_CHECK failed: 'fAddressedGUID' evaluates to false"},
        {"zero upstream GUID", "LocalResolvedAddress\n" + guid + "\n00000000-0000-0000-0000-000000000000\nname\n",
         "SANITY_CHECK failed: 'fUpstreamCoordinatorGUID' evaluates to false"},
        {"coordinator name no identifier", "LocalUnresolvedAddress\n1bad\nx/0\n",
         "SANITY_CHECK failed: 'Utils::isIdentifierName(fCoordinatorName)' evaluates to false"},
    };
    // Makes the coordinator before the objects are counted; if it were first created inside the
    // loop, its own objects would look like leftovers of a refused read.
    ASSERT_TRUE(coordinator());
    const uint64_t objectsBefore = Object::getObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        // The returned pointer is a temporary that is gone at the end of this statement, so
        // nothing in the test itself keeps an object alive until the final count.
        EXPECT_FALSE(Data_abstract::deserializeFromStr(c.text));
        EXPECT_EQ(loggedCount(c.logLine), 1u);
        EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'address->serializeDeserializeContent( "
                              "SerializeDeserialize::DESERIALIZE, serializerObj)' evaluates to false"),
                  1u);
    }
    EXPECT_EQ(Object::getObjectCount(), objectsBefore);
}

TEST_F(AddressClassesTest, ClassRegistration) {
    using Register = bool (*)(RegisterDeregister);
    // The five functions share one signature, so a plain function pointer can run the same checks
    // on each class.
    for (Register registerDeregister :
         {&InternalAddress::registerDeregisterClass, &LocalUnresolvedAddress::registerDeregisterClass,
          &RemoteUnresolvedAddress::registerDeregisterClass, &LocalResolvedAddress::registerDeregisterClass,
          &RemoteResolvedAddress::registerDeregisterClass}) {
        clearLogLines();
        // A mode the function does not know gives false and one log line.
        EXPECT_FALSE(registerDeregister(static_cast<RegisterDeregister>(2)));
        EXPECT_EQ(loggedCount("no registerDeregister"), 1u);
        // The classes are already registered at this point, so registering again is refused.
        // Nothing is deregistered here, which leaves the reader able to make these classes from
        // text.
        EXPECT_FALSE(registerDeregister(RegisterDeregister::REGISTER));
        EXPECT_TRUE(logged("duplicate typeName"));
    }
}

// Resolution where no service is involved.
TEST_F(AddressClassesTest, ResolutionWithoutServices) {
    // The rows depend on two records: the far coordinator, known through its sender address, and
    // the IP address of "farhost", which marks it as another host.
    GUIDClass* far = recordFarCoordinator();
    GUIDClass* random = GUIDClass::randomFactory();
    InternalCoordinator::registerHostName("farhost", "10.0.0.5");
    struct Case {
        std::string label;
        std::shared_ptr<IObject> address;
        // "self": resolves to itself; "equal": to a new, equal address; "empty"; otherwise the type of a new address.
        std::string expected;
    };
    // Resolution gives nothing when the target cannot be found from here: a random GUID under this
    // coordinator, an upstream coordinator never recorded, or a service that does not exist. An
    // address that belongs to another coordinator is passed on as it is, or as an equal copy in
    // the remote resolved case.
    const Case cases[] = {
        {"local unresolved other coordinator",
         LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("SomeCoordinator", "s/0"), "self"},
        {"remote unresolved other host",
         RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("c", "s/0", "farhost"), "self"},
        {"local resolved random addressed, own upstream", LocalResolvedAddress::factoryFromGUIDs(random, ownGUID()),
         "empty"},
        {"local resolved own addressed, random upstream", LocalResolvedAddress::factoryFromGUIDs(ownGUID(), random),
         "empty"},
        {"local resolved through a recorded coordinator", LocalResolvedAddress::factoryFromGUIDs(random, far), "self"},
        {"remote resolved other host", RemoteResolvedAddress::factoryFromGUIDs(random, far), "equal"},
        {"internal to a service not there", InternalAddress::factoryFromIndices("net.quorvalen.service.null/1"),
         "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<const IObject> resolved = as<IAddress>(c.address)->resolved();
        if (c.expected == "self") {
            // Compares pointers, because "self" means the very same object. The "equal" branch
            // below asks for the opposite: another object with the same value.
            EXPECT_EQ(resolved.get(), static_cast<const IObject*>(c.address.get()));
        } else if (c.expected == "equal") {
            ASSERT_TRUE(resolved);
            EXPECT_NE(resolved.get(), static_cast<const IObject*>(c.address.get()));
            EXPECT_TRUE(*resolved == *c.address);
        } else {
            EXPECT_FALSE(resolved);
        }
    }
    // A name on this host through the coordinator map resolves as the local address of the mapped name.
    LocalUnresolvedAddress::addCoordinatorMapping("short", "Target.Coordinator");
    // (Read from its wire form: the factory would make a local address of it at once.)
    std::shared_ptr<IObject> remoteOnLocal =
        Data_abstract::deserializeFromStr("RemoteUnresolvedAddress\nshort\ns/0\nlocalhost\n");
    // The reader keeps the class and fields as written, even with "localhost" as the host. This is
    // how a RemoteUnresolvedAddress for this host can exist at all.
    ASSERT_EQ(typeOf(remoteOnLocal), "RemoteUnresolvedAddress");
    // One call makes both changes: "localhost" turns the address into the local class, and the map
    // turns "short" into "Target.Coordinator". The result is still unresolved, since that name is
    // not this coordinator's.
    std::shared_ptr<const IObject> resolved = as<IAddress>(remoteOnLocal)->resolved();
    ASSERT_EQ(typeOf(resolved), "LocalUnresolvedAddress");
    EXPECT_EQ(urlOf(resolved), "qvl:///Target.Coordinator/s/0");
}

// The unresolved classes name their coordinator by its coordinator name.
TEST_F(AddressClassesTest, UpstreamCoordinatorOfUnresolvedAddresses) {
    // The name given here is what the remote address below is looked up by; the recorded sender
    // ties it to the GUID.
    GUIDClass* far = recordFarCoordinator("far.coordinator", "farhost");
    auto local = as<LocalUnresolvedAddress>(
        LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, "net.quorvalen.service.null/0"));
    EXPECT_EQ(local->getUpstreamCoordinatorGUID(), ownGUID());
    auto remote = as<RemoteUnresolvedAddress>(
        RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("far.coordinator", "", "farhost"));
    EXPECT_EQ(remote->getUpstreamCoordinatorGUID(), far);
    // Clears the log so that the failed assignment checked below can come only from the unknown
    // name.
    clearLogLines();
    auto unknown = as<LocalUnresolvedAddress>(LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("nobody", ""));
    // An unknown coordinator name gives nullptr and a log line, so callers have to check the GUID
    // before they use it.
    EXPECT_EQ(unknown->getUpstreamCoordinatorGUID(), nullptr);
    EXPECT_TRUE(logged("ASSIGN failed: 'upstreamCoordinatorGUID = "));
    auto internal = as<InternalAddress>(InternalAddress::factoryFromIndices("x/0"));
    // An InternalAddress belongs to this coordinator by its class, so its upstream GUID is the own
    // one whatever service its indices name.
    EXPECT_EQ(internal->getUpstreamCoordinatorGUID(), ownGUID());
}

// Without a coordinator object (while shutting down) the GUID addresses have no GUIDs and say why.
TEST_F(AddressClassesTest, WithoutCoordinator) {
    // After the reset and the shutdown mark InternalCoordinator::factory() yields no object; the
    // failed assignment expected in the log below is that empty result.
    InternalCoordinator::resetStaticStateForTests();
    InternalCoordinator::markShuttingDown();
    clearLogLines();
    // Null GUIDs normally stand for this coordinator's own. With no coordinator to supply them the
    // address is still made, but both GUIDs stay null.
    std::shared_ptr<IObject> address = LocalResolvedAddress::factoryFromGUIDs(nullptr, nullptr);
    ASSERT_TRUE(address);
    EXPECT_TRUE(logged("ASSIGN failed: 'internalCoordinator = std::dynamic_pointer_cast<Qvl::InternalCoordinator>("
                       "Qvl::InternalCoordinator::factory());'"));
    auto guids = as<IGUIDAddress>(address);
    EXPECT_EQ(guids->getAddressedGUID(), nullptr);
    // The class name is followed by three empty lines: addressed GUID, upstream coordinator GUID
    // and coordinator name. Missing values keep their line, so the field order holds.
    EXPECT_EQ(Data_abstract::serializeToStr(address), "LocalResolvedAddress\n\n\n\n");
    std::string tail;
    // Even the shortest URL for this coordinator needs the coordinator object, so the reader gives
    // nothing here, although it accepts the same text in normal running.
    EXPECT_FALSE(Address_abstract::factoryFromURL("qvl:////", tail));
}

} // namespace
} // namespace QvlMessagingTesting

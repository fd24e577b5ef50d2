// Object identity, the object and factory registries (also after their release), the deleter, the
// self-test hook and the operation-code texts.
#include <functional>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlObject/QvlObject.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlTest/QvlTest.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::ClassTest;
using Qvl::GUIDClass;
using Qvl::IObject;
using Qvl::Object;
using Qvl::OpCode;

// Sets the count of running self-tests, which only the self-test framework changes otherwise.
struct RunningTests : Qvl::Test {
    // The counter is reached through inheritance, which is the only reason for deriving from Test;
    // no instance is made.
    static void set(int32_t count) { fRunningTestCount = count; }
};

// The constant exists so that its initializer runs and adds the hook. These registries and the
// counter are static, so without a reset a class test or a raised count would carry over into the
// next test.
const bool kResetRegistered = QvlTesting::addResetHook([] {
    Object::resetRegistriesForTests();
    ClassTest::clearClassTestsForTests();
    RunningTests::set(0);
});

// Shared by all RecordingProbe objects and written even from their destructor, so a test clears it
// before making the object it wants to follow.
std::vector<std::string> gEvents;

// A registrable class made the way every class of the system makes its objects.
class Probe : public Object {
public:
    // Doubles as the key for the class test: ProbeClassTest registers under this name by default,
    // and test() looks the object's test up by its type name.
    static const std::string TYPENAME;
    std::string typeName() const override { return TYPENAME; }

    // The object needs an owning shared_ptr before it can be registered, because the registry
    // later hands out shared pointers to it. The deleter given here is what deregisters it when
    // the last owner goes.
    static std::shared_ptr<IObject> factory() {
        std::shared_ptr<IObject> obj(new Probe(), &Probe::deleter);
        Object::registerObjectID(obj);
        return obj;
    }
    // Takes the concrete type, as the shared_ptr above holds a Probe, and leaves the whole
    // teardown to Object::deleter.
    static void deleter(Probe* probe) { Object::deleter(probe); }
};
const std::string Probe::TYPENAME = "Probe";

// Records the deleter's steps and what the registries say when the destructor runs.
class RecordingProbe : public Probe {
public:
    // The count is read inside the destructor, so it tells whether the ID was already deregistered
    // by the time the object is destroyed.
    ~RecordingProbe() override {
        gEvents.push_back("destroyed, count " + std::to_string(Object::getObjectCount()));
    }
    // Notes the step, then does the real work and returns its result, so the deleter sees the same
    // outcome as with a plain Probe.
    bool deregisterObjectID() const override {
        gEvents.push_back("ID");
        return Probe::deregisterObjectID();
    }
    bool deregisterObjectGUID() const override {
        gEvents.push_back("GUID");
        return Probe::deregisterObjectGUID();
    }
    // Uses Object::deleter directly. It works through a base pointer, so the recording overrides
    // are reached by virtual dispatch.
    static std::shared_ptr<IObject> factory() {
        std::shared_ptr<IObject> obj(new RecordingProbe(), &Object::deleter);
        Object::registerObjectID(obj);
        return obj;
    }
};

class ObjectTest : public QvlTesting::Fixture {};

TEST_F(ObjectTest, IDsCountUpAndAreNeverReused) {
    // Objects made elsewhere may still be registered, so the counts here are compared with this
    // starting value and not with zero.
    const uint64_t baseCount = Object::getObjectCount();
    auto a = Probe::factory();
    auto b = Probe::factory();
    ASSERT_GE(a->getID(), 1u);
    EXPECT_EQ(b->getID(), a->getID() + 1);
    EXPECT_TRUE(a->isObjectIDRegistered());
    EXPECT_EQ(Object::getObjectCount(), baseCount + 2);
    EXPECT_EQ(Object::getObjectFromID(a->getID()), a);
    EXPECT_EQ(Object::getObjectFromID(b->getID()), b);

    const uint64_t aID = a->getID();
    // The registry does not own its objects: dropping this one pointer runs the deleter at once,
    // and the lookup by the old ID then finds nothing.
    a.reset();
    EXPECT_EQ(Object::getObjectFromID(aID), nullptr);
    EXPECT_EQ(Object::getObjectCount(), baseCount + 1);
    auto c = Probe::factory();
    // With a at ID n and b at n + 1, c gets n + 2 although n has become free.
    EXPECT_EQ(c->getID(), b->getID() + 1);
    // Zero is not a valid ID, as the first check on a shows; looking it up gives null without
    // logging, just like the ID of a deleted object.
    EXPECT_EQ(Object::getObjectFromID(0), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ObjectTest, RegisteringTwiceOrANonObjectFails) {
    auto a = Probe::factory();
    const uint64_t id = a->getID();
    const uint64_t count = Object::getObjectCount();
    // The second registration is refused before anything changes: the object keeps its first ID
    // and is not counted twice.
    EXPECT_FALSE(Object::registerObjectID(a));
    EXPECT_TRUE(logged("ERROR: in ") && logged(" already registered"));
    EXPECT_EQ(a->getID(), id);
    EXPECT_EQ(Object::getObjectCount(), count);

    clearLogLines();
    // Here the conversion to Object fails, and the log line quotes the failed statement itself.
    // The count must not move.
    EXPECT_FALSE(Object::registerObjectID(Object::fNullObjectPtr));
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'Object obj = objPtr;'"));
    EXPECT_EQ(Object::getObjectCount(), count);
}

TEST_F(ObjectTest, DeleterDeregistersIDThenGUIDThenDeletes) {
    gEvents.clear();
    const uint64_t baseCount = Object::getObjectCount();
    auto obj = RecordingProbe::factory();
    // Without a GUID the deleter would leave out the GUID step, and the expected list below would
    // be one entry short.
    GUIDClass* guid = obj->createGUID();
    const uint64_t id = obj->getID();
    obj.reset();
    // The destructor must see the starting count. If it was 5, making the object raises it to 6,
    // the ID step brings it back to 5, and only then is the object destroyed.
    const std::vector<std::string> expected = {"ID", "GUID", "destroyed, count " + std::to_string(baseCount)};
    EXPECT_EQ(gEvents, expected);
    EXPECT_EQ(Object::getObjectFromID(id), nullptr);
    EXPECT_EQ(Object::getRegisteredObject(guid), nullptr);
    EXPECT_TRUE(logLines().empty());

    // An object without a GUID skips the GUID step; a null pointer is refused.
    gEvents.clear();
    // The temporary is the sole owner, so reset() runs the whole deleter within this line.
    RecordingProbe::factory().reset();
    EXPECT_EQ(gEvents, (std::vector<std::string>{"ID", "destroyed, count " + std::to_string(baseCount)}));
    Object::deleter(nullptr);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'object' evaluates to false"));
}

TEST_F(ObjectTest, GUIDIsCreatedOnceAndFindsTheObject) {
    auto obj = Probe::factory();
    EXPECT_EQ(obj->getGUID(), nullptr);
    EXPECT_FALSE(obj->isObjectGUIDRegistered());
    EXPECT_EQ(obj->toString(), "Probe");

    GUIDClass* guid = obj->createGUID();
    ASSERT_NE(guid, nullptr);
    // A second call returns the existing GUID instead of making another, so a pointer taken
    // earlier stays the object's GUID.
    EXPECT_EQ(obj->createGUID(), guid);
    EXPECT_EQ(obj->getGUID(), guid);
    EXPECT_TRUE(obj->isObjectGUIDRegistered());
    EXPECT_EQ(Object::getRegisteredObject(guid), obj);
    EXPECT_EQ(obj->toString(), "Probe[" + guid->toString() + "])");
    // The length adds up as 5 for the type name, 1 for the opening bracket, 36 for the GUID text
    // and 2 for the closing characters, 44 in all.
    EXPECT_EQ(obj->toString().size(), 5u + 1 + 36 + 2);
    // The object holds its GUID while it lives, once however often it is asked for.
    EXPECT_EQ(guid->getHoldCount(), 1u);

    // The raw GUID pointer is still used after its object has died: the GUID itself outlives the
    // hold, which the deleter gives back along with the registry entry.
    obj.reset();
    EXPECT_EQ(guid->getHoldCount(), 0u);
    EXPECT_EQ(Object::getRegisteredObject(guid), nullptr);
    EXPECT_TRUE(logLines().empty());

    // A null GUID is logged, while a GUID that is merely no longer registered gave null silently
    // just above.
    EXPECT_EQ(Object::getRegisteredObject(nullptr), nullptr);
    EXPECT_TRUE(logged(" no guid"));
}

TEST_F(ObjectTest, GUIDOfAnUnregisteredObjectStaysUnknown) {
    std::shared_ptr<IObject> obj(new Probe(), &Probe::deleter);  // never ID-registered
    // Registering the GUID starts with a lookup of the object by its own ID, which fails here. The
    // GUID is nevertheless made, stored in the object and returned, so a non-null result does not
    // prove that it can be looked up.
    GUIDClass* guid = obj->createGUID();
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'IObject nonConstObjPtr = "
                       "Qvl::Object::getObjectFromID(objPtr->getID());'"));
    EXPECT_TRUE(logged(" failed to register"));
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(obj->getGUID(), guid);
    EXPECT_EQ(Object::getRegisteredObject(guid), nullptr);

    clearLogLines();
    // An object that has a GUID missing from the registry is an error and is logged; an object
    // with no GUID at all answers false silently, as in the test before.
    EXPECT_FALSE(obj->isObjectGUIDRegistered());
    EXPECT_TRUE(logged(" object not registered"));
}

TEST_F(ObjectTest, DeregisterObjectClearsBothRegistrationsOfALiveObject) {
    const uint64_t baseCount = Object::getObjectCount();
    auto obj = Probe::factory();
    GUIDClass* guid = obj->createGUID();
    const uint64_t id = obj->getID();

    // Unlike the two single steps in the next test, this one also clears the object's ID and GUID
    // fields and gives up the hold on the GUID, while the object itself lives on.
    EXPECT_TRUE(obj->deregisterObject());
    EXPECT_EQ(obj->getID(), 0u);
    EXPECT_EQ(obj->getGUID(), nullptr);
    EXPECT_EQ(guid->getHoldCount(), 0u);
    EXPECT_EQ(Object::getObjectFromID(id), nullptr);
    EXPECT_EQ(Object::getRegisteredObject(guid), nullptr);
    EXPECT_EQ(Object::getObjectCount(), baseCount);

    // It can be registered again, under a new ID.
    EXPECT_TRUE(Object::registerObjectID(obj));
    EXPECT_GT(obj->getID(), id);
    // The object has no GUID any more, so its deleter has only the new ID to deregister and
    // nothing is logged.
    obj.reset();
    EXPECT_EQ(Object::getObjectCount(), baseCount);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ObjectTest, DeregisteringOnlyTheIDOrGUIDKeepsTheFields) {
    const uint64_t baseCount = Object::getObjectCount();
    auto obj = Probe::factory();
    GUIDClass* guid = obj->createGUID();
    const uint64_t id = obj->getID();

    // Only the registry entry goes; the object keeps its GUID pointer. A second attempt therefore
    // finds a GUID but no entry for it, and fails with a log line.
    EXPECT_TRUE(obj->deregisterObjectGUID());
    EXPECT_EQ(obj->getGUID(), guid);
    EXPECT_EQ(Object::getRegisteredObject(guid), nullptr);
    EXPECT_FALSE(obj->deregisterObjectGUID());
    EXPECT_TRUE(logged(" object not registered"));

    clearLogLines();
    // The same holds for the ID: the field keeps its old value after the entry is gone, so a
    // nonzero getID() does not prove that the object is registered.
    EXPECT_TRUE(obj->deregisterObjectID());
    EXPECT_EQ(obj->getID(), id);
    EXPECT_EQ(Object::getObjectCount(), baseCount);
    EXPECT_FALSE(obj->deregisterObjectID());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'iter != fIDToObjectMap->end()' evaluates to false"));
    EXPECT_EQ(Object::getObjectCount(), baseCount);  // not counted down twice
}

TEST_F(ObjectTest, CountIgnoresObjectsThatDiedUnderAnotherDeleter) {
    const uint64_t baseCount = Object::getObjectCount();
    std::shared_ptr<IObject> plain(new Probe());  // ordinary deleter: never deregistered
    ASSERT_TRUE(Object::registerObjectID(plain));
    const uint64_t id = plain->getID();
    plain.reset();
    // The count follows registrations, not lifetimes. Nobody deregistered this object, so it still
    // counts as one, while the lookup meets an entry whose object is gone and returns null.
    EXPECT_EQ(Object::getObjectCount(), baseCount + 1);
    EXPECT_EQ(Object::getObjectFromID(id), nullptr);
    EXPECT_FALSE(logged("object counts differ"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ObjectTest, LogObjectsWritesOneNotePerLiveObject) {
    // Level 3 lets notes through, and notes are what logObjects() writes.
    Qvl::Logger::setLogLevel(3);
    auto a = Probe::factory();
    auto b = Probe::factory();
    b->createGUID();
    // Dies under the ordinary deleter, so its registry entry stays behind with no object; the
    // listing must skip such an entry, which leaves two lines for three registrations.
    std::shared_ptr<IObject> dead(new Probe());
    Object::registerObjectID(dead);
    dead.reset();
    clearLogLines();
    Object::logObjects();
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_EQ(loggedCount("NOTE : in "), 2u);
    EXPECT_EQ(loggedCount(" Probe"), 2u);
    EXPECT_TRUE(logged(b->toString()));
    // Live objects do not add type names here: this call reads the prototype map, not the object
    // registry.
    EXPECT_TRUE(Object::getRegisteredTypeNames().empty());
}

TEST_F(ObjectTest, IdentityComparison) {
    auto a = Probe::factory();
    auto b = Probe::factory();
    EXPECT_TRUE(*a == *a);
    EXPECT_FALSE(*a != *a);
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a != *b);
    // Both objects have the same class and no state of their own, so only their identity can tell
    // them apart, in the hash as well as in the operators.
    EXPECT_NE(a->hash(), b->hash());
}

// fastCast answers as dynamic_cast does: the exact class, the class of a subclass's object, null for another
// class and for no object; asked twice, so that the second answer comes from what the first one kept.
TEST_F(ObjectTest, FastCastFindsTheClassAndItsSubclasses) {
    // Inherits typeName(), so it also calls itself Probe. A cast that went by the type name would
    // mix the two classes up.
    class SubProbe : public Probe {};
    Probe probe;
    SubProbe sub;
    IObject* probeObj = &probe;
    IObject* subObj = &sub;
    const IObject* constSubObj = &sub;
    // The first round fills what the cast remembers and the second reads it, so a wrongly kept
    // answer would show up only in round 1.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(Qvl::fastCast<Probe>(probeObj), &probe);
        EXPECT_EQ(Qvl::fastCast<Probe>(subObj), static_cast<Probe*>(&sub));
        EXPECT_EQ(Qvl::fastCast<const Probe>(constSubObj), static_cast<const Probe*>(&sub));
        EXPECT_EQ(Qvl::fastCast<SubProbe>(subObj), &sub);
        // Asked after the casts to Probe succeeded for the same object: an answer kept for one
        // target class must not be given for another.
        EXPECT_EQ(Qvl::fastCast<SubProbe>(probeObj), nullptr);
        EXPECT_EQ(Qvl::fastCast<Probe>(static_cast<IObject*>(nullptr)), nullptr);
        EXPECT_EQ(Qvl::fastCast<Object>(probeObj), static_cast<Object*>(&probe));
        EXPECT_EQ(Qvl::fastCast<Object>(subObj), static_cast<Object*>(&sub));
    }
}

// --- factory registries ---

std::shared_ptr<IObject> makeProbe() { return Probe::factory(); }
// Returns no object, so that calling a registered name tells whether this factory or makeProbe is
// the one in place.
std::shared_ptr<IObject> makeNothing() { return nullptr; }
std::shared_ptr<IObject> makeProbeByName(std::shared_ptr<IObject>, const std::string&) { return Probe::factory(); }
std::shared_ptr<IObject> readProbe(const std::shared_ptr<IObject>&) { return Probe::factory(); }
std::shared_ptr<IObject> readNothing(const std::shared_ptr<IObject>&) { return nullptr; }

// The three families behave alike; each is driven through the same steps.
struct Family {
    // Used twice: as the label in failure traces, and as the text expected in the log once the
    // registries are released.
    const char* mapMessage;
    std::function<bool(const std::string&)> registerFirst;
    std::function<bool(const std::string&)> registerSecond;
    std::function<bool(const std::string&)> deregister;
    std::function<bool(const std::string&)> isNull;
    // Calls the registered factory; the first one makes an object, the second none.
    std::function<bool(const std::string&)> callMakesObject;
};

// The entries follow the field order of Family. The by-name family has no call step, so its last
// field is an empty function, which the tests check before calling. The others tell their two
// factories apart by whether a call makes an object.
std::vector<Family> families() {
    return {
        {"no fFactoryMap", [](const std::string& n) { return Object::registerFactory(n, &makeProbe); },
         [](const std::string& n) { return Object::registerFactory(n, &makeNothing); },
         [](const std::string& n) { return Object::deregisterFactory(n); },
         [](const std::string& n) { return Object::getFactory(n).wrappedFactoryIsNull(); },
         [](const std::string& n) { return Object::getFactory(n).call() != nullptr; }},
        {"no fByNameFactoryMap",
         [](const std::string& n) { return Object::registerByNameFactory(n, &makeProbeByName); },
         [](const std::string& n) { return Object::registerByNameFactory(n, nullptr); },
         [](const std::string& n) { return Object::deregisterByNameFactory(n); },
         [](const std::string& n) { return Object::getByNameFactory(n).wrappedFactoryIsNull(); }, nullptr},
        {"no fDeserializationFactoryMap",
         [](const std::string& n) { return Object::registerDeserializationFactory(n, &readProbe); },
         [](const std::string& n) { return Object::registerDeserializationFactory(n, &readNothing); },
         [](const std::string& n) { return Object::deregisterDeserializationFactory(n); },
         [](const std::string& n) { return Object::getDeserializationFactory(n).wrappedFactoryIsNull(); },
         [](const std::string& n) { return Object::getDeserializationFactory(n).call(nullptr) != nullptr; }},
    };
}

TEST_F(ObjectTest, FactoryRegistriesKeepTheFirstFactoryOfAName) {
    // Each family has its own registry, so all of them can use the name "Probe" without clashing.
    for (const Family& f : families()) {
        SCOPED_TRACE(f.mapMessage);
        clearLogLines();
        EXPECT_TRUE(f.isNull("Probe"));
        EXPECT_TRUE(logLines().empty());  // an unknown name is not an error

        EXPECT_TRUE(f.registerFirst("Probe"));
        EXPECT_FALSE(f.isNull("Probe"));
        EXPECT_FALSE(f.registerSecond("Probe"));
        EXPECT_TRUE(logged(" duplicate typeName"));
        if (f.callMakesObject) {
            EXPECT_TRUE(f.callMakesObject("Probe"));  // the first factory stayed
        }
        // Another name is still unknown, so the lookup really goes by name.
        EXPECT_TRUE(f.isNull("Other"));

        clearLogLines();
        EXPECT_TRUE(f.deregister("Probe"));
        EXPECT_TRUE(f.isNull("Probe"));
        // With the maps in place, a second deregistration is an error; after a release the same
        // call succeeds silently.
        EXPECT_FALSE(f.deregister("Probe"));
        EXPECT_TRUE(logged(" unregistered typeName"));
    }
}

TEST_F(ObjectTest, WrapperCallLogsAMissingObjectOrFactory) {
    // Registration accepts a factory that makes nothing, since it does not call it; the missing
    // object is noticed only when the wrapper is called.
    ASSERT_TRUE(Object::registerFactory("Empty", &makeNothing));
    EXPECT_EQ(Object::getFactory("Empty").call(), nullptr);
    EXPECT_TRUE(logged(" no object"));
    ASSERT_TRUE(Object::registerDeserializationFactory("Empty", &readNothing));
    clearLogLines();
    EXPECT_EQ(Object::getDeserializationFactory("Empty").call(nullptr), nullptr);
    EXPECT_TRUE(logged(" no object"));

    // Calling a wrapper of an unregistered name is refused instead of crashing.
    clearLogLines();
    EXPECT_EQ(Object::getFactory("Unknown").call(), nullptr);
    EXPECT_EQ(Object::getDeserializationFactory("Unknown").call(nullptr), nullptr);
    // One line for each of the two calls: both wrappers check for a null factory before using it.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'fWrappedFactory' evaluates to false"), 2u);
}

// --- after Object::releaseRegistries() ---

TEST_F(ObjectTest, ReleasedFactoryRegistriesFailRegistrationAndDeregisterSilently) {
    // The level is raised so that the silence expected of deregister() below means that nothing
    // was written, not that a line was filtered out.
    Qvl::Logger::setLogLevel(4);
    Object::releaseRegistries();
    for (const Family& f : families()) {
        SCOPED_TRACE(f.mapMessage);
        clearLogLines();
        EXPECT_FALSE(f.registerFirst("Probe"));
        EXPECT_TRUE(logged(std::string(" ") + f.mapMessage));
        clearLogLines();
        EXPECT_TRUE(f.isNull("Probe"));
        EXPECT_TRUE(logged(std::string(" ") + f.mapMessage));
        clearLogLines();
        // With the map gone there is nothing left to remove, so this counts as success for a name
        // that was never registered. Code that deregisters late in the shutdown thus gets no
        // error.
        EXPECT_TRUE(f.deregister("Probe"));
        EXPECT_TRUE(logLines().empty());
    }
}

TEST_F(ObjectTest, ReleasedObjectRegistriesGiveEmptyResults) {
    Qvl::Logger::setLogLevel(4);
    // The objects have to be made before the release, as registering an ID fails afterwards. One
    // has a GUID and one has none, so that both createGUID() and the GUID steps can be tried
    // later.
    auto withGUID = Probe::factory();
    GUIDClass* guid = withGUID->createGUID();
    auto withoutGUID = Probe::factory();
    // The count is kept apart from the map and survives its release. The failed registration in
    // the first case below must not raise it.
    const uint64_t count = Object::getObjectCount();
    Object::releaseRegistries();

    struct Case {
        const char* name;
        std::function<bool()> op;  // true when the result is the empty one
        const char* text;          // the one line logged, or nullptr for none
    } cases[] = {
        {"registerObjectID", [] { return !Object::registerObjectID(std::shared_ptr<IObject>(new Probe())); },
         " no fIDToObjectMap"},
        {"getObjectFromID", [&] { return Object::getObjectFromID(withGUID->getID()) == nullptr; },
         "SANITY_CHECK failed: 'fIDToObjectMap' evaluates to false"},
        {"getRegisteredObject", [&] { return Object::getRegisteredObject(guid) == nullptr; }, " no fObjectMap"},
        {"createGUID", [&] { return withoutGUID->createGUID() == nullptr; },
         "SANITY_CHECK failed: 'fObjectMap' evaluates to false"},
        {"isObjectGUIDRegistered", [&] { return !withGUID->isObjectGUIDRegistered(); },
         "SANITY_CHECK failed: 'fObjectMap' evaluates to false"},
        {"getRegisteredTypeNames", [] { return Object::getRegisteredTypeNames().empty(); }, " no fPrototypeMap"},
        {"testObjectsInIDToObjectMap", [] { return !Object::testObjectsInIDToObjectMap(); },
         "SANITY_CHECK failed: 'fIDToObjectMap' evaluates to false"},
        {"getObjectCount", [&] { return Object::getObjectCount() == count; }, nullptr},
        {"logObjects", [] { Object::logObjects(); return true; }, nullptr},
        {"deregisterObjectID", [&] { return withoutGUID->deregisterObjectID(); }, "NOTE : in "},
        {"deregisterObjectGUID", [&] { return withGUID->deregisterObjectGUID(); }, "NOTE : in "},
    };
    // The order of the cases matters: deregisterObjectGUID comes last, and the lines it logs are
    // still there for the check after the loop.
    for (const auto& c : cases) {
        clearLogLines();
        EXPECT_TRUE(c.op()) << c.name;
        if (c.text == nullptr) {
            EXPECT_TRUE(logLines().empty()) << c.name;
        } else {
            // On a mismatch the first line actually logged is printed; the check for an empty log
            // keeps the index valid.
            EXPECT_TRUE(logged(c.text)) << c.name << ": " << (logLines().empty() ? "" : logLines()[0]);
        }
    }
    EXPECT_TRUE(logged(" no fObjectMap"));  // the GUID deregistration's note

    // Objects that die after the release are deleted without an error.
    clearLogLines();
    // The deleter still tries to deregister, but the missing map yields only a note, so objects
    // that outlive the registries can die normally.
    withGUID.reset();
    withoutGUID.reset();
    EXPECT_TRUE(logged("NOTE : in ") && logged(" no fIDToObjectMap"));
    EXPECT_FALSE(logged("ERROR"));
}

// --- the self-test of live objects ---

class ProbeClassTest : public ClassTest {
public:
    // The check is passed in, so each test decides whether objects pass. The type name can be
    // changed to cover objects of other classes.
    explicit ProbeClassTest(std::function<bool(const std::shared_ptr<const IObject>&)> check,
                            const std::string& classTypeName = Probe::TYPENAME)
        : ClassTest(classTypeName), fCheck(std::move(check)) {}
    std::string getName() const override { return "ProbeClassTest"; }
    bool classTest() override { return true; }
    bool objectTest(const std::shared_ptr<const IObject>& obj) override {
        // Recorded before the check runs, so objects that fail are listed as well, and the length
        // of the list is the number of tests run.
        fSeen.push_back(obj.get());
        return fCheck(obj);
    }
    // Raw pointers that keep nothing alive; they are meant for comparing and counting, as an
    // object may be gone by then.
    std::vector<const IObject*> fSeen;

private:
    std::function<bool(const std::shared_ptr<const IObject>&)> fCheck;
};

// Returns the test so that the caller can read what it has seen. A later registration under the
// same type name takes over from the earlier one, which lets a test swap a passing check for a
// failing one.
std::shared_ptr<ProbeClassTest> registerProbeTest(std::function<bool(const std::shared_ptr<const IObject>&)> check) {
    auto test = std::make_shared<ProbeClassTest>(std::move(check));
    ClassTest::registerClassTest(test);
    return test;
}

TEST_F(ObjectTest, TestRunsTheClassTestOnlyWhileTheCoordinatorRuns) {
    auto classTest = registerProbeTest([](const auto&) { return true; });
    auto obj = Probe::factory();
    // Outside the running phase test() reports success without calling the class test, so a true
    // result alone does not mean that the object was checked.
    EXPECT_TRUE(obj->test());  // not started
    EXPECT_TRUE(classTest->fSeen.empty());

    Qvl::InternalCoordinator::markStarted();
    EXPECT_TRUE(obj->test());
    EXPECT_TRUE(obj->test());  // a passed test may run again
    EXPECT_EQ(classTest->fSeen, (std::vector<const IObject*>{obj.get(), obj.get()}));

    // Shutting down closes the gate again: the call still succeeds, and the list stays at two
    // entries.
    Qvl::InternalCoordinator::markShuttingDown();
    EXPECT_TRUE(obj->test());
    EXPECT_EQ(classTest->fSeen.size(), 2u);
    EXPECT_TRUE(logLines().empty());
}

// Asking whether the coordinator runs makes none: with no coordinator object the process still counts as
// terminating afterwards, and nothing was logged.
TEST_F(ObjectTest, TestMakesNoCoordinator) {
    auto classTest = registerProbeTest([](const auto&) { return true; });
    auto obj = Probe::factory();
    ASSERT_TRUE(Qvl::InternalCoordinator::isTerminating());
    EXPECT_TRUE(obj->test());
    EXPECT_TRUE(Qvl::InternalCoordinator::isTerminating());
    Qvl::InternalCoordinator::markStarted();
    EXPECT_TRUE(obj->test());
    EXPECT_TRUE(Qvl::InternalCoordinator::isTerminating());
    // Of the two calls only the one after markStarted() reached the class test, so the started
    // state is enough and no coordinator object is needed.
    EXPECT_EQ(classTest->fSeen.size(), 1u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ObjectTest, AFailedObjectTestIsLoggedOnce) {
    Qvl::InternalCoordinator::markStarted();
    auto classTest = registerProbeTest([](const auto&) { return false; });
    auto obj = Probe::factory();
    EXPECT_FALSE(obj->test());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'classTest->objectTest(shared_from_this())' evaluates to false"));
    clearLogLines();
    // A failure is remembered in the object: the next call returns true without running the test,
    // so the same fault is not reported again. A passed object, in contrast, is tested anew each
    // time.
    EXPECT_TRUE(obj->test());
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(classTest->fSeen.size(), 1u);
}

TEST_F(ObjectTest, AClassWithoutClassTestFailsOnce) {
    Qvl::InternalCoordinator::markStarted();
    auto obj = Probe::factory();
    EXPECT_FALSE(obj->test());
    // The lookup logs first that it found no entry, then the caller logs its failed assignment.
    // The assertion on the size also protects the two indexed reads below.
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_NE(logLines()[0].find("SANITY_CHECK failed: 'iter != fClassTests.end()' evaluates to false"),
              std::string::npos);
    EXPECT_NE(logLines()[1].find(
                  "ASSIGN_TYPED failed: 'ClassTest classTest = ClassTest::getClassTest(objectTypeName);'"),
              std::string::npos);
    clearLogLines();
    // A missing class test counts as a failed test, so it too is reported once per object.
    EXPECT_TRUE(obj->test());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ObjectTest, TestingLiveObjectsStopsAtTheFirstFailure) {
    Qvl::InternalCoordinator::markStarted();
    // Testing an object makes the coordinator (with its services) when there is none; made here, it and any
    // object an earlier test left alive are walked too, before the probes: their classes pass, so that the
    // first object to fail is a probe.
    const std::shared_ptr<IObject> coordinator = Qvl::InternalCoordinator::factory();
    std::vector<std::shared_ptr<IObject>> objects;
    for (int i = 0; i < 3; ++i) objects.push_back(Probe::factory());
    std::vector<std::shared_ptr<ClassTest>> foreignClassTests;
    // Everything registered besides the three probes: with a count of 8, for example, 5 other
    // objects are to be found.
    const uint64_t foreignCount = Object::getObjectCount() - objects.size();
    // IDs are not reused, so live objects may lie far apart and are searched upwards from 1. The
    // upper limit of 16777216 ends the search when an entry still counts although its object has
    // died, since such an object can never be found.
    for (uint64_t id = 1; foreignClassTests.size() < foreignCount && id < (uint64_t{1} << 24); ++id) {
        const std::shared_ptr<IObject> foreign = Object::getObjectFromID(id);
        if (!foreign || foreign->typeName() == Probe::TYPENAME) continue;
        foreignClassTests.push_back(
            std::make_shared<ProbeClassTest>([](const auto&) { return true; }, foreign->typeName()));
        ClassTest::registerClassTest(foreignClassTests.back());
    }
    // Each test creates and drops objects, changing the registry under the walk.
    auto passing = registerProbeTest([](const auto&) {
        // These 64 probes die when the check returns, so every tested probe adds and removes 64
        // registry entries during the walk. A walk that held on to a position in the map could
        // break here.
        std::vector<std::shared_ptr<IObject>> churn;
        for (int i = 0; i < 64; ++i) churn.push_back(Probe::factory());
        return true;
    });
    EXPECT_TRUE(Object::testObjectsInIDToObjectMap());
    // Exactly the three probes made beforehand: the short-lived ones created during the walk are
    // not visited.
    EXPECT_EQ(passing->fSeen.size(), 3u);

    auto failing = registerProbeTest([](const auto&) { return false; });
    EXPECT_FALSE(Object::testObjectsInIDToObjectMap());
    // The walk ends at the first failing probe, so the other two are not reached.
    EXPECT_EQ(failing->fSeen.size(), 1u);

    // While a self-test runs, nothing is tested.
    auto counting = registerProbeTest([](const auto&) { return true; });
    // A count above zero stands for a self-test in progress. The walk then returns true at once,
    // which keeps a self-test from starting another.
    RunningTests::set(1);
    EXPECT_TRUE(Object::testObjectsInIDToObjectMap());
    EXPECT_TRUE(counting->fSeen.empty());
}

// The walk goes in the order the objects were made, whatever IDs earlier objects took and however large the
// registry's table has grown: the first failure is the same in every run.
TEST_F(ObjectTest, TestingLiveObjectsGoesInTheOrderTheyWereMade) {
    Qvl::InternalCoordinator::markStarted();
    // Earlier objects, gone by now, leave the ID counter and the table's size where they are.
    for (int i = 0; i < 500; ++i) Probe::factory();
    std::vector<std::shared_ptr<IObject>> objects;
    // The expected order, noted as the objects are made; the vector beside it keeps them alive
    // until the walk has passed.
    std::vector<const IObject*> made;
    for (int i = 0; i < 300; ++i) {
        objects.push_back(Probe::factory());
        made.push_back(objects.back().get());
    }
    auto passing = registerProbeTest([](const auto&) { return true; });
    EXPECT_TRUE(Object::testObjectsInIDToObjectMap());
    // Comparing the whole lists checks the order and also that none of the 300 probes is left out
    // or visited twice.
    EXPECT_EQ(passing->fSeen, made);
}

// --- operation codes ---

TEST_F(ObjectTest, OpCodeTexts) {
    // The position in this table is the numeric value of the code, so a code inserted in the
    // middle would shift all later texts and fail the loop.
    const char* const texts[] = {"none",        "terminate",    "ping",    "ping_reply", "logTrace",   "logNote",
                                 "logWarning",  "logError",     "stdOut",  "stdErr",     "openSession",
                                 "closeSession", "eval",        "evalFile", "evalResult", "dataRequest",
                                 "dataReply"};
    for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(Object::opCodeToString(static_cast<OpCode>(i)), texts[i]);
    // Ties a named code to its number: "evalResult" is entry 14 of the table, so EVAL_RESULT must
    // have that value.
    EXPECT_EQ(Object::opCodeToString(OpCode::EVAL_RESULT), "evalResult");
    EXPECT_TRUE(logLines().empty());

    // The first value past the 17 known codes, 0 to 16, and the largest 32-bit value: both give
    // the placeholder text and an error, with no read beyond the known codes.
    for (uint32_t unknown : {17u, 0xFFFFFFFFu}) {
        clearLogLines();
        EXPECT_EQ(Object::opCodeToString(static_cast<OpCode>(unknown)), "?");
        EXPECT_TRUE(logged("ERROR: in ") && logged(" unknown opCode"));
    }
}

} // namespace

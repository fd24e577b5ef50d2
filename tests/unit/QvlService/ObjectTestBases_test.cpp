// The object-test bases: the checks they make of live objects, event sources and services pass on sound
// objects and fail, with their own lines, on objects that break them.
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataString.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlEvent/QvlEventListenerTest_abstract.h"
#include "QvlEvent/QvlEventSource.h"
#include "QvlObject/QvlObject.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceTest_abstract.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlTest/QvlObjectTest_abstract.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::IObject;
using Qvl::Object;

// A new object made the way the system's factories make theirs: ID-registered, freed by Object::deleter.
template <class T>
std::shared_ptr<T> makeRegistered() {
    std::shared_ptr<T> obj(new T(), [](T* p) { Object::deleter(p); });
    Object::registerObjectID(obj);
    return obj;
}

// An event source whose fire can be made to fail, and which keeps a record of the handlers attached.
class BaseProbeSource : public Qvl::EventSource {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<BaseProbeSource> make() { return makeRegistered<BaseProbeSource>(); }
    std::string typeName() const override { return TYPENAME; }
    bool fireEvent(std::shared_ptr<IObject> eventObj) override {
        ++fFires;
        if (fFailFire) return false;
        return EventSource::fireEvent(eventObj);
    }
    bool attachDetachEventHandler(Qvl::AttachDetach attachDetach, const std::string& eventName,
                                  const std::string& eventHandlerName,
                                  std::shared_ptr<Qvl::IEventListener> eventListener) override {
        fAttached += attachDetach == Qvl::AttachDetach::ATTACH ? 1 : -1;
        return EventSource::attachDetachEventHandler(attachDetach, eventName, eventHandlerName, eventListener);
    }
    bool fFailFire = false;
    int fFires = 0;
    int fAttached = 0;
};
const std::string BaseProbeSource::TYPENAME = "BaseProbeSource";

// The least a service is: an event source with a place in a tree. Only the parent is ever set here.
class BaseProbeService : public BaseProbeSource, public virtual Qvl::IService {
public:
    static std::shared_ptr<BaseProbeService> make() { return makeRegistered<BaseProbeService>(); }
    std::string typeName() const override { return fTypeName; }
    std::shared_ptr<IObject> getAddressObj() const override { return nullptr; }
    bool receiveMessage(std::shared_ptr<const IObject>) override { return false; }
    const std::string& getName() const override { return fTypeName; }
    const std::string& getServiceName() const override { return fTypeName; }
    bool isIdle() const override { return true; }
    bool hasParent() const override { return fParent != nullptr; }
    std::shared_ptr<const IObject> getParentObj() const override { return fParent; }
    bool detachFromParent() const override { return false; }
    bool attachToParent(std::shared_ptr<const IObject>) const override { return false; }
    uint64_t getIndexInNameMap() const override { return 0; }
    bool attachChildObj(std::shared_ptr<const IObject>) const override { return false; }
    bool detachChildObj(std::shared_ptr<const IObject>) const override { return false; }
    uint64_t getChildIndexInNameMap(std::shared_ptr<const IObject>) const override { return 0; }
    bool ownsChild(std::shared_ptr<const IObject>) const override { return false; }
    std::shared_ptr<const IObject> getChildByNameIndex(const std::string&, uint64_t) const override {
        return nullptr;
    }
    std::vector<std::shared_ptr<const IObject>> getChildren() const override { return {}; }
    void timeslice_yielding(const std::shared_ptr<Qvl::Task>&, bool& success) override { success = true; }

    std::string fTypeName = "BaseProbeService";
    std::shared_ptr<const IObject> fParent;
};

// A by-name factory that makes nothing: its class counts as having a factory.
std::shared_ptr<IObject> noObjectByName(std::shared_ptr<IObject>, const std::string&) { return nullptr; }

// An object that listens to events.
class BaseProbeListener : public Object, public Qvl::EventListener {
public:
    static std::shared_ptr<BaseProbeListener> make() { return makeRegistered<BaseProbeListener>(); }
    std::string typeName() const override { return "BaseProbeListener"; }
};

// Concrete class tests over the bases.
class BaseObjectSuite : public Qvl::ObjectTest_abstract {
public:
    BaseObjectSuite() : ClassTest("BaseProbe") {}
    std::string getName() const override { return "BaseObjectSuite"; }
};
class BaseServiceSuite : public Qvl::ServiceTest_abstract {
public:
    BaseServiceSuite() : ClassTest("BaseProbeService") {}
    std::string getName() const override { return "BaseServiceSuite"; }
    bool eventReceived() const { return fEventReceived; }
};

class BaseListenerSuite : public Qvl::EventListenerTest_abstract {
public:
    BaseListenerSuite() : ClassTest("BaseProbeListener") {}
    std::string getName() const override { return "BaseListenerSuite"; }
};

class ObjectTestBases : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(Qvl::InternalCoordinator::registerObjectClasses());
        Object::registerByNameFactory(BaseProbeSource::TYPENAME,
                                      &noObjectByName);
        Object::registerByNameFactory("BaseProbeService",
                                      &noObjectByName);
        clearLogLines();
    }
};

TEST_F(ObjectTestBases, ObjectChecks) {
    BaseObjectSuite suite;
    // An object with an id and no GUID; its class has a by-name factory only.
    auto source = BaseProbeSource::make();
    EXPECT_TRUE(suite.objectTest(source));
    // With a registered GUID the object is found through it.
    ASSERT_NE(source->createGUID(), nullptr);
    EXPECT_TRUE(suite.objectTest(source));
    EXPECT_TRUE(logLines().empty());

    const struct {
        const char* title;
        std::shared_ptr<const IObject> obj;
        const char* line;
    } failing[] = {
        {"no object", nullptr, "no obj"},
        {"no id", std::shared_ptr<BaseProbeSource>(new BaseProbeSource(),
                                                   [](BaseProbeSource* s) { Object::deleter(s); }),
         "ID not registered"},
        {"no factory", Qvl::InternalCoordinator::factory(), "object class should have least one registered factory"},
    };
    Object::deregisterFactory(Qvl::InternalCoordinator::TYPENAME);
    for (const auto& c : failing) {
        SCOPED_TRACE(c.title);
        clearLogLines();
        EXPECT_FALSE(suite.objectTest(c.obj));
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_TRUE(logged(c.line));
    }
}

TEST_F(ObjectTestBases, EventSourceChecksDetachTheirHandlerOnEveryPath) {
    auto suite = std::make_shared<BaseServiceSuite>();
    auto source = BaseProbeSource::make();
    EXPECT_TRUE(suite->EventSourceTest_abstract::objectTest(source));
    EXPECT_TRUE(suite->eventReceived());
    EXPECT_EQ(source->fAttached, 0);

    source->fFailFire = true;
    EXPECT_FALSE(suite->EventSourceTest_abstract::objectTest(source));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'eventSource->fireEvent(eventObj)' evaluates to false"));
    EXPECT_FALSE(suite->eventReceived());
    EXPECT_EQ(source->fAttached, 0);

    // A test without a shared handle cannot listen; it fails instead of throwing.
    clearLogLines();
    source->fFailFire = false;
    BaseServiceSuite unshared;
    EXPECT_FALSE(unshared.EventSourceTest_abstract::objectTest(source));
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'IEventListener thisListener = shared_from_this();'"));
    EXPECT_EQ(source->fFires, 2);

    // Handlers of other names pass after the root listener and leave the flag alone.
    auto event = Qvl::Event::factoryFromNamePayload("DUMMY", nullptr);
    EXPECT_TRUE(suite->handleEvent("other", event));
    EXPECT_FALSE(suite->eventReceived());
    clearLogLines();
    EXPECT_FALSE(suite->handleEvent(Qvl::EventSourceTest_abstract::HANDLER_NAME,
                                    Qvl::Event::factoryFromNamePayload("OTHER", nullptr)));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'event->getName() == \"DUMMY\"' evaluates to false"));
}

TEST_F(ObjectTestBases, ServiceChecks) {
    auto suite = std::make_shared<BaseServiceSuite>();
    auto service = BaseProbeService::make();
    EXPECT_TRUE(suite->objectTest(service));
    ASSERT_NE(service->createGUID(), nullptr);
    EXPECT_TRUE(suite->objectTest(service));
    EXPECT_TRUE(logLines().empty());

    // The coordinator is the root of the tree: as a child it fails, as the root it passes.
    service->fTypeName = Qvl::InternalCoordinator::TYPENAME;
    Object::registerByNameFactory(Qvl::InternalCoordinator::TYPENAME,
                                  &noObjectByName);
    EXPECT_TRUE(suite->objectTest(service));
    service->fParent = Qvl::DataString::factoryFromString("parent");
    EXPECT_FALSE(suite->objectTest(service));
    EXPECT_TRUE(logged("internalCoordinator with non-null parentObj"));

    // A GUID that was made and then left the registry.
    clearLogLines();
    service->fParent.reset();
    ASSERT_TRUE(service->deregisterObjectGUID());
    EXPECT_FALSE(suite->objectTest(service));
    EXPECT_TRUE(logged("unregistered object has a GUID"));

    // Not a service at all.
    clearLogLines();
    auto source = BaseProbeSource::make();
    EXPECT_FALSE(suite->objectTest(source));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'service' evaluates to false"));
}

TEST_F(ObjectTestBases, EventListenerChecks) {
    BaseListenerSuite suite;
    EXPECT_TRUE(suite.objectTest(BaseProbeListener::make()));
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(suite.objectTest(BaseProbeSource::make()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'eventListener' evaluates to false"));
}

TEST_F(ObjectTestBases, ClassCheckWantsAClassTestPerRegisteredClass) {
    BaseObjectSuite suite;
    // Nothing enters the prototype registry, so the check passes.
    EXPECT_TRUE(suite.classTest());
    EXPECT_EQ(suite.getTestType(), Qvl::Test::CLASS_TEST_BIT);
    EXPECT_TRUE(logLines().empty());
}

} // namespace

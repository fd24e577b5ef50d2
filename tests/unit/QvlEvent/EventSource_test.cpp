// Event sources: attaching and detaching named handlers, firing, and the failures of a fire.
#include <functional>

#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlEvent/QvlEventListener.h"
#include "QvlEvent/QvlEventSource.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

// Gives EventSource a type name and a way to create it, and changes nothing about attaching or
// firing.
class Source : public EventSource {
public:
    // Returns the concrete type, so that tests can call the source without casts. The lambda
    // passes the pointer on to Object::deleter, and the ID is registered once a shared pointer
    // exists.
    static std::shared_ptr<Source> make() {
        std::shared_ptr<Source> source(new Source(), [](Source* s) { Object::deleter(s); });
        Object::registerObjectID(source);
        return source;
    }
    std::string typeName() const override { return "TestSource"; }
};

// A listener that records its calls and runs an action per call; `chain` false skips the root listener.
class Listener : public EventListener {
public:
    std::vector<std::string> calls;
    std::function<void(const std::string&)> action;
    bool chain = true;
    bool result = true;
    // Copied during the call because the event drops its source when the fire ends. It is only
    // compared and not dereferenced.
    IEventSource* seenSource = nullptr;
    // Records the call first, then runs the action, then calls the root listener. The count is
    // therefore right even when the action detaches this handler or drops the source.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override {
        calls.push_back(eventHandlerName);
        // Expects an event: the result of the cast is used without a check.
        seenSource = std::dynamic_pointer_cast<IEvent>(eventObj)->getEventSource();
        if (action) action(eventHandlerName);
        // The base call is what lets the event report that the root listener was reached. If it is
        // skipped, the fire fails even though this handler returns true.
        if (chain && !EventListener::handleEvent(eventHandlerName, eventObj)) return false;
        return result;
    }
};

class EventSourceTest : public MessagingTest {
protected:
    static std::shared_ptr<IEvent> event(const std::string& name) {
        return std::dynamic_pointer_cast<IEvent>(Event::factoryFromNamePayload(name, nullptr));
    }
    // Converts for fireEvent, which takes the general object pointer and finds the event interface
    // again by a cast of its own.
    static bool fire(const std::shared_ptr<Source>& source, const std::shared_ptr<IEvent>& e) {
        return source->fireEvent(std::dynamic_pointer_cast<IObject>(e));
    }
};

TEST_F(EventSourceTest, FiringWithoutHandlers) {
    auto source = Source::make();
    auto e = event("messageReceived");
    // A source without any handler treats a fire as success.
    EXPECT_TRUE(fire(source, e));
    auto listener = std::make_shared<Listener>();
    ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::ATTACH, "other", "h", listener));
    // A handler exists now, but under another event name, so it must not be called and the fire
    // still succeeds.
    EXPECT_TRUE(fire(source, e));
    EXPECT_TRUE(listener->calls.empty());
    EXPECT_EQ(e->getEventSource(), nullptr);
    // Something that is no event.
    EXPECT_FALSE(source->fireEvent(Source::make()));
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'IEvent event = eventObj;'"));
}

TEST_F(EventSourceTest, AttachingAndDetaching) {
    auto source = Source::make();
    auto first = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    const auto attach = [&](const std::string& eventName, const std::string& handler, std::shared_ptr<Listener> l) {
        return source->attachDetachEventHandler(AttachDetach::ATTACH, eventName, handler, l);
    };
    // Detaching needs only the two names; the listener argument is left to its default.
    const auto detach = [&](const std::string& eventName, const std::string& handler) {
        return source->attachDetachEventHandler(AttachDetach::DETACH, eventName, handler);
    };
    ASSERT_TRUE(attach("e", "h", first));
    // The same handler name twice for one event name: the first listener stays.
    EXPECT_FALSE(attach("e", "h", second));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'eventListenerIter == eventListenerMap->end()' evaluates to false"));
    // A handler name has to be unique only within one event name, so "h" can be used again under
    // "f".
    EXPECT_TRUE(attach("f", "h", second));
    ASSERT_TRUE(fire(source, event("e")));
    // One call for first and none for second shows that the refused attach did not replace the
    // entry.
    EXPECT_EQ(first->calls.size(), 1u);
    EXPECT_TRUE(second->calls.empty());

    struct Case {
        std::string eventName;
        std::string handler;
        bool ok;
        std::string logLine;
    };
    // The order matters, since each case works on what the earlier ones left. The third removes
    // the only handler of "e" and the fourth the only one of "f". The map then disappears as a
    // whole, so the fifth fails on the missing map and not on the missing event name, as "g" does
    // in the second.
    const Case cases[] = {
        {"e", "nobody", false, "SANITY_CHECK failed: 'eventHandlerEntryIter != eventListenerMap->end()' evaluates to false"},
        {"g", "h", false, "SANITY_CHECK failed: 'eventNameIter != fEventNameMap->end()' evaluates to false"},
        {"e", "h", true, ""},
        {"f", "h", true, ""},
        {"f", "h", false, "SANITY_CHECK failed: 'fEventNameMap' evaluates to false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventName + "/" + c.handler);
        clearLogLines();
        EXPECT_EQ(detach(c.eventName, c.handler), c.ok);
        if (!c.logLine.empty()) { EXPECT_EQ(loggedCount(c.logLine), 1u); }
    }
    // Attaching again after the map went works.
    EXPECT_TRUE(attach("e", "h", first));
    ASSERT_TRUE(fire(source, event("e")));
    // One call from the fire before the detaching and one from the fire just above.
    EXPECT_EQ(first->calls.size(), 2u);
    EXPECT_FALSE(source->attachDetachEventHandler(static_cast<AttachDetach>(2), "e", "h"));
    EXPECT_TRUE(logged("no attachDetach"));
}

// The fire names the source during the calls, and clears it again however the fire ends.
TEST_F(EventSourceTest, FireOutcomes) {
    // The two flags configure the listener, and destroyListener removes it before the fire. A
    // failing case names the single log line that tells its reason from the others.
    struct Case {
        std::string label;
        bool chain;
        bool result;
        bool destroyListener;
        bool ok;
        std::string logLine;
    };
    const Case cases[] = {
        {"chained handler", true, true, false, true, ""},
        {"handler not reaching the root", false, true, false, false,
         "SANITY_CHECK failed: 'event->wasRootListenerCalled()' evaluates to false"},
        {"handler failing", true, false, false, false, "handleEvent failed"},
        {"listener gone", true, true, true, false,
         "ASSIGN_TYPED failed: 'IEventListener eventListener = eventListenerIter->second.lock();'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        auto source = Source::make();
        auto listener = std::make_shared<Listener>();
        listener->chain = c.chain;
        listener->result = c.result;
        ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::ATTACH, "e", "h", listener));
        // The source keeps only a weak pointer, so this destroys the listener while its entry
        // stays attached. The fire then finds an entry whose lock gives null.
        if (c.destroyListener) listener.reset();
        auto e = event("e");
        EXPECT_EQ(fire(source, e), c.ok);
        // Skipped when the listener was destroyed. The cast turns the source into the interface
        // pointer type that the listener stored, so that like is compared with like.
        if (listener) { EXPECT_EQ(listener->seenSource, static_cast<IEventSource*>(source.get())); }
        EXPECT_EQ(e->getEventSource(), nullptr);
        if (!c.logLine.empty()) { EXPECT_EQ(loggedCount(c.logLine), 1u); }
        // The event can be fired again; detaching a gone listener repairs the source.
        if (c.destroyListener) {
            // A failed fire does not remove the dead entry, so the next one fails as well.
            // Detaching by name needs no living listener, and with no handlers left the fire
            // succeeds.
            EXPECT_FALSE(fire(source, e));
            ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::DETACH, "e", "h"));
            EXPECT_TRUE(fire(source, e));
        }
    }
}

// Handlers that attach or detach handlers of the same event name change the next fire, not this one.
TEST_F(EventSourceTest, HandlersChangingTheHandlerMap) {
    auto source = Source::make();
    auto a = std::make_shared<Listener>();
    auto b = std::make_shared<Listener>();
    auto added = std::make_shared<Listener>();
    // Captured by reference, so both handlers share the one flag. Whichever runs first makes the
    // changes, and the test does not depend on the call order.
    bool attachedOnce = false;
    a->action = [&](const std::string&) {
        // Detaches itself and the other handler, and attaches a new one, on the first fire.
        if (attachedOnce) return;
        attachedOnce = true;
        source->attachDetachEventHandler(AttachDetach::DETACH, "e", "a");
        source->attachDetachEventHandler(AttachDetach::DETACH, "e", "b");
        source->attachDetachEventHandler(AttachDetach::ATTACH, "e", "added", added);
    };
    b->action = a->action;
    ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::ATTACH, "e", "a", a));
    ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::ATTACH, "e", "b", b));
    ASSERT_TRUE(fire(source, event("e")));
    // Each of the two was called once, although the first one detached both: the running fire
    // keeps to the handlers it started with. For the same reason the one added meanwhile is not
    // called yet.
    EXPECT_EQ(a->calls.size() + b->calls.size(), 2u);
    EXPECT_TRUE(added->calls.empty());
    ASSERT_TRUE(fire(source, event("e")));
    // Still 2 after the second fire, as a and b are gone from the map; only the added listener
    // gets that call.
    EXPECT_EQ(a->calls.size() + b->calls.size(), 2u);
    EXPECT_EQ(added->calls.size(), 1u);
}

// A handler that drops the last handle on the source does not pull the source away under the fire.
TEST_F(EventSourceTest, SourceStaysAliveForTheFire) {
    auto source = Source::make();
    std::weak_ptr<Source> weakSource = source;
    auto listener = std::make_shared<Listener>();
    auto second = std::make_shared<Listener>();
    // Resets the test's own variable, which is captured by reference, in the middle of the fire.
    listener->action = [&](const std::string&) { source.reset(); };
    // Both handlers do the same, so whichever comes first drops the handle and the other must
    // still be called. Resetting an empty pointer again has no effect.
    second->action = listener->action;
    ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::ATTACH, "e", "h1", listener));
    ASSERT_TRUE(source->attachDetachEventHandler(AttachDetach::ATTACH, "e", "h2", second));
    auto e = event("e");
    std::shared_ptr<Source> firing = weakSource.lock();
    source = firing;
    // From here on source is the only strong handle. Any other would keep the object alive and the
    // test would show nothing.
    firing.reset();
    // The handlers empty source while this call is running, so the object survives only through a
    // handle that the fire itself holds.
    EXPECT_TRUE(source->fireEvent(std::dynamic_pointer_cast<IObject>(e)));
    // That handle must be released by the time the call returns, otherwise the source would leak.
    EXPECT_TRUE(weakSource.expired());
    EXPECT_EQ(listener->calls.size() + second->calls.size(), 2u);
    // The event refers to its source by a raw pointer, which would dangle now if the fire had not
    // cleared it before the source went away.
    EXPECT_EQ(e->getEventSource(), nullptr);
}

} // namespace
} // namespace QvlMessagingTesting

// Events: the wire form, equality and hash, the delay on the task clock, and the root listener.
#include "../QvlAddress/MessagingTestHelpers.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlData/QvlDataString.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlEvent/QvlEventListener.h"
#include "QvlTask/QvlTaskClock.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

// This time is shared by fakeNow and fakeSleep and outlives a test, because TearDown does not
// reset it. A test on the fake clock therefore sets its own start first.
TaskClock::TimePoint gNow{};
TaskClock::TimePoint fakeNow() { return gNow; }
// Sleeping moves the fake time on instead of blocking, so a wait costs no real time.
void fakeSleep(int64_t microseconds) { gNow += std::chrono::microseconds(microseconds); }

class EventTest : public MessagingTest {
protected:
    // Runs even when an ASSERT ends the test early, so the fake clock cannot leak into the next
    // test.
    void TearDown() override {
        TaskClock::setSourceForTests(TaskClock::Source{});
        MessagingTest::TearDown();
    }
    // The cast to the concrete Event gives the tests its delay and root listener methods; it
    // yields null if the factory's object is not an Event.
    static std::shared_ptr<Event> event(const std::string& name, std::shared_ptr<const IObject> payload = nullptr) {
        return std::dynamic_pointer_cast<Event>(Event::factoryFromNamePayload(name, std::move(payload)));
    }
};

TEST_F(EventTest, WireFormRoundTrips) {
    struct Case {
        std::string label;
        std::shared_ptr<const IObject> payload;
    };
    const Case cases[] = {
        {"no payload", nullptr},
        {"address payload", InternalAddress::factoryFromIndices("svc/0")},
        {"event payload", Event::factoryFromNamePayload("inner", InternalAddress::factoryFromIndices("x/1"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<Event> original = event("messageReceived", c.payload);
        const std::string text = Data_abstract::serializeToStr(original);
        std::shared_ptr<IObject> readBack = Data_abstract::deserializeFromStr(text);
        // An ASSERT, because the lines below dereference readBack.
        ASSERT_EQ(typeOf(readBack), "Event");
        EXPECT_TRUE(*readBack == *original);
        auto readEvent = as<IEvent>(readBack);
        EXPECT_EQ(readEvent->getName(), "messageReceived");
        // Only the payload's presence is compared here; its content is covered by the equality
        // check above.
        EXPECT_EQ(static_cast<bool>(readEvent->getPayloadObj()), static_cast<bool>(c.payload));
    }
    // One line each for the class, the name and the payload, where a missing payload is written as
    // DataNull.
    EXPECT_EQ(Data_abstract::serializeToStr(event("messageReceived")), "Event\nmessageReceived\nDataNull\n");
}

TEST_F(EventTest, WireFormRefusals) {
    clearLogLines();
    // With an empty name, writing stops after the class line.
    EXPECT_EQ(Data_abstract::serializeToStr(event("")), "Event\n");
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fName.empty()' evaluates to false"));
    clearLogLines();
    EXPECT_FALSE(Data_abstract::deserializeFromStr("Event\n\nDataNull\n"));
    EXPECT_TRUE(logged("cannot deserialize"));
    // A payload that cannot be read leaves the event without one.
    std::shared_ptr<IObject> readBack = Data_abstract::deserializeFromStr("Event\nname\nNoSuchType\n");
    ASSERT_EQ(typeOf(readBack), "Event");
    EXPECT_FALSE(as<IEvent>(readBack)->getPayloadObj());
    EXPECT_FALSE(Event::registerDeregisterClass(static_cast<RegisterDeregister>(2)));
    EXPECT_TRUE(logged("no registerDeregister"));
}

// Local reads nest as deep as the limit allows, and no deeper.
TEST_F(EventTest, NestingLimit) {
    // Each level opens an event whose payload is the next one, and DataNull ends the innermost:
    // nested(2) is "Event\ne\nEvent\ne\nDataNull\n".
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "Event\ne\n";
        return text + "DataNull\n";
    };
    // The inner blocks release both trees before the count is taken again, so a difference at the
    // end means that objects of a full or a refused read stayed alive.
    const uint64_t objectsBefore = Object::getObjectCount();
    {
        std::shared_ptr<IObject> deepest = Data_abstract::deserializeFromStr(nested(999));
        ASSERT_EQ(typeOf(deepest), "Event");
        EXPECT_FALSE(logged("nesting too deep"));
    }
    {
        std::shared_ptr<IObject> tooDeep = Data_abstract::deserializeFromStr(nested(1000));
        // Exactly one line: the enclosing levels must not repeat the message as the read unwinds.
        EXPECT_EQ(loggedCount("nesting too deep"), 1u);
    }
    EXPECT_EQ(Object::getObjectCount(), objectsBefore);
}

TEST_F(EventTest, EqualityAndHash) {
    std::shared_ptr<const IObject> address = InternalAddress::factoryFromIndices("svc/0");
    std::shared_ptr<Event> a = event("n", address);
    EXPECT_TRUE(*a == *event("n", address));
    // A separate address with the same indices, so payloads must compare by content and not by
    // pointer.
    EXPECT_TRUE(*a == *event("n", InternalAddress::factoryFromIndices("svc/0")));
    EXPECT_FALSE(*a == *event("m", address));
    EXPECT_FALSE(*a == *event("n"));
    EXPECT_TRUE(*event("n") == *event("n"));
    EXPECT_FALSE(*a == *address);
    EXPECT_EQ(event("n")->hash(), event("n")->hash());
    EXPECT_NE(event("n")->hash(), event("m")->hash());
}

TEST_F(EventTest, DelayFollowsTheTaskClock) {
    gNow = TaskClock::TimePoint(std::chrono::seconds(1000));
    TaskClock::setSourceForTests(TaskClock::Source{&fakeNow, &fakeSleep});
    std::shared_ptr<Event> e = event("n");
    EXPECT_TRUE(e->delayPassed());
    // Zero and negative delays count as already passed, down to the least int32_t, which has no
    // positive counterpart.
    for (int32_t delay : {0, -5, std::numeric_limits<int32_t>::min()}) {
        e->setDelayMicroseconds(delay);
        EXPECT_TRUE(e->delayPassed());
    }
    e->setDelayMicroseconds(100);
    EXPECT_FALSE(e->delayPassed());
    // The limit is inclusive: at 99 of 100 microseconds the event still waits, and one more makes
    // it due.
    gNow += std::chrono::microseconds(99);
    EXPECT_FALSE(e->delayPassed());
    gNow += std::chrono::microseconds(1);
    EXPECT_TRUE(e->delayPassed());
}

TEST_F(EventTest, RootListenerMarksEvents) {
    EventListener listener;
    std::shared_ptr<Event> e = event("n");
    EXPECT_FALSE(e->wasRootListenerCalled());
    EXPECT_TRUE(listener.handleEvent("h", e));
    EXPECT_TRUE(e->wasRootListenerCalled());
    // An address is no event, so the typed assignment fails, and the listener logs that and
    // returns false.
    EXPECT_FALSE(listener.handleEvent("h", InternalAddress::factory()));
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'IEvent event = eventObj;'"));
}

} // namespace
} // namespace QvlMessagingTesting

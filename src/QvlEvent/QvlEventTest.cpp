// The self-test of Event.
#include "QvlEvent/QvlEventTest.h"

#include "QvlData/QvlDataString.h"
#include "QvlData/QvlIData.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlEvent/QvlIEvent.h"

namespace Qvl {

const std::string EventTest::TYPENAME = "EventTest";
const std::string EventTest::CLASS_TYPENAME = "Event";

std::shared_ptr<Test> EventTest::factory() { return singleInstance<EventTest>(); }

// The name check runs before the factory check, and the result stays false until both have passed.
bool EventTest::classTest() {
    REPORT_CLASS_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest_verifyTypeNames());
    SANITY_CHECK(classTest_factory());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Compares this test's own literal "Event" with the class's constant, so changing just one of them
// fails the test.
bool EventTest::classTest_verifyTypeNames() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(Event::TYPENAME == EventTest::CLASS_TYPENAME);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool EventTest::classTest_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IData, dataString, DataString::factoryFromString("test1223"));
    const std::shared_ptr<IObject> dataStringObj = dataString;
    // The name is the four-character text "null", not a missing name; the payload is the string
    // data made above.
    ASSIGN_TYPED(IEvent, event, Event::factoryFromNamePayload("null", dataStringObj));
    const std::shared_ptr<IObject> eventObj = event;
    SANITY_CHECK(objectTest(eventObj));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool EventTest::objectTest(const std::shared_ptr<const IObject>& eventObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(ObjectTest_abstract::objectTest(eventObj));
    // IObject is a virtual base, so only a dynamic cast can go down from it; an object that is no
    // IEvent gives null here and fails the next check.
    const std::shared_ptr<const IEvent> event = std::dynamic_pointer_cast<const IEvent>(eventObj);
    SANITY_CHECK(event);
    // The interface cast would accept another IEvent implementation; this one demands Event itself
    // or a class derived from it.
    SANITY_CHECK(dynamic_cast<const Event*>(eventObj.get()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The checks every live event source must pass: an event fired reaches a handler attached for its name.
#include "QvlEvent/QvlEventSourceTest_abstract.h"

#include "QvlEvent/QvlEvent.h"
#include "QvlEvent/QvlEventSource.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlObject/QvlObject.h"

namespace Qvl {

bool EventSourceTest_abstract::handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(EventListener::handleEvent(eventHandlerName, eventObj));
    if (eventHandlerName == HANDLER_NAME) {
        retVal = handleEvent_objectTest(eventObj);
        QVL_LEAVE
    }
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool EventSourceTest_abstract::handleEvent_objectTest(std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    ASSIGN_TYPED(IEvent, event, eventObj);
    SANITY_CHECK(event->getName() == "DUMMY");
    fEventReceived = true;
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool EventSourceTest_abstract::objectTest(const std::shared_ptr<const IObject>& eventSourceObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(eventSourceObj);
    ASSIGN_TYPED(EventSource, eventSource, Qvl::Object::getObjectFromID(eventSourceObj->getID()));
    // A test not held by a shared handle has none to give; shared_from_this would throw.
    std::shared_ptr<IEventListener> thisListener = std::dynamic_pointer_cast<IEventListener>(weak_from_this().lock());
    if (!thisListener) {
        QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: 'IEventListener thisListener = shared_from_this();'")
    }
    eventSource->attachDetachEventHandler(AttachDetach::ATTACH, "DUMMY", HANDLER_NAME, thisListener);
    fEventReceived = false;
    std::shared_ptr<IObject> eventObj = Event::factoryFromNamePayload("DUMMY", nullptr);
    const bool fired = eventSource->fireEvent(eventObj);
    // The handler goes again on every path, so that no later fire meets a listener that is gone.
    eventSource->attachDetachEventHandler(AttachDetach::DETACH, "DUMMY", HANDLER_NAME, nullptr);
    SANITY_CHECK_AS("eventSource->fireEvent(eventObj)", fired);
    SANITY_CHECK(fEventReceived);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

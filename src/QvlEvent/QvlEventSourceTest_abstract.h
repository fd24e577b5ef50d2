// The class-test base for event sources: the test attaches itself as a listener, fires an event and
// expects its handler to have been called before the fire returns.
#pragma once
#include <memory>
#include <string>

#include "QvlEvent/QvlEventListener.h"
#include "QvlTest/QvlObjectTest_abstract.h"

namespace Qvl {

class EventSourceTest_abstract : public virtual EventListener, public virtual ObjectTest_abstract {
public:
    // The handler name under which the test attaches itself.
    static constexpr const char* HANDLER_NAME = "1_EventSource_Test";

    // After the root listener, the test's own handler checks the event; other handler names pass.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override;
    bool objectTest(const std::shared_ptr<const IObject>& eventSourceObj) override;
    // The event must be the "DUMMY" event the test fired; marks it received.
    virtual bool handleEvent_objectTest(std::shared_ptr<IObject> eventObj);

protected:
    // Cleared before the test fires its event, set by its handler.
    bool fEventReceived = false;
};

} // namespace Qvl

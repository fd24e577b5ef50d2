// The root listener that every handler chain ends in.
#pragma once
#include "QvlEvent/QvlIEventListener.h"

namespace Qvl {

// Classes that receive events derive from it, override `handleEvent` and call this one with the same
// arguments; a source treats a handler that never reached it as failed.
class EventListener : public virtual IEventListener {
public:
    ~EventListener() override = default;
    // Marks the event as seen by its root listener; false when the object is not an event.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override;
};

} // namespace Qvl

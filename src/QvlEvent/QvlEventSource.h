// Event sources: per event name a set of named handlers, each a weakly held listener.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "QvlEvent/QvlIEventSource.h"
#include "QvlObject/QvlObject.h"

namespace Qvl {

// Attach handlers, fire events any number of times, detach the handlers before their listener goes: a
// handler left attached to a listener that is gone makes every later fire of its event name fail.
class EventSource : public virtual IEventSource, public virtual Object {
public:
    EventSource() = default;
    ~EventSource() override = default;

    // Calls the handlers attached when the fire starts; handlers attached or detached by a handler count
    // from the next fire. The source stays alive and the event names it as its source while the fire runs;
    // the event's source is cleared again on every way out.
    bool fireEvent(std::shared_ptr<IObject> eventObj) override;
    bool attachDetachEventHandler(AttachDetach attachDetach, const std::string& eventName,
                                  const std::string& eventHandlerName,
                                  std::shared_ptr<IEventListener> eventListener = nullptr) override;

protected:
    // Drops every handler; a service's deleter does this before the object goes.
    void clearEventHandlers() { fEventNameMap.reset(); }

private:
    using EventListenerMap = std::unordered_map<std::string, std::weak_ptr<IEventListener>>;
    using EventNameMap = std::unordered_map<std::string, std::shared_ptr<EventListenerMap>>;
    // Empty while no handler is attached; an event name is present only while it has a handler.
    std::shared_ptr<EventNameMap> fEventNameMap;
};

} // namespace Qvl

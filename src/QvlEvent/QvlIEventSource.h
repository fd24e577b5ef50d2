// The interface of objects that fire events to named handlers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlObject/QvlIObject.h"

namespace Qvl {

class IEventListener;

enum class AttachDetach : int32_t {
    ATTACH = 0,
    DETACH = 1,
};

class IEventSource : public virtual IObject {
public:
    ~IEventSource() override = default;
    // Calls every handler attached to the event's name, at once, with the handler name and the event.
    virtual bool fireEvent(std::shared_ptr<IObject> eventObj) = 0;
    // ATTACH enters the listener (held weakly) under the handler name for the event name; DETACH removes the
    // handler name and ignores the listener.
    virtual bool attachDetachEventHandler(AttachDetach attachDetach, const std::string& eventName,
                                          const std::string& eventHandlerName,
                                          std::shared_ptr<IEventListener> eventListener = nullptr) = 0;
};

} // namespace Qvl

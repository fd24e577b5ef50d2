// The interface of objects that are told of fired events.
#pragma once
#include <memory>
#include <string>

namespace Qvl {

class IObject;

// A listener serves one or more named handlers; the handler name tells them apart. Every handler ends,
// directly or through its base classes, in `EventListener::handleEvent`, which marks the event as having
// reached its root listener.
class IEventListener {
public:
    virtual ~IEventListener() = default;
    virtual bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) = 0;
};

} // namespace Qvl

// What a self-test attaches for the length of one sub-test, let go again on every way out of it: a handler on
// an event source, and a service (with its subtree) under a parent in the service tree.
#pragma once
#include <memory>
#include <string>

#include "QvlObject/QvlIObject.h"

namespace Qvl {

class IEventListener;
class IEventSource;
class IService;

// One handler name attached to one event of one source. `detach()` is the sub-test's own, checked detach;
// a handler still attached when the object goes (a check failed on the way) is detached then, so that the
// source never calls a test that has given up waiting.
class AttachedHandler {
public:
    AttachedHandler() = default;
    AttachedHandler(const AttachedHandler&) = delete;
    AttachedHandler& operator=(const AttachedHandler&) = delete;
    ~AttachedHandler();

    // Attaches the listener under the handler name to the event of the source; false when the source is no
    // event source, the listener is empty or the source refuses (the name is attached already).
    bool attach(const std::shared_ptr<IObject>& sourceObj, const std::string& eventName,
                const std::string& eventHandlerName, const std::shared_ptr<IEventListener>& listener);
    // Detaches the handler attached last; false when none is attached or the source refuses.
    bool detach();

private:
    std::shared_ptr<IEventSource> fSource;
    std::string fEventName;
    std::string fEventHandlerName;
};

// A service a sub-test attached to the service tree. `detach()` is the sub-test's own, checked step; a
// service still attached when the object goes is detached then, so that a failed check leaves no test
// service behind in the coordinator's tree.
class AttachedService {
public:
    AttachedService() = default;
    explicit AttachedService(std::shared_ptr<IService> service) : fService(std::move(service)) {}
    AttachedService(const AttachedService&) = delete;
    AttachedService& operator=(const AttachedService&) = delete;
    ~AttachedService();

    void reset(std::shared_ptr<IService> service);
    // Detaches the service from its parent; false when there is none or it has no parent.
    bool detach();
    // Forgets the service without detaching it: it stays where it is by design.
    void keep() { fService.reset(); }

private:
    std::shared_ptr<IService> fService;
};

} // namespace Qvl

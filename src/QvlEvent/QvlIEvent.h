// The interface of events: a name, a payload and the state of one delivery.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlData/QvlIData.h"

namespace Qvl {

class IEventSource;

class IEvent : public virtual IData {
public:
    ~IEvent() override = default;
    // True once the task clock has reached the event's delay deadline.
    virtual bool delayPassed() const = 0;
    virtual const std::string& getName() const = 0;
    // May be empty.
    virtual std::shared_ptr<const IObject> getPayloadObj() const = 0;
    // The source firing the event, null outside a fire; the source is not owned.
    virtual bool setEventSource(IEventSource* eventSource) = 0;
    virtual IEventSource* getEventSource() const = 0;
    virtual bool markRootListenerCalled() = 0;
    virtual bool resetRootListenerCalled() = 0;
    // Deadline = the task clock's now plus the microseconds; 0 or less makes the event due at once.
    virtual bool setDelayMicroseconds(int32_t delayMicroseconds) = 0;
    virtual bool wasRootListenerCalled() const = 0;
};

} // namespace Qvl

// Events: a named, serializable data value with an optional payload, fired by event sources.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

// Wire form: "Event", the name, then the payload type-prefixed ("DataNull" when there is none).
class Event : public virtual Data_abstract, public virtual IEvent {
public:
    static const std::string TYPENAME;

    // A new, ID-registered event; the event keeps its payload alive.
    static std::shared_ptr<IObject> factoryFromNamePayload(const std::string& name,
                                                           std::shared_ptr<const IObject> payloadObj);
    // Deserialization factory; "cannot deserialize" and empty when the content cannot be read.
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Releases the payload and clears the source, then ends in the data deleter.
    static void deleter(Event* event);

    // --- IEvent ---
    bool delayPassed() const override;
    const std::string& getName() const override { return fName; }
    std::shared_ptr<const IObject> getPayloadObj() const override { return fPayloadObj; }
    bool setEventSource(IEventSource* eventSource) override;
    IEventSource* getEventSource() const override { return fEventSource; }
    bool markRootListenerCalled() override;
    bool resetRootListenerCalled() override;
    bool setDelayMicroseconds(int32_t delayMicroseconds) override;
    bool wasRootListenerCalled() const override { return fRootListenerCalled; }

    // --- IData / IObject ---
    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    // The type name's, the name's and the payload's hashes combined; computed once.
    uint64_t hash() const override;
    // The same object, or an event of the same name whose payload is the same object or equal to it.
    bool operator==(const IObject& other) const override;
    bool operator!=(const IObject& other) const override { return !operator==(other); }
    std::string typeName() const override { return TYPENAME; }

private:
    Event(const std::string& name, std::shared_ptr<const IObject> payloadObj);

    std::string fName;
    std::shared_ptr<const IObject> fPayloadObj;
    IEventSource* fEventSource = nullptr; // not owned; set only while a source fires the event
    TaskClock::TimePoint fDelayDeadline;
    bool fRootListenerCalled = false;
};

} // namespace Qvl

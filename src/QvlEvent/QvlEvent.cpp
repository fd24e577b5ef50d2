// Events: factories, delivery state, the delay, the wire form, hash and equality.
#include "QvlEvent/QvlEvent.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlSerializer/QvlSerializer_abstract.h"
#include "QvlUtils/QvlHash.h"

namespace Qvl {

// Creates events, carries their name and payload over the wire, and keeps the state a source needs
// while delivering them. Both factories build through factoryFromNamePayload; the wire one starts
// with a placeholder name that the content pass replaces. Source, root-listener flag and deadline
// are not written and do not count in hash or equality, so a delay does not travel with the event.
const std::string Event::TYPENAME = "Event";

Event::Event(const std::string& name, std::shared_ptr<const IObject> payloadObj)
    : fName(name), fPayloadObj(std::move(payloadObj)), fDelayDeadline(TaskClock::now()) {}

std::shared_ptr<IObject> Event::factoryFromNamePayload(const std::string& name,
                                                       std::shared_ptr<const IObject> payloadObj) {
    // The handle carries Event::deleter, so dropping the last one runs the whole deleter chain.
    // Registration follows because serialize works on ID-registered objects.
    std::shared_ptr<IObject> event(new Event(name, std::move(payloadObj)), Event::deleter, HandleAllocator());
    Object::registerObjectID(event);
    return event;
}

std::shared_ptr<IObject> Event::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        std::shared_ptr<IObject> eventObj = factoryFromNamePayload("null", nullptr);
        ASSIGN_TYPED(Event, event, eventObj);
        // On failure the half-read event goes away with eventObj, and the caller gets an empty
        // handle.
        if (!event->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializerObj)) {
            LOG_ERROR("cannot deserialize");
            QVL_LEAVE
        }
        retVal = std::move(eventObj);
    QVL_BLOCK_END
    return retVal;
}

bool Event::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, Event, factoryFromSerialized)
}

void Event::deleter(Event* event) {
    if (event != nullptr) {
        event->fPayloadObj.reset();
        event->fEventSource = nullptr;
    }
    Data_abstract::deleter(event);
}

bool Event::delayPassed() const { return TaskClock::now() >= fDelayDeadline; }

bool Event::setEventSource(IEventSource* eventSource) {
    fEventSource = eventSource;
    return true;
}

bool Event::markRootListenerCalled() {
    fRootListenerCalled = true;
    return true;
}

bool Event::resetRootListenerCalled() {
    fRootListenerCalled = false;
    return true;
}

bool Event::setDelayMicroseconds(int32_t delayMicroseconds) {
    const TaskClock::TimePoint now = TaskClock::now();
    // The delay counts from this call, not from creation: 1500 puts the deadline 1500 microseconds
    // ahead, while 0 or -5 puts it at now, so delayPassed is true at once.
    fDelayDeadline = delayMicroseconds > 0 ? TaskClock::addMicroseconds(now, delayMicroseconds, now) : now;
    return true;
}

bool Event::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                        const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Data_abstract::serializeDeserializeContent(serializeDeserialize, serializerObj));
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            // An empty name is refused here as it is on reading, so no event is written that the
            // other side would reject.
            SANITY_CHECK(! fName.empty());
            SANITY_CHECK(serializer->putString(fName));
            SANITY_CHECK(Data_abstract::serialize(fPayloadObj, serializerObj));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            SANITY_CHECK(! serializer->atEnd());
            fName = serializer->getString();
            SANITY_CHECK(! fName.empty());
            // A payload that cannot be read leaves the event without one; the event itself still reads.
            fPayloadObj = Data_abstract::factoryFromTypePrefixedSerialized(serializerObj);
        } else {
            LOG_ERROR("no serializeDeserialize");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t Event::hash() const {
    // Zero marks a hash not yet computed. The kept value is not refreshed, so the hash should be
    // asked for only after the content pass has filled in name and payload.
    if (fHash == 0) {
        uint64_t value = fnv1a64(TYPENAME) ^ fnv1a64(fName);
        if (fPayloadObj) value ^= fPayloadObj->hash();
        fHash = value;
    }
    return fHash;
}

bool Event::operator==(const IObject& other) const {
    if (&other == static_cast<const IObject*>(this)) return true;
    const Event* otherEvent = dynamic_cast<const Event*>(&other);
    if (otherEvent == nullptr) return false;
    if (otherEvent == this) return true;
    if (fName != otherEvent->fName) return false;
    // This also covers two events without a payload. If just one has a payload, the next line
    // yields false without dereferencing the empty handle.
    if (fPayloadObj == otherEvent->fPayloadObj) return true;
    return fPayloadObj && otherEvent->fPayloadObj && *fPayloadObj == *otherEvent->fPayloadObj;
}

} // namespace Qvl

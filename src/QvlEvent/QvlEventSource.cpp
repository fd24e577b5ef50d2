// Event sources: attaching and detaching named handlers, and firing.
#include "QvlEvent/QvlEventSource.h"

#include <utility>
#include <vector>

#include "QvlEvent/QvlIEvent.h"
#include "QvlEvent/QvlIEventListener.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"

namespace Qvl {

namespace {
// Names the firing source in the event for as long as the fire runs, and clears it on every way out.
class EventSourceScope {
public:
    // The guard only clears the source; fireEvent sets it beforehand, so that a refusal can be
    // checked. The event is held by reference and must outlive the guard.
    explicit EventSourceScope(IEvent& event) : fEvent(event) {}
    ~EventSourceScope() { fEvent.setEventSource(nullptr); }
    EventSourceScope(const EventSourceScope&) = delete;
    EventSourceScope& operator=(const EventSourceScope&) = delete;

private:
    IEvent& fEvent;
};
} // namespace

// Handlers are found by event name, then by handler name. Attaching creates the missing levels and
// detaching removes the emptied ones, so a null fEventNameMap means that nothing is attached.
bool EventSource::attachDetachEventHandler(AttachDetach attachDetach, const std::string& eventName,
                                           const std::string& eventHandlerName,
                                           std::shared_ptr<IEventListener> eventListener) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (attachDetach == AttachDetach::ATTACH) {
            if (!fEventNameMap) fEventNameMap = std::make_shared<EventNameMap>();
            std::shared_ptr<EventListenerMap>& eventListenerMap = (*fEventNameMap)[eventName];
            if (!eventListenerMap) eventListenerMap = std::make_shared<EventListenerMap>();
            auto eventListenerIter = eventListenerMap->find(eventHandlerName);
            // A handler name is unique within one event name: a second attach under the same pair
            // fails and leaves the first in place, while the same handler name under another event
            // is accepted.
            SANITY_CHECK(eventListenerIter == eventListenerMap->end());
            eventListenerMap->emplace(eventHandlerName, eventListener);
        } else if (attachDetach == AttachDetach::DETACH) {
            SANITY_CHECK(fEventNameMap);
            auto eventNameIter = fEventNameMap->find(eventName);
            SANITY_CHECK(eventNameIter != fEventNameMap->end());
            std::shared_ptr<EventListenerMap> eventListenerMap = eventNameIter->second;
            SANITY_CHECK(eventListenerMap);
            auto eventHandlerEntryIter = eventListenerMap->find(eventHandlerName);
            SANITY_CHECK(eventHandlerEntryIter != eventListenerMap->end());
            eventListenerMap->erase(eventHandlerEntryIter);
            // Detaching the only handler of the only event empties the inner map, then the outer
            // one, and ends with fEventNameMap null again.
            if (eventListenerMap->empty()) fEventNameMap->erase(eventNameIter);
            if (fEventNameMap->empty()) fEventNameMap.reset();
        } else {
            LOG_ERROR("no attachDetach");
            QVL_LEAVE
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool EventSource::fireEvent(std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED_FAST(IEvent, event, eventObj);
        const std::string& eventName = event->getName();
        if (!fEventNameMap) {
            // An event nobody listens for counts as fired successfully.
            retVal = true;
            QVL_LEAVE
        }
        auto eventNameIter = fEventNameMap->find(eventName);
        if (eventNameIter == fEventNameMap->end()) {
            retVal = true;
            QVL_LEAVE
        }
        std::shared_ptr<EventListenerMap> eventListenerSet = eventNameIter->second;
        SANITY_CHECK(eventListenerSet);
        // A handler may drop the last outside handle on this source, or change the handler map; the fire
        // keeps the source and walks the entries it started with.
        const std::shared_ptr<const Object> keepSourceAlive = shared_from_this();
        // Because this is a copy, a handler detached during the fire is still called if its
        // listener lives, and one attached meanwhile waits for the next fire.
        const std::vector<std::pair<std::string, std::weak_ptr<IEventListener>>> entries(eventListenerSet->begin(),
                                                                                          eventListenerSet->end());
        SANITY_CHECK(event->setEventSource(this));
        EventSourceScope sourceScope(*event);
        for (const auto& eventListenerEntry : entries) {
            const auto* eventListenerIter = &eventListenerEntry;
            // The locked handle keeps the listener alive through its own call. A listener that has
            // expired while still attached fails the fire, so detach it before releasing it.
            ASSIGN_TYPED(IEventListener, eventListener, eventListenerIter->second.lock());
            // Without this reset, the mark left by the first handler would let a second one pass
            // that never reached its root listener.
            event->resetRootListenerCalled();
            // The first failure ends the fire, and the handlers after it are not called.
            if (!eventListener->handleEvent(eventListenerEntry.first, eventObj)) {
                LOG_ERROR("handleEvent failed");
                QVL_LEAVE
            }
            SANITY_CHECK(event->wasRootListenerCalled());
        }
        // Carries a leave from inside the loop on past the success line, so that a failed handler
        // cannot end in true.
        QVL_LEAVE_IF_LEFT
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

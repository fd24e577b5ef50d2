// The root listener.
#include "QvlEvent/QvlEventListener.h"

#include "QvlEvent/QvlIEvent.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlFastCast.h"

namespace Qvl {

// Ends a handler chain by setting the flag that EventSource::fireEvent clears before each handler
// and checks after it.
bool EventListener::handleEvent(const std::string& /*eventHandlerName*/, std::shared_ptr<IObject> eventObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED_FAST(IEvent, event, eventObj);
        retVal = event->markRootListenerCalled();
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

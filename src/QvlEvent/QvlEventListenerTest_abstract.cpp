// The checks every live event listener must pass.
#include "QvlEvent/QvlEventListenerTest_abstract.h"

#include "QvlEvent/QvlEventListener.h"
#include "QvlEvent/QvlIEventListener.h"

namespace Qvl {

// Checks that a live object offers the listener interface and also derives from EventListener,
// whose handleEvent sets the flag a fire looks for. Implementing the interface alone is not
// enough.
bool EventListenerTest_abstract::objectTest(const std::shared_ptr<const IObject>& eventListenerObj) {
    REPORT_OBJECT_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    std::shared_ptr<const IEventListener> eventListener =
        std::dynamic_pointer_cast<const IEventListener>(eventListenerObj);
    SANITY_CHECK(eventListener);
    SANITY_CHECK(dynamic_cast<const EventListener*>(eventListenerObj.get()));
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// The interface by which the coordinator object of the process is recognised and asked about other
// coordinators (the names and hosts recorded for their GUIDs), the services its addresses name, and by which
// messages are handed to it for relaying.
#pragma once
#include <memory>
#include <string>

#include "QvlObject/QvlIObject.h"

namespace Qvl {

class GUIDClass;

class IInternalCoordinator : public virtual IObject {
public:
    ~IInternalCoordinator() override = default;
    // The name recorded for the coordinator with that GUID (this coordinator's own name for its own GUID);
    // empty when none is recorded or the GUID is null.
    virtual const std::string& getCoordinatorName(GUIDClass* upstreamCoordinatorGUID) const = 0;
    // The host recorded for the coordinator with that GUID ("localhost" for its own GUID); empty likewise.
    virtual const std::string& getHostName(GUIDClass* upstreamCoordinatorGUID) const = 0;
    // The GUID recorded for the coordinator of that name on that host; this coordinator's own GUID for its own
    // name on an empty or local host; null when none is recorded.
    virtual GUIDClass* getUpstreamCoordinatorGUID(const std::string& hostName,
                                                  const std::string& coordinatorName) const = 0;
    // True when both a host and a name are recorded for the GUID.
    virtual bool isValidUpstreamCoordinatorGUID(GUIDClass* upstreamCoordinatorGUID) const = 0;
    // Records the sender of a message that came from another coordinator.
    virtual bool registerSenderAddressObj(std::shared_ptr<const IObject> senderAddressObj) = 0;
    // The object of this process that the address names, empty when none.
    virtual std::shared_ptr<const IObject> resolveAddress(std::shared_ptr<const IObject> addressObj) const = 0;
    // Appends the message to the queue that the coordinator relays in its slice; false for no message.
    virtual bool queueMessage(std::shared_ptr<const IObject> messageObj) = 0;
    // Relays every queued message once; messages queued meanwhile wait for the next call.
    virtual bool processMessageQueues() = 0;
    // Counts one unit of messaging work, which keeps the event loop from sleeping after its pass.
    virtual bool reportMessagingActivityInEventLoop() = 0;
};

} // namespace Qvl

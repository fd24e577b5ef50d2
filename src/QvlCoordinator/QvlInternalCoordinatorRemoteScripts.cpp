// The coordinator's part in remote scripts and data requests: serving a data request with a registered
// callback.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

std::shared_ptr<Task> InternalCoordinator::handleDataRequest(std::shared_ptr<const IObject> /*senderAddressObj*/,
                                                             const std::string& callBackID,
                                                             const std::string& /*data*/,
                                                             int64_t /*serviceSequenceNr*/,
                                                             int64_t /*clientSequenceNr*/,
                                                             GUIDClass* /*serviceSessionGUID*/,
                                                             GUIDClass* /*clientSessionGUID*/) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        const auto found = fDataRequestCallBacks.find(callBackID);
        if (found == fDataRequestCallBacks.end()) {
            LOG_WARNING(Utils::stringFormat("callBackID not found %s", callBackID.c_str()));
            QVL_LEAVE
        }
        // Callbacks are registered, and served with the task that calls them and sends the reply, once
        // scripts can register them; until then no id is found.
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

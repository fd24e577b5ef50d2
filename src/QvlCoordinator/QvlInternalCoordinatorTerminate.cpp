// The request that ends the coordinator's run.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlLogger/QvlLogger.h"

namespace Qvl {

bool InternalCoordinator::terminate() {
    LOG_NOTE("terminate()");
    sState.terminating = true;
    return true;
}

} // namespace Qvl

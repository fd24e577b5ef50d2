// The runtime context's one instance of each part.
#include "QvlRuntime/QvlRuntimeContext.h"

namespace Qvl {

RuntimeContext::Settings RuntimeContext::sSettings;
RuntimeContext::Lifecycle RuntimeContext::sLifecycle;
// Constant-initialised, so that the coordinator's installation before main() finds it ready whatever the order
// in which the program's parts are initialised.
constinit RuntimeContext::Hooks RuntimeContext::sHooks;

void RuntimeContext::resetForTests() {
    sSettings = Settings();
    sLifecycle = Lifecycle();
}

} // namespace Qvl

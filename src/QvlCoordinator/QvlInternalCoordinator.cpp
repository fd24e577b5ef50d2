// The per-process coordinator: process-wide state and settings.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <cctype>

#include "QvlPlatform/QvlPlatformEnv.h"

namespace Qvl {

InternalCoordinator::State InternalCoordinator::sState;

void InternalCoordinator::initThisNodeConfigSuffix() {
    std::string node;
    sState.thisNodeConfigSuffix.clear();
    if (!Platform::getEnv("QUORVALEN_CONFIG_NODE_NAME", node) || node.empty()) return;
    for (char& c : node) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (node == "localhost" || node == "127.0.0.1" || node == "::1") return;
    sState.thisNodeConfigSuffix = "." + node;
}

void InternalCoordinator::resetStaticStateForTests() { sState = State(); }

} // namespace Qvl

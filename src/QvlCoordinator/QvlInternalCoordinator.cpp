// The per-process coordinator: process-wide state, and the factory of the scopes that folding, calls and
// `eval` run in.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <cctype>

#include "QvlNode/QvlOMScope.h"
#include "QvlPlatform/QvlPlatformEnv.h"

namespace Qvl {

InternalCoordinator::State InternalCoordinator::sState;
std::shared_ptr<OMScope> InternalCoordinator::fCoordinatorScope;

void InternalCoordinator::initThisNodeConfigSuffix() {
    std::string node;
    sState.thisNodeConfigSuffix.clear();
    if (!Platform::getEnv("QUORVALEN_CONFIG_NODE_NAME", node) || node.empty()) return;
    for (char& c : node) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (node == "localhost" || node == "127.0.0.1" || node == "::1") return;
    sState.thisNodeConfigSuffix = "." + node;
}

void InternalCoordinator::resetStaticStateForTests() {
    sState = State();
    fCoordinatorScope.reset();
    releaseProcessStreams();
}

std::shared_ptr<OMScope> InternalCoordinator::scopeFactory(const std::shared_ptr<OMScope>& parent, uint32_t kind) {
    const std::shared_ptr<OMScope>& scopeParent = parent ? parent : fCoordinatorScope;
    const uint32_t scopeKind = parent ? kind : OMScope::EVAL_SCOPE;
    if (sState.scopeHook) return sState.scopeHook(scopeParent, scopeKind);
    return OMScope::factory(scopeParent, scopeKind);
}

// The coordinator scope is made first, so that the new scope always has it as parent, also when this is
// the first scope the process asks for.
std::shared_ptr<OMScope> InternalCoordinator::createCoordinatorScope() {
    getCoordinatorScope();
    return scopeFactory(nullptr, OMScope::ROOT_SCOPE);
}

std::shared_ptr<OMScope> InternalCoordinator::getCoordinatorScope() {
    if (!fCoordinatorScope) fCoordinatorScope = scopeFactory(nullptr, OMScope::ROOT_SCOPE);
    return fCoordinatorScope;
}

} // namespace Qvl

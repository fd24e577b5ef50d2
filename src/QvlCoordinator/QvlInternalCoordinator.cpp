// The per-process coordinator: the coordinator object's making with its built-in services, class
// registration and deleter, process-wide state, the hooks it installs in the runtime context, and the factory
// of the scopes that folding, calls and `eval` run in.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include <cctype>

#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataString.h"
#include "QvlEvent/QvlEvent.h"
#include "QvlExpression/QvlNodeEvaluator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlParser/QvlStoredParser.h"
#include "QvlPath/QvlDataOM.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlService/QvlServiceLog.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceOM.h"
#include "QvlService/QvlServicePing.h"
#include "QvlService/QvlServiceSampleForTests.h"

namespace Qvl {

const std::string InternalCoordinator::TYPENAME = IInternalCoordinator::COORDINATOR_TYPENAME;
const std::string InternalCoordinator::SERVICE_NAME = "net.quorvalen.service.coordinator";
InternalCoordinator::State InternalCoordinator::sState;
std::shared_ptr<OMScope> InternalCoordinator::fCoordinatorScope;
std::shared_ptr<InternalCoordinator> InternalCoordinator::fSingleton;

namespace {
// The classes whose factories the coordinator registers, in the order of the class table.
using RegisterDeregisterFunction = bool (*)(RegisterDeregister);
const RegisterDeregisterFunction kObjectClasses[] = {
    &DataNull::registerDeregisterClass,
    &DataString::registerDeregisterClass,
    &DataOM::registerDeregisterClass,
    &Event::registerDeregisterClass,
    &InternalAddress::registerDeregisterClass,
    &InternalCoordinator::registerDeregisterClass,
    &Message::registerDeregisterClass,
    &LocalResolvedAddress::registerDeregisterClass,
    &LocalUnresolvedAddress::registerDeregisterClass,
    &ServiceLog::registerDeregisterClass,
    &ServiceNull::registerDeregisterClass,
    &ServiceOM::registerDeregisterClass,
    &ServicePing::registerDeregisterClass,
    &ServiceSampleForTests::registerDeregisterClass,
    &SiblingCoordinator::registerDeregisterClass,
    &SimpleSerializer::registerDeregisterClass,
    &RemoteResolvedAddress::registerDeregisterClass,
    &RemoteUnresolvedAddress::registerDeregisterClass,
};

bool walkObjectClasses(RegisterDeregister registerDeregister, const char* failureText) {
    for (RegisterDeregisterFunction registerDeregisterClass : kObjectClasses) {
        if (!registerDeregisterClass(registerDeregister)) {
            LOG_ERROR(failureText);
            return false;
        }
    }
    return true;
}

// The coordinator's side of the runtime context, installed before main() runs in every program that holds the
// coordinator: the task engine and the interpreter have its scopes, streams and termination from the start,
// also where start-up never runs (the tests, the benchmarks). The parser's and the evaluator's operations that
// the node classes host as members are installed with them, for the same reason.
struct RuntimeHooksInstaller {
    RuntimeHooksInstaller() {
        RuntimeContext::Hooks hooks;
        hooks.scopeFactory = &InternalCoordinator::scopeFactory;
        hooks.createCoordinatorScope = &InternalCoordinator::createCoordinatorScope;
        hooks.getCoordinatorScope = &InternalCoordinator::getCoordinatorScope;
        hooks.inputStreamFactory = &InternalCoordinator::inputStreamFactory;
        hooks.outputStreamFactory = &InternalCoordinator::outputStreamFactory;
        hooks.terminate = &InternalCoordinator::terminate;
        hooks.buildSysInfo = &InternalCoordinator::buildSysInfo;
        hooks.quiescentSleepMicroseconds = &InternalCoordinator::sleepBetweenWalksMicroseconds;
        hooks.coordinator = []() -> std::shared_ptr<IInternalCoordinator> {
            return InternalCoordinator::getInternalCoordinator();
        };
        RuntimeContext::installHooks(hooks);
        NodeOperations::installParser(StoredParser::operations());
        NodeOperations::installEvaluator(NodeEvaluator::operations());
    }
};
const RuntimeHooksInstaller kRuntimeHooksInstaller;
} // namespace

std::shared_ptr<IObject> InternalCoordinator::factory() { return getInternalCoordinator(); }

std::shared_ptr<InternalCoordinator> InternalCoordinator::getInternalCoordinator() {
    if (fSingleton || isShuttingDown()) return fSingleton;
    std::shared_ptr<InternalCoordinator> internalCoordinator(new InternalCoordinator(), InternalCoordinator::deleter,
                                                              HandleAllocator());
    Object::registerObjectID(internalCoordinator);
    // Kept before the services are made: each of them asks for the coordinator to attach itself under it.
    fSingleton = std::move(internalCoordinator);
    if (!createBuiltInServices()) return nullptr;
    return fSingleton;
}

bool InternalCoordinator::createBuiltInServices() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ServiceNull::factory();
        ServicePing::factory();
        ServiceLog::factory();
        std::shared_ptr<OMStored> sampleOMNode = OMStored::undefinedFactory();
        SANITY_CHECK(sampleOMNode);
        // A termination signal in start-up aborts the parse: the start ends for it, with nothing to report.
        if (!ParseTask::call(sampleOMNode, "{" "abc" ": \"" "sampleValue" "\", def: \"a\"}")) {
            if (!isEndingForSignal()) LOG_ERROR(QVL_SANITY_CHECK_TEXT("ParseTask::call(sampleOMNode, sampleText)"));
            QVL_LEAVE
        }
        std::shared_ptr<OMScope> sampleOMScope = OMScope::factory();
        SANITY_CHECK(sampleOMScope);
        sampleOMScope->setTo(*sampleOMNode, static_cast<size_t>(-1));
        ServiceOM::factoryFromNameOMScope("sample.test", sampleOMScope);
        std::shared_ptr<OMScope> defaultOMScope = OMScope::factory();
        SANITY_CHECK(defaultOMScope);
        ServiceOM::factoryFromNameOMScope("default", defaultOMScope);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, Factory, InternalCoordinator, factory)
}

bool InternalCoordinator::registerObjectClasses() {
    return walkObjectClasses(RegisterDeregister::REGISTER, "failed to register class");
}

bool InternalCoordinator::deregisterObjectClasses() {
    return walkObjectClasses(RegisterDeregister::DEREGISTER, "failed to de-register class");
}

void InternalCoordinator::deleter(InternalCoordinator* internalCoordinator) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(internalCoordinator);
        markShuttingDown();
        if (!internalCoordinator->fMessageQueue.empty()) {
            // A run that ended for a fault of its own files has told it in its one line; what it could not send
            // meanwhile goes with it.
            if (hasEndedForFault()) {
                LOG_NOTE("message queue not empty");
            } else {
                LOG_WARNING("message queue not empty");
            }
            internalCoordinator->fMessageQueue.clear();
        }
        internalCoordinator->fSenderRegistry.clear();
        internalCoordinator->fUnheldSince.clear();
        internalCoordinator->fRemoteRequests.clear();
        if (internalCoordinator->fNamedPipeHandle != 0) internalCoordinator->destroyNamedPipe();
        Service_abstract::deleter(internalCoordinator);
    QVL_BLOCK_END
}

void InternalCoordinator::initThisNodeConfigSuffix() {
    std::string node;
    RuntimeContext::settings().thisNodeConfigSuffix.clear();
    if (!Platform::getEnv("QUORVALEN_CONFIG_NODE_NAME", node) || node.empty()) return;
    for (char& c : node) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (node == "localhost" || node == "127.0.0.1" || node == "::1") return;
    RuntimeContext::settings().thisNodeConfigSuffix = "." + node;
}

// The object goes first: its deleter marks the process as shutting down, which the fresh state clears. The
// built-in services it released go with the instances their classes keep.
void InternalCoordinator::resetStaticStateForTests() {
    sState.pidFile.close();
    fSingleton.reset();
    ServiceNull::releaseInstance();
    ServicePing::releaseInstance();
    ServiceLog::releaseInstance();
    sState = State();
    RuntimeContext::resetForTests();
    fCoordinatorScope.reset();
    RemoteUnresolvedAddress::resetUrlMapForTests();
    HostRegistry::resetForTests();
    LocalUnresolvedAddress::resetCoordinatorMapForTests();
    Message::resetStaticsForTests();
    SiblingCoordinator::resetForTests();
    ProcessEnds::resetForTests();
    endPipeFolderWatchForTests();
    releaseProcessStreams();
    Platform::resetStandardOutputsForTests();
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

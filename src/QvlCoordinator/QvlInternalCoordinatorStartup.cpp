// The coordinator's start-up sequence, the table of self-tests, termination, and the release of the
// process-wide state at the end of the run.
#include "QvlCoordinator/QvlInternalCoordinator.h"

#include "QvlAddress/QvlAddressTest.h"
#include "QvlAddress/QvlInternalAddressTest.h"
#include "QvlAddress/QvlLocalResolvedAddressTest.h"
#include "QvlAddress/QvlLocalUnresolvedAddressTest.h"
#include "QvlAddress/QvlRemoteResolvedAddressTest.h"
#include "QvlAddress/QvlRemoteUnresolvedAddressTest.h"
#include "QvlBuiltins/QvlOMTest.h"
#include "QvlCoordinator/QvlInternalCoordinatorTest.h"
#include "QvlCoordinator/QvlMainTaskTimesliceTask.h"
#include "QvlCoordinator/QvlSiblingCoordinatorTest.h"
#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataNullTest.h"
#include "QvlData/QvlDataStringTest.h"
#include "QvlEvent/QvlEventTest.h"
#include "QvlEvent/QvlIEventSource.h"
#include "QvlExpression/QvlEvalScriptTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessageTest.h"
#include "QvlNode/QvlOMFileSystemTest.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUIDTest.h"
#include "QvlPath/QvlDataOMTest.h"
#include "QvlPlatform/QvlPlatformStandardOutput.h"
#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlSerializer/QvlSimpleSerializerTest.h"
#include "QvlService/QvlEvalThenSendMessageTask.h"
#include "QvlService/QvlServiceLog.h"
#include "QvlService/QvlServiceLogTest.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceNullTest.h"
#include "QvlService/QvlServiceOMTest.h"
#include "QvlService/QvlServicePing.h"
#include "QvlService/QvlServicePingTest.h"
#include "QvlService/QvlServiceSampleForTestsTest.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTest/QvlBoilerplateClassTest.h"
#include "QvlTest/QvlBoilerplateTest.h"
#include "QvlTest/QvlTest.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlDirsTest.h"
#include "QvlUtils/QvlIniTest.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlUtils/QvlUtilsTest.h"

namespace Qvl {

bool InternalCoordinator::resetLoggingDefaults() {
    Logger::setLogLevel(2);
    Logger::setIsLogEntryExit(false);
    Logger::setIsLogTiming(false);
    Logger::setIsLogScriptError(false);
    Logger::setIsLogIPC(false);
    return true;
}

bool InternalCoordinator::init(int argc, const char* const* argv) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        // Everything after this step reads or writes the data folders: when they cannot be used, the one line
        // that says which and why is the only word, before anything could log about them. The command line
        // comes before them: a mistyped option is told as such (the parse below tells it, once the
        // configuration has said where the log goes, when the folders can be used).
        const std::string dataFolderFault = describeDataFolderFault();
        if (!dataFolderFault.empty()) {
            if (!tellCommandLineError(argc, argv)) Platform::writeStandardError("cannot start: " + dataFolderFault + "\n");
            sState.startFaultTold = true;
            QVL_LEAVE
        }
        initThisNodeConfigSuffix();
        if (!getThisNodeConfigSuffix().empty()) registerLocalHostName(getThisNodeConfigSuffix().substr(1));
        resetLoggingDefaults();
        SANITY_CHECK(Process::init(sState.settings.isEmbedded));
        // An option error has been told in its own two lines.
        if (!parseCommandLineArgs(argc, argv)) {
            if (!sState.startFaultTold) LOG_ERROR(QVL_SANITY_CHECK_TEXT("parseCommandLineArgs(argc, argv)"));
            QVL_LEAVE
        }
        // The log folder exists from start-up on, also when no configuration file asked for its path.
        Dirs::getLogDirPath();
        SANITY_CHECK(registerObjectClasses());
        SANITY_CHECK(registerTests());
        const std::shared_ptr<IObject> internalCoordinatorObj = factory();
        // From the first task on, a termination signal is taken where a task runs and aborts it: start-up ends
        // at the step it cut short, without a word, and the run ends as the signal asks.
        if (isEndingForSignal()) QVL_LEAVE
        SANITY_CHECK(internalCoordinatorObj);
        GUIDClass* internalCoordinatorGUID = nullptr;
        ASSIGN(internalCoordinatorGUID, internalCoordinatorObj->createGUID());
        ASSIGN_TYPED(InternalCoordinator, internalCoordinator, internalCoordinatorObj);
        installPipeHost();
        ASSIGN_TYPED(IEventSource, internalCoordinatorSource, internalCoordinator);
        ASSIGN_TYPED(IEventListener, internalCoordinatorListener, internalCoordinator);
        internalCoordinatorSource->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "scriptResults",
                                                            internalCoordinatorListener);
        markStarted();
        // The check and the write of the pid file under one lock: two coordinators of one name cannot both
        // pass, and a pid file that cannot be written fails the start. Either has been told in its line.
        if (!claimPidFile()) QVL_LEAVE
        // The name is this process's now: a pipe of that name is a stale one left by an earlier run. It is
        // removed only here, after the check, so that a refused start never takes a running coordinator's.
        SANITY_CHECK_AS("internalCoordinator->destroyNamedPipe()", internalCoordinator->destroyNamedPipe());
        // A message arriving at one of this process's pipes ends the event loop's wait at once.
        Platform::Poller::process().watch(Pipes::readinessDescriptor(), Platform::Poller::Watch::UNTIL_REMOVED);
        destroySessionData();
        updateSessionData();
        ASSIGN(internalCoordinator->fMainTask, MainTaskTimesliceTask::factory());
        Task::startTask(internalCoordinator->fMainTask);
        const std::string& startupScriptFile = sState.settings.startupScriptFile;
        if (isEndingForSignal()) QVL_LEAVE
        if (!startupScriptFile.empty()) {
            const std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
            const std::shared_ptr<OMScope> coordinatorScope = getCoordinatorScope();
            SANITY_CHECK(coordinatorScope);
            const std::shared_ptr<Task> evalScriptTask =
                EvalScriptTask::factory(node, coordinatorScope, startupScriptFile, HandleReturnValue::UNWRAP);
            SANITY_CHECK(evalScriptTask);
            LOG_NOTE(Utils::stringFormat("startup script task started: %s", startupScriptFile.c_str()));
            SANITY_CHECK(evalScriptTask->runToCompletion());
            // The signal aborted the script: the run ends for the signal, not for a failed script.
            if (isEndingForSignal()) QVL_LEAVE
            sState.startupScriptFailed = isFailedScriptResult(evalScriptTask->getResult());
            LOG_NOTE(Utils::stringFormat("startup script task completed: %s", startupScriptFile.c_str()));
        }
        sState.initComplete = true;
        // From here on the own pipe is opened and read; the start-up script ran before any message came in.
        internalCoordinator->setInitComplete(true);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

namespace {
// The self-tests in the order the self-test mode runs them.
using TestFactory = std::shared_ptr<Test> (*)();
const TestFactory kTests[] = {
    &AddressTest::factory,
    &BoilerplateTest::factory,
    &BoilerplateClassTest::factory,
    &DataNullTest::factory,
    &DataOMTest::factory,
    &DataStringTest::factory,
    &EventTest::factory,
    &DirsTest::factory,
    &GUIDTest::factory,
    &IniTest::factory,
    &InternalAddressTest::factory,
    &InternalCoordinatorTest::factory,
    &MessageTest::factory,
    &LocalResolvedAddressTest::factory,
    &LocalUnresolvedAddressTest::factory,
    &OMFileSystemTest::factory,
    &OMTest::factory,
    &ServiceLogTest::factory,
    &ServiceNullTest::factory,
    &ServiceOMTest::factory,
    &ServicePingTest::factory,
    &ServiceSampleForTestsTest::factory,
    &RemoteResolvedAddressTest::factory,
    &RemoteUnresolvedAddressTest::factory,
    &SiblingCoordinatorTest::factory,
    &SimpleSerializerTest::factory,
    &UtilsTest::factory,
};
} // namespace

bool InternalCoordinator::registerTests() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        bool allOK = true;
        for (const TestFactory factory : kTests) {
            const std::shared_ptr<Test> test = factory();
            if (!test) {
                LOG_ERROR("no test");
                qvlLeave = true;
                break;
            }
            if (!Test::registerTest(test)) allOK = false;
        }
        QVL_LEAVE_IF_LEFT
        SANITY_CHECK(allOK);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::isFailedScriptResult(const std::shared_ptr<IOMNode>& result) {
    return EvalThenSendMessageTask::isFailedScriptResult(result);
}

bool InternalCoordinator::setName(const std::string& name) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK_AS("! InternalCoordinator::fIsStarted", !isStarted());
        RuntimeContext::settings().coordinatorName = name;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::setIsEmbedded(bool isEmbedded) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK_AS("! InternalCoordinator::fIsStarted", !isStarted());
        sState.settings.isEmbedded = isEmbedded;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool InternalCoordinator::terminate() {
    LOG_NOTE("terminate()");
    if (!sState.canTerminate) {
        LOG_ERROR("cannot terminate - fCanTerminate is false");
        return false;
    }
    if (!RuntimeContext::lifecycle().terminating) sState.terminateTime = TaskClock::now();
    RuntimeContext::lifecycle().terminating = true;
    return true;
}

void InternalCoordinator::endForFault(const std::string& line) {
    if (!sState.endedForFault) Platform::writeStandardError(line + "\n");
    endRunForFault();
}

void InternalCoordinator::endRunForFault() {
    sState.endedForFault = true;
    terminate();
    // Nothing it waits for can change that: its scripts and requests end now, as they end on a signal, and the
    // line that told the fault stays its only one.
    Task::abortTasksForSignal();
}

void InternalCoordinator::takePendingSignal() {
    const int signalNumber = Platform::takeTerminationSignal();
    if (signalNumber == 0) return;
    if (sState.terminatingSignal == 0) sState.terminatingSignal = signalNumber;
    LOG_NOTE(Utils::stringFormat("signal %d: terminating", signalNumber));
    terminate();
    Task::abortTasksForSignal();
    // A self-test that the signal cuts short fails for it, not for a fault.
    Test::cutShort();
}

bool InternalCoordinator::isTerminationForced() { return Platform::terminationSignalCount() >= 2; }

bool InternalCoordinator::deregisterPendingTasks() {
    fRemoteRequests.releaseCallBacks();
    return true;
}

bool InternalCoordinator::deregisterObject() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(destroySessionData());
        fMessageQueue.clear();
        fMessageQueueBytes = 0;
        fSenderRegistry.clear();
        fUnheldSince.clear();
        SANITY_CHECK(deregisterPendingTasks());
        SANITY_CHECK(Service_abstract::deregisterObject());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void InternalCoordinator::releaseStatics() {
    fCoordinatorScope.reset();
    if (fSingleton) fSingleton->fMainTask.reset();
    fSingleton.reset();
    DataNull::resetForTests();
    ServiceNull::releaseInstance();
    ServiceLog::releaseInstance();
    ServicePing::releaseInstance();
    Object::releaseRegistries();
}

} // namespace Qvl

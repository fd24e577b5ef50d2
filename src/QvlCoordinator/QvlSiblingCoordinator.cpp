// Another coordinator process of this machine: the registry of siblings by name and its three scans, the
// pid-file test of whether a coordinator runs, the launch, and the send state machine.
//
// One step of the state machine per coordinator slice, after the service slice (the message is the front of
// the send queue, it stays there until a step removes it; "finish" ends the step):
//   - while this coordinator terminates and its own pipe still exists: hold everything back;
//   - INACTIVE: RUNNING again once the process runs, else the queue is dropped;
//   - SENDING: once the write pipe has written the message out, it is done: removed, and the next one goes on
//     as from RUNNING in the same step while the process runs on the kept write pipe, else IDLE; while the pipe
//     still holds it, it waits, unless its connection broke and the proxy file has gone (the pipe is dropped
//     with what it holds, its line taken back first when none of it went out, IDLE, the message still at the
//     front, a known process that has ended forgotten at once) or the process has ended: then the pipe is
//     dropped so too and the message, still at the front, goes on as from RUNNING (sent again after the
//     relaunch);
//   - RUNNING whose process no longer runs: IDLE, the write pipe closed (the main coordinator deletes its
//     proxy file);
//   - INACTIVE (already dropped) without a message: the write pipe is closed; RUNNING without one: nothing;
//   - RUNNING with a message: after more than MAX_SEND_RETRIES failed attempts the proxy file is deleted and
//     the process launched again; else the write pipe is opened unless it is still open (a failure counts an
//     attempt) and the line written (SENDING; when the connection took it whole it is done at once, as from
//     SENDING, and the sibling stays RUNNING; a failed write counts an attempt; a line over the transport's
//     limit is dropped);
//   - IDLE or LAUNCHED whose known process has been forgotten (it ended): the write pipe is closed;
//   - IDLE without a message: nothing (no file is looked at until there is something to send);
//   - IDLE or LAUNCHED whose process runs and whose pipe is active: RUNNING; a write pipe still open to the
//     known process stands for an active pipe, so that a steady stream looks at no file;
//   - LAUNCHED whose pipe did not appear in time: the process is forgotten; with no launch arguments or too
//     many launches INACTIVE (queue dropped); without a message IDLE; a ping, eval, evalFile or dataRequest
//     launches again, any other message is dropped;
//   - IDLE with a message: launched (LAUNCHED) or, when that cannot be, INACTIVE; not yet while the process
//     launched before with the same arguments, seen to end, is still on its way out (for a pipe wait at most).
//
// What the send queue holds is bounded: past `pipeHeldBytesPerReaderCap` the messages are dropped until the sibling
// reads again (QvlSiblingCoordinatorBound.cpp). A message waiting for its reader to make room costs nothing: the
// write pipe waits in the readiness set, and the sibling in SENDING with it.
//
// The write pipe stays open between messages: its connection carries every later message to the same reader.
// Whether that reader still runs is the pid file's answer (the scan of the known siblings); a reader that went
// away fails the next write (its end of the connection is closed), and the write pipe connects again, sending
// the string it was writing from its start.
#include "QvlCoordinator/QvlSiblingCoordinator.h"

#include <algorithm>

#include "QvlAddress/QvlIAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlCoordinator/QvlFolderWatches.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlObject/QvlFastCast.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string SiblingCoordinator::TYPENAME = "SiblingCoordinator";
const std::string SiblingCoordinator::SERVICE_NAME = "net.quorvalen.service.sibling";
std::map<std::string, std::weak_ptr<SiblingCoordinator>> SiblingCoordinator::fSiblingCoordinatorMap;
std::vector<std::string> SiblingCoordinator::fPipeFolderEntries;
int64_t SiblingCoordinator::fPipeFolderTime = 0;
TaskClock::TimePoint SiblingCoordinator::fNextActiveSiblingsScan{};
TaskClock::TimePoint SiblingCoordinator::fNextConfigSiblingsScan{};
TaskClock::TimePoint SiblingCoordinator::fNextNamedPipeSiblingsScan{};
uint64_t SiblingCoordinator::fReleasedCount = 0;
uint64_t SiblingCoordinator::fActiveScanCount = 0;

namespace {
constexpr TrailingPathCharHandling kSiblingPathCheck = TrailingPathCharHandling::Check;

// Whether a scan is due; when it is, its next time is set from the end of this run by the caller.
bool isScanDue(const TaskClock::TimePoint& next) { return TaskClock::now() >= next; }

} // namespace

SiblingCoordinator::~SiblingCoordinator() {
    wakeProducers(true);
    const auto found = fSiblingCoordinatorMap.find(fCoordinatorName);
    if (found != fSiblingCoordinatorMap.end() && found->second.expired()) fSiblingCoordinatorMap.erase(found);
    closeWritePipe();
}

// --- the registry ---------------------------------------------------------------------------------------------

std::shared_ptr<IObject> SiblingCoordinator::factoryFromParentName(std::shared_ptr<IObject> parentObj,
                                                                   const std::string& name) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        if (!internalCoordinator) {
            LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        SANITY_CHECK(parentObj == std::static_pointer_cast<IObject>(internalCoordinator));
        const auto found = fSiblingCoordinatorMap.find(name);
        if (found != fSiblingCoordinatorMap.end()) {
            retVal = found->second.lock();
            QVL_LEAVE
        }
        retVal = wrapAndAttach(new SiblingCoordinator(name), parentObj,
                               QVL_SANITY_CHECK_TEXT("coordinator->attachToParent(parentObj)"));
        if (!retVal) QVL_LEAVE
        const std::shared_ptr<SiblingCoordinator> sibling = std::dynamic_pointer_cast<SiblingCoordinator>(retVal);
        fSiblingCoordinatorMap[name] = sibling;
        // A proxy file left by a coordinator that no longer runs counts only once its owner publishes it again.
        // That of a running one stays: removed, the messages sent before its owner wrote it again would find no
        // pipe and be dropped.
        if (InternalCoordinator::isMainCoordinator() && getProcessId(name) == 0) sibling->deleteNamedPipe();
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinator::registerDeregisterClass(RegisterDeregister registerDeregister) {
    if (registerDeregister == RegisterDeregister::REGISTER) {
        if (Object::registerByNameFactory(TYPENAME, SiblingCoordinator::factoryFromParentName)) return true;
        LOG_ERROR("SANITY_CHECK failed: 'Object::registerByNameFactory( TYPENAME, "
                  "SiblingCoordinator::factoryFromParentName)' evaluates to false");
        return false;
    }
    if (registerDeregister == RegisterDeregister::DEREGISTER) {
        if (Object::deregisterByNameFactory(TYPENAME)) return true;
        LOG_ERROR("SANITY_CHECK failed: 'Object::deregisterByNameFactory(TYPENAME)' evaluates to false");
        return false;
    }
    LOG_ERROR("no registerDeregister");
    return false;
}

std::shared_ptr<SiblingCoordinator> SiblingCoordinator::findSibling(const std::string& name) {
    const auto found = fSiblingCoordinatorMap.find(name);
    return found == fSiblingCoordinatorMap.end() ? nullptr : found->second.lock();
}

std::shared_ptr<SiblingCoordinator> SiblingCoordinator::getSiblingCoordinator(const std::string& name) {
    if (fSiblingCoordinatorMap.find(name) == fSiblingCoordinatorMap.end()) {
        // An unknown name is looked for at once, whether or not the periodic scans are due, and the pipe folder
        // is listed again even when its modification time looks unchanged (a proxy written within the same
        // tick): a message for a coordinator that runs must not be dropped because a scan came too early.
        fNextActiveSiblingsScan = TaskClock::TimePoint{};
        fNextConfigSiblingsScan = TaskClock::TimePoint{};
        fNextNamedPipeSiblingsScan = TaskClock::TimePoint{};
        fPipeFolderTime = INT64_MIN;
        scanForSiblings();
        // A coordinator that runs is known by its pid file, also while its proxy file is missing (removed from
        // outside, and not yet written again by its owner): the message waits for the pipe, as for a launch, where
        // it would be refused as for a coordinator that does not run. The main coordinator launches one that no
        // scan found only from a launch line of its own.
        if (!findSibling(name) && isValidSiblingName(name) &&
            (getProcessId(name) != 0 ||
             (InternalCoordinator::isMainCoordinator() && InternalCoordinator::isLaunchedOnDemand(name)))) {
            registerSibling(name);
        }
    }
    return findSibling(name);
}

bool SiblingCoordinator::isValidSiblingName(const std::string& name) {
    if (name.empty()) {
        LOG_ERROR("VERIFY failed: '! siblingName.empty()' evaluates to false");
        return false;
    }
    // The pipe folder's "." entries and files being written begin with '.'.
    return InternalCoordinator::isValidCoordinatorName(name);
}

bool SiblingCoordinator::registerSibling(const std::string& name) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (name == InternalCoordinator::getCoordinatorName()) {
            retVal = true;
            QVL_LEAVE
        }
        if (!isValidSiblingName(name)) QVL_LEAVE
        const auto found = fSiblingCoordinatorMap.find(name);
        if (found != fSiblingCoordinatorMap.end()) {
            if (!found->second.lock()) {
                LOG_ERROR("ASSIGN_TYPED failed: 'SiblingCoordinator existingSiblingCoordinator = weakPtr.lock();'");
                QVL_LEAVE
            }
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        if (!internalCoordinator) {
            LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        const std::string& siblingName = name;
        ASSIGN_TYPED(SiblingCoordinator, newSiblingCoordinator, SiblingCoordinator::factoryFromParentName( internalCoordinator, siblingName));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::string SiblingCoordinator::getNamedPipePath(const std::string& name) {
    return InternalCoordinator::getPipeFolderPath() + name;
}

std::string SiblingCoordinator::getPidFilePath(const std::string& name) {
    return InternalCoordinator::getSessionDataFolderPath() + name + ".pid";
}

uint32_t SiblingCoordinator::getProcessId(const std::string& name) {
    // Only the process that holds the file's lock counts: a pid reused by another process, one that wrote its own
    // id in the file, garbage or "-1" must never make a dead coordinator look alive, nor another process look like
    // a live one.
    const int64_t processId = PidFile::findHolder(InternalCoordinator::getSessionDataFolderPath(), getPidFilePath(name));
    return processId > 0 && processId <= INT32_MAX ? static_cast<uint32_t>(processId) : 0;
}

bool SiblingCoordinator::holdsPidFile(const std::string& name, uint32_t processId) {
    return PidFile::isHeldBy(getPidFilePath(name), processId);
}

uint64_t SiblingCoordinator::pidFileChanges() {
    return FolderWatches::sessionFolderChanges(InternalCoordinator::getSessionDataFolderPath());
}

uint32_t SiblingCoordinator::getProcessIdOfPidFile(const std::string& name, ProcessLook& lastLook,
                                                   uint64_t folderChanges) {
    if (lastLook.processId == 0 || lastLook.folderChanges != folderChanges || lastLook.name != name) {
        lastLook.folderChanges = folderChanges;
        Platform::FileIdentity file;
        if (!Platform::fileIdentity(getPidFilePath(name), file)) {
            lastLook.processId = 0;
            return 0;
        }
        if (lastLook.processId == 0 || lastLook.name != name || !(lastLook.file == file)) {
            lastLook.name = name;
            lastLook.file = file;
            lastLook.processId = getProcessId(name);
        }
    }
    // A process killed since the last look leaves its pid file as it was, and main launches the coordinator again
    // for the next message: a request made now is not the ended process's, and waits for the process that takes
    // the file next (else the end of the old one, once told, would end a request that the new one answers).
    if (lastLook.processId != 0 && !Platform::processExists(lastLook.processId)) lastLook.processId = 0;
    return lastLook.processId;
}

bool SiblingCoordinator::isRunning(const std::string& name) {
    if (name == InternalCoordinator::getCoordinatorName()) return true;
    const auto found = fSiblingCoordinatorMap.find(name);
    if (found != fSiblingCoordinatorMap.end()) {
        if (const std::shared_ptr<SiblingCoordinator> sibling = found->second.lock()) {
            if (sibling->isRunning()) return true;
        }
    }
    return getProcessId(name) != 0;
}

// --- the scans ------------------------------------------------------------------------------------------------

bool SiblingCoordinator::scanForSiblings() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(scanForActiveSiblings());
        // Every other coordinator talks to the others through the main one: the coordinators in the pipe folder are
        // no business of its own.
        if (InternalCoordinator::isMainCoordinator()) {
            SANITY_CHECK(scanForNamedPipeSiblings());
        }
        SANITY_CHECK(scanForConfigSiblings());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinator::scanForActiveSiblings() {
    // A watched process that has ended is looked after at once, whenever the scan is due otherwise.
    const bool due = isScanDue(fNextActiveSiblingsScan);
    if (!ProcessEnds::takeEnds(due) && !due) return true;
    std::map<std::string, std::weak_ptr<SiblingCoordinator>> previous;
    previous.swap(fSiblingCoordinatorMap);
    std::vector<std::shared_ptr<SiblingCoordinator>> ended;
    for (auto& entry : previous) {
        const std::shared_ptr<SiblingCoordinator> sibling = entry.second.lock();
        if (!sibling) continue;
        fSiblingCoordinatorMap.emplace(entry.first, entry.second);
        // A sibling whose known process was killed or has ended: forgotten, so that its next message (or the
        // one still going out) finds it gone and relaunches it.
        const bool processEnded = sibling->forgetProcessThatLetGo();
        // One with no process known and nothing to send is asked after here, not at every step: its pid file
        // names the process once one runs (and a file nobody holds is stale and goes).
        if (!processEnded && sibling->fProcessId == 0 && !sibling->fIsLaunching &&
            sibling->fSiblingState == SiblingState::IDLE) {
            sibling->isRunning();
        }
        if (sibling->hasEnded(processEnded)) ended.push_back(sibling);
    }
    // Released after the walk: a release changes the registry and the parent's children.
    for (const std::shared_ptr<SiblingCoordinator>& sibling : ended) sibling->release();
    if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
        internalCoordinator->checkPendingRequestProcesses();
        internalCoordinator->checkServedRequesters();
        internalCoordinator->forgetEndedSenderCoordinators();
    }
    if (InternalCoordinator::isMainCoordinator()) Process::reapChildren();
    ++fActiveScanCount;
    fNextActiveSiblingsScan = TaskClock::fromNow(InternalCoordinator::getScanActiveSiblingsIntervalMicroseconds());
    return true;
}

void SiblingCoordinator::finishSending(SiblingState next) {
    LOG_NOTE("siblingState::SENDING");
    // The process at the other end of the connection has taken the message whole (the one that listens there, which
    // may already be another than the known one when that has just ended): main notes a request of another
    // coordinator that it took, and an answer that it took.
    const IMessage* sent = fastCast<const IMessage>(fSendQueue.front().get());
    if (sent && (Message::opCodeTriggersLaunch(sent->getOpCode()) || isAnswer(sent->getOpCode())) &&
        InternalCoordinator::isMainCoordinator()) {
        const uint32_t taker = Pipes::readerProcessId(fWritePipeHandle);
        const std::shared_ptr<InternalCoordinator> internalCoordinator =
            taker != 0 ? InternalCoordinator::getInternalCoordinator() : nullptr;
        if (internalCoordinator) internalCoordinator->noteRelayedRequest(*sent, fCoordinatorName, taker);
    }
    fSendRetries = 0;
    fSendQueue.popFront();
    fSiblingState = next;
    fSendingLine.clear();
}

bool SiblingCoordinator::hasSiblingAtWork() {
    for (const auto& entry : fSiblingCoordinatorMap) {
        const std::shared_ptr<SiblingCoordinator> sibling = entry.second.lock();
        if (!sibling) continue;
        if (sibling->fSiblingState == SiblingState::LAUNCHED || sibling->isLaunching()) return true;
        if (!sibling->isIdle() && !sibling->isWaitingForReader()) return true;
    }
    return false;
}

bool SiblingCoordinator::scanForNamedPipeSiblings() {
    if (!isScanDue(fNextNamedPipeSiblingsScan)) return true;
    const std::string& folder = InternalCoordinator::getPipeFolderPath();
    const int64_t folderTime = Dirs::getFileModificationTime(folder);
    if (folderTime != fPipeFolderTime) {
        fPipeFolderTime = folderTime;
        fPipeFolderEntries = Dirs::scanDir(folder);
    }
    for (const std::string& name : fPipeFolderEntries) {
        // Names beginning with "." are files being written (or were deleted by the main coordinator).
        if (name.empty() || name[0] == '.') continue;
        const bool known = fSiblingCoordinatorMap.find(name) != fSiblingCoordinatorMap.end();
        if (registerSibling(name)) {
            if (!known) {
                const auto made = fSiblingCoordinatorMap.find(name);
                if (made != fSiblingCoordinatorMap.end()) {
                    if (const std::shared_ptr<SiblingCoordinator> sibling = made->second.lock()) {
                        sibling->fFromPipeFolder = true;
                    }
                }
            }
            continue;
        }
        LOG_WARNING(Utils::stringFormat("failed to register sibling %s", name.c_str()));
        if (InternalCoordinator::isMainCoordinator()) Pipes::deleteNamedPipe(folder + name, kSiblingPathCheck);
    }
    fNextNamedPipeSiblingsScan = TaskClock::fromNow(InternalCoordinator::getScanNamedPipeSiblingsIntervalMicroseconds());
    return true;
}

bool SiblingCoordinator::scanForConfigSiblings() {
    if (!isScanDue(fNextConfigSiblingsScan)) return true;
    if (!InternalCoordinator::getInternalCoordinator()) {
        LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
        return false;
    }
    if (InternalCoordinator::isMainCoordinator()) {
        for (const std::string& name : InternalCoordinator::getSiblingCoordinatorNames()) {
            if (!registerSibling(name)) LOG_WARNING(Utils::stringFormat("failed to register sibling %s", name.c_str()));
        }
    } else {
        registerSibling(InternalCoordinator::MAIN_COORDINATOR_NAME);
    }
    fNextConfigSiblingsScan = TaskClock::fromNow(InternalCoordinator::getScanConfigSiblingsIntervalMicroseconds());
    return true;
}

void SiblingCoordinator::resetForTests() {
    fSiblingCoordinatorMap.clear();
    fPipeFolderEntries.clear();
    fPipeFolderTime = 0;
    fNextActiveSiblingsScan = TaskClock::TimePoint{};
    fNextConfigSiblingsScan = TaskClock::TimePoint{};
    fNextNamedPipeSiblingsScan = TaskClock::TimePoint{};
    fReleasedCount = 0;
}

// --- one sibling ----------------------------------------------------------------------------------------------

bool SiblingCoordinator::isRunning() {
    if (isLaunching()) {
        const uint32_t processId = getProcessId(fCoordinatorName);
        if (processId != 0) {
            takeProcess(processId);
            fIsLaunching = false;
        }
    }
    if (fIsLaunching) return false;
    if (fProcessId == 0) takeProcess(getProcessId(fCoordinatorName));
    if (fProcessId != 0) fSeenRunning = true;
    return fProcessId != 0;
}

void SiblingCoordinator::takeProcess(uint32_t processId) {
    fProcessId = processId;
    fProcessWatch = ProcessEnds::watch(processId, fCoordinatorName);
    // Found holding the pid file: what it writes under the name is the coordinator's, also once it has ended.
    if (processId == 0) return;
    if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
        internalCoordinator->noteHolder(fCoordinatorName, processId);
    }
}

bool SiblingCoordinator::hasWritePipe() {
    if (fWritePipeHandle != 0 && !Pipes::isWriteHandle(fWritePipeHandle)) fWritePipeHandle = 0;
    return fWritePipeHandle != 0;
}

void SiblingCoordinator::closeWritePipe() {
    if (hasWritePipe()) Pipes::closeNamedPipe(fWritePipeHandle);
    fWritePipeHandle = 0;
}

void SiblingCoordinator::forgetProcess() {
    fIsLaunching = false;
    fProcessId = 0;
    fProcessWatch.reset();
    // The requests that lost messages to a drop ended with the process that waited for them, and that process reads
    // nothing more: the next process of the name (a namesake) starts whole.
    fDroppedSenders.clear();
    if (fDropping) endDropping("has ended");
}

void SiblingCoordinator::dropQueue(InternalCoordinator& internalCoordinator) {
    const std::deque<std::shared_ptr<const IObject>> dropped = fSendQueue.takeAll();
    if (dropped.empty()) return;
    const std::string failureText = Utils::stringFormat("coordinator %s is not running", fCoordinatorName.c_str());
    for (const std::shared_ptr<const IObject>& message : dropped) internalCoordinator.refuseRequest(message, failureText);
}

bool SiblingCoordinator::hasEnded(bool processEnded) {
    if (!fSeenRunning && !fFromPipeFolder) return false;
    if (fProcessId != 0 || fIsLaunching) return false;
    if (fSiblingState == SiblingState::LAUNCHED || fSiblingState == SiblingState::SENDING) return false;
    if (!fSendQueue.empty() || !Service_abstract::isIdle()) return false;
    if (fWritePipeHandle != 0 && Pipes::hasUnsentData(fWritePipeHandle)) return false;
    if (fCoordinatorName == InternalCoordinator::MAIN_COORDINATOR_NAME || !getLaunchArgs().empty()) return false;
    // A process just seen to end whose proxy file has gone with it left nothing to ask after; a proxy file
    // that is there may be a new process's.
    if (processEnded && !Pipes::namedPipeExists(getNamedPipePath(), kSiblingPathCheck)) return true;
    return getProcessId(fCoordinatorName) == 0;
}

void SiblingCoordinator::release() {
    if (fWritePipeHandle != 0) {
        Pipes::discardWriteNamedPipe(fWritePipeHandle);
        fWritePipeHandle = 0;
    }
    // A proxy file left by a coordinator that was killed would have it found in the pipe folder again.
    if (InternalCoordinator::isMainCoordinator() && Pipes::namedPipeExists(getNamedPipePath(), kSiblingPathCheck)) {
        deleteNamedPipe();
    }
    fPipeFolderEntries.erase(std::remove(fPipeFolderEntries.begin(), fPipeFolderEntries.end(), fCoordinatorName),
                             fPipeFolderEntries.end());
    const auto found = fSiblingCoordinatorMap.find(fCoordinatorName);
    if (found != fSiblingCoordinatorMap.end() && found->second.lock().get() == this) {
        fSiblingCoordinatorMap.erase(found);
    }
    if (const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator()) {
        internalCoordinator->forgetSenderCoordinator(fCoordinatorName);
    }
    wakeProducers(true);
    releaseProducers(true);
    ++fReleasedCount;
    if (Logger::getLogLevel() >= 3) LOG_NOTE(Utils::stringFormat("%s has ended: released", fCoordinatorName.c_str()));
    // The parent held the sibling; whoever called this holds it until the call returns.
    detachFromParent();
}

bool SiblingCoordinator::launchIfNotRunning() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (isLaunching() || isRunning()) {
            LOG_NOTE("already running or launching");
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        if (!internalCoordinator) {
            LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        const std::string pidFilePath = getPidFilePath(fCoordinatorName);
        const bool isMain = InternalCoordinator::isMainCoordinator();
        if (!isMain && fCoordinatorName != InternalCoordinator::MAIN_COORDINATOR_NAME) {
            LOG_NOTE(Utils::stringFormat("We're not main coordinator, so cannot launch: %s", fCoordinatorName.c_str()));
            retVal = true;
            QVL_LEAVE
        }
        const std::vector<std::string>& launchArgs = getLaunchArgs();
        // A coordinator that main has heard from (a client, which main never launches) whose pid file no process
        // holds may run on, its file taken from outside a moment ago and written again at its next look: what
        // comes for it waits for its files as for a launch, for as long as a message waits for a missing proxy
        // file, before it is dropped as for a coordinator that is not running.
        if (launchArgs.empty() && isMain &&
            internalCoordinator->getUpstreamCoordinatorGUID(InternalCoordinator::LOCAL_HOST_NAME, fCoordinatorName)) {
            retVal = true;
            QVL_LEAVE
        }
        if (launchArgs.empty()) {
            LOG_NOTE(Utils::stringFormat(isMain ? "Cannot launch - no launchArgs: %s"
                                                : "Cannot launch main coordinator - no launchArgs: %s",
                                         fCoordinatorName.c_str()));
            QVL_LEAVE
        }
        fIsLaunching = Process::launchProcess(launchArgs, pidFilePath) != 0;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

const std::vector<std::string>& SiblingCoordinator::getLaunchArgs() {
    if (!fLaunchArgsCached) {
        fLaunchArgs = InternalCoordinator::getLaunchArgs(fCoordinatorName);
        fLaunchArgsCached = true;
    }
    return fLaunchArgs;
}

bool SiblingCoordinator::launchWith(std::vector<std::string> launchArgs) {
    fLaunchArgs = std::move(launchArgs);
    fLaunchArgsCached = true;
    forgetEndedProcess();
    // One that runs, or whose launch is on its way, is not this call's.
    if (isLaunching() || isRunning()) return false;
    // A message on its way to a process just forgotten: the state machine launches with these arguments for it.
    if (fSiblingState == SiblingState::RUNNING || fSiblingState == SiblingState::SENDING) return true;
    // One that gave up for want of a launch line (INACTIVE) starts over with this one.
    fSiblingState = SiblingState::IDLE;
    launchOrGiveUp(true);
    // LAUNCHED; or IDLE while the process before it is still on its way out, after which the next message
    // launches it.
    return fSiblingState == SiblingState::LAUNCHED || (fSiblingState == SiblingState::IDLE && fEndingProcessId != 0);
}

void SiblingCoordinator::discardSendingLine() {
    // Taken back first when none of it went out: it is not lost, it stays at the front of the queue.
    Pipes::withdrawUnsent(fWritePipeHandle, fSendingLine);
    Pipes::discardWriteNamedPipe(fWritePipeHandle);
    fWritePipeHandle = 0;
    fSendingLine.clear();
}

bool SiblingCoordinator::forgetEndedProcess() {
    ProcessEnds::lookForEnds();
    return forgetProcessThatLetGo();
}

bool SiblingCoordinator::forgetProcessThatLetGo() {
    if (fProcessId == 0) return false;
    if (fProcessWatch ? !fProcessWatch->hasLetGo() : holdsPidFile(fCoordinatorName, fProcessId)) return false;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s: process %u has ended", fCoordinatorName.c_str(), fProcessId));
    }
    fEndingProcessId = fProcessId;
    fEndingWaitEnd = TaskClock::fromNow(InternalCoordinator::getMaxWaitPipeReappearMicroseconds());
    // The requesters of what main wrote to the process are told once it has ended and all of it has been relayed.
    if (InternalCoordinator::isMainCoordinator()) {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator =
                InternalCoordinator::getInternalCoordinator()) {
            internalCoordinator->relayedProcessLetGo(fCoordinatorName, fProcessId);
        }
    }
    forgetProcess();
    // The holds on this coordinator's output were the main coordinator's: they end with it.
    if (fCoordinatorName == InternalCoordinator::MAIN_COORDINATOR_NAME) {
        if (const std::shared_ptr<InternalCoordinator> internalCoordinator =
                InternalCoordinator::getInternalCoordinator()) {
            internalCoordinator->outputHolds().releaseAll();
        }
    }
    return true;
}

void SiblingCoordinator::forgetLaunchArgs() {
    fLaunchArgs.clear();
    fLaunchArgsCached = false;
}

bool SiblingCoordinator::resetNamedPipeTimeout() {
    fNamedPipeTimeout = TaskClock::addMicroseconds(
        TaskClock::now(), InternalCoordinator::getMaxWaitPipeReappearMicroseconds(), TaskClock::TimePoint::max());
    return true;
}

bool SiblingCoordinator::isPipeCreationTimedOut() const { return TaskClock::now() > fNamedPipeTimeout; }

bool SiblingCoordinator::deleteNamedPipe() {
    Pipes::deleteNamedPipe(getNamedPipePath(), kSiblingPathCheck);
    return true;
}

const std::string& SiblingCoordinator::getNamedPipePath() {
    if (fSiblingPipePath.empty()) fSiblingPipePath = getNamedPipePath(fCoordinatorName);
    return fSiblingPipePath;
}

bool SiblingCoordinator::ping() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        if (!internalCoordinator) {
            LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        const std::shared_ptr<const IObject> selfService = getAddressObj();
        SANITY_CHECK(selfService);
        ASSIGN_TYPED(IAddress, addressReflectorPing, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices( fCoordinatorName, "net.quorvalen.service." "ping"));
        ASSIGN_TYPED(IMessage, message, Message::factoryFromSenderDestinationAddressOpCodePayloadStr( selfService, addressReflectorPing, OpCode::PING, ""));
        SANITY_CHECK(internalCoordinator->queueMessage(message));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinator::terminate() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(IAddress, siblingCoordinatorAddress, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices( fCoordinatorName, ""));
        const std::shared_ptr<const IObject> selfService = getAddressObj();
        SANITY_CHECK(selfService);
        ASSIGN_TYPED(IMessage, message, Message::factoryFromSenderDestinationAddressOpCodePayloadStr( selfService, siblingCoordinatorAddress, OpCode::TERMINATE, ""));
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        if (!internalCoordinator) {
            LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        SANITY_CHECK(internalCoordinator->queueMessage(message));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinator::relayOutgoingMessage(std::shared_ptr<const IObject> messageObj) {
    relayWithinBound(std::move(messageObj));
    return true;
}

bool SiblingCoordinator::withdrawMessage(const IObject* messageObj) {
    if (!fSendQueue.contains(messageObj)) return false;
    if (fSendQueue.isFront(messageObj) && fSiblingState == SiblingState::SENDING) {
        // The write pipe holds its line: taken back only while no byte of it went out; the sibling is then
        // done with it as with a message written.
        if (fWritePipeHandle == 0 || !Pipes::withdrawUnsent(fWritePipeHandle, fSendingLine)) return false;
        fSendingLine.clear();
        fSiblingState = SiblingState::IDLE;
    }
    fSendQueue.erase(messageObj);
    return true;
}

bool SiblingCoordinator::withdrawFromSiblings(const IObject* messageObj) {
    for (const auto& [name, weakSibling] : fSiblingCoordinatorMap) {
        const std::shared_ptr<SiblingCoordinator> sibling = weakSibling.lock();
        if (sibling && sibling->withdrawMessage(messageObj)) return true;
    }
    return false;
}

bool SiblingCoordinator::relayIncomingMessage(std::shared_ptr<const IObject> messageObj) const {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_CONST_TYPED(IMessage, message, messageObj);
        ASSIGN_CONST_TYPED(IAddress, receiverAddress, message->getReceiverAddressObj());
        ASSIGN_CONST_TYPED(IAddress, canonicalReceiverAddress, receiverAddress->resolved());
        const std::string& destinationCoordinator = canonicalReceiverAddress->getCoordinatorName();
        SANITY_CHECK(destinationCoordinator == InternalCoordinator::getCoordinatorName());
        const IHostNameAddress* hostNameAddress = fastCast<const IHostNameAddress>(canonicalReceiverAddress.get());
        if (!hostNameAddress) {
            LOG_ERROR("ASSIGN_CONST_TYPED failed: 'IHostNameAddress hostNameAddress = canonicalReceiverAddress;'");
            QVL_LEAVE
        }
        SANITY_CHECK(InternalCoordinator::isLocalHost(hostNameAddress->getHostName()));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool SiblingCoordinator::isIdle() const {
    return fSendQueue.empty() && fSiblingState != SiblingState::SENDING && Service_abstract::isIdle();
}

bool SiblingCoordinator::isWaitingForReader() const {
    return fSiblingState == SiblingState::SENDING && fWritePipeHandle != 0 &&
           Pipes::isWriteWaitingForReader(fWritePipeHandle) && Service_abstract::isIdle();
}

// --- the state machine ----------------------------------------------------------------------------------------

void SiblingCoordinator::timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) {
    enum Step : uint32_t { SERVICE_SLICE = 1 };
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        QVL_NEXT(frame, SERVICE_SLICE);
    QVL_CALL_STEP(frame, SERVICE_SLICE, Service_abstract::timeslice_yielding(task, success))
    QVL_AFTER_CALL(SERVICE_SLICE)
        if (!success) {
            LOG_ERROR("SANITY_CHECK failed: 'retVal' evaluates to false");
            QVL_FINISH(frame);
        }
        success = stateMachineStep();
        wakeProducers(false);
        releaseProducers(false);
        // A failed check ends only this step; the slice reports the service slice's result.
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

bool SiblingCoordinator::launchOrGiveUp(bool resetSendRetries) {
    // The process launched before, seen to end, may still be on its way out after it let go of its pid file: a launch
    // now would take it for the new one (launched with the same arguments) and wait for a pipe it never opens. The
    // launch waits until it has gone, or for as long as a launch waits for its pipe; the message waits meanwhile.
    // A sibling without a launch line (a client, or the main coordinator seen from another one) was never launched
    // here: there is nothing to wait for, and the launch below finds that it cannot launch.
    if (fEndingProcessId != 0) {
        const std::vector<std::string>& launchArgs = getLaunchArgs();
        if (!launchArgs.empty() && Process::getProcessId(launchArgs) == fEndingProcessId &&
            TaskClock::now() < fEndingWaitEnd) {
            return true;
        }
        fEndingProcessId = 0;
    }
    if (launchIfNotRunning()) {
        LOG_NOTE("switch to SiblingState::LAUNCHED");
        fSiblingState = SiblingState::LAUNCHED;
        resetNamedPipeTimeout();
        if (resetSendRetries) fSendRetries = 0;
        ++fLaunchTries;
    } else {
        LOG_NOTE("switch to SiblingState::INACTIVE because cannot launch");
        fSiblingState = SiblingState::INACTIVE;
    }
    return true;
}

bool SiblingCoordinator::stateMachineStep() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        endDroppingWhenRead();
        std::shared_ptr<const IMessage> message;
        if (!fSendQueue.empty()) {
            message = fastPointerCast<const IMessage>(fSendQueue.front());
            if (!message) {
                LOG_ERROR("ASSIGN_CONST_TYPED failed: 'IMessage message = messageObj;'");
                fSendQueue.popFront();
                QVL_LEAVE
            }
        }
        const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
        if (!internalCoordinator) {
            LOG_ERROR(InternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        const std::string& pipePath = getNamedPipePath();
        if (internalCoordinator->isHoldingSiblingResponsesForTermination()) {
            LOG_NOTE("busy terminating. Holding back sibling responses until pipe disappears");
            retVal = true;
            QVL_LEAVE
        }
        if (fSiblingState == SiblingState::INACTIVE) {
            if (isRunning()) {
                LOG_NOTE("pipe reappeared. Switch from SiblingState::INACTIVE to SiblingState::RUNNING");
                fSiblingState = SiblingState::RUNNING;
            } else {
                dropQueue(*internalCoordinator);
                message.reset();
            }
        }
        if (fSiblingState == SiblingState::SENDING) {
            // The message is done only once the pipe has written it out. While the pipe still holds it (not
            // yet connected, or the reader full) it stays at the front of the queue; when the process has
            // ended meanwhile, the pipe goes with what it holds and the message waits for the relaunch.
            if (fWritePipeHandle != 0 && Pipes::hasUnsentData(fWritePipeHandle)) {
                // A kept connection that broke: the reader may have gone. Once its proxy file has gone too,
                // the pipe goes with what it holds and the message goes on as from IDLE (launched again, or
                // dropped); else the write pipe connects again.
                if (!Pipes::isWriteConnected(fWritePipeHandle) &&
                    !Pipes::namedPipeIsActive(pipePath, kSiblingPathCheck)) {
                    LOG_NOTE("siblingState::SENDING, the connection broke and the pipe has gone");
                    discardSendingLine();
                    fSiblingState = SiblingState::IDLE;
                    // A process that has ended is forgotten now: the next step launches the coordinator again at
                    // once, rather than after waiting for the pipe of the process it took for running.
                    forgetEndedProcess();
                    retVal = true;
                    QVL_LEAVE
                }
                if (isRunning()) {
                    retVal = true;
                    QVL_LEAVE
                }
                LOG_NOTE("siblingState::SENDING, the process ended before the message went out");
                discardSendingLine();
                fSiblingState = SiblingState::RUNNING;
            } else {
                // Written out. The next message goes out in this same step while the process runs on the kept
                // connection: IDLE would find that at the next step and write only at the one after, two
                // coordinator cycles for every message that waited for its reader, during which the reader heard
                // nothing (a relay that reads a flood spends each cycle taking it in).
                const bool goesOn = fSendQueue.size() > 1 && hasWritePipe() && isRunning();
                finishSending(goesOn ? SiblingState::RUNNING : SiblingState::IDLE);
                message = goesOn ? fastPointerCast<const IMessage>(fSendQueue.front()) : nullptr;
                if (!message) {
                    retVal = true;
                    QVL_LEAVE
                }
            }
        }
        if (fSiblingState == SiblingState::RUNNING && !isRunning()) {
            fSiblingState = SiblingState::IDLE;
            if (InternalCoordinator::isMainCoordinator()) {
                LOG_NOTE("fSiblingState == SiblingState::RUNNING && ! isRunning()");
                SANITY_CHECK(deleteNamedPipe());
                // The write pipe went with the proxy file.
                fWritePipeHandle = 0;
            }
            closeWritePipe();
        }
        if (fSiblingState == SiblingState::RUNNING || fSiblingState == SiblingState::INACTIVE) {
            if (!message) {
                // A running sibling keeps its connection for the next message.
                if (fSiblingState == SiblingState::INACTIVE) closeWritePipe();
                retVal = true;
                QVL_LEAVE
            }
            SANITY_CHECK(internalCoordinator->reportMessagingActivityInEventLoop());
            if (fSiblingState != SiblingState::RUNNING) {
                retVal = true;
                QVL_LEAVE
            }
            if (fSendRetries > MAX_SEND_RETRIES) {
                LOG_NOTE("fSendRetries > MAX_SEND_RETRIES");
                SANITY_CHECK(deleteNamedPipe());
                // The write pipe went with the proxy file.
                fWritePipeHandle = 0;
                retVal = launchOrGiveUp(true);
                QVL_LEAVE
            }
            if (!hasWritePipe()) {
                fWritePipeHandle = Pipes::openWriteNamedPipe(pipePath, kSiblingPathCheck);
                if (fWritePipeHandle == 0) {
                    ++fSendRetries;
                    retVal = true;
                    QVL_LEAVE
                }
            }
            std::string line = Message::pipeLine(fSendQueue.front());
            // A line the transport cannot carry does not go: sending it again would never succeed and would only
            // relaunch a sibling that is fine. An answer goes as a failed one that says why, and a request is
            // refused so, at once: neither waits out its time-out.
            if (!Message::fitsInPipe(line)) {
                LOG_ERROR(Utils::stringFormat("message too long for pipe (%zu bytes)", line.size()));
                const std::shared_ptr<const IObject> tooLong = fSendQueue.front();
                fSendQueue.popFront();
                const IMessage* refused = fastCast<const IMessage>(tooLong.get());
                const OpCode opCode = refused ? refused->getOpCode() : OpCode::NONE;
                if (isAnswer(opCode)) {
                    if (std::shared_ptr<IObject> failed = internalCoordinator->makeFailureAnswer(
                            *refused, opCode, refused->getReceiverAddressObj(), Message::tooLongText("answer", line.size()))) {
                        internalCoordinator->queueMessage(std::move(failed));
                    }
                } else if (Message::opCodeTriggersLaunch(opCode)) {
                    internalCoordinator->refuseRequest(tooLong, Message::tooLongText("request", line.size()));
                }
                retVal = true;
                QVL_LEAVE
            }
            if (!Pipes::writeToNamedPipe(fWritePipeHandle, line)) {
                Pipes::closeNamedPipe(fWritePipeHandle);
                fWritePipeHandle = 0;
                ++fSendRetries;
                retVal = true;
                QVL_LEAVE
            }
            if (Logger::getLogLevel() >= 3) {
                LOG_NOTE(Utils::stringFormat("switch to SiblingState::SENDING, message = %s", line.c_str()));
            }
            fSiblingState = SiblingState::SENDING;
            fSendingLine = std::move(line);
            // A line the connection took whole is done now, as the next step would find it, and the sibling
            // stays RUNNING (its process took the line): the next message goes out in the next step, and the
            // coordinator runs no cycle for the state changes between.
            if (!Pipes::hasUnsentData(fWritePipeHandle)) finishSending(SiblingState::RUNNING);
            retVal = true;
            QVL_LEAVE
        }
        // IDLE or LAUNCHED. A write pipe still open to a process that has been forgotten leads nowhere.
        if (fProcessId == 0 && !fIsLaunching) closeWritePipe();
        if (fSiblingState == SiblingState::IDLE && !message) {
            retVal = true;
            QVL_LEAVE
        }
        if (isRunning() && (hasWritePipe() || Pipes::namedPipeIsActive(pipePath, kSiblingPathCheck))) {
            fLaunchTries = 0;
            fSendRetries = 0;
            LOG_NOTE("switch to SiblingState::RUNNING");
            fSiblingState = SiblingState::RUNNING;
            retVal = true;
            QVL_LEAVE
        }
        if (fSiblingState == SiblingState::LAUNCHED) {
            // Main waits for the pipe of a launch on its way or of a process that runs. When nothing is being
            // launched and the process it took for running (one on its way out as the message came) has ended,
            // no pipe is coming: it launches again now rather than at the end of the wait, by which time the
            // request's sender may have given up on an answer that a new process would give at once.
            const bool nothingToWaitFor = InternalCoordinator::isMainCoordinator() && !getLaunchArgs().empty() &&
                                          !isLaunching() && !isRunning();
            if (!isPipeCreationTimedOut() && !nothingToWaitFor) {
                retVal = true;
                QVL_LEAVE
            }
            forgetProcess();
            if (getLaunchArgs().empty() || fLaunchTries > MAX_LAUNCH_TRIES) {
                LOG_NOTE("switch to SiblingState::INACTIVE. Clearing queue because no launchArgs or too many tries");
                fSiblingState = SiblingState::INACTIVE;
                dropQueue(*internalCoordinator);
                retVal = true;
                QVL_LEAVE
            }
            LOG_NOTE("isPipeCreationTimedOut(), retrying");
            if (!message) {
                LOG_NOTE("switch to SiblingState::IDLE");
                fSiblingState = SiblingState::IDLE;
                retVal = true;
                QVL_LEAVE
            }
            if (isLaunching() || isRunning()) {
                retVal = true;
                QVL_LEAVE
            }
            if (Message::opCodeTriggersLaunch(message->getOpCode())) {
                retVal = launchOrGiveUp(false);
                QVL_LEAVE
            }
            fSendQueue.popFront();
            fSiblingState = SiblingState::IDLE;
            retVal = true;
            QVL_LEAVE
        }
        if (message) retVal = launchOrGiveUp(false);
        else retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

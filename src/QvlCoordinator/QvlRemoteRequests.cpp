// The coordinator's remote requests: numbering requests and starting the tasks that send them, the requests
// waiting for their answers and their end when the coordinator asked (or the main one carrying them) ends
// first, matching each answer to the request that waits for it (by number and client session), the registry of
// data-request callbacks, and serving a data request with a registered callback.
#include "QvlCoordinator/QvlRemoteRequests.h"

#include <algorithm>

#include "QvlAddress/QvlIAddress.h"
#include "QvlService/QvlHandleDataRequestTask.h"
#include "QvlCoordinator/QvlCoordinatorNotice.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlRunRemoteScriptTask.h"
#include "QvlCoordinator/QvlSendDataToRemoteTask.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlExpression/QvlCallNodeAsFunctionTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlMessage/QvlMessage.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlService/QvlCallNodeAsFunctionForDataReplyTask.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
bool isFunctionNode(const std::shared_ptr<OMStored>& node) { return node && node->getType() == OMType::Function; }
// An answer whose parse a termination signal cut short (no node): the run ends for the signal, and the request
// the answer is for with it; nothing is taken from it and nothing is said.
bool answerCutBySignal(const std::shared_ptr<OMStored>& answerNode) {
    return !answerNode && InternalCoordinator::isEndingForSignal();
}
// The main coordinator, which carries the requests of every other coordinator and their answers.
const std::string& mainCoordinatorName() {
    static const std::string name = InternalCoordinator::MAIN_COORDINATOR_NAME;
    return name;
}
} // namespace

// The coordinator's process is the one holding the name when the request goes out, also one that is just
// ending (a message may still reach its pipe before it lets go): a request that it took with it must not be
// pinned on a coordinator launched in its place by the time of the next scan. The same holds for the main
// coordinator that carries the request and its answer.
RemoteRequests::PendingRequest RemoteRequests::pendingRequestTo(const std::shared_ptr<Task>& task, Route route) {
    fLastMade = TaskClock::now();
    PendingRequest request;
    request.task = task;
    request.coordinatorName = std::move(route.coordinatorName);
    request.viaMain = route.viaMain;
    if (request.coordinatorName.empty() && !request.viaMain) return request;
    const bool goesTo = !request.coordinatorName.empty();
    // The ends since the last look are read first, in one look at the watches for both: a process killed a moment
    // ago is not taken for the holder of its file (main launches its coordinator again for this request).
    if ((goesTo && fLastHolder.watch) || (request.viaMain && fLastMainHolder.watch)) ProcessEnds::lookForEnds();
    // One read of the session folder's changes for both, when a pid file is looked at: while no pid file has
    // changed, the processes of the last request are taken without a look at the files.
    const bool looks = (goesTo && !holdsStill(fLastHolder, request.coordinatorName)) ||
                       (request.viaMain && !holdsStill(fLastMainHolder, mainCoordinatorName()));
    const uint64_t changes = looks ? SiblingCoordinator::pidFileChanges() : 0;
    if (goesTo) learnHolder(request.coordinatorName, request.process, fLastHolder, changes);
    if (request.viaMain) learnHolder(mainCoordinatorName(), request.mainProcess, fLastMainHolder, changes);
    return request;
}

bool RemoteRequests::holdsStill(const Holder& holder, const std::string& coordinatorName) {
    return holder.watch && holder.watch->isTold() && !holder.watch->hasEnded() &&
           holder.watch->coordinatorName() == coordinatorName;
}

void RemoteRequests::learnHolder(const std::string& coordinatorName, ProcessWatch& watch, Holder& holder,
                                 uint64_t changes) {
    if (!holdsStill(holder, coordinatorName)) {
        holder.watch = ProcessEnds::watch(
            SiblingCoordinator::getProcessIdOfPidFile(coordinatorName, holder.look, changes), coordinatorName);
    }
    watch.processId = holder.watch ? holder.watch->processId() : 0;
    watch.watch = holder.watch;
    if (needsLooks(watch)) fNeedsScans = true;
}

GUIDClass* RemoteRequests::getClientSessionGUID() {
    if (!fClientSessionGUID) fClientSessionGUID = GUIDClass::randomFactory();
    return fClientSessionGUID;
}

// A task that has already ended (one that was not waited for) keeps the text all the same: whoever looks at it
// later learns why no answer came.
void RemoteRequests::failTask(const std::shared_ptr<Task>& task, const std::string& failureText) {
    if (!task) return;
    if (auto* scriptTask = dynamic_cast<RunRemoteScriptTask*>(task.get())) scriptTask->failRequest(failureText);
    if (auto* dataTask = dynamic_cast<SendDataToRemoteTask*>(task.get())) dataTask->failRequest(failureText);
}

const std::string* RemoteRequests::failureTextOf(const OMAccessor& answer, std::string& text) {
    if (answer.getType() != OMType::Map || answer.getType(FAILURE_KEY) != OMType::String) return nullptr;
    text = answer.getString(FAILURE_KEY);
    return &text;
}

void RemoteRequests::requestEnded(Kind kind, int64_t clientSequenceNumber, const IObject* queuedMessage) {
    auto& pending = kind == Kind::SCRIPT ? fPendingRemoteScripts : fPendingDataRequests;
    const auto found = pending.find(clientSequenceNumber);
    // The coordinator a script went to, which serves it still.
    std::string servedBy;
    if (found != pending.end()) {
        // The entry holds the task: it goes once nothing else needs it.
        const std::shared_ptr<Task> task = found->second.task;
        if (kind == Kind::SCRIPT) servedBy = std::move(found->second.coordinatorName);
        pending.erase(found);
        fEndedUnanswered.emplace_back(kind, clientSequenceNumber);
        if (fEndedUnanswered.size() > MAX_ENDED_REMEMBERED) fEndedUnanswered.pop_front();
    }
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) return;
    if (queuedMessage && internalCoordinator->withdrawMessage(queuedMessage)) return;
    if (servedBy.empty()) return;
    // The request went out: its script, wherever it runs now, serves nobody and is ended there.
    CoordinatorNotice notice;
    notice.kind = CoordinatorNotice::Kind::REQUEST_ENDED;
    notice.clientSessionId = getClientSessionGUID()->toString();
    notice.clientSequenceNr = clientSequenceNumber;
    if (std::shared_ptr<IObject> message = notice.toMessage(servedBy)) internalCoordinator->queueMessage(std::move(message));
}

std::shared_ptr<const IObject> RemoteRequests::queuedMessageOf(const Task* task) {
    if (const auto* scriptTask = dynamic_cast<const RunRemoteScriptTask*>(task)) return scriptTask->getQueuedMessage();
    if (const auto* dataTask = dynamic_cast<const SendDataToRemoteTask*>(task)) return dataTask->getQueuedMessage();
    return nullptr;
}

void RemoteRequests::giveUpScript(int64_t clientSequenceNumber) {
    const auto found = fPendingRemoteScripts.find(clientSequenceNumber);
    if (found == fPendingRemoteScripts.end()) return;
    const std::shared_ptr<const IObject> queued = queuedMessageOf(found->second.task.get());
    requestEnded(Kind::SCRIPT, clientSequenceNumber, queued.get());
}

void RemoteRequests::heardFrom(const std::string& coordinatorName) {
    if (!hasPending() || coordinatorName.empty()) return;
    const TaskClock::TimePoint now = TaskClock::now();
    // The holder of the coordinator's pid file, looked up once, for the requests that do not know its process yet.
    uint32_t writer = 0;
    bool looked = false;
    const auto learnWriter = [&](PendingRequest& request) {
        if (request.coordinatorName != coordinatorName || request.process.processId != 0) return;
        if (!looked) {
            writer = SiblingCoordinator::getProcessId(coordinatorName);
            looked = true;
        }
        if (writer != 0) learnProcess(coordinatorName, request.process, writer);
    };
    for (auto& [number, request] : fPendingRemoteScripts) {
        if (request.coordinatorName != coordinatorName) continue;
        request.lastHeard = now;
        learnWriter(request);
    }
    for (auto& [number, request] : fPendingDataRequests) learnWriter(request);
}

TaskClock::TimePoint RemoteRequests::lastHeardOf(int64_t clientSequenceNumber) const {
    const auto found = fPendingRemoteScripts.find(clientSequenceNumber);
    return found == fPendingRemoteScripts.end() ? TaskClock::TimePoint{} : found->second.lastHeard;
}

TaskClock::TimePoint RemoteRequests::lastHeardOfAny() const {
    TaskClock::TimePoint latest{};
    for (const auto& [number, request] : fPendingRemoteScripts) latest = std::max(latest, request.lastHeard);
    return latest;
}

TaskClock::TimePoint RemoteRequests::answeringUntil(TaskClock::TimePoint heard, int64_t silenceMicroseconds,
                                                    TaskClock::TimePoint now) {
    // A look again soon, when lines wait at the own pipe: they may be the silent coordinator's own.
    constexpr int64_t kLookAgainMicroseconds = 50000;
    const TaskClock::TimePoint end = TaskClock::TimePoint::max();
    if (InternalCoordinator::isHoldingStandardOutput()) {
        return TaskClock::addMicroseconds(now, silenceMicroseconds, end);
    }
    // While this process held output, the coordinator asked may have been held back for its reader's sake (it
    // asked main to): its silence counts from when the reader had taken what was held, not from its last line.
    const TaskClock::TimePoint from = std::max(heard, InternalCoordinator::lastHeldStandardOutput());
    if (from != TaskClock::TimePoint{}) {
        const TaskClock::TimePoint silentFrom = TaskClock::addMicroseconds(from, silenceMicroseconds, end);
        if (silentFrom > now) return silentFrom;
    }
    if (InternalCoordinator::hasUnreadInput()) {
        return TaskClock::addMicroseconds(now, std::min(kLookAgainMicroseconds, silenceMicroseconds), end);
    }
    return TaskClock::TimePoint{};
}

namespace {
// The beginning of a script on one line, as a request is named by it.
std::string beginningOf(const std::string& script) {
    constexpr size_t kShown = 40;
    size_t length = std::min(script.size(), kShown);
    // Not inside a character of several bytes.
    while (length < script.size() && length > 0 && (static_cast<unsigned char>(script[length]) & 0xC0) == 0x80) {
        --length;
    }
    std::string text = script.substr(0, length);
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return length < script.size() ? text + "..." : text;
}

std::string addressURLOf(const std::shared_ptr<IObject>& addressObj) {
    const auto* address = dynamic_cast<const IAddress*>(addressObj.get());
    return address ? address->getAsURL() : std::string("?");
}

// What the request is, its number, the address it went to and how its script begins (or its callback id).
std::string describeRequest(int64_t number, const Task* task) {
    const long long shownNumber = static_cast<long long>(number);
    if (const auto* script = dynamic_cast<const RunRemoteScriptTask*>(task)) {
        return Utils::stringFormat("remote script %lld to %s (%s)", shownNumber,
                                   addressURLOf(script->getTargetAddressObj()).c_str(),
                                   beginningOf(script->getScript()).c_str());
    }
    if (const auto* data = dynamic_cast<const SendDataToRemoteTask*>(task)) {
        return Utils::stringFormat("data request %lld to %s (callback id %s)", shownNumber,
                                   addressURLOf(data->getTargetAddressObj()).c_str(), data->getCallBackID().c_str());
    }
    return Utils::stringFormat("remote request %lld", shownNumber);
}

std::string endedBeforeAnsweringText(const std::string& coordinatorName) {
    return Utils::stringFormat("coordinator %s ended before answering", coordinatorName.c_str());
}
} // namespace

std::vector<std::string> RemoteRequests::describePending() const {
    std::vector<std::pair<int64_t, const Task*>> requests;
    for (const auto* pending : {&fPendingRemoteScripts, &fPendingDataRequests}) {
        for (const auto& [number, request] : *pending) requests.emplace_back(number, request.task.get());
    }
    std::sort(requests.begin(), requests.end());
    std::vector<std::string> lines;
    lines.reserve(requests.size());
    for (const auto& [number, task] : requests) lines.push_back(describeRequest(number, task));
    return lines;
}

void RemoteRequests::endAllPending(const std::string& failureText) {
    for (const Kind kind : {Kind::SCRIPT, Kind::DATA_REQUEST}) {
        auto& pending = kind == Kind::SCRIPT ? fPendingRemoteScripts : fPendingDataRequests;
        while (!pending.empty()) {
            const auto first = pending.begin();
            const std::shared_ptr<Task> task = first->second.task;
            const std::shared_ptr<const IObject> queued = queuedMessageOf(task.get());
            requestEnded(kind, first->first, queued.get());
            // A task still kept alive for its answer (a callback waits for it) ends with the text.
            failTask(task, failureText);
        }
    }
}

bool RemoteRequests::takeLateAnswer(Kind kind, int64_t clientSequenceNumber) {
    const auto found = std::find(fEndedUnanswered.begin(), fEndedUnanswered.end(),
                                 std::make_pair(kind, clientSequenceNumber));
    if (found == fEndedUnanswered.end()) return false;
    fEndedUnanswered.erase(found);
    return true;
}

void RemoteRequests::learnProcess(const std::string& coordinatorName, ProcessWatch& watch, uint32_t processId) {
    watch.processId = processId;
    watch.watch = ProcessEnds::watch(processId, coordinatorName);
}

bool RemoteRequests::needsLooks(const ProcessWatch& watch, bool mainAsked) {
    return watch.processId == 0 || !watch.watch || !watch.watch->isTold() || (watch.watch->hasEnded() && !mainAsked);
}

bool RemoteRequests::hasLetGo(const std::string& coordinatorName, ProcessWatch& watch, RunningLook& look) {
    if (watch.processId == 0) {
        learnProcess(coordinatorName, watch, SiblingCoordinator::getProcessId(coordinatorName));
        return false;
    }
    if (watch.watch && watch.watch->isTold()) return watch.watch->hasEnded();
    if (look.processId != watch.processId) {
        look.processId = watch.processId;
        look.runs = SiblingCoordinator::holdsPidFile(coordinatorName, watch.processId);
    }
    return !look.runs;
}

bool RemoteRequests::isUnheardSinceEnd(ProcessWatch& watch, uint64_t linesReceived) {
    if (watch.processEnded && watch.linesReceivedAtEnd == linesReceived) return true;
    watch.processEnded = true;
    watch.linesReceivedAtEnd = linesReceived;
    return false;
}

void RemoteRequests::askMainWhenEnded(const std::string& coordinatorName, uint32_t processId) {
    const auto asked = std::make_pair(coordinatorName, processId);
    if (std::find(fEndsAsked.begin(), fEndsAsked.end(), asked) != fEndsAsked.end()) return;
    const std::shared_ptr<InternalCoordinator> internalCoordinator = InternalCoordinator::getInternalCoordinator();
    if (!internalCoordinator) return;
    CoordinatorNotice notice;
    notice.kind = CoordinatorNotice::Kind::WHEN_ENDED;
    notice.coordinator = coordinatorName;
    notice.processId = processId;
    std::shared_ptr<IObject> message = notice.toMessage(mainCoordinatorName());
    if (!message) return;
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("%s: process %u has ended; the main coordinator is asked to tell when it holds "
                                     "nothing more of it", coordinatorName.c_str(), processId));
    }
    fEndsAsked.push_back(asked);
    if (fEndsAsked.size() > MAX_ENDED_REMEMBERED) fEndsAsked.pop_front();
    internalCoordinator->queueMessage(std::move(message));
}

RemoteRequests::PendingTable::iterator RemoteRequests::endForEndedCoordinator(PendingTable& pending,
                                                                             PendingTable::iterator entry,
                                                                             const std::string& coordinatorName) {
    const std::string failureText = endedBeforeAnsweringText(coordinatorName);
    const int64_t number = entry->first;
    const std::shared_ptr<Task> task = entry->second.task;
    entry = pending.erase(entry);
    failUnanswered(number, task, failureText);
    return entry;
}

void RemoteRequests::failUnanswered(int64_t number, const std::shared_ptr<Task>& task, const std::string& failureText) {
    failTask(task, failureText);
    const auto* request = dynamic_cast<const IRemoteRequest*>(task.get());
    if (!request || request->isWaitedFor()) return;
    if (fUnseenEnds.size() < MAX_ENDED_REMEMBERED) {
        fUnseenEnds.emplace_back(number, describeRequest(number, task.get()) + ": " + failureText);
    } else {
        ++fUnseenEndsMore;
    }
}

std::vector<std::string> RemoteRequests::takeUnseenEnds() {
    std::sort(fUnseenEnds.begin(), fUnseenEnds.end());
    std::vector<std::string> lines;
    lines.reserve(fUnseenEnds.size() + 1);
    for (auto& [number, line] : fUnseenEnds) lines.push_back(std::move(line));
    fUnseenEnds.clear();
    if (fUnseenEndsMore != 0) {
        lines.push_back(Utils::stringFormat("%llu more requests: ended unanswered",
                                            static_cast<unsigned long long>(fUnseenEndsMore)));
        fUnseenEndsMore = 0;
    }
    return lines;
}

// A request ends for the first coordinator it depends on that has ended: the one it was sent to, else the main
// one that carries it (a request to a coordinator that is gone is that coordinator's failure, wherever main is).
void RemoteRequests::checkPendingProcesses(uint64_t linesReceived) {
    RunningLook look;
    const bool isMain = InternalCoordinator::isMainCoordinator();
    fNeedsScans = false;
    for (auto* pending : {&fPendingRemoteScripts, &fPendingDataRequests}) {
        for (auto entry = pending->begin(); entry != pending->end();) {
            PendingRequest& request = entry->second;
            const std::string* ended = nullptr;
            bool mainAsked = false;
            if (!request.coordinatorName.empty() && hasLetGo(request.coordinatorName, request.process, look)) {
                const uint32_t processId = request.process.processId;
                if (request.viaMain) {
                    // Its last lines may still be on their way through main, which says when they have all come.
                    askMainWhenEnded(request.coordinatorName, processId);
                    mainAsked = true;
                } else if (isMain ? InternalCoordinator::hasTakenAllOf(processId)
                                  : isUnheardSinceEnd(request.process, linesReceived)) {
                    ended = &request.coordinatorName;
                }
            }
            if (!ended && request.viaMain && hasLetGo(mainCoordinatorName(), request.mainProcess, look) &&
                isUnheardSinceEnd(request.mainProcess, linesReceived)) {
                ended = &mainCoordinatorName();
            }
            if (!ended) {
                if ((!request.coordinatorName.empty() && needsLooks(request.process, mainAsked)) ||
                    (request.viaMain && needsLooks(request.mainProcess))) {
                    fNeedsScans = true;
                }
                ++entry;
                continue;
            }
            entry = endForEndedCoordinator(*pending, entry, *ended);
        }
    }
}

void RemoteRequests::coordinatorEnded(const std::string& coordinatorName, uint32_t processId,
                                      const std::vector<int64_t>& requests, bool requestsWhole) {
    const auto asked = std::find(fEndsAsked.begin(), fEndsAsked.end(), std::make_pair(coordinatorName, processId));
    if (asked != fEndsAsked.end()) fEndsAsked.erase(asked);
    const auto listed = [&](int64_t number) {
        return std::find(requests.begin(), requests.end(), number) != requests.end();
    };
    for (auto* pending : {&fPendingRemoteScripts, &fPendingDataRequests}) {
        for (auto entry = pending->begin(); entry != pending->end();) {
            PendingRequest& request = entry->second;
            if (request.coordinatorName != coordinatorName) {
                ++entry;
                continue;
            }
            // Main's word on which requests it wrote to that process holds over the process a request took from the
            // pid file's holder: one that had just ended may still have been the one main's connection reached, and
            // one that was ending may have left the request to the next process, which main launched for it.
            const bool tookIt = listed(entry->first);
            if (tookIt || (!requestsWhole && request.process.processId == processId)) {
                entry = endForEndedCoordinator(*pending, entry, coordinatorName);
                continue;
            }
            if (request.process.processId == processId) {
                // Not that process's: it waits at the process that takes the pid file next.
                request.process = ProcessWatch{};
                fNeedsScans = true;
            }
            ++entry;
        }
    }
}

std::shared_ptr<Task> RemoteRequests::runRemoteScript(const std::shared_ptr<Task>& parentTask,
                                                      Route route,
                                                      std::shared_ptr<IObject> targetAddressObj,
                                                      const std::string& script, OpCode opCode,
                                                      const std::string& scriptFilePath,
                                                      const std::shared_ptr<OMStored>& callBackFunction,
                                                      int64_t timeoutMicroseconds,
                                                      const std::shared_ptr<OMScope>& scope) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        const int64_t clientSequenceNumber = ++fRequestCounter;
        const std::shared_ptr<Task> task =
            RunRemoteScriptTask::factory(std::move(targetAddressObj), clientSequenceNumber, script, opCode,
                                         scriptFilePath, callBackFunction, timeoutMicroseconds, scope);
        SANITY_CHECK(task);
        fPendingRemoteScripts[clientSequenceNumber] = pendingRequestTo(task, std::move(route));
        if (isFunctionNode(callBackFunction)) task->setKeepAlive(true);
        if (parentTask) parentTask->registerChildTask(task);
        Task::startTask(task);
        retVal = task;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<Task> RemoteRequests::sendDataToRemote(const std::shared_ptr<Task>& parentTask,
                                                       Route route,
                                                       std::shared_ptr<IObject> targetAddressObj,
                                                       const std::string& data, OpCode opCode,
                                                       const std::string& callBackID,
                                                       const std::string& scriptFilePath,
                                                       const std::shared_ptr<OMStored>& callBackFunction,
                                                       int64_t timeoutMicroseconds,
                                                       const std::shared_ptr<OMScope>& scope) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        // A reply answers under the request's number and client session; anything else is a new request, also
        // one sent from inside a callback (the request's number would collide with this run's own numbers).
        int64_t clientSequenceNumber = 0;
        GUIDClass* replySessionGUID = nullptr;
        const std::shared_ptr<CallNodeAsFunctionForDataReplyTask> dataReplyTask =
            parentTask && opCode == OpCode::DATA_REPLY
                ? parentTask->findSelfOrAncestor<CallNodeAsFunctionForDataReplyTask>()
                : nullptr;
        if (dataReplyTask) {
            clientSequenceNumber = dataReplyTask->getClientSequenceNumber();
            replySessionGUID = dataReplyTask->getClientSessionGUID();
        } else {
            clientSequenceNumber = ++fRequestCounter;
        }
        const std::shared_ptr<Task> task =
            SendDataToRemoteTask::factory(std::move(targetAddressObj), clientSequenceNumber, data, opCode, callBackID,
                                          scriptFilePath, callBackFunction, timeoutMicroseconds, scope);
        SANITY_CHECK(task);
        auto* sendDataTask = dynamic_cast<SendDataToRemoteTask*>(task.get());
        SANITY_CHECK(sendDataTask);
        sendDataTask->setClientSessionGUID(replySessionGUID);
        if (isFunctionNode(callBackFunction) && opCode != OpCode::DATA_REPLY) {
            fPendingDataRequests[clientSequenceNumber] = pendingRequestTo(task, std::move(route));
            task->setKeepAlive(true);
        }
        if (parentTask) parentTask->registerChildTask(task);
        Task::startTask(task);
        retVal = task;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteRequests::isOwnClientSession(const OMAccessor& answer) {
    if (answer.getType("clientSessionId") != OMType::String) return false;
    GUIDClass* guid = GUIDClass::factoryFromString(answer.getString("clientSessionId"));
    return !GUIDClass::isNull(guid) && guid == getClientSessionGUID();
}

bool RemoteRequests::endFailedRequest(std::unordered_map<int64_t, PendingRequest>& pending, const OMAccessor& answer,
                                      int64_t clientSequenceNr) {
    std::string failureText;
    if (!failureTextOf(answer, failureText)) return false;
    const auto failed = pending.find(clientSequenceNr);
    if (failed != pending.end() && isOwnClientSession(answer)) {
        const std::shared_ptr<Task> task = failed->second.task;
        pending.erase(failed);
        failUnanswered(clientSequenceNr, task, failureText);
    }
    return true;
}

RemoteRequests::Match RemoteRequests::takeAnswered(std::unordered_map<int64_t, PendingRequest>& pending, Kind kind,
                                                   const OMAccessor& answer, int64_t clientSequenceNr,
                                                   std::shared_ptr<Task>& task) {
    const auto found = pending.find(clientSequenceNr);
    // Ours only when the number waits and the session is this run's; anything else leaves the entry.
    if (found != pending.end() && isOwnClientSession(answer)) {
        task = found->second.task;
        pending.erase(found);
        return Match::TAKEN;
    }
    if (found == pending.end() &&
        (clientSequenceNr == 0 || (isOwnClientSession(answer) && takeLateAnswer(kind, clientSequenceNr)))) {
        return Match::PASSED;
    }
    return Match::UNMATCHED;
}

namespace {
// The answer's node when it is a Map whose number, if it has one, is an Int; otherwise empty, the message counted as
// the peer's fault (not when a termination signal cut its parse short: the run ends for the signal, and the request
// the answer is for with it).
std::shared_ptr<OMStored> answerMapOf(const IMessage& message, int64_t& clientSequenceNr) {
    std::shared_ptr<OMStored> node = message.getAsOMNode();
    if (answerCutBySignal(node)) return nullptr;
    const char* fault = nullptr;
    if (!node || node->getType() != OMType::Map) {
        fault = "whose payload is no Map";
    } else {
        const OMNodePtr number = OMAccessor(node).getOMNode("clientSequenceNr");
        const OMType numberType = number ? number->getType() : OMType::Undefined;
        if (numberType == OMType::Int) clientSequenceNr = number->getInt();
        else if (numberType != OMType::Undefined) fault = "whose clientSequenceNr is no whole number";
    }
    if (fault == nullptr) return node;
    Message::notePeerFault(PeerFault::BAD_PAYLOAD, message, fault);
    return nullptr;
}

// An answer that matched no request waiting: counted as the peer's fault.
void noteUnmatched(const IMessage& message) {
    Message::notePeerFault(PeerFault::UNKNOWN_REQUEST, message, "which answers no request of this run that waits");
}
} // namespace

bool RemoteRequests::handleEventScriptResults(const std::shared_ptr<const IMessage>& message) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        int64_t clientSequenceNr = 0;
        const std::shared_ptr<OMStored> messageNode = answerMapOf(*message, clientSequenceNr);
        if (!messageNode) {
            retVal = true;
            QVL_LEAVE
        }
        const OMAccessor messageNodeAccessor(messageNode);
        const OMNodePtr resultNode = messageNodeAccessor.getOMNode("result");
        // A failure text with a result is the reason a script failed, taken with the answer below.
        if (!resultNode && endFailedRequest(fPendingRemoteScripts, messageNodeAccessor, clientSequenceNr)) {
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<OMStored> result = std::dynamic_pointer_cast<OMStored>(resultNode);
        if (!result) {
            Message::notePeerFault(PeerFault::BAD_PAYLOAD, *message, "which has neither a result nor a failure text");
            retVal = true;
            QVL_LEAVE
        }
        std::shared_ptr<Task> task;
        const Match match = takeAnswered(fPendingRemoteScripts, Kind::SCRIPT, messageNodeAccessor, clientSequenceNr, task);
        if (match != Match::TAKEN) {
            if (match == Match::UNMATCHED) noteUnmatched(*message);
            retVal = true;
            QVL_LEAVE
        }
        ASSIGN_TYPED(RunRemoteScriptTask, runRemoteScriptTask, task);
        runRemoteScriptTask->setResult(result);
        runRemoteScriptTask->setAnswerSuccess(messageNodeAccessor.getType("success") == OMType::Bool &&
                                              messageNodeAccessor.getBool("success"));
        std::string failureText;
        if (failureTextOf(messageNodeAccessor, failureText)) runRemoteScriptTask->setAnswerFailureText(failureText);
        SANITY_CHECK(runRemoteScriptTask->handleEventScriptResults(result));
        if (isFunctionNode(runRemoteScriptTask->getCallBackFunction())) keepWhileCallBackRuns(task);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteRequests::handleEventDataResults(const std::shared_ptr<const IMessage>& message) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        int64_t clientSequenceNr = 0;
        const std::shared_ptr<OMStored> messageNode = answerMapOf(*message, clientSequenceNr);
        if (!messageNode) {
            retVal = true;
            QVL_LEAVE
        }
        const OMAccessor messageNodeAccessor(messageNode);
        if (endFailedRequest(fPendingDataRequests, messageNodeAccessor, clientSequenceNr)) {
            retVal = true;
            QVL_LEAVE
        }
        // Looked at before the request is taken: a reply without its data leaves the request waiting.
        const OMNodePtr resultNode = messageNodeAccessor.getOMNode("data");
        if (!resultNode) {
            Message::notePeerFault(PeerFault::BAD_PAYLOAD, *message, "which has neither data nor a failure text");
            retVal = true;
            QVL_LEAVE
        }
        std::shared_ptr<Task> task;
        const Match match = takeAnswered(fPendingDataRequests, Kind::DATA_REQUEST, messageNodeAccessor, clientSequenceNr, task);
        if (match != Match::TAKEN) {
            if (match == Match::UNMATCHED) noteUnmatched(*message);
            retVal = true;
            QVL_LEAVE
        }
        task->setKeepAlive(false);
        ASSIGN_TYPED(SendDataToRemoteTask, sendDataToRemoteTask, task);
        sendDataToRemoteTask->markAnswered();
        const OMScopePtr& scope = sendDataToRemoteTask->getScope();
        SANITY_CHECK(scope);
        // The data is also the request's result, which a sendData that waits gives.
        sendDataToRemoteTask->setResult(resultNode);
        const std::shared_ptr<OMStored>& callBackFunction = sendDataToRemoteTask->getCallBackFunction();
        if (isFunctionNode(callBackFunction)) {
            OMArgList arguments = OMNode::resolvedArgumentListFactory();
            arguments->push_back(resultNode);
            const std::shared_ptr<Task> callTask = CallNodeAsFunctionTask::factory(
                callBackFunction, false, OMNodePtr(), arguments, scope, sendDataToRemoteTask->getScriptFilePath());
            SANITY_CHECK(callTask);
            sendDataToRemoteTask->registerChildTask(callTask);
            Task::startTask(callTask);
            keepWhileCallBackRuns(task);
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool RemoteRequests::setDataRequestCallBack(const std::shared_ptr<OMScope>& scope, const std::string& callBackID,
                                            const std::shared_ptr<OMStored>& callBackFunction,
                                            const std::string& scriptFilePath) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! callBackID.empty());
        SANITY_CHECK(callBackFunction);
        const auto found = fDataRequestCallBacks.find(callBackID);
        // A registration that goes, or is replaced, lets its task end once its calls have ended.
        if (found != fDataRequestCallBacks.end()) {
            const std::shared_ptr<Task> task = found->second;
            fDataRequestCallBacks.erase(found);
            if (task) task->setKeepAlive(false);
        }
        if (!isFunctionNode(callBackFunction)) {
            retVal = true;
            QVL_LEAVE
        }
        const std::shared_ptr<Task> task =
            HandleDataRequestTask::factory(scope, callBackFunction, callBackID, scriptFilePath);
        SANITY_CHECK(task);
        fDataRequestCallBacks[callBackID] = task;
        task->setKeepAlive(true);
        Task::startTask(task);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<Task> RemoteRequests::handleDataRequest(std::shared_ptr<const IObject> senderAddressObj,
                                                        const std::string& callBackID, const std::string& data,
                                                        int64_t serviceSequenceNr, int64_t clientSequenceNr,
                                                        GUIDClass* serviceSessionGUID,
                                                        GUIDClass* clientSessionGUID) {
    std::shared_ptr<Task> retVal;
    QVL_BLOCK_BEGIN
        const auto found = fDataRequestCallBacks.find(callBackID);
        // The requester's fault, which its receiver counts.
        if (found == fDataRequestCallBacks.end()) QVL_LEAVE
        ASSIGN_CONST_TYPED(IAddress, senderAddress, senderAddressObj);
        const std::shared_ptr<Task> task = found->second;
        ASSIGN_TYPED(HandleDataRequestTask, handleDataRequestTask, task);
        const std::shared_ptr<OMStored>& callBackFunction = handleDataRequestTask->getCallBackFunction();
        if (!isFunctionNode(callBackFunction)) {
            LOG_WARNING(Utils::stringFormat("callBackID not associated with a function: %s", callBackID.c_str()));
            QVL_LEAVE
        }
        const OMScopePtr& scope = handleDataRequestTask->getScope();
        SANITY_CHECK(scope);
        const OMScopePtr handlerScope = InternalCoordinator::scopeFactory(scope, OMScope::FUNCTION_SCOPE);
        SANITY_CHECK(handlerScope);
        const std::string senderURL = senderAddress->getAsURL();
        OMArgList arguments = OMNode::resolvedArgumentListFactory();
        arguments->push_back(OMStored::factory(senderURL));
        arguments->push_back(OMStored::factory(handleDataRequestTask->getCallBackID()));
        arguments->push_back(OMStored::factory(data));
        const std::shared_ptr<Task> callNodeAsFunctionTask = CallNodeAsFunctionForDataReplyTask::factory(
            callBackFunction, false, OMNodePtr(), arguments, handlerScope, handleDataRequestTask->getScriptFilePath(),
            senderURL, serviceSequenceNr, clientSequenceNr, serviceSessionGUID, clientSessionGUID);
        SANITY_CHECK(callNodeAsFunctionTask);
        handleDataRequestTask->registerChildTask(callNodeAsFunctionTask);
        Task::startTask(callNodeAsFunctionTask);
        retVal = callNodeAsFunctionTask;
    QVL_BLOCK_END
    return retVal;
}

void RemoteRequests::releaseCallBacks() {
    for (auto& [callBackId, task] : fDataRequestCallBacks) {
        if (task) task->setKeepAlive(false);
    }
    fDataRequestCallBacks.clear();
}

void RemoteRequests::keepWhileCallBackRuns(const std::shared_ptr<Task>& task) {
    hasRunningCallBacks();
    fRunningCallBacks.push_back(task);
}

bool RemoteRequests::hasRunningCallBacks() {
    std::erase_if(fRunningCallBacks, [](const std::weak_ptr<Task>& held) {
        const std::shared_ptr<Task> task = held.lock();
        return !task || task->isTaskCompleted();
    });
    return !fRunningCallBacks.empty();
}

void RemoteRequests::clear() {
    fLastHolder = Holder{};
    fLastMainHolder = Holder{};
    fRunningCallBacks.clear();
    fDataRequestCallBacks.clear();
    fPendingRemoteScripts.clear();
    fPendingDataRequests.clear();
    fEndedUnanswered.clear();
}

} // namespace Qvl

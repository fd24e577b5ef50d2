// The served scripts and their requesters: watched, and ended once their requester has ended or waits no more.
#include "QvlCoordinator/QvlServedRequests.h"

#include <algorithm>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlService/QvlEvalThenSendMessageTask.h"
#include "QvlTask/QvlTask.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

void ServedRequests::watch(const std::shared_ptr<Task>& task, const std::string& requester,
                           const std::string& clientSessionId, int64_t clientSequenceNr) {
    if (!task || requester.empty()) return;
    // The scripts that have ended go at each scan, and here once as many are watched as after the last pruning
    // and more: an evaluation served between two scans adds one entry, not a walk over all of them.
    if (fServed.size() >= fPruneAt) prune();
    // Its process is looked up by the next scan, not here: an evaluation served in less than a scan interval costs
    // no look at a file.
    fServed.push_back(Served{task, requester, 0, false, clientSessionId, clientSequenceNr, nullptr, {}});
}

void ServedRequests::prune() {
    fServed.erase(std::remove_if(fServed.begin(), fServed.end(),
                                 [](const Served& served) { return served.task.expired(); }),
                  fServed.end());
    fPruneAt = std::max(MIN_PRUNE_AT, 2 * fServed.size());
}

void ServedRequests::endThoseOfEndedRequesters() {
    prune();
    // Most served scripts have one or two requesters: each is looked at once.
    std::string lastRequester;
    uint32_t lastProcessId = 0;
    bool lastEnded = false;
    // Read once a scan, when a script waits to be looked up.
    uint64_t changes = 0;
    bool changesRead = false;
    for (Served& served : fServed) {
        // A script watched since the last scan: its requester is the process that holds the requester's pid file
        // now. None: the file may have been taken from outside a moment ago, and its coordinator writes it again
        // within a scan interval; it is looked for again for kLookScans scan intervals, and the requester has ended
        // then (a requester killed before the first look ends its script that much later).
        if (!served.lookedUp) {
            if (!changesRead) changes = SiblingCoordinator::pidFileChanges();
            changesRead = true;
            served.processId = SiblingCoordinator::getProcessIdOfPidFile(served.requester, fLastRequester, changes);
            if (served.processId == 0) {
                if (served.lookUntil == TaskClock::TimePoint{}) {
                    const int64_t scan = InternalCoordinator::getScanActiveSiblingsIntervalMicroseconds();
                    served.lookUntil = TaskClock::fromNow(kLookScans * scan);
                }
                if (TaskClock::now() < served.lookUntil) continue;
            }
            served.watch = ProcessEnds::watch(served.processId, served.requester);
            served.lookedUp = true;
        }
        if (served.requester != lastRequester || served.processId != lastProcessId) {
            lastRequester = served.requester;
            lastProcessId = served.processId;
            lastEnded = !served.watch || served.watch->hasLetGo();
        }
        if (lastEnded) end(served, "its requester has ended");
    }
}

bool ServedRequests::isLookingFor(const std::string& requester) const {
    return std::any_of(fServed.begin(), fServed.end(), [&requester](const Served& served) {
        return !served.lookedUp && served.requester == requester && !served.task.expired();
    });
}

void ServedRequests::requestEnded(const std::string& requester, const std::string& clientSessionId,
                                  int64_t clientSequenceNr) {
    for (const Served& served : fServed) {
        if (served.clientSequenceNr == clientSequenceNr && served.requester == requester &&
            served.clientSessionId == clientSessionId) {
            end(served, "its requester waits for it no more");
        }
    }
}

void ServedRequests::end(const Served& served, const char* why) {
    const std::shared_ptr<Task> task = served.task.lock();
    auto* evalTask = dynamic_cast<EvalThenSendMessageTask*>(task.get());
    if (!evalTask || evalTask->isAbandoned()) return;
    evalTask->abandon();
    if (Logger::getLogLevel() >= 3) {
        LOG_NOTE(Utils::stringFormat("served script of request %lld for %s ended: %s",
                                     static_cast<long long>(served.clientSequenceNr), served.requester.c_str(), why));
    }
}

} // namespace Qvl

// The watches of other coordinators' processes: their descriptors in one readiness set, and the ends taken from it.
#include "QvlCoordinator/QvlProcessEnds.h"

#include <cerrno>
#include <unordered_map>
#include <utility>

#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlPlatform/QvlPlatformSocket.h"

namespace Qvl {

namespace {
struct EndWatchTable {
    // The readiness set of the descriptors, made with the first one.
    int setFd = -1;
    // The watch given out for each process (an ended one or one of another name is replaced, its holders keep it).
    std::unordered_map<uint32_t, std::weak_ptr<ProcessEnds::Watch>> byProcess;
    // The watches whose descriptor has not told an end yet, by descriptor and by coordinator name.
    std::unordered_map<int, ProcessEnds::Watch*> byDescriptor;
    std::unordered_map<std::string, size_t> runningByName;
    // Ends read and not yet taken by the scan (takeEnds).
    bool endsUntaken = false;
};
// Never destroyed: a watch that a static holds may go after every static of this file.
EndWatchTable& endWatches() {
    static EndWatchTable* const table = new EndWatchTable;
    return *table;
}

// How many ready descriptors one look takes at a time.
constexpr int kEndsBatch = 64;
} // namespace

bool ProcessEnds::Watch::hasLetGo() const {
    if (isTold()) return fEnded;
    return !SiblingCoordinator::holdsPidFile(fCoordinatorName, fProcessId);
}

ProcessEnds::Watch::~Watch() {
    EndWatchTable& table = endWatches();
    const auto found = table.byProcess.find(fProcessId);
    // Its own entry has expired by now; an entry that replaced it stays.
    if (found != table.byProcess.end() && found->second.expired()) table.byProcess.erase(found);
    if (fFd < 0) return;
    const auto own = table.byDescriptor.find(fFd);
    if (own != table.byDescriptor.end() && own->second == this) {
        table.byDescriptor.erase(own);
        if (table.setFd >= 0) Platform::unwatch(table.setFd, fFd);
        const auto named = table.runningByName.find(fCoordinatorName);
        if (named != table.runningByName.end() && --named->second == 0) table.runningByName.erase(named);
    }
    Platform::closeDescriptor(fFd);
}

ProcessEnds::Ref ProcessEnds::watch(uint32_t processId, const std::string& coordinatorName) {
    if (processId == 0) return nullptr;
    EndWatchTable& table = endWatches();
    const auto found = table.byProcess.find(processId);
    if (found != table.byProcess.end()) {
        Ref held = found->second.lock();
        // An ended process's id may have been taken by another one since: that one gets a watch of its own.
        if (held && !held->fEnded && held->fCoordinatorName == coordinatorName) return held;
    }
    Ref made = std::make_shared<Watch>(processId, coordinatorName);
    int fd = -1;
    const int error = Platform::openProcessHandle(processId, fd);
    if (error == ESRCH) {
        made->fEnded = true;
    } else if (error == 0) {
        if (table.setFd < 0 && Platform::createReadinessSet(table.setFd) != 0) table.setFd = -1;
        if (table.setFd >= 0 && Platform::watchReadable(table.setFd, fd) == 0) {
            made->fFd = fd;
            table.byDescriptor.emplace(fd, made.get());
            ++table.runningByName[coordinatorName];
            Platform::Poller::process().watch(table.setFd, Platform::Poller::Watch::ONCE);
        } else {
            Platform::closeDescriptor(fd);
        }
    }
    table.byProcess[processId] = made;
    return made;
}

ProcessEnds::Ref ProcessEnds::watchEnd(uint32_t processId) {
    const EndWatchTable& table = endWatches();
    const auto found = table.byProcess.find(processId);
    if (found != table.byProcess.end()) {
        if (Ref held = found->second.lock(); held && !held->fEnded) return held;
    }
    return watch(processId, std::string());
}

void ProcessEnds::lookForEnds() {
    EndWatchTable& table = endWatches();
    if (table.setFd < 0 || table.byDescriptor.empty()) return;
    int ready[kEndsBatch];
    int count = 0;
    do {
        if (Platform::collectReadable(table.setFd, ready, kEndsBatch, count) != 0) break;
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i];
            // An ended process's descriptor stays readable: it leaves the set.
            Platform::unwatch(table.setFd, fd);
            const auto found = table.byDescriptor.find(fd);
            if (found == table.byDescriptor.end()) continue;
            Watch& watch = *found->second;
            table.byDescriptor.erase(found);
            const auto named = table.runningByName.find(watch.fCoordinatorName);
            if (named != table.runningByName.end() && --named->second == 0) table.runningByName.erase(named);
            Platform::closeDescriptor(watch.fFd);
            watch.fFd = -1;
            watch.fEnded = true;
            table.endsUntaken = true;
        }
    } while (count == kEndsBatch);
    // Armed once at a time: the poller lets go of it when it reports it ready.
    Platform::Poller::process().watch(table.setFd, Platform::Poller::Watch::ONCE);
}

bool ProcessEnds::takeEnds(bool look) {
    EndWatchTable& table = endWatches();
    if (table.setFd >= 0 && (look || !Platform::Poller::process().isWatched(table.setFd))) lookForEnds();
    return std::exchange(table.endsUntaken, false);
}

ProcessEnds::Known ProcessEnds::lookUp(uint32_t processId) {
    const auto found = endWatches().byProcess.find(processId);
    if (found == endWatches().byProcess.end()) return Known::NOTHING;
    const Ref watch = found->second.lock();
    if (!watch || !watch->isTold()) return Known::NOTHING;
    return watch->fEnded ? Known::ENDED : Known::RUNS;
}

bool ProcessEnds::isRunning(const std::string& coordinatorName) {
    return endWatches().runningByName.find(coordinatorName) != endWatches().runningByName.end();
}

size_t ProcessEnds::watchCount() {
    size_t count = 0;
    for (const auto& entry : endWatches().byProcess) count += entry.second.expired() ? 0 : 1;
    return count;
}

size_t ProcessEnds::toldCount() { return endWatches().byDescriptor.size(); }

void ProcessEnds::resetForTests() {
    EndWatchTable& table = endWatches();
    // A watch still held keeps its descriptor, which it closes when it goes.
    if (table.setFd >= 0) {
        Platform::Poller::process().unwatch(table.setFd);
        Platform::closeDescriptor(table.setFd);
    }
    table = EndWatchTable{};
}

} // namespace Qvl

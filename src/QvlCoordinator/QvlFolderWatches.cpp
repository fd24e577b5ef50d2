// The process's watch of the pipe folder's removals and of the session data folder's changes.
#include "QvlCoordinator/QvlFolderWatches.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFolderWatch.h"
#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {
// One descriptor for both watches (each process takes one watch instance of the user's few).
struct Watches {
    int fd = -1;
    std::string pipeFolder;
    int pipeWatch = -1;
    // A removal reported and not yet taken.
    bool pipeRemoval = false;
    std::string sessionFolder;
    int sessionWatch = -1;
    // The session folder given last that could not be watched: not tried again at each call.
    std::string unwatchableSessionFolder;
    uint64_t sessionChanges = 0;
    // A change of the session folder reported and not yet taken by takeSessionFolderChange.
    bool sessionChanged = false;
    std::vector<Platform::FolderWatchRecord> records;
    // The process takes no watch (forgo).
    bool forgone = false;
    // A refused watch is a note, not a warning (noteRefusalQuietly).
    bool quietRefusal = false;
};
Watches sWatches;

bool openDescriptor() {
    if (sWatches.fd >= 0) return true;
    int fd = -1;
    if (Platform::openFolderWatch(fd) != 0) return false;
    sWatches.fd = fd;
    return true;
}

// Reads what waits on the descriptor and notes it for each watch; a failed read counts as a change of both.
void takeRecords() {
    Watches& watches = sWatches;
    if (Platform::readFolderWatch(watches.fd, watches.records) != 0) {
        watches.pipeRemoval = true;
        ++watches.sessionChanges;
        watches.sessionChanged = true;
        return;
    }
    for (const Platform::FolderWatchRecord& record : watches.records) {
        const bool all = record.watchId < 0;
        const bool pipe = all || (watches.pipeWatch >= 0 && record.watchId == watches.pipeWatch);
        const bool session = all || (watches.sessionWatch >= 0 && record.watchId == watches.sessionWatch);
        if (pipe) watches.pipeRemoval = true;
        if (session) {
            ++watches.sessionChanges;
            watches.sessionChanged = true;
        }
        if (all || !record.watchEnded || !(pipe || session)) continue;
        // A folder moved away is still watched where it went: that watch ends too.
        Platform::removeFolderWatch(watches.fd, record.watchId);
        if (pipe) watches.pipeWatch = -1;
        if (session) watches.sessionWatch = -1;
    }
}

// The poller reported the descriptor: what waits is read, and the watch armed again while the pipe folder is
// watched. Nothing is read otherwise.
void takeReported() {
    Watches& watches = sWatches;
    if (watches.fd < 0 || watches.pipeWatch < 0) return;
    Platform::Poller& poller = Platform::Poller::process();
    if (poller.isWatched(watches.fd)) return;
    takeRecords();
    if (watches.pipeWatch >= 0) poller.watch(watches.fd, Platform::Poller::Watch::ONCE);
}
} // namespace

void FolderWatches::watchPipeFolder(const std::string& folder) {
    Watches& watches = sWatches;
    if (watches.forgone || (watches.pipeWatch >= 0 && watches.pipeFolder == folder)) return;
    if (watches.pipeWatch >= 0) Platform::removeFolderWatch(watches.fd, watches.pipeWatch);
    watches.pipeWatch = -1;
    int id = -1;
    int error = openDescriptor() ? Platform::addFolderWatch(watches.fd, folder, Platform::FolderChanges::REMOVALS, id)
                                 : EMFILE;
    if (error == 0 && id == watches.sessionWatch) error = EEXIST;
    if (error != 0) {
        const std::string line = Utils::stringFormat("cannot watch the pipe folder %s: %s", folder.c_str(),
                                                     Platform::errorText(error).c_str());
        if (watches.quietRefusal) {
            LOG_NOTE(line);
        } else {
            LOG_WARNING(line);
        }
        return;
    }
    watches.pipeFolder = folder;
    watches.pipeWatch = id;
    Platform::Poller::process().watch(watches.fd, Platform::Poller::Watch::ONCE);
}

bool FolderWatches::takePipeFolderRemoval() {
    takeReported();
    return std::exchange(sWatches.pipeRemoval, false);
}

bool FolderWatches::takeSessionFolderChange(const std::string& folder) {
    Watches& watches = sWatches;
    if (watches.forgone) return false;
    if (watches.sessionWatch < 0 || watches.sessionFolder != folder) {
        if (folder == watches.unwatchableSessionFolder) return false;
        // Watched from now on where it can be; what is there is looked at once.
        sessionFolderChanges(folder);
        watches.sessionChanged = false;
        return watches.sessionWatch >= 0 && watches.pipeWatch >= 0;
    }
    if (watches.pipeWatch < 0) return false;
    takeReported();
    return std::exchange(watches.sessionChanged, false);
}

bool FolderWatches::isPipeFolderWatched() { return sWatches.pipeWatch >= 0; }

bool FolderWatches::isForgone() { return sWatches.forgone; }

uint64_t FolderWatches::sessionFolderChanges(const std::string& folder) {
    Watches& watches = sWatches;
    if (watches.sessionWatch >= 0 && watches.sessionFolder == folder) {
        takeRecords();
        return watches.sessionChanges;
    }
    // A new folder, or its watch ended: what was looked at before is not known to be current.
    ++watches.sessionChanges;
    if (watches.forgone) return watches.sessionChanges;
    if (watches.sessionWatch >= 0) Platform::removeFolderWatch(watches.fd, watches.sessionWatch);
    watches.sessionWatch = -1;
    if (folder == watches.unwatchableSessionFolder) return watches.sessionChanges;
    int id = -1;
    if (!openDescriptor() || Platform::addFolderWatch(watches.fd, folder, Platform::FolderChanges::ANY, id) != 0 ||
        id == watches.pipeWatch) {
        watches.unwatchableSessionFolder = folder;
        return watches.sessionChanges;
    }
    watches.sessionFolder = folder;
    watches.sessionWatch = id;
    return watches.sessionChanges;
}

void FolderWatches::forgo() {
    end();
    sWatches.forgone = true;
}

void FolderWatches::noteRefusalQuietly() { sWatches.quietRefusal = true; }

void FolderWatches::end() {
    Watches& watches = sWatches;
    if (watches.fd >= 0) {
        Platform::Poller::process().unwatch(watches.fd);
        Platform::closeDescriptor(watches.fd);
    }
    watches = Watches{};
}

} // namespace Qvl

// Changes in folders as a readiness in the Linux platform layer (inotify): one descriptor that becomes readable
// when an entry of a folder it watches changes, so that a file taken from outside wakes the process's wait, and
// records read from it that name the watch they come from.
#pragma once
#include <string>
#include <vector>

namespace Qvl::Platform {

// What a watch reports of the entries of its folder.
enum class FolderChanges {
    // An entry deleted or renamed away.
    REMOVALS,
    // An entry made, written, its attributes changed, renamed in or away, or deleted.
    ANY,
};

// One record read: the watch it comes from, and whether that watch has ended (its folder was removed or moved, or
// its file system unmounted). A watch id of -1 says that records were lost: any watched folder may have changed.
struct FolderWatchRecord {
    int watchId = -1;
    bool watchEnded = false;
};

// Each returns 0 or the errno value of the failed call.
// A new close-on-exec, non-blocking descriptor without watches.
int openFolderWatch(int& fd);
// Watches one more folder on the descriptor: its id, for the records. A folder that the descriptor watches already
// is refused (EEXIST), so that one watch never takes over another's kind of changes.
int addFolderWatch(int fd, const std::string& folder, FolderChanges changes, int& watchId);
// Ends a watch of the descriptor.
void removeFolderWatch(int fd, int watchId);
// Reads every record waiting on the descriptor, without waiting, into `records` (emptied first): one system call
// when none waits.
int readFolderWatch(int fd, std::vector<FolderWatchRecord>& records);

} // namespace Qvl::Platform

// The process's watch of the session's folders, one descriptor for both: removals in the pipe folder, which wake
// the event loop so that the own proxy file is looked for at once, and changes in the session data folder, which
// tell whether a pid file may have changed since it was last looked at.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

class FolderWatches {
public:
    // Watches the removals in that pipe folder (a watch of another pipe folder ends), the descriptor armed once at a
    // time in the process's poller. Logged when it cannot be watched. A proxy file removed from outside is written
    // again (InternalCoordinator::monitorNamedPipe); the own proxy file is looked for once a scan interval, and a
    // coordinator with nothing to do sleeps longer than that: the watch ends the sleep when an entry of the folder
    // goes, and the next messaging step looks at once (without the watch, that sleep ends when the look is due). A
    // change in the session data folder ends the sleep too while that folder is watched (one pass, which takes the
    // records).
    static void watchPipeFolder(const std::string& folder);
    // True once after an entry of the pipe folder went; when the poller reported the descriptor, what waits on it
    // is read and it is armed again.
    static bool takePipeFolderRemoval();
    // Whether the pipe folder's removals are watched now: false where it could not be watched, or its watch ended.
    // A coordinator whose folder is not watched wakes for its own proxy check instead.
    static bool isPipeFolderWatched();
    // The count of the changes in that session data folder, read now: one read that finds nothing while nothing
    // has changed. The first call for a folder watches it from then on and counts one change; where it cannot be
    // watched, every call counts one, so that its caller looks at the files each time.
    static uint64_t sessionFolderChanges(const std::string& folder);
    // Ends the watches and closes the descriptor (tests, and a coordinator made anew).
    static void end();
};

} // namespace Qvl

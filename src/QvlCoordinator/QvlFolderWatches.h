// The process's watch of the session's folders, one descriptor for both: removals in the pipe folder, which wake
// the event loop so that the own proxy file is looked for at once, and changes in the session data folder, which
// tell whether a pid file (the own one among them) may have changed since it was last looked at.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl {

class FolderWatches {
public:
    // Watches the removals in that pipe folder (a watch of another pipe folder ends), the descriptor armed once at a
    // time in the process's poller. Logged when it cannot be watched (a warning, or a note: noteRefusalQuietly). A proxy file removed from outside is written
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
    // True once after an entry of that session data folder changed (a file written, replaced, touched or removed), as
    // the records taken by any call tell, without a read of its own: the records are read when the poller reported
    // the descriptor (as takePipeFolderRemoval does). The first call for a folder watches it from then on and is
    // true. False while the folder cannot be watched, or the pipe folder is not watched (nothing then wakes the
    // process for it): its caller looks on a timer of its own then.
    static bool takeSessionFolderChange(const std::string& folder);
    // The count of the changes in that session data folder, read now: one read that finds nothing while nothing
    // has changed. The first call for a folder watches it from then on and counts one change; where it cannot be
    // watched, every call counts one, so that its caller looks at the files each time.
    static uint64_t sessionFolderChanges(const std::string& folder);
    // This process takes no watch: a run that does its own work and waits on a few coordinators leaves the user's
    // few watch instances to the coordinators that serve the others. A watch it holds ends; from then on
    // watchPipeFolder does nothing, isPipeFolderWatched and takeSessionFolderChange are false (the own files are
    // looked at by the coordinator instead, see isForgone), and sessionFolderChanges counts a change at each call.
    static void forgo();
    // Whether this process has forgone its watches (forgo): it keeps its own files by looks of its own, which the
    // coordinator makes when it wakes for its work and, at rest, seldom (InternalCoordinator::monitorNamedPipe).
    static bool isForgone();
    // A watch that cannot be had is noted in the log (level 3) rather than told as a warning: for the main
    // coordinator at its own work (a script file, standard input), whose standard error holds that work's output,
    // and which works on without the watch.
    static void noteRefusalQuietly();
    // Ends the watches and closes the descriptor (tests, and a coordinator made anew); a watch forgone may be taken
    // again.
    static void end();
};

} // namespace Qvl

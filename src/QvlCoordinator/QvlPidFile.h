// The pid file, which publishes the process that owns a coordinator name: its claim at start-up, who holds
// another coordinator's file, this process's own file held for the run, and its removal.
#pragma once
#include <cstdint>
#include <string>

#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

// A pid file is written and removed only under a short lock of its folder (the session data folder); its
// writer keeps it open and locked for the whole run, so a pid file that nobody holds locked is stale, whatever
// process id it names (a reboot, a reused id). The process that holds its lock is its holder: the id written in
// it only says where to look first, for any process of the user may open the file and write another id in it,
// and only the holder writes it anew. One object stands for this process's own file; the coordinator owns it
// and gives it the folder and the path, which follow the coordinator's name.
class PidFile {
public:
    PidFile() = default;
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;
    // A moved file is the target's: a file the target held is let go of first (close).
    PidFile(PidFile&& other) noexcept;
    PidFile& operator=(PidFile&& other) noexcept;
    ~PidFile() { close(); }

    // What a claim came to: the file is this process's own; a running coordinator holds it (`holder` names its
    // process); another process has held the folder's lock for the whole wait (`holder` names it, `fault` says so:
    // one that is stopped or hangs); a termination signal came while it waited (nothing is told: the run ends for
    // it); or it could not be claimed (logged: the folder lock, the file's lock, or the write).
    enum class Claim { CLAIMED, HELD, FOLDER_LOCKED, CANCELLED, FAILED };
    // Under the folder lock, waited for a few seconds at most: refuses when a running coordinator holds the file,
    // else publishes this process's own (publish).
    Claim claim(const std::string& folderPath, const std::string& path, int64_t& holder, std::string& fault);
    // Publishes the process id in a new 0600 file renamed into place, kept open and locked for the run;
    // false (logged) when it cannot be written.
    bool publish(const std::string& path);
    // Keeps this process's own file at the path while it runs: true while the file there is still the one it holds
    // and names this process (two stats and a read through its descriptor), and after it has written its file again
    // where that was removed, replaced by one that nobody holds (a stale or a junk file), or rewritten in place
    // (another process wrote another id or something else in it), under the folder lock. False, with `fault` a
    // line that names the coordinator, the path and what is there, when another process holds the file there (a
    // coordinator of the same name has claimed it meanwhile: it is not taken over) or the file cannot be written
    // again (a folder in its place) or the folder's lock cannot be had (another process has held it for the whole
    // wait). A process that holds no file keeps none (true), and neither does one that a termination signal ends.
    bool keep(const std::string& folderPath, const std::string& path, const std::string& coordinatorName,
              std::string& fault);
    // The process that holds the pid file at the path (isHeldBy): the one it names when that one holds it, else
    // the holder of its lock, found through the system's table of locks (the file was rewritten in place by
    // another process). 0 when there is no such file, and when nobody holds it: that file is stale and is removed
    // (under the folder lock, when it is free: a stale file left is removed at a later look).
    static int64_t findHolder(const std::string& folderPath, const std::string& path);
    // Whether the process holds the pid file at the path: it runs as this user and the file's lock was taken
    // through one of its descriptors (Process::holdsFileLock). Having it open, or being named in it, is not enough.
    static bool isHeldBy(const std::string& path, int64_t processId);
    // Removes the file while it is still this process's own, and lets go of it. The folder's lock is waited for a
    // few seconds at most, and not at all once a termination signal has come: a file it cannot remove then is left
    // behind (logged when another process held the lock), stale once this process has let go of it.
    void remove(const std::string& folderPath, const std::string& path);
    // Whether the file at the path still names this process: one stat a call, a read only when the file
    // changed since it was last read.
    bool verify(const std::string& path);
    // As verify, but the file is looked at once an interval at most; in between, the last look's answer.
    bool verifyWhenDue(const std::string& path, int64_t intervalMicroseconds);
    // Whether this process holds its file.
    bool isHeld() const { return fFd >= 0; }
    // Lets go of the file (and its lock) without removing it.
    void close();

private:
    // Writes the file anew (publishLockedFile) and holds it in place of the one held before: 0 or the errno value.
    int write(const std::string& path);
    // Whether the file held still says what this process wrote in it, read through its descriptor.
    bool namesThisProcess() const;
    // The holder of a file that is held locked (findHolder without the removal): the process it names, else the
    // one the table of locks finds; the id it names when neither holds it (a holder of another user).
    static int64_t lockHolder(const std::string& path);

    // Open (and locked) while the file is this process's own.
    int fFd = -1;
    // The version of the file last read by verify, and what that read found.
    Platform::FileIdentity fIdentity;
    bool fIdentityKnown = false;
    bool fVerdict = false;
    // When verifyWhenDue looks next, and what its last look found.
    TaskClock::TimePoint fNextVerify{};
    bool fLastAnswer = false;
};

} // namespace Qvl

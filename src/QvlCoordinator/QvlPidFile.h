// The pid file, which publishes the process that owns a coordinator name: its claim at start-up, the check of
// another coordinator's file, this process's own file held for the run, and its removal.
#pragma once
#include <cstdint>
#include <string>

#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

// A pid file is written and removed only under a short lock of its folder (the session data folder); its
// writer keeps it open and locked for the whole run, so a pid file that nobody holds locked is stale, whatever
// process id it names (a reboot, a reused id). One object stands for this process's own file; the coordinator
// owns it and gives it the folder and the path, which follow the coordinator's name.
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
    // process); or it could not be claimed (logged: the folder lock, the file's lock, or the write).
    enum class Claim { CLAIMED, HELD, FAILED };
    // Under the folder lock: refuses when a running coordinator holds the file, else publishes this process's
    // own (publish).
    Claim claim(const std::string& folderPath, const std::string& path, int64_t& holder);
    // Publishes the process id in a new 0600 file renamed into place, kept open and locked for the run;
    // false (logged) when it cannot be written.
    bool publish(const std::string& path);
    // Keeps this process's own file at the path while it runs: true while the file there is still the one it holds
    // (two stats), and after it has written its file again where that was removed, or replaced by one that nobody
    // holds (a stale or a junk file), under the folder lock. False, with `fault` a line that names the coordinator,
    // the path and what is there, when another process holds the file there (a coordinator of the same name has
    // claimed it meanwhile: it is not taken over) or the file cannot be written again (a folder in its place). A
    // process that holds no file keeps none (true).
    bool keep(const std::string& folderPath, const std::string& path, const std::string& coordinatorName,
              std::string& fault);
    // The process a pid file names while its writer holds it locked. 0 when there is no such file, and when
    // nobody holds it: that file is stale and is removed (under the folder lock).
    static int64_t readLive(const std::string& folderPath, const std::string& path);
    // Removes the file while it is still this process's own, and lets go of it.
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

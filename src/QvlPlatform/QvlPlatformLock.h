// Files that publish a claim: a folder locked for a short check-and-write, and a file that stays locked
// (flock) by its writer for as long as the claim holds, so that a stale file is told from a live one by the
// lock, never by the id written in it; and which process holds such a file's lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Qvl::Platform {

// What identifies one version of a file: a replaced or rewritten file differs in one of these.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modificationNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens the folder and takes an exclusive lock on it: 0 and the descriptor, or the errno value. unlockFolder releases
// and closes. While another process holds the lock it waits, looking again after a pause that grows to a few
// hundredths of a second, for as long as others come and go: each change of the folder's entries (a pid file written
// or removed under the lock) starts the count again. ETIMEDOUT once the folder has stayed unchanged for
// `patienceMicroseconds` with the lock held all along (a holder that is stopped or hangs; 0 tries once). ECANCELED
// once a termination signal has been received (hasReceivedTerminationSignal): the run ends for it at once, whatever
// it waits for. The lock is tried at least once either way.
int lockFolder(const std::string& folderPath, int64_t patienceMicroseconds, int& fd);
// The process that the system's table of locks names as the taker of the folder's exclusive lock; 0 when none is
// found (no holder, or the table cannot be read). Reading the table holds every lock of the machine up for a
// moment: for telling who holds a lock that has been waited for in vain.
int64_t folderLockHolder(const std::string& folderPath);
void unlockFolder(int fd);

// Whether a process holds the file at the path (a regular file, not followed through a symbolic link) locked
// as publishLockedFile does: 0 and the answer (false also when there is no file), or the errno value. The
// check itself takes a shared lock for an instant, which no other check counts as a holder.
int isFileLocked(const std::string& path, bool& locked);
// Writes the content to a new temporary file (mode `mode`) in the folder of the path, locks it, renames it
// over the path and keeps it open for reading and writing (close-on-exec): 0 and the descriptor, which holds the
// lock until closed; or the errno value, with nothing left behind.
int publishLockedFile(const std::string& path, const std::string& content, uint32_t mode, int& fd);
// What the regular file open on the descriptor (one publishLockedFile gave) holds now, from its start: at most
// `maxBytes`, the rest left unread (one read for a file shorter than that). False on a read error.
bool readOpenFile(int fd, size_t maxBytes, std::string& content);
// Whether the process holds the file at the path (a regular file, not followed through a symbolic link) locked
// as publishLockedFile does: one of its descriptors is that file, opened by the call that took the exclusive lock
// (or a copy of that descriptor). Having the file open otherwise is not holding it, whatever the file says. False
// when there is no such file, and for a process whose descriptors this process may not see (another user's). The
// first look at a process and a file walks over the process's descriptors; what it found is kept, so that a later
// look costs the same whatever the process holds: the descriptor found is looked at alone, and a process found not
// to hold the file is not looked at again while it and the file stay the same.
bool processHoldsFileLock(int64_t pid, const std::string& path);
// The processes that the system's table of locks shows as having taken an exclusive lock (flock) of the file at
// the path, for when the file does not name its holder: candidates that processHoldsFileLock confirms (the table
// gives the process that took the lock, which may have ended and left it to a copy of its descriptor). The system
// gives the table a page at a time, so an entry may slip past one reading while other locks come and go; and each
// page holds up every lock of the machine for a moment, so it is for the rare file whose holder is not found
// otherwise. False when there is no such file or the table cannot be read.
bool fileLockTakers(const std::string& path, std::vector<int64_t>& pids);
// Whether the path names the very file open on the descriptor.
bool isSameFile(int fd, const std::string& path);
// The identity of the file at the path (followed); false when there is none.
bool fileIdentity(const std::string& path, FileIdentity& identity);

} // namespace Qvl::Platform

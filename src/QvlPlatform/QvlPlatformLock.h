// Files that publish a claim: a folder locked for a short check-and-write, and a file that stays locked
// (flock) by its writer for as long as the claim holds, so that a stale file is told from a live one by the
// lock, never by the id written in it.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl::Platform {

// What identifies one version of a file: a replaced or rewritten file differs in one of these.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modificationNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Opens the folder and takes an exclusive lock on it, waiting for another holder; 0 and the descriptor, or
// the errno value. unlockFolder releases and closes.
int lockFolder(const std::string& folderPath, int& fd);
void unlockFolder(int fd);

// Whether a process holds the file at the path (a regular file, not followed through a symbolic link) locked
// as publishLockedFile does: 0 and the answer (false also when there is no file), or the errno value. The
// check itself takes a shared lock for an instant, which no other check counts as a holder.
int isFileLocked(const std::string& path, bool& locked);
// Writes the content to a new temporary file (mode `mode`) in the folder of the path, locks it, renames it
// over the path and keeps it open (close-on-exec): 0 and the descriptor, which holds the lock until closed;
// or the errno value, with nothing left behind.
int publishLockedFile(const std::string& path, const std::string& content, uint32_t mode, int& fd);
// Whether the path names the very file open on the descriptor.
bool isSameFile(int fd, const std::string& path);
// The identity of the file at the path (followed); false when there is none.
bool fileIdentity(const std::string& path, FileIdentity& identity);

} // namespace Qvl::Platform

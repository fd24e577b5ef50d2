// Locked folders and published locked files, and the holders of their locks as /proc shows them.
#include "QvlPlatform/QvlPlatformLock.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformNames.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlPlatform/QvlPlatformSignals.h"

namespace Qvl::Platform {

namespace {

// One entry of the system's lock table as /proc/locks and /proc/PID/fdinfo/FD write it, from its number on:
// "1: FLOCK  ADVISORY  WRITE 3691 fe:00:10957333 0 EOF". True for an exclusive flock that is held (a waiter's
// entry shows "->" before its kind), with the process that took it and the inode of the locked file.
bool readExclusiveFlock(const char* entry, long long& pid, unsigned long long& inode) {
    const auto skipBlanks = [](const char* at) {
        while (*at == ' ' || *at == '\t') ++at;
        return at;
    };
    // Takes the word when it stands there, followed by a blank.
    const auto take = [&](const char*& at, const char* word) {
        const size_t length = std::strlen(word);
        if (std::strncmp(at, word, length) != 0 || (at[length] != ' ' && at[length] != '\t')) return false;
        at = skipBlanks(at + length);
        return true;
    };
    char* end = nullptr;
    const char* at = skipBlanks(entry);
    std::strtoul(at, &end, 10);
    if (end == at || *end != ':') return false;
    at = skipBlanks(end + 1);
    if (!take(at, "FLOCK") || !take(at, "ADVISORY") || !take(at, "WRITE")) return false;
    pid = std::strtoll(at, &end, 10);
    if (end == at) return false;
    // The device, "major:minor" in hexadecimal, then the inode.
    at = skipBlanks(end);
    std::strtoul(at, &end, 16);
    if (end == at || *end != ':') return false;
    at = end + 1;
    std::strtoul(at, &end, 16);
    if (end == at || *end != ':') return false;
    at = end + 1;
    inode = std::strtoull(at, &end, 10);
    return end != at;
}

// Whether the descriptor's entry of /proc/PID/fdinfo lists an exclusive flock of the inode: only the locks taken
// through that very open file are listed there, not those of other opens of the same file.
bool descriptorHoldsExclusiveFlock(const std::string& fdinfoPath, uint64_t inode) {
    const int fd = ::open(fdinfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The entry is a few short lines: where the file is read, its flags, its mount and inode, then its locks. The
    // system writes it whole at the first read, so a read that leaves room has it all.
    char text[1024];
    size_t size = 0;
    for (;;) {
        const size_t room = sizeof text - 1 - size;
        const ssize_t n = ::read(fd, text + size, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < room || size == sizeof text - 1) break;
    }
    ::close(fd);
    text[size] = '\0';
    static constexpr char kLock[] = "\nlock:";
    for (const char* at = std::strstr(text, kLock); at != nullptr; at = std::strstr(at + 1, kLock)) {
        long long pid = 0;
        unsigned long long lockedInode = 0;
        if (readExclusiveFlock(at + sizeof kLock - 1, pid, lockedInode) && lockedInode == inode) return true;
    }
    return false;
}

// The processes the system's table of locks names as takers of an exclusive flock of the file (or folder). Each line
// an entry, ended by a NUL here for the scan. The device is left out of the comparison (a file system may show stat
// another device than the table). False when the table cannot be read.
bool exclusiveFlockTakers(const struct stat& file, std::vector<int64_t>& pids) {
    pids.clear();
    std::string table;
    if (!readWholeFile("/proc/locks", table)) return false;
    std::replace(table.begin(), table.end(), '\n', '\0');
    for (size_t at = 0; at < table.size(); at += std::strlen(table.c_str() + at) + 1) {
        long long pid = 0;
        unsigned long long inode = 0;
        if (readExclusiveFlock(table.c_str() + at, pid, inode) && inode == static_cast<uint64_t>(file.st_ino) &&
            pid > 0) {
            pids.push_back(pid);
        }
    }
    return true;
}

// Whether the descriptor (its number as text) of the process (its /proc folder) is the file, and its lock of the file
// was taken through it. The inode named by the lock is compared too, for the descriptor may have been closed and its
// number reused since.
bool descriptorHolds(const std::string& process, const std::string& descriptor, const struct stat& file) {
    struct stat open {};
    return ::stat((process + "/fd/" + descriptor).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
           open.st_ino == file.st_ino &&
           descriptorHoldsExclusiveFlock(process + "/fdinfo/" + descriptor, static_cast<uint64_t>(file.st_ino));
}

// The descriptor of the process through which the file's lock was taken, found by a walk over all of them in their
// order; -1 when there is none.
int findHoldingDescriptor(const std::string& process, const struct stat& file) {
    DIR* descriptors = ::opendir((process + "/fd").c_str());
    if (descriptors == nullptr) return -1;
    int held = -1;
    while (const struct dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        if (descriptorHolds(process, entry->d_name, file)) {
            held = std::atoi(entry->d_name);
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

// What a walk over a process's descriptors found for one file, kept so that the next look at them costs the same
// however many descriptors the process has: the descriptor its lock was taken through, looked at alone from then on
// (a holder keeps it for as long as it holds the file), or none. A process that does not hold a file does not come
// to hold that very file: a holder takes the lock before its file is in place, and a copy of its descriptor goes to
// a new process. So the answer "none" is kept for as long as the process (its start time with its id) and the file
// (its inode, and its change time, which a file that takes a freed inode over has anew) stay the same.
struct HoldingKey {
    int64_t pid = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const HoldingKey&) const = default;
};
struct HoldingKeyHash {
    size_t operator()(const HoldingKey& key) const {
        return std::hash<uint64_t>{}(key.inode ^ (static_cast<uint64_t>(key.pid) << 32) ^ (key.device << 16));
    }
};
struct HoldingLook {
    uint64_t processStart = 0;
    int64_t fileChanged = 0;
    int fd = -1;
};
using HoldingLooks = std::unordered_map<HoldingKey, HoldingLook, HoldingKeyHash>;
// More than the processes and files a coordinator looks at; past it, every look starts anew.
constexpr size_t kMostHoldingLooks = 4096;
HoldingLooks& holdingLooks() {
    static HoldingLooks looks;
    return looks;
}

int64_t changeNanoseconds(const struct stat& file) {
    return static_cast<int64_t>(file.st_ctim.tv_sec) * 1000000000 + static_cast<int64_t>(file.st_ctim.tv_nsec);
}

} // namespace

int lockFolder(const std::string& folderPath, int64_t patienceMicroseconds, int& fd) {
    fd = -1;
    if (namesNothing(folderPath)) return ENOENT;
    fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // A lock that another process holds is tried again after a pause, never waited for in flock itself: a signal
    // that came just before that wait began would not end it.
    constexpr int64_t kFirstPauseMicroseconds = 1000;
    constexpr int64_t kLongestPauseMicroseconds = 32000;
    int64_t pause = kFirstPauseMicroseconds;
    struct stat folder {};
    timespec changed {};
    if (::fstat(fd, &folder) == 0) changed = folder.st_mtim;
    auto stillSince = std::chrono::steady_clock::now();
    int error = 0;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = errno;
            break;
        }
        if (hasReceivedTerminationSignal()) {
            error = ECANCELED;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // Others at work under the lock change the folder: the lock is busy, not stuck.
        if (::fstat(fd, &folder) == 0 &&
            (folder.st_mtim.tv_sec != changed.tv_sec || folder.st_mtim.tv_nsec != changed.tv_nsec)) {
            changed = folder.st_mtim;
            stillSince = now;
            pause = kFirstPauseMicroseconds;
        }
        const int64_t still =
            std::chrono::duration_cast<std::chrono::microseconds>(now - stillSince).count();
        if (still >= patienceMicroseconds) {
            error = ETIMEDOUT;
            break;
        }
        sleepUnlessSignalled(std::min(pause, patienceMicroseconds - still));
        pause = std::min(pause * 2, kLongestPauseMicroseconds);
    }
    ::close(fd);
    fd = -1;
    return error;
}

int64_t folderLockHolder(const std::string& folderPath) {
    struct stat folder {};
    std::vector<int64_t> takers;
    if (namesNothing(folderPath) || ::stat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || !exclusiveFlockTakers(folder, takers) ||
        takers.empty()) {
        return 0;
    }
    return takers.front();
}

void unlockFolder(int fd) {
    if (fd >= 0) ::close(fd);
}

int isFileLocked(const std::string& path, bool& locked) {
    locked = false;
    if (namesNothing(path)) return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    int error = 0;
    // A shared lock only meets the writer's exclusive one: two checks at once never take each other for a
    // holder, nor does a claim take a check for one.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            locked = true;
        } else {
            error = errno;
        }
    }
    ::close(fd);
    return error;
}

int publishLockedFile(const std::string& path, const std::string& content, uint32_t mode, int& fd) {
    fd = -1;
    if (namesNothing(path)) return ENOENT;
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    // Readable too: its holder reads through it whether the file still says what it wrote (readOpenFile).
    const int file = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (file < 0) return errno;
    int error = 0;
    if (::fchmod(file, mode) != 0) error = errno;
    if (error == 0 && ::flock(file, LOCK_EX | LOCK_NB) != 0) error = errno;
    const char* data = content.data();
    size_t left = content.size();
    while (error == 0 && left > 0) {
        const ssize_t written = ::write(file, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
        } else {
            data += written;
            left -= static_cast<size_t>(written);
        }
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        ::close(file);
        return error;
    }
    fd = file;
    return 0;
}

bool readOpenFile(int fd, size_t maxBytes, std::string& content) {
    content.resize(maxBytes);
    size_t size = 0;
    while (size < maxBytes) {
        const size_t asked = maxBytes - size;
        const ssize_t n = ::pread(fd, content.data() + size, asked, static_cast<off_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            content.clear();
            return false;
        }
        size += static_cast<size_t>(n);
        // A regular file gives less than asked only at its end: one read finds a short file whole.
        if (static_cast<size_t>(n) < asked) break;
    }
    content.resize(size);
    return true;
}

bool processHoldsFileLock(int64_t pid, const std::string& path) {
    struct stat file {};
    if (pid <= 0 || namesNothing(path) || ::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
    uint64_t start = 0;
    if (!processStartTime(pid, start)) return false;
    const std::string process = "/proc/" + std::to_string(pid);
    HoldingLooks& looks = holdingLooks();
    const HoldingKey key{pid, static_cast<uint64_t>(file.st_dev), static_cast<uint64_t>(file.st_ino)};
    const int64_t changed = changeNanoseconds(file);
    const auto found = looks.find(key);
    if (found != looks.end() && found->second.processStart == start) {
        const HoldingLook& look = found->second;
        // The descriptor found before, looked at alone: a holder keeps it for as long as it holds the file.
        if (look.fd >= 0 && descriptorHolds(process, std::to_string(look.fd), file)) return true;
        // Not held then, and nothing in the file or the process has changed since.
        if (look.fd < 0 && look.fileChanged == changed) return false;
    }
    const int fd = findHoldingDescriptor(process, file);
    if (looks.size() >= kMostHoldingLooks) looks.clear();
    looks[key] = HoldingLook{start, changed, fd};
    return fd >= 0;
}

bool fileLockTakers(const std::string& path, std::vector<int64_t>& pids) {
    pids.clear();
    struct stat file {};
    if (namesNothing(path) || ::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
    return exclusiveFlockTakers(file, pids);
}

bool isSameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    if (fd < 0 || namesNothing(path) || ::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool fileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (namesNothing(path) || ::stat(path.c_str(), &status) != 0) return false;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
    identity.modificationNanoseconds =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(status.st_mtim.tv_nsec);
    return true;
}

} // namespace Qvl::Platform

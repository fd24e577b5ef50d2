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
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformNames.h"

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

} // namespace

int lockFolder(const std::string& folderPath, int& fd) {
    fd = -1;
    if (namesNothing(folderPath)) return ENOENT;
    fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        fd = -1;
        return error;
    }
    return 0;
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
    const std::string process = "/proc/" + std::to_string(pid);
    DIR* descriptors = ::opendir((process + "/fd").c_str());
    if (descriptors == nullptr) return false;
    bool held = false;
    while (const struct dirent* entry = ::readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        struct stat open {};
        // A descriptor of that file is the holder's only when the lock was taken through it; the inode named by
        // the lock is compared too, for the descriptor may have been closed and its number reused since.
        if (::fstatat(::dirfd(descriptors), entry->d_name, &open, 0) == 0 && open.st_dev == file.st_dev &&
            open.st_ino == file.st_ino &&
            descriptorHoldsExclusiveFlock(process + "/fdinfo/" + entry->d_name, static_cast<uint64_t>(file.st_ino))) {
            held = true;
            break;
        }
    }
    ::closedir(descriptors);
    return held;
}

bool fileLockTakers(const std::string& path, std::vector<int64_t>& pids) {
    pids.clear();
    struct stat file {};
    if (namesNothing(path) || ::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
    std::string table;
    if (!readWholeFile("/proc/locks", table)) return false;
    // Each line an entry, ended by a NUL here for the scan. The device is left out of the comparison (a file system
    // may show stat another device than the table); the candidates are confirmed by their descriptors.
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

// Locked folders and published locked files.
#include "QvlPlatform/QvlPlatformLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace Qvl::Platform {

int lockFolder(const std::string& folderPath, int& fd) {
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
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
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

bool isSameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    if (fd < 0 || ::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool fileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    identity.size = static_cast<int64_t>(status.st_size);
    identity.modificationNanoseconds =
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(status.st_mtim.tv_nsec);
    return true;
}

} // namespace Qvl::Platform

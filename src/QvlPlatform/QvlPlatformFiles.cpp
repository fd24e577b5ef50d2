// Files and folders of the Linux platform layer.
#include "QvlPlatform/QvlPlatformFiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "QvlPlatform/QvlPlatformNames.h"
#include "QvlPlatform/QvlPlatformSignals.h"

namespace Qvl::Platform {

namespace {

void fillStatus(const struct stat& st, FileStatus& status) {
    if (S_ISDIR(st.st_mode)) status.kind = FileKind::Directory;
    else if (S_ISREG(st.st_mode)) status.kind = FileKind::Regular;
    else if (S_ISLNK(st.st_mode)) status.kind = FileKind::SymbolicLink;
    else status.kind = FileKind::Other;
    status.size = static_cast<int64_t>(st.st_size);
    status.modificationTime = static_cast<int64_t>(st.st_mtime);
    status.ownerId = static_cast<uint32_t>(st.st_uid);
    status.permissions = static_cast<uint32_t>(st.st_mode & 07777);
}

// Writes all bytes, resuming after interrupted or partial writes.
bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Appends everything readable from fd to content; stops (false, `tooLong` set) once it holds more than
// `maxBytes` bytes.
bool readAll(int fd, std::string& content, uint64_t maxBytes, bool& tooLong) {
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof(block));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        content.append(block, static_cast<size_t>(n));
        if (content.size() > maxBytes) {
            tooLong = true;
            return false;
        }
    }
}

bool readAll(int fd, std::string& content) {
    bool tooLong = false;
    return readAll(fd, content, UINT64_MAX, tooLong);
}

} // namespace

bool statPath(const std::string& path, FileStatus& status) {
    if (namesNothing(path)) return refuseAsMissing();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    fillStatus(st, status);
    return true;
}

bool linkStatPath(const std::string& path, FileStatus& status) {
    if (namesNothing(path)) return refuseAsMissing();
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    struct stat st {};
    if (::lstat(bare.c_str(), &st) != 0) return false;
    fillStatus(st, status);
    return true;
}

std::string describeEntry(const std::string& path) {
    if (namesNothing(path)) return std::string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::string();
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "a file";
}

bool makeDirectory(const std::string& path, uint32_t mode) {
    if (namesNothing(path)) return refuseAsMissing();
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool makeUniqueDirectory(const std::string& prefix, std::string& path) {
    if (namesNothing(prefix)) return refuseAsMissing();
    std::string pattern = prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    path = std::move(pattern);
    return true;
}

bool removeDirectory(const std::string& path) {
    return namesNothing(path) ? refuseAsMissing() : ::rmdir(path.c_str()) == 0;
}

bool removeFile(const std::string& path) {
    return namesNothing(path) ? refuseAsMissing() : ::unlink(path.c_str()) == 0;
}

bool renamePath(const std::string& from, const std::string& to) {
    if (namesNothing(from) || namesNothing(to)) return refuseAsMissing();
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (namesNothing(path)) return refuseAsMissing();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.emplace_back(name);
    }
    const bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

bool currentDirectory(std::string& path) {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            path = std::move(buffer);
            return true;
        }
        if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool readLink(const std::string& path, std::string& target) {
    if (namesNothing(path)) return refuseAsMissing();
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return false;
        // A result that fills the buffer may have been cut: retry with a larger one.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            target = std::move(buffer);
            return true;
        }
        if (buffer.size() >= (size_t{1} << 20)) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool executablePath(std::string& path) { return readLink("/proc/self/exe", path); }

bool passwordHomeDirectory(std::string& home) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* result = nullptr;
    for (;;) {
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || result == nullptr || result->pw_dir == nullptr) return false;
        home = result->pw_dir;
        return true;
    }
}

bool readWholeFile(const std::string& path, std::string& content) {
    bool tooLong = false;
    return readWholeFile(path, content, UINT64_MAX, tooLong);
}

bool readWholeFile(const std::string& path, std::string& content, uint64_t maxBytes, bool& tooLong) {
    content.clear();
    tooLong = false;
    if (namesNothing(path)) return refuseAsMissing();
    // O_NONBLOCK keeps a FIFO put in the file's place from blocking the open; fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file larger than the bound is not read at all.
    if (ok && st.st_size > 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
        tooLong = true;
        ok = false;
    }
    if (ok) {
        if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
        ok = readAll(fd, content, maxBytes, tooLong);
    }
    ::close(fd);
    if (!ok) content.clear();
    return ok;
}

namespace {

// Appends what the descriptor, opened without blocking, gives until its end: whatever is there is read, then the
// wait for more (or for the end) is a poll that a termination signal ends. A read that finds nothing counts as the
// end only after the poll found the descriptor ready: a named pipe opened before its writer reads as ended until
// the writer comes, and its poll waits for that.
int readStreamToEnd(int fd, std::string& content) {
    constexpr size_t kBlock = size_t{64} << 10;
    for (;;) {
        if (!waitReadyOrSignal(fd, POLLIN)) return EINTR;
        for (;;) {
            const size_t had = content.size();
            content.resize(had + kBlock);
            const ssize_t n = ::read(fd, content.data() + had, kBlock);
            content.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
            if (n > 0) continue;
            if (n == 0) return 0;
            if (errno == EINTR) {
                if (isTerminationSignalPending()) return EINTR;
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return errno;
        }
    }
}

} // namespace

int readWholeInput(const std::string& path, std::string& content) {
    content.clear();
    if (namesNothing(path)) return ENOENT;
    // Without blocking: the open of a named pipe does not wait for its writer (the poll does), and a read that
    // finds nothing yet goes back to the poll.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (S_ISREG(st.st_mode)) {
        if (st.st_size > 0) content.reserve(static_cast<size_t>(st.st_size));
        if (!readAll(fd, content)) error = errno;
    } else {
        error = readStreamToEnd(fd, content);
    }
    ::close(fd);
    if (error != 0) content.clear();
    return error;
}

int readableError(const std::string& path) {
    if (namesNothing(path)) return ENOENT;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // What an open of a socket file gives.
    if (S_ISSOCK(st.st_mode)) return ENXIO;
    if (::access(path.c_str(), R_OK) != 0) return errno;
    return 0;
}

bool replaceFileAtomically(const std::string& path, const std::string& content, uint32_t newFileMode) {
    if (path.empty() || path.back() == '/' || namesNothing(path)) return false;
    // A symbolic link stays a link: the file it names is the one replaced.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            ::free(resolved);
        }
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A hidden name, so that folder listings looking for the real files pass it over.
    std::string tempPath = folder + "." + name + ".tmp-XXXXXX";

    mode_t mode = static_cast<mode_t>(newFileMode);
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content.data(), content.size());
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tempPath.c_str());
    return ok;
}

bool readStandardInput(std::string& content) {
    content.clear();
    return readAll(STDIN_FILENO, content);
}

} // namespace Qvl::Platform

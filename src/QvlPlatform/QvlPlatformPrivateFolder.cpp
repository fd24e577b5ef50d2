// A folder that must belong to this user, judged and used through one descriptor.
#include "QvlPlatform/QvlPlatformPrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QvlPlatform/QvlPlatformNames.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl::Platform {

PrivateFolder::~PrivateFolder() { close(); }

void PrivateFolder::close() {
    if (fFd >= 0) ::close(fFd);
    fFd = -1;
}

// O_PATH opens the entry itself without asking for any permission on it, and with O_NOFOLLOW a symbolic link
// in the folder's place is opened as the link: the fstat that follows then judges exactly what is there.
FolderSafety PrivateFolder::open(const std::string& path, uint32_t forbiddenBits) {
    close();
    fOpenError = 0;
    fFoundMode = 0;
    fFoundOwner = 0;
    if (namesNothing(path)) {
        fOpenError = ENOENT;
        fSafety = FolderSafety::Missing;
        return fSafety;
    }
    std::string bare = path;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    int fd = -1;
    do {
        fd = ::open(bare.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fOpenError = errno != 0 ? errno : EIO;
        fSafety = fOpenError == ENOENT ? FolderSafety::Missing : FolderSafety::Unreachable;
        return fSafety;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fOpenError = errno != 0 ? errno : EIO;
        ::close(fd);
        fSafety = FolderSafety::Unreachable;
        return fSafety;
    }
    fFoundMode = static_cast<uint32_t>(st.st_mode);
    fFoundOwner = static_cast<uint32_t>(st.st_uid);
    if (!S_ISDIR(st.st_mode)) fSafety = FolderSafety::NotAFolder;
    else if (st.st_uid != ::geteuid()) fSafety = FolderSafety::OtherOwner;
    else if ((st.st_mode & forbiddenBits & 077) != 0) fSafety = FolderSafety::OpenPermissions;
    else fSafety = FolderSafety::Private;
    if (fSafety == FolderSafety::Private) fFd = fd;
    else ::close(fd);
    return fSafety;
}

FolderSafety PrivateFolder::make(const std::string& path, uint32_t mode, uint32_t forbiddenBits) {
    int makeError = 0;
    if (namesNothing(path)) return open(path, forbiddenBits);
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) makeError = errno != 0 ? errno : EIO;
    const FolderSafety safety = open(path, forbiddenBits);
    // Missing after a failed mkdir: why it failed says more than that the folder is not there.
    if (safety == FolderSafety::Missing && makeError != 0) fOpenError = makeError;
    return safety;
}

bool PrivateFolder::isSymbolicLink() const { return fOpenError == 0 && S_ISLNK(fFoundMode); }

std::string PrivateFolder::findingText() const {
    switch (fSafety) {
    case FolderSafety::Private:
        return "";
    case FolderSafety::Missing:
        return fOpenError != 0 && fOpenError != ENOENT
                   ? "it does not exist and cannot be made (" + errorText(fOpenError) + ")"
                   : "it does not exist and cannot be made";
    case FolderSafety::Unreachable:
        return "it cannot be opened (" + errorText(fOpenError) + ")";
    case FolderSafety::NotAFolder:
        return isSymbolicLink() ? "it is a symbolic link" : "it is not a folder";
    case FolderSafety::OtherOwner:
        return "it is owned by uid " + std::to_string(fFoundOwner);
    case FolderSafety::OpenPermissions: {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(fFoundMode & 07777u));
        return std::string("it has mode ") + mode;
    }
    }
    return "";
}

// Asked of the folder itself through its descriptor, for the effective user, as the system would judge a
// creation there (a read-only file system included; root passes the permission bits).
int PrivateFolder::writeAccessError() const {
    if (fFd < 0) return EBADF;
    return ::faccessat(fFd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

// "/proc/self/fd/<n>" names the opened folder itself (the system follows it to the folder the descriptor
// holds, not to a path that could have been swapped meanwhile), and it fits a socket address.
int PrivateFolder::entryPath(const std::string& name, std::string& path) const {
    if (fFd < 0) return EBADF;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
    if (namesNothing(name)) return ENOENT;
    path = "/proc/self/fd/" + std::to_string(fFd) + "/" + name;
    return 0;
}

int PrivateFolder::bindSocket(int fd, const std::string& name) const {
    std::string path;
    const int rc = entryPath(name, path);
    return rc != 0 ? rc : Platform::bindSocket(fd, path);
}

int PrivateFolder::connectSocket(int fd, const std::string& name) const {
    std::string path;
    const int rc = entryPath(name, path);
    return rc != 0 ? rc : Platform::connectSocket(fd, path);
}

int PrivateFolder::removeEntry(const std::string& name) const {
    std::string path;
    const int rc = entryPath(name, path);
    if (rc != 0) return rc;
    return ::unlinkat(fFd, name.c_str(), 0) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

} // namespace Qvl::Platform

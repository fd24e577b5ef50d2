// A folder that must belong to this user, opened once and judged through its descriptor. The sockets in it are
// bound, connected and removed through that same descriptor: the folder judged is the folder used, and a
// socket's address stays short whatever the length of the folder's path. The data folders are judged the same
// way, with only the write bits of group and others forbidden.
#pragma once
#include <cstdint>
#include <string>

namespace Qvl::Platform {

// The verdict on a folder that must belong to this user. Unreachable: it cannot be opened for another reason
// than being missing (a parent that is no folder, a parent this user may not search, a path over the system's
// limit).
enum class FolderSafety { Private, Missing, NotAFolder, OtherOwner, OpenPermissions, Unreachable };

// The permission bits a private folder must not have: the socket folder's (any bit of group or others), and the
// data folders' (the write bits of group and others: names there may be seen, not changed).
constexpr uint32_t NO_GROUP_OR_OTHER_BITS = 077;
constexpr uint32_t NO_GROUP_OR_OTHER_WRITE = 022;

class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // Opens the entry at the path without following a symbolic link in its place and judges the opened entry:
    // it must be a real folder owned by the process's effective user without any of the `forbiddenBits`. A
    // folder opened before is closed first. The descriptor is kept only for a private folder.
    FolderSafety open(const std::string& path, uint32_t forbiddenBits = NO_GROUP_OR_OTHER_BITS);
    // Makes the folder (its parent must exist) with the permission bits `mode`, then opens and judges it as
    // open does; a folder already there is judged as it is. When it cannot be made, the verdict is that of
    // the path and getOpenError() is the reason the making failed.
    FolderSafety make(const std::string& path, uint32_t mode, uint32_t forbiddenBits = NO_GROUP_OR_OTHER_BITS);
    void close();

    FolderSafety safety() const { return fSafety; }
    // What was found: the errno value of a failed open (0 once opened), else the opened entry's type and
    // permission bits (as st_mode) and its owner.
    int getOpenError() const { return fOpenError; }
    uint32_t getFoundMode() const { return fFoundMode; }
    uint32_t getFoundOwner() const { return fFoundOwner; }
    bool isSymbolicLink() const;
    // What was found instead of a private folder, as the end of a sentence ("it is a symbolic link", "it has
    // mode 0775", ...); "" for a private folder.
    std::string findingText() const;
    // Whether this user may make and remove entries in the private folder: 0, or the errno value (EACCES for
    // a folder without the owner's write bit, EROFS on a read-only file system, EBADF when it is not open).
    int writeAccessError() const;

    // On the entry `name` (one path segment) of the private folder; 0 or the errno value (EBADF when the
    // folder is not open and private). bindSocket and connectSocket behave as the functions of that name in
    // QvlPlatformSocket.h.
    int bindSocket(int fd, const std::string& name) const;
    int connectSocket(int fd, const std::string& name) const;
    // Removes the entry (not a folder); ENOENT when there is none.
    int removeEntry(const std::string& name) const;

private:
    // The entry's path through this process's descriptor table: a short path whatever the folder's own.
    int entryPath(const std::string& name, std::string& path) const;

    int fFd = -1;
    FolderSafety fSafety = FolderSafety::Missing;
    int fOpenError = 0;
    uint32_t fFoundMode = 0;
    uint32_t fFoundOwner = 0;
};

} // namespace Qvl::Platform

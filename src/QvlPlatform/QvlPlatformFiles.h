// Files and folders of the Linux platform layer: status, folder creation, listing and removal, whole-file
// reading and atomic replacement, the current folder, the executable's path and the user's home entry.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Qvl::Platform {

enum class FileKind { Directory, Regular, SymbolicLink, Other };

struct FileStatus {
    FileKind kind = FileKind::Other;
    int64_t size = 0;              // bytes
    int64_t modificationTime = 0;  // seconds since 1970
    uint32_t ownerId = 0;          // user id of the owner
    uint32_t permissions = 0;      // permission bits (07777 of the mode)
};

// stat: follows symbolic links. False when the path cannot be examined (missing, no permission).
bool statPath(const std::string& path, FileStatus& status);
// lstat: a symbolic link is reported as one. Trailing '/' are ignored (except for "/" itself), since a
// trailing slash would make the system resolve the link.
bool linkStatPath(const std::string& path, FileStatus& status);
// What is at the path (stat, followed through a symbolic link), in words for a line that names it: "a folder",
// "a FIFO", "a socket", "a device" or "a file"; empty when nothing is there.
std::string describeEntry(const std::string& path);

// mkdir with the given permission bits (the process umask applies).
bool makeDirectory(const std::string& path, uint32_t mode);
// mkdtemp: a new folder, private to this user (0700), named `prefix` followed by six characters that no
// existing entry has; false when none can be made. The prefix is a path, its folder must exist.
bool makeUniqueDirectory(const std::string& prefix, std::string& path);
// rmdir: only an empty folder goes.
bool removeDirectory(const std::string& path);
// unlink: removes a file or a symbolic link, never a folder.
bool removeFile(const std::string& path);
bool renamePath(const std::string& from, const std::string& to);
// The entry names of a folder in the order the system lists them, without "." and "..".
bool listDirectory(const std::string& path, std::vector<std::string>& names);

// getcwd, without a trailing '/' (except for "/").
bool currentDirectory(std::string& path);
// The target text of a symbolic link.
bool readLink(const std::string& path, std::string& target);
// The running executable's full path, from /proc/self/exe.
bool executablePath(std::string& path);
// The home folder of the process's user from the password database.
bool passwordHomeDirectory(std::string& home);

// Reads a regular file as bytes; false (and empty content) for anything else or on a read error.
bool readWholeFile(const std::string& path, std::string& content);
// The same for a file of at most `maxBytes` bytes: a larger one, or one that grows past them while it is read,
// gives false with `tooLong` set (its content is not read, or dropped).
bool readWholeFile(const std::string& path, std::string& content, uint64_t maxBytes, bool& tooLong);
// Reads the file at the path to its end, whatever kind of file it is: a regular file at once; a named pipe, a
// pipe or terminal (as /dev/stdin or /dev/fd/N name them) or another device as its writer writes it, waiting
// for the writer as long as it takes (a named pipe that no writer has opened yet waits for one). A termination
// signal ends the wait (waitReadyOrSignal). 0 when it was read whole, else the error number, the content empty:
// the open's (ENOENT, EACCES, ENXIO for a socket, ...), EISDIR for a folder, EINTR for the signal.
int readWholeInput(const std::string& path, std::string& content);
// Whether readWholeInput could read the file, found without opening it (an open would take a named pipe's
// writer as read): 0, or the error number it would give (ENOENT, EACCES, EISDIR, ENXIO for a socket, ...).
int readableError(const std::string& path);
// Writes the bytes to a temporary file in the same folder and renames it over the path, so that a reader
// sees the old file or the new one, never a part. An existing file keeps its permission bits; a new one
// gets `newFileMode`; a symbolic link stays in place and the file it names is replaced. False, with the
// temporary removed and the old file untouched, when any step fails.
bool replaceFileAtomically(const std::string& path, const std::string& content, uint32_t newFileMode);
// All of standard input, read in blocks of 4096 bytes until its end.
bool readStandardInput(std::string& content);

} // namespace Qvl::Platform

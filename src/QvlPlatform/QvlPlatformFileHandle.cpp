// Open files of the Linux platform layer, over stdio streams made from descriptors opened here.
#include "QvlPlatform/QvlPlatformFileHandle.h"

#include "QvlPlatform/QvlPlatformNames.h"
#include "QvlPlatform/QvlPlatformStandardDescriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

namespace Qvl::Platform {

struct FileHandle {
    std::FILE* file = nullptr;
};

int openFile(const std::string& path, FileOpenMode mode, FileHandle*& handle) {
    return openFile(path, mode, handle, 0666);
}

int openFile(const std::string& path, FileOpenMode mode, FileHandle*& handle, uint32_t newFileMode) {
    handle = nullptr;
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const char* streamMode = "rb";
    switch (mode) {
    case FileOpenMode::Read:
        flags |= O_RDONLY;
        break;
    case FileOpenMode::Write:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        streamMode = "wb";
        break;
    case FileOpenMode::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        streamMode = "ab";
        break;
    }
    if (path.empty() || namesNothing(path)) return ENOENT;
    // Opened again by its name, a standard descriptor that the program was started with closed would write to
    // what stands in for it: the write fails, as through the descriptor itself.
    if (mode != FileOpenMode::Read && namesClosedStandardDescriptor(path)) return EBADF;
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(newFileMode));
    if (fd < 0) return errno != 0 ? errno : EIO;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) error = errno != 0 ? errno : EIO;
    else if (S_ISDIR(st.st_mode)) error = EISDIR;
    // Reading takes regular files only: a FIFO or a device could make a read wait for ever.
    else if (mode == FileOpenMode::Read && !S_ISREG(st.st_mode)) error = EINVAL;
    // O_NONBLOCK only kept the open from waiting; reads and writes block as usual.
    if (error == 0) {
        const int statusFlags = ::fcntl(fd, F_GETFL);
        if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) < 0) error = errno != 0 ? errno : EIO;
    }
    std::FILE* file = nullptr;
    if (error == 0) {
        file = ::fdopen(fd, streamMode);
        if (!file) error = errno != 0 ? errno : EIO;
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    handle = new FileHandle{file};
    return 0;
}

int readByte(FileHandle* handle) {
    if (!handle || !handle->file) return -1;
    const int c = std::getc(handle->file);
    return c == EOF ? -1 : c;
}

size_t readBytes(FileHandle* handle, uint64_t maxBytes, std::string& out) {
    if (!handle || !handle->file) return 0;
    // Read straight into the text, a block at a time, so that a limit far beyond the file costs nothing.
    constexpr uint64_t BLOCK = 65536;
    size_t total = 0;
    while (maxBytes > 0) {
        const size_t want = static_cast<size_t>(maxBytes < BLOCK ? maxBytes : BLOCK);
        const size_t before = out.size();
        out.resize(before + want);
        const size_t got = std::fread(&out[before], 1, want, handle->file);
        out.resize(before + got);
        total += got;
        maxBytes -= got;
        if (got < want) break;
    }
    return total;
}

int seekFile(FileHandle* handle, uint64_t offset) {
    if (!handle || !handle->file) return EBADF;
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
    if (::fseeko(handle->file, static_cast<off_t>(offset), SEEK_SET) != 0) return errno != 0 ? errno : EIO;
    return 0;
}

size_t writeBlock(FileHandle* handle, const std::string& bytes) {
    if (!handle || !handle->file || bytes.empty()) return 0;
    return std::fwrite(bytes.data(), bytes.size(), 1, handle->file);
}

bool closeFile(FileHandle* handle) {
    if (!handle) return false;
    const bool closed = !handle->file || std::fclose(handle->file) == 0;
    delete handle;
    return closed;
}

int appendToFile(const std::string& path, const std::string& bytes, uint32_t newFileMode) {
    FileHandle* handle = nullptr;
    const int openError = openFile(path, FileOpenMode::Append, handle, newFileMode);
    if (openError != 0) return openError;
    int error = 0;
    errno = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, handle->file) != 1) error = errno != 0 ? errno : EIO;
    // The bytes the stream still buffers are written by the close: its failure is the write's.
    errno = 0;
    if (std::fclose(handle->file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    handle->file = nullptr;
    delete handle;
    return error;
}

} // namespace Qvl::Platform

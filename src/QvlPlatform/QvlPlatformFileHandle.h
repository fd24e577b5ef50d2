// Open files of the Linux platform layer: a file opened for reading, writing or appending bytes through the
// runtime's buffered I/O, read byte by byte or in blocks and written in blocks. Bytes are never translated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qvl::Platform {

enum class FileOpenMode { Read, Write, Append };

// An open file; made by openFile, ended by closeFile. Its contents are private to this layer.
struct FileHandle;

// Opens the file: Read needs an existing regular file; Write creates or truncates, Append creates or adds at
// the end, both refusing a folder. The descriptor is not inherited by child processes, and opening never
// blocks on a FIFO. Returns 0 and sets `handle`, or an errno value and leaves `handle` null.
int openFile(const std::string& path, FileOpenMode mode, FileHandle*& handle);
// The same, a file that the open creates getting the permission bits `newFileMode` (the umask applies).
int openFile(const std::string& path, FileOpenMode mode, FileHandle*& handle, uint32_t newFileMode);
// The next byte (0 to 255), or -1 at the end of the file or on a read error.
int readByte(FileHandle* handle);
// Appends up to `maxBytes` bytes, fewer at the end of the file; returns the number appended.
size_t readBytes(FileHandle* handle, uint64_t maxBytes, std::string& out);
// Moves to the byte offset from the start of the file (64-bit; a regular file may be longer than 2 GiB, and a
// position past its end reads as the end); what was buffered for reading is dropped. 0, or an errno value.
int seekFile(FileHandle* handle, uint64_t offset);
// Writes the bytes as one block: 1 when all of them were taken, 0 otherwise (also for no bytes). The bytes
// reach the file at the latest when it is closed.
size_t writeBlock(FileHandle* handle, const std::string& bytes);
// Closes the file and frees the handle; false when the close reported an error (buffered bytes may be lost).
bool closeFile(FileHandle* handle);

// Opens the file for appending (made with the permission bits `newFileMode` when missing, the umask
// applying), appends the bytes and closes it: 0 when the bytes reached the file, else the errno value of the
// step that failed (the open, the write, or the close that flushed them: ENOSPC on a full disk).
int appendToFile(const std::string& path, const std::string& bytes, uint32_t newFileMode);

} // namespace Qvl::Platform

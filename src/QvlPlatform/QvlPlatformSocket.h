// Local sockets of the Linux platform layer: AF_UNIX SOCK_SEQPACKET sockets named by a path, each record
// sent and received whole, everything non-blocking and close-on-exec. The folder the socket files live in is
// judged and used through QvlPlatformPrivateFolder.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Qvl::Platform {

// The value of a descriptor that is not open.
constexpr int NO_DESCRIPTOR = -1;

// The longest socket path the system takes (the terminating NUL excluded).
size_t maxSocketPathLength();

// Every function below returns 0 on success or the errno value of the failed call.

// A new non-blocking, close-on-exec sequenced-packet socket.
int openSeqPacketSocket(int& fd);
// bind to the path (ENAMETOOLONG when it does not fit); listen with the given backlog.
int bindSocket(int fd, const std::string& path);
int listenSocket(int fd, int backlog);
// connect without waiting: 0 once the connection is queued at the listener, ECONNREFUSED or ENOENT when no
// one listens, EAGAIN when the listener's backlog is full.
int connectSocket(int fd, const std::string& path);
// Takes one waiting connection; EAGAIN when none waits. The new socket is non-blocking and close-on-exec.
int acceptConnection(int listenFd, int& fd);
// The process and (effective) user id of the other end, as the system recorded them when it connected or
// listened.
int peerCredentials(int fd, uint32_t& pid, uint32_t& uid);
// Sends one record whole without waiting and without raising SIGPIPE: EAGAIN when the receiver's buffer is
// full, EPIPE or ECONNRESET when the other end has gone.
int sendRecord(int fd, const void* data, size_t length);
// The bytes sent on the socket that the other end has not read yet (the system's own count, with its overhead);
// 0 once it has read everything.
int unreadSentBytes(int fd, size_t& bytes);
// Receives the next record into the buffer without waiting. `recordLength` is the record's full length,
// also when it did not fit `capacity` (only `capacity` bytes are then kept). A length of 0 means the other
// end has closed, and comes only after every record it sent: a reset of the connection does not cut them off.
// EAGAIN when no record waits.
int receiveRecord(int fd, void* buffer, size_t capacity, size_t& recordLength);
// The length of the next record without taking it (0: the other end has closed, or receiving was shut);
// EAGAIN when no record waits.
int peekRecordLength(int fd, size_t& recordLength);
// Shuts the receiving side of a connection: the other end's further sends fail with EPIPE, the records it
// sent before stay to be received, and after them a receive finds the end (a record of length 0).
int shutdownReceiving(int fd);
// Closes the descriptor (an interrupted close is not retried: the descriptor is gone either way).
void closeDescriptor(int fd);

} // namespace Qvl::Platform

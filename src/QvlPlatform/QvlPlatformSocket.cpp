// Local sockets of the Linux platform layer.
#include "QvlPlatform/QvlPlatformSocket.h"

#include "QvlPlatform/QvlPlatformNames.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Qvl::Platform {

namespace {

int lastError() { return errno != 0 ? errno : EIO; }

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

size_t maxSocketPathLength() { return sizeof(sockaddr_un::sun_path) - 1; }

int openSeqPacketSocket(int& fd) {
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? lastError() : 0;
}

int bindSocket(int fd, const std::string& path) {
    if (namesNothing(path)) return ENOENT;
    sockaddr_un address;
    if (!fillAddress(path, address)) return ENAMETOOLONG;
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : lastError();
}

int listenSocket(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : lastError(); }

int connectSocket(int fd, const std::string& path) {
    if (namesNothing(path)) return ENOENT;
    sockaddr_un address;
    if (!fillAddress(path, address)) return ENAMETOOLONG;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
        if (errno != EINTR) return lastError();
    }
}

int acceptConnection(int listenFd, int& fd) {
    for (;;) {
        fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return 0;
        if (errno != EINTR) return lastError();
    }
}

int peerCredentials(int fd, uint32_t& pid, uint32_t& uid) {
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return lastError();
    pid = static_cast<uint32_t>(credentials.pid);
    uid = static_cast<uint32_t>(credentials.uid);
    return 0;
}

int sendRecord(int fd, const void* data, size_t length) {
    for (;;) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n) == length ? 0 : EMSGSIZE;
        if (errno != EINTR) return lastError();
    }
}

int unreadSentBytes(int fd, size_t& bytes) {
    int count = 0;
    if (::ioctl(fd, SIOCOUTQ, &count) != 0) return lastError();
    bytes = count > 0 ? static_cast<size_t>(count) : 0;
    return 0;
}

int receiveRecord(int fd, void* buffer, size_t capacity, size_t& recordLength) {
    iovec part {buffer, capacity};
    msghdr message {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    bool resetTaken = false;
    for (;;) {
        // MSG_TRUNC makes the call return the record's real length when it is longer than the buffer.
        const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            recordLength = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EINTR) continue;
        // The system reports a reset (the other end closed with data of ours unread) once, ahead of the
        // records that end sent before it went: they are still queued, so the call reads on; after them the
        // end shows as a record of length 0.
        if (errno == ECONNRESET && !resetTaken) {
            resetTaken = true;
            continue;
        }
        return lastError();
    }
}

int peekRecordLength(int fd, size_t& recordLength) {
    for (;;) {
        // With MSG_TRUNC an empty buffer is enough: the call returns the record's full length.
        const ssize_t n = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
        if (n >= 0) {
            recordLength = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return lastError();
    }
}

int shutdownReceiving(int fd) { return ::shutdown(fd, SHUT_RD) == 0 ? 0 : lastError(); }

void closeDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace Qvl::Platform

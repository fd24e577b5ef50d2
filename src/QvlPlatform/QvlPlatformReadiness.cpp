// Readiness of descriptors in the Linux platform layer.
#include "QvlPlatform/QvlPlatformReadiness.h"

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <time.h>

namespace Qvl::Platform {

// Keeps an epoll set whose entries carry their own descriptor number: watchFor stores it as event
// data and collectReadable copies it back out, so no separate table is needed. waitReadable uses
// no set and polls its one descriptor directly. It returns errno negated, because a positive 1
// already means readable.
int createReadinessSet(int& setFd) {
    setFd = ::epoll_create1(EPOLL_CLOEXEC);
    return setFd < 0 ? errno : 0;
}

namespace {
// Adding a descriptor already in the set fails with EEXIST, so changing its direction takes an
// unwatch first.
int watchFor(int setFd, int fd, uint32_t events) {
    epoll_event event {};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(setFd, EPOLL_CTL_ADD, fd, &event) == 0 ? 0 : errno;
}
} // namespace

int watchReadable(int setFd, int fd) { return watchFor(setFd, fd, EPOLLIN); }

int watchWritable(int setFd, int fd) { return watchFor(setFd, fd, EPOLLOUT); }

int unwatch(int setFd, int fd) { return ::epoll_ctl(setFd, EPOLL_CTL_DEL, fd, nullptr) == 0 ? 0 : errno; }

int collectReadable(int setFd, int* fds, int capacity, int& count) {
    count = 0;
    constexpr int MAX_EVENTS = 256;
    epoll_event events[MAX_EVENTS];
    const int wanted = capacity < MAX_EVENTS ? capacity : MAX_EVENTS;
    // epoll_wait rejects a maximum of zero or less with EINVAL; here that request succeeds with
    // count 0.
    if (wanted <= 0) return 0;
    const int n = ::epoll_wait(setFd, events, wanted, 0);
    if (n < 0) return errno;
    for (int i = 0; i < n; ++i) fds[i] = events[i].data.fd;
    count = n;
    return 0;
}

int waitReadable(int fd, int64_t timeoutMicroseconds) {
    pollfd entry {fd, POLLIN, 0};
    timespec timeout {};
    // Zero or a negative time leaves the timeout zero, so ppoll only looks; 1500000 becomes 1 s
    // and 500000000 ns.
    if (timeoutMicroseconds > 0) {
        timeout.tv_sec = static_cast<time_t>(timeoutMicroseconds / 1000000);
        timeout.tv_nsec = static_cast<long>(timeoutMicroseconds % 1000000) * 1000;
    }
    for (;;) {
        const int n = ::ppoll(&entry, 1, &timeout, nullptr);
        if (n >= 0) return n > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 1 : 0;
        // An interrupted wait is simply cut short: the caller looks again.
        if (errno == EINTR) return 0;
        return -errno;
    }
}

} // namespace Qvl::Platform

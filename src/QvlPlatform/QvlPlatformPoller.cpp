// The process's wait: one ppoll over the watched descriptors.
#include "QvlPlatform/QvlPlatformPoller.h"

#include <cerrno>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace Qvl::Platform {

void Poller::watch(int fd, Watch how) {
    if (fd < 0) return;
    for (Entry& entry : fEntries) {
        if (entry.fd == fd) {
            entry.how = how;
            return;
        }
    }
    fEntries.push_back(Entry{fd, how});
}

void Poller::unwatch(int fd) {
    fEntries.erase(std::remove_if(fEntries.begin(), fEntries.end(), [fd](const Entry& entry) { return entry.fd == fd; }),
                   fEntries.end());
}

bool Poller::isWatched(int fd) const {
    return std::any_of(fEntries.begin(), fEntries.end(), [fd](const Entry& entry) { return entry.fd == fd; });
}

int Poller::wait(int64_t timeoutMicroseconds) {
    // Small sets: a few descriptors at most, so the array is built on the stack of this call each time.
    constexpr size_t MAX_ENTRIES = 64;
    pollfd entries[MAX_ENTRIES];
    const size_t count = std::min(fEntries.size(), MAX_ENTRIES);
    for (size_t i = 0; i < count; ++i) {
        const short events = fEntries[i].how == Watch::OUTPUT ? POLLOUT : POLLIN;
        entries[i] = pollfd{fEntries[i].fd, events, 0};
    }
    timespec timeout {};
    if (timeoutMicroseconds > 0) {
        timeout.tv_sec = static_cast<time_t>(timeoutMicroseconds / 1000000);
        timeout.tv_nsec = static_cast<long>(timeoutMicroseconds % 1000000) * 1000;
    }
    const int n = ::ppoll(count > 0 ? entries : nullptr, count, timeoutMicroseconds < 0 ? nullptr : &timeout, nullptr);
    // An interrupted wait is cut short; the caller looks at what the signal changed.
    if (n <= 0) return 0;
    int ready = 0;
    std::vector<int> firedOnce;
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].revents == 0) continue;
        ++ready;
        const Watch how = fEntries[i].how;
        if (how == Watch::ONCE || how == Watch::OUTPUT || (entries[i].revents & POLLNVAL) != 0) {
            firedOnce.push_back(entries[i].fd);
        } else if (how == Watch::DRAIN) {
            char buffer[64];
            while (::read(entries[i].fd, buffer, sizeof(buffer)) > 0) {
            }
        }
    }
    for (const int fd : firedOnce) unwatch(fd);
    return ready;
}

Poller& Poller::process() {
    static Poller poller;
    return poller;
}

} // namespace Qvl::Platform

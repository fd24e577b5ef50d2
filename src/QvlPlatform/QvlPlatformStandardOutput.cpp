// Standard output and standard error in the Linux platform layer: the channel of each descriptor, its own
// non-blocking description, what it holds, and the writes that never wait.
#include "QvlPlatform/QvlPlatformStandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QvlPlatform/QvlPlatformPoller.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlPlatform/QvlPlatformTerminal.h"

namespace Qvl::Platform {

namespace {

// How a channel writes its descriptor (see the header).
enum class Mode : uint8_t { PLAIN, NON_BLOCKING, SOCKET };

// A held piece of a channel that cuts its text into pieces (a terminal) stays one write; elsewhere the held bytes
// are joined into pieces of up to this size.
constexpr size_t JOINED_PIECE_BYTES = 64 * 1024;

struct Channel {
    Mode mode = Mode::PLAIN;
    // The descriptor written: the standard one, or the channel's own description of its file.
    int fd = -1;
    bool ownsFd = false;
    bool terminal = false;
    bool readerGone = false;
    std::deque<std::string> held;
    // What of the first held piece has been written already.
    size_t frontWritten = 0;
    size_t heldBytes = 0;
};

// What a look found at a standard descriptor: the file, by device and inode (zero for a closed descriptor).
struct Seen {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
};

Channel gChannels[2];
Channel* gChannelOf[3] = {nullptr, nullptr, nullptr};
Seen gSeen[3];

bool isStandard(int fd) { return fd == STANDARD_OUTPUT || fd == STANDARD_ERROR; }

void closeOwnFd(Channel& channel) {
    if (channel.fd >= 0) Poller::process().unwatch(channel.fd);
    if (channel.ownsFd && channel.fd >= 0) ::close(channel.fd);
    channel.fd = -1;
    channel.ownsFd = false;
}

// Whether the descriptor was opened so that it can be written. One opened for reading only (`1<&0`) is never
// written through another description of its file: its writes fail, as on the descriptor itself.
bool isOpenForWriting(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// A description of the file of its own, non-blocking: the same file (checked), or -1.
int openOwnDescription(int fd, const struct stat& seen) {
    char path[32];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return -1;
    // A standard descriptor that is closed stays closed: the description takes a number above them.
    if (own <= STANDARD_ERROR) {
        const int moved = ::fcntl(own, F_DUPFD_CLOEXEC, STANDARD_ERROR + 1);
        ::close(own);
        own = moved;
        if (own < 0) return -1;
    }
    struct stat opened {};
    if (::fstat(own, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
        ::close(own);
        return -1;
    }
    return own;
}

// Makes the channel for the descriptor's file; what it held stays held, to go to the new file.
void setUp(Channel& channel, int fd, const struct stat* seen) {
    closeOwnFd(channel);
    channel.mode = Mode::PLAIN;
    channel.fd = fd;
    channel.terminal = false;
    channel.readerGone = false;
    if (!seen) return;
    channel.terminal = S_ISCHR(seen->st_mode) && isTerminal(fd);
    if ((S_ISFIFO(seen->st_mode) || channel.terminal) && isOpenForWriting(fd)) {
        const int own = openOwnDescription(fd, *seen);
        if (own >= 0) {
            channel.mode = Mode::NON_BLOCKING;
            channel.fd = own;
            channel.ownsFd = true;
        }
    } else if (S_ISSOCK(seen->st_mode)) {
        channel.mode = Mode::SOCKET;
    }
}

// Writes what the descriptor takes now of the bytes: `done` counts them. 0, or the errno value of a failure.
int writeSome(const Channel& channel, const char* data, size_t size, size_t& done) {
    done = 0;
    while (done < size) {
        const ssize_t n = channel.mode == Mode::SOCKET
                              ? ::send(channel.fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(channel.fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

// A descriptor written as it is: every byte, waiting as long as it takes, unless a termination signal comes (the
// run ends, and the rest of the piece with it). A description that someone else made non-blocking is waited for.
int writePlain(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            if (isTerminationSignalPending()) return 0;
            continue;
        }
        if (written < 0 && errno == EAGAIN) {
            if (!waitReadyOrSignal(fd, POLLOUT)) return 0;
            continue;
        }
        return written < 0 && errno != 0 ? errno : EIO;
    }
    return 0;
}

void forgetHeld(Channel& channel) {
    channel.held.clear();
    channel.frontWritten = 0;
    channel.heldBytes = 0;
    if (channel.fd >= 0) Poller::process().unwatch(channel.fd);
}

int fail(Channel& channel, int error) {
    if (error == EPIPE) {
        channel.readerGone = true;
        forgetHeld(channel);
    }
    return error;
}

void hold(Channel& channel, const char* data, size_t size) {
    if (!channel.terminal && !channel.held.empty() && channel.held.back().size() + size <= JOINED_PIECE_BYTES) {
        channel.held.back().append(data, size);
    } else {
        channel.held.emplace_back(data, size);
    }
    channel.heldBytes += size;
}

int flushChannel(Channel& channel) {
    if (channel.readerGone) return EPIPE;
    int error = 0;
    while (!channel.held.empty()) {
        const std::string& front = channel.held.front();
        size_t done = 0;
        error = writeSome(channel, front.data() + channel.frontWritten, front.size() - channel.frontWritten, done);
        channel.frontWritten += done;
        channel.heldBytes -= done;
        if (error != 0) {
            // The piece the write failed on is not kept.
            channel.heldBytes -= front.size() - channel.frontWritten;
            channel.held.pop_front();
            channel.frontWritten = 0;
            return fail(channel, error);
        }
        if (channel.frontWritten < front.size()) break;
        channel.held.pop_front();
        channel.frontWritten = 0;
    }
    // Watched once for room while something is held; the watch fires once and is armed again here.
    if (channel.held.empty()) {
        Poller::process().unwatch(channel.fd);
    } else {
        Poller::process().watch(channel.fd, Poller::Watch::OUTPUT);
    }
    return 0;
}

Channel* channelOf(int fd) {
    if (!isStandard(fd)) return nullptr;
    if (!gChannelOf[fd]) lookAtStandard(fd);
    return gChannelOf[fd];
}

} // namespace

namespace {

// The descriptor names another file than at its last look (or was never looked at): its channel is made again.
bool lookAgain(int fd, const struct stat* now) {
    const bool open = now != nullptr;
    Seen seen;
    seen.valid = true;
    if (open) {
        seen.device = now->st_dev;
        seen.inode = now->st_ino;
    }
    Seen& last = gSeen[fd];
    // Standard output as it is now (it may have been redirected since its last look), before this look's own
    // record, which a new channel of standard output would clear.
    if (fd == STANDARD_ERROR && open) lookAtStandard(STANDARD_OUTPUT);
    last = seen;
    Channel& own = gChannels[fd - 1];
    if (fd == STANDARD_OUTPUT && gChannelOf[STANDARD_ERROR] == &own) {
        // Standard error shared this channel: it looks at its own file again at its next look.
        gChannelOf[STANDARD_ERROR] = nullptr;
        gSeen[STANDARD_ERROR].valid = false;
    }
    const Seen& other = gSeen[STANDARD_OUTPUT];
    if (fd == STANDARD_ERROR && open && gChannelOf[STANDARD_OUTPUT] &&
        gChannelOf[STANDARD_OUTPUT]->mode != Mode::PLAIN && other.valid && other.device == seen.device &&
        other.inode == seen.inode && isOpenForWriting(fd)) {
        // The same file as standard output, written through a description of its own: one channel keeps the order
        // of both (a file written as it is holds nothing, and each descriptor writes it itself). What this
        // descriptor's own channel still held goes first.
        Channel& shared = *gChannelOf[STANDARD_OUTPUT];
        if (&own != &shared) {
            while (!own.held.empty()) {
                const std::string& piece = own.held.front();
                hold(shared, piece.data() + own.frontWritten, piece.size() - own.frontWritten);
                own.held.pop_front();
                own.frontWritten = 0;
            }
            own.heldBytes = 0;
            closeOwnFd(own);
        }
        gChannelOf[fd] = &shared;
        return shared.terminal;
    }
    setUp(own, fd, now);
    gChannelOf[fd] = &own;
    if (!own.held.empty() && own.mode == Mode::PLAIN) {
        // Held for a file that waited, and now to one written as it is.
        for (const std::string& piece : own.held) writePlain(own.fd, piece.data(), piece.size());
        forgetHeld(own);
    }
    return own.terminal;
}

} // namespace

bool lookAtStandard(int fd) {
    if (!isStandard(fd)) return false;
    // Every write looks: one system call, as cheap as the terminal test it stands for.
    struct stat now;
    const bool open = ::fstat(fd, &now) == 0;
    const Seen& last = gSeen[fd];
    const Channel* channel = gChannelOf[fd];
    if (channel && last.valid && last.device == (open ? now.st_dev : 0) && last.inode == (open ? now.st_ino : 0)) {
        return channel->terminal;
    }
    return lookAgain(fd, open ? &now : nullptr);
}

int writeStandard(int fd, const char* data, size_t size) {
    Channel* channel = channelOf(fd);
    if (!channel || size == 0) return 0;
    if (channel->readerGone) return EPIPE;
    std::FILE* const buffered = fd == STANDARD_OUTPUT ? stdout : stderr;
    if (std::fflush(buffered) != 0) {
        const int error = errno != 0 ? errno : EIO;
        std::clearerr(buffered);
        return error;
    }
    if (channel->mode == Mode::PLAIN) return fail(*channel, writePlain(channel->fd, data, size));
    if (channel->heldBytes != 0) {
        const int error = flushChannel(*channel);
        if (error != 0) return error;
    }
    if (channel->heldBytes == 0) {
        size_t done = 0;
        const int error = writeSome(*channel, data, size, done);
        if (error != 0) return fail(*channel, error);
        if (done == size) return 0;
        data += done;
        size -= done;
    }
    hold(*channel, data, size);
    Poller::process().watch(channel->fd, Poller::Watch::OUTPUT);
    return 0;
}

size_t heldStandardBytes(int fd) {
    const Channel* channel = isStandard(fd) ? gChannelOf[fd] : nullptr;
    return channel ? channel->heldBytes : 0;
}

size_t heldStandardBytesOfBoth() {
    size_t held = 0;
    for (const Channel& channel : gChannels) held += channel.heldBytes;
    return held;
}

int flushStandard(int fd) {
    Channel* channel = isStandard(fd) ? gChannelOf[fd] : nullptr;
    if (!channel || channel->heldBytes == 0) return 0;
    return flushChannel(*channel);
}

int drainStandard(int fd) {
    Channel* channel = isStandard(fd) ? gChannelOf[fd] : nullptr;
    if (!channel) return 0;
    for (;;) {
        if (channel->heldBytes == 0) return 0;
        const int error = flushChannel(*channel);
        if (error != 0) return error;
        if (channel->heldBytes == 0) return 0;
        if (!waitReadyOrSignal(channel->fd, POLLOUT)) return EINTR;
    }
}

size_t heldStandardDescriptors(int fds[2]) {
    size_t count = 0;
    for (const Channel& channel : gChannels) {
        if (channel.heldBytes != 0 && channel.fd >= 0 && channel.mode != Mode::PLAIN && !channel.readerGone) {
            fds[count++] = channel.fd;
        }
    }
    return count;
}

bool writeStandardError(const std::string& bytes) {
    lookAtStandard(STANDARD_ERROR);
    if (heldStandardBytes(STANDARD_ERROR) >= STANDARD_ERROR_HELD_CAP) return false;
    return writeStandard(STANDARD_ERROR, bytes.data(), bytes.size()) == 0;
}

void resetStandardOutputsForTests() {
    for (Channel& channel : gChannels) {
        forgetHeld(channel);
        closeOwnFd(channel);
        channel = Channel();
    }
    for (int fd = 0; fd < 3; ++fd) {
        gChannelOf[fd] = nullptr;
        gSeen[fd] = Seen();
    }
}

} // namespace Qvl::Platform

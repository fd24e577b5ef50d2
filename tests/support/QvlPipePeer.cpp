// A peer program for the named-pipe tests. Modes:
//   write PIPE TAG COUNT [REOPEN_EVERY]   sends COUNT tagged strings, closing and reopening every N
//   stop-after-first PIPE READY           sends packet 0 of a 10000-byte string, then waits to be killed
//   listen PIPE READY [UID]               listens on PIPE's socket (as UID when given), waits to be killed
//   send PIPE [UID]                       connects (as UID when given), sends one string, waits for the
//                                         reader to drop the connection (exit 0) or the tests' hang deadline (exit 5)
//   report FILE                           writes its argv, stdio, session and descriptors, waits to be killed
//   flood PIPE UNIT BYTES [NAME TARGET MARKER] READY
//                                         sends BYTES bytes of UNIT repeated ("empty": "\n", "garbage": "x\n")
//                                         in strings of about 60000 bytes, then, given NAME, a stdOut message from
//                                         NAME that makes TARGET's coordinator write MARKER and a line feed;
//                                         READY once the first is sent, READY.done once all are; then waits to be
//                                         killed
//   hold PIPE BYTES READY                 on a raw connection, sends BYTES bytes of a string one byte longer;
//                                         READY once sent (or refused); exits 0 when the reader drops the
//                                         connection, 5 at the hang deadline
//   idle PIPE COUNT [UID] READY           opens up to COUNT connections (as UID when given) that send nothing
//                                         (at least one), waiting while the reader's backlog is full; READY
//                                         holds the number opened, READY.closed (the same number) follows once
//                                         the reader has closed every one; waits to be killed
//   spoken PIPE COUNT READY               as idle, but each connection first sends one whole string ("x" without
//                                         a line feed, which a coordinator drops as no line); one that the reader
//                                         closes before its string came is opened again, and READY.cut (written
//                                         before READY) holds how many were
//   clients PIPE FIRST COUNT NAME TARGET ECHO
//                                         plays COUNT short-lived clients of the coordinator name NAME (a '*' in
//                                         it stands for the client's number: a name of its own), numbered
//                                         from FIRST, one after the other: each has a GUID of its own and sends
//                                         TARGET's coordinator one stdOut message, "client" and its number in 8
//                                         digits and a line feed (CLIENT_LINE bytes); it waits while 64 clients
//                                         are ahead of what the file ECHO (the target's standard output) holds
//   produce PIPE NAME TARGET COUNT FILLER READY
//                                         plays a producer of output named NAME that holds nothing back: sends
//                                         TARGET's coordinator COUNT stdOut messages, "peer" and its number in 8
//                                         digits, a blank, FILLER 'y's and a line feed (producedLine); READY.full
//                                         the first time a packet waits for room at the reader (which has not read
//                                         what it was sent), READY once all are sent
//   notices PIPE SENDER TARGET COUNT PAYLOAD READY [PIDFILE OPENS]
//                                         plays a peer of the same user that writes notices under any sender's name:
//                                         sends TARGET's coordinator itself COUNT messages of opcode none from the
//                                         coordinator SENDER, each with the notice Map PAYLOAD (a '*' in SENDER or
//                                         PAYLOAD stands for the message's number), on one connection of its own;
//                                         READY once all are written out, then waits to be killed. Given PIDFILE
//                                         and OPENS, it first holds SENDER's pid file PIDFILE as a coordinator does
//                                         (its own id in it, locked), through the last of OPENS descriptors of it:
//                                         the others are opened without the lock before it
//   lapsed PIPE SENDER TARGET PIDFILE FIRST READY
//                                         plays a peer of the same user that once held SENDER's pid file: holds
//                                         PIDFILE as a coordinator does (its own id in it, locked), sends TARGET's
//                                         coordinator itself the notice Map FIRST from SENDER on a connection of its
//                                         own and writes READY; once READY.go exists it lets go of the file (removes
//                                         and closes it) and writes READY.gone, staying alive; once READY.write
//                                         exists it sends the notice Map that READY.later holds on the same
//                                         connection and writes READY.written; then waits to be killed
//   forge PIPE SENDER TARGET TEXT READY [PIDFILE]
//                                         plays a peer of the same user that writes one ordinary message under any
//                                         sender's name: a stdOut message from the coordinator SENDER (a GUID of its
//                                         own, as a coordinator that started again would have) that makes TARGET's
//                                         coordinator write TEXT and a line feed, on a connection of its own; READY
//                                         once it is written out, then waits to be killed. Given PIDFILE (SENDER's
//                                         pid file), it first rewrites that file in place with its own process id
//                                         (the same file, truncated) and keeps it open
//   bad PIPE KIND COUNT [NAME TARGET MARKER]
//                                         opens COUNT connections one after the other, each of which sends one piece
//                                         of bad input of KIND and closes: "line" a whole string that is no
//                                         message, "short" a record shorter than a header, "pid" a header that
//                                         names another process, "size" a header whose body length is not the
//                                         record's, "sequence" a packet 1 with no packet 0, "oversize" a string
//                                         announced over the transport's limit, "cut" packet 0 of a 10000-byte
//                                         string (the writer alive); then, given NAME, a stdOut message from NAME
//                                         that makes TARGET's coordinator write MARKER and a line feed, on a
//                                         connection of its own: read after every bad one (a writer's connections
//                                         are read in turn)
//   payloads PIPE TARGET SERVICE OPCODE PAYLOAD COUNT [NAME MARKER]
//                                         opens COUNT connections one after the other, each of which sends one
//                                         well-formed message and closes: from a coordinator of its own to the
//                                         service path SERVICE of TARGET's coordinator ("-": the coordinator
//                                         itself), of the opcode's number OPCODE, with the payload text PAYLOAD
//                                         (bad content, as the tests give it); then, given NAME, a stdOut message
//                                         from NAME that makes TARGET's coordinator write MARKER and a line feed, on
//                                         a connection of its own
//   unwatched PROGRAM ARGS...             runs PROGRAM with ARGS (in this process) where the system refuses every
//                                         folder watch instance as when the user's instances have run out
//                                         (inotify_init fails with EMFILE), for PROGRAM and what it starts; the
//                                         user's real instances are not touched. Exit 6: the refusal cannot be
//                                         set up; 7: PROGRAM cannot be run
// READY files are written once the peer is in place. Every wait for the reader gives up after the tests' hang
// deadline. Exit 2: bad arguments; 3: time-out; 4: cannot connect.
#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QvlLogger/QvlLogger.h"
#include "QvlPeerStrings.h"
#include "QvlPipeSocketFolder.h"
#include "QvlTestDeadline.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlUtils/QvlWritePipe.h"

using namespace Qvl;
using Clock = std::chrono::steady_clock;

namespace {

// The end of a wait that starts now.
Clock::time_point deadlineFromNow() { return Clock::now() + QvlTesting::kHangDeadline; }

void nap() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

[[noreturn]] void waitToBeKilled() {
    for (;;) ::pause();
}

bool ready(const std::string& path, const std::string& text = "ready") {
    return Platform::replaceFileAtomically(path, text + "\n", 0600);
}

int openWriter(const std::string& pipePath) {
    const auto until = deadlineFromNow();
    for (;;) {
        const int handle = Pipes::openWriteNamedPipe(pipePath, TrailingPathCharHandling::Check);
        if (handle != 0) return handle;
        if (Clock::now() > until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Polls the pipe until at most `limit` strings are queued; false on time-out. `polled` runs after each poll (false
// ends the pumping as a failure).
bool pumpUntil(const std::shared_ptr<WritePipe>& pipe, size_t limit, const std::function<bool()>& polled = nullptr) {
    const auto until = deadlineFromNow();
    while (pipe->getQueuedCount() > limit || (limit == 0 && !pipe->isIdle())) {
        if (!pipe->poll()) nap();
        if (polled && !polled()) return false;
        if (Clock::now() > until) return false;
    }
    return true;
}

int writeTagged(const std::string& pipePath, char tag, uint64_t count, uint64_t reopenEvery) {
    int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    for (uint64_t i = 0; i < count; ++i) {
        if (reopenEvery != 0 && i != 0 && i % reopenEvery == 0) {
            if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
            Pipes::closeNamedPipe(handle);
            handle = openWriter(pipePath);
            if (handle == 0) return 3;
        }
        if (!Pipes::writeToNamedPipe(handle, QvlTesting::taggedString(tag, i))) return 3;
        if (!pumpUntil(WritePipe::getPipe(handle), 32)) return 3;
    }
    if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
    Pipes::closeNamedPipe(handle);
    return 0;
}

// Takes the other user's id as the effective one while `action` runs; the file-system user stays root, so
// the paths of the test's private folders are still reached. The system records the effective id as the
// peer's credentials.
template <typename Action>
int asUser(int uid, Action action) {
    if (uid < 0) return action();
    if (::setresgid(-1, static_cast<gid_t>(uid), -1) != 0 || ::setresuid(-1, static_cast<uid_t>(uid), -1) != 0) return 2;
    ::setfsuid(0);
    const int rc = action();
    if (::setresuid(-1, 0, -1) != 0 || ::setresgid(-1, 0, -1) != 0) return 2;
    return rc;
}

int listenForeign(const std::string& pipePath, const std::string& readyFile, int uid) {
    const QvlTesting::PipeSocketFolder folder(true);
    int fd = -1;
    if (Platform::openSeqPacketSocket(fd) != 0) return 4;
    folder.remove(pipePath);
    if (folder.bind(fd, pipePath) != 0) return 4;
    if (asUser(uid, [&] { return Platform::listenSocket(fd, 16); }) != 0) return 4;
    if (!ready(readyFile)) return 4;
    waitToBeKilled();
}

// A string of one packet, as the peer's process sends it (or with a header that names another process).
PipePacket onePacketString(const std::string& text, uint32_t processId = static_cast<uint32_t>(::getpid())) {
    PipePacket packet;
    packet.clear();
    packet.setStringSeq(1);
    packet.setPacketSeq(0);
    packet.setProcessId(processId);
    packet.setBodyLength(static_cast<uint16_t>(PipePacket::LENGTH_FIELD_SIZE + text.size()));
    packet.setTotalLength(text.size());
    std::memcpy(packet.body() + PipePacket::LENGTH_FIELD_SIZE, text.data(), text.size());
    return packet;
}

int sendForeign(const std::string& pipePath, int uid) {
    int fd = -1;
    if (Platform::openSeqPacketSocket(fd) != 0) return 4;
    const QvlTesting::PipeSocketFolder folder;
    if (asUser(uid, [&] { return folder.connect(fd, pipePath); }) != 0) return 4;
    const PipePacket packet = onePacketString("foreign");
    // The reader may refuse the connection before the packet goes out: a send that finds the connection
    // already closed is that refusal, not a failure of the peer.
    const int sent = Platform::sendRecord(fd, packet.fBytes, packet.size());
    if (sent == EPIPE || sent == ECONNRESET || sent == ENOTCONN) return 0;
    if (sent != 0) return 4;
    const auto until = deadlineFromNow();
    while (Clock::now() < until) {
        if (Platform::waitReadable(fd, 100000) != 1) continue;
        char buffer[64];
        size_t length = 0;
        const int rc = Platform::receiveRecord(fd, buffer, sizeof buffer, length);
        if (rc != EAGAIN && (rc != 0 || length == 0)) return 0;
    }
    return 5;
}

// A GUID text of two random 64-bit halves, as a coordinator of its own would have.
std::string randomGUIDText(std::mt19937_64& random) {
    const uint64_t hi = random();
    const uint64_t lo = random();
    char text[40];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", static_cast<unsigned long long>(hi >> 32),
                  static_cast<unsigned long long>((hi >> 16) & 0xFFFF), static_cast<unsigned long long>(hi & 0xFFFF),
                  static_cast<unsigned long long>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

// The pipe's line of a stdOut message from the coordinator NAME with the GUID, to TARGET's coordinator itself, that
// writes TEXT and a line feed.
std::string stdOutMessageLine(const std::string& guid, const std::string& name, const std::string& target,
                              const std::string& text) {
    return QvlTesting::messageLine(guid, name, target, "", 8, "\"" + text + "\\n\"");
}

// The pipe's line of a stdOut message from NAME, a coordinator of its own, that makes TARGET's coordinator write
// MARKER and a line feed: a writer's lines are read in order, so its marker there shows that every line it wrote
// before has been taken.
std::string markerLine(const std::string& name, const std::string& target, const std::string& marker) {
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    return stdOutMessageLine(randomGUIDText(random), name, target, marker);
}

int stopAfterFirst(const std::string& pipePath, const std::string& readyFile) {
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    // The write call itself sends packet 0; nothing polls the pipe afterwards.
    if (!Pipes::writeToNamedPipe(handle, QvlTesting::taggedString('K', 4))) return 3;
    if (WritePipe::getPipe(handle)->getQueuedCount() != 1) return 3;
    if (!ready(readyFile)) return 3;
    waitToBeKilled();
}

int flood(const std::string& pipePath, const std::string& unitName, uint64_t bytes, const std::string& marker,
          const std::string& readyFile) {
    const std::string unit = unitName == "empty" ? "\n" : unitName == "garbage" ? "x\n" : "";
    if (unit.empty() || bytes < unit.size()) return 2;
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    std::string chunk;
    while (chunk.size() + unit.size() <= 60000) chunk += unit;
    bool first = true;
    for (uint64_t sent = 0; sent < bytes;) {
        const uint64_t length = std::min<uint64_t>(chunk.size(), (bytes - sent) / unit.size() * unit.size());
        if (length == 0) break;
        if (!Pipes::writeToNamedPipe(handle, chunk.substr(0, length))) return 3;
        sent += length;
        if (first && !ready(readyFile)) return 3;
        first = false;
        if (!pumpUntil(WritePipe::getPipe(handle), 4)) return 3;
    }
    if (!marker.empty() && !Pipes::writeToNamedPipe(handle, marker)) return 3;
    if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
    if (!ready(readyFile + ".done")) return 3;
    waitToBeKilled();
}

// Sends the record, waiting while the reader's buffer is full; 0, or the errno value of the failed send.
int sendWaiting(int fd, const PipePacket& packet) {
    const auto until = deadlineFromNow();
    for (;;) {
        const int rc = Platform::sendRecord(fd, packet.fBytes, packet.size());
        if (rc != EAGAIN && rc != EWOULDBLOCK) return rc;
        if (Clock::now() > until) return ETIMEDOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Waits until the reader closes the connection: 0, or 5 at the hang deadline.
int waitForDrop(int fd) {
    const auto until = deadlineFromNow();
    while (Clock::now() < until) {
        if (Platform::waitReadable(fd, 100000) != 1) continue;
        char buffer[64];
        size_t length = 0;
        const int rc = Platform::receiveRecord(fd, buffer, sizeof buffer, length);
        if (rc != EAGAIN && (rc != 0 || length == 0)) return 0;
    }
    return 5;
}

int hold(const std::string& pipePath, uint64_t bytes, const std::string& readyFile) {
    int fd = -1;
    if (Platform::openSeqPacketSocket(fd) != 0) return 4;
    if (QvlTesting::PipeSocketFolder().connect(fd, pipePath) != 0) return 4;
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    PipePacket packet;
    uint64_t sent = 0;
    for (uint64_t packetSeq = 0; sent < bytes || packetSeq == 0; ++packetSeq) {
        packet.clear();
        packet.setStringSeq(1);
        packet.setPacketSeq(packetSeq);
        packet.setProcessId(pid);
        size_t room = PipePacket::MAX_BODY;
        size_t at = 0;
        if (packetSeq == 0) {
            packet.setTotalLength(bytes + 1);
            room -= PipePacket::LENGTH_FIELD_SIZE;
            at = PipePacket::LENGTH_FIELD_SIZE;
        }
        const size_t length = static_cast<size_t>(std::min<uint64_t>(room, bytes - sent));
        std::memset(packet.body() + at, 'h', length);
        packet.setBodyLength(static_cast<uint16_t>(at + length));
        const int rc = sendWaiting(fd, packet);
        // A reader that drops the connection while the string is sent has refused it.
        if (rc == EPIPE || rc == ECONNRESET || rc == ENOTCONN) {
            if (!ready(readyFile, "dropped")) return 3;
            return 0;
        }
        if (rc != 0) return 4;
        sent += length;
    }
    if (!ready(readyFile, "held")) return 3;
    return waitForDrop(fd);
}

// The connections of `open` that the reader has closed are closed here too and counted.
size_t reapClosed(std::vector<int>& open, int timeoutMilliseconds) {
    std::vector<pollfd> watched;
    watched.reserve(open.size());
    for (const int fd : open) watched.push_back(pollfd {fd, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), timeoutMilliseconds) <= 0) return 0;
    size_t closed = 0;
    open.clear();
    for (const pollfd& entry : watched) {
        char buffer[64];
        size_t length = 0;
        const int rc = entry.revents == 0 ? EAGAIN : Platform::receiveRecord(entry.fd, buffer, sizeof buffer, length);
        if (rc == EAGAIN || (rc == 0 && length != 0)) {
            open.push_back(entry.fd);
        } else {
            Platform::closeDescriptor(entry.fd);
            ++closed;
        }
    }
    return closed;
}

int idle(const std::string& pipePath, int count, const std::string& readyFile, int uid, bool speakFirst) {
    // A connection is a descriptor here too: the peer may hold more than the reader.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const QvlTesting::PipeSocketFolder folder;
    std::vector<int> open;
    int opened = 0;
    size_t closed = 0;
    size_t cutBeforeSpeaking = 0;
    const auto until = deadlineFromNow();
    while (opened < count) {
        int fd = -1;
        if (const int rc = Platform::openSeqPacketSocket(fd); rc != 0) {
            std::fprintf(stderr, "socket %d: error %d\n", opened, rc);
            break;
        }
        const int rc = asUser(uid, [&] { return folder.connect(fd, pipePath); });
        if (rc == EAGAIN && Clock::now() < until) {
            // The reader's backlog is full: it takes the waiting connections as it goes.
            Platform::closeDescriptor(fd);
            closed += reapClosed(open, 1);
            continue;
        }
        if (rc != 0) {
            std::fprintf(stderr, "connect %d: error %d\n", opened, rc);
            Platform::closeDescriptor(fd);
            break;
        }
        if (speakFirst) {
            const PipePacket packet = onePacketString("x");
            const int sent = sendWaiting(fd, packet);
            if ((sent == EPIPE || sent == ECONNRESET) && Clock::now() < until) {
                // The reader, out of descriptors, took the connection and closed it before its string came (it
                // had not spoken yet): as a writer does, this one sends again on a new connection.
                Platform::closeDescriptor(fd);
                ++cutBeforeSpeaking;
                continue;
            }
            if (sent != 0) {
                std::fprintf(stderr, "send %d: error %d\n", opened, sent);
                Platform::closeDescriptor(fd);
                break;
            }
        }
        open.push_back(fd);
        ++opened;
    }
    if (opened == 0) return 4;
    if (speakFirst && !ready(readyFile + ".cut", std::to_string(cutBeforeSpeaking))) return 3;
    if (!ready(readyFile, std::to_string(opened))) return 3;
    while (!open.empty() && Clock::now() < until) closed += reapClosed(open, 100);
    if (open.empty() && !ready(readyFile + ".closed", std::to_string(closed))) return 3;
    waitToBeKilled();
}

// The text of one line of the clients mode, and its length.
std::string clientLine(uint64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "client%08llu\n", static_cast<unsigned long long>(number));
    return text;
}
constexpr uint64_t CLIENT_LINE = 15;

// The size of the file, 0 while there is none.
uint64_t fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int clients(const std::string& pipePath, uint64_t first, uint64_t count, const std::string& name,
            const std::string& target, const std::string& echoFile) {
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    for (uint64_t number = first; number < first + count; ++number) {
        // The message a client's stdOut() sends: from the client's own GUID, to the target coordinator itself.
        const std::string guid = randomGUIDText(random);
        std::string clientName = name;
        if (const size_t star = clientName.find('*'); star != std::string::npos) {
            clientName.replace(star, 1, std::to_string(number));
        }
        const std::string text =
            stdOutMessageLine(guid, clientName, target, clientLine(number).substr(0, CLIENT_LINE - 1));
        if (!Pipes::writeToNamedPipe(handle, text)) return 3;
        if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
        // Paced by what has come out (the lines of every client before), so that the target's backlog stays small.
        const uint64_t printed = number + 1 > 64 ? number + 1 - 64 : 0;
        const auto until = deadlineFromNow();
        while (fileBytes(echoFile) < printed * CLIENT_LINE) {
            if (Clock::now() > until) return 3;
            nap();
        }
    }
    Pipes::closeNamedPipe(handle);
    return 0;
}

int produce(const std::string& pipePath, const std::string& name, const std::string& target, uint64_t count,
            size_t filler, const std::string& readyFile) {
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    const std::string guid = randomGUIDText(random);
    const std::shared_ptr<WritePipe> pipe = WritePipe::getPipe(handle);
    // Written once, while the reader still has not made room: a test waits for it while the reader is stopped.
    bool full = false;
    const auto noteFull = [&]() {
        if (full || !pipe->isWaitingForReader()) return true;
        full = true;
        return ready(readyFile + ".full");
    };
    for (uint64_t number = 0; number < count; ++number) {
        std::string line = QvlTesting::producedLine(number, filler);
        line.pop_back();
        if (!Pipes::writeToNamedPipe(handle, stdOutMessageLine(guid, name, target, line))) return 3;
        if (!noteFull() || !pumpUntil(pipe, 32, noteFull)) return 3;
    }
    if (!pumpUntil(pipe, 0, noteFull)) return 3;
    if (!ready(readyFile)) return 3;
    waitToBeKilled();
}

// Each '*' of the text replaced by the number.
std::string numbered(std::string text, uint64_t number) {
    const std::string digits = std::to_string(number);
    for (size_t star = text.find('*'); star != std::string::npos; star = text.find('*', star + digits.size())) {
        text.replace(star, 1, digits);
    }
    return text;
}

// Holds the file as its coordinator would (this process's id in it, an exclusive flock) through the last of `opens`
// descriptors of it, the others opened before it without the lock; the descriptors stay open for the process's life.
bool holdThroughLastOpen(const std::string& path, uint64_t opens) {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || opens + 64 > limit.rlim_cur) return false;
    const std::string own = std::to_string(::getpid());
    const int first = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (first < 0 || ::write(first, own.data(), own.size()) != static_cast<ssize_t>(own.size())) return false;
    int last = first;
    for (uint64_t opened = 1; opened < opens; ++opened) {
        last = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (last < 0) return false;
    }
    return ::flock(last, LOCK_EX | LOCK_NB) == 0;
}

int notices(const std::string& pipePath, const std::string& sender, const std::string& target, uint64_t count,
            const std::string& payload, const std::string& readyFile, const std::string& pidFile = "",
            uint64_t opens = 0) {
    if (!pidFile.empty() && !holdThroughLastOpen(pidFile, opens)) return 3;
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    const std::shared_ptr<WritePipe> pipe = WritePipe::getPipe(handle);
    for (uint64_t number = 0; number < count; ++number) {
        // As a coordinator writes a notice: from its own GUID, to the target coordinator itself (no service path).
        const std::string line = QvlTesting::noticeLine(randomGUIDText(random), numbered(sender, number), target,
                                                        numbered(payload, number));
        if (!Pipes::writeToNamedPipe(handle, line)) return 3;
        if (!pumpUntil(pipe, 32)) return 3;
    }
    if (!pumpUntil(pipe, 0)) return 3;
    if (!ready(readyFile)) return 3;
    waitToBeKilled();
}

// Waits for the file to exist (the test's word to go on); false at the hang deadline.
bool awaitFile(const std::string& path) {
    const auto until = deadlineFromNow();
    while (::access(path.c_str(), F_OK) != 0) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int lapsed(const std::string& pipePath, const std::string& sender, const std::string& target,
           const std::string& pidFile, const std::string& first, const std::string& readyFile) {
    const std::string own = std::to_string(::getpid());
    const int held = ::open(pidFile.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (held < 0 || ::write(held, own.data(), own.size()) != static_cast<ssize_t>(own.size()) ||
        ::flock(held, LOCK_EX | LOCK_NB) != 0) {
        return 3;
    }
    const int handle = openWriter(pipePath);
    if (handle == 0) return 4;
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    const std::string guid = randomGUIDText(random);
    const std::shared_ptr<WritePipe> pipe = WritePipe::getPipe(handle);
    if (!Pipes::writeToNamedPipe(handle, QvlTesting::noticeLine(guid, sender, target, first))) return 3;
    if (!pumpUntil(pipe, 0) || !ready(readyFile)) return 3;
    if (!awaitFile(readyFile + ".go")) return 3;
    ::unlink(pidFile.c_str());
    ::close(held);
    if (!ready(readyFile + ".gone") || !awaitFile(readyFile + ".write")) return 3;
    std::string later;
    if (!Platform::readWholeFile(readyFile + ".later", later)) return 3;
    if (!Pipes::writeToNamedPipe(handle, QvlTesting::noticeLine(guid, sender, target, later))) return 3;
    if (!pumpUntil(pipe, 0) || !ready(readyFile + ".written")) return 3;
    waitToBeKilled();
}

int forge(const std::string& pipePath, const std::string& sender, const std::string& target, const std::string& text,
          const std::string& readyFile, const std::string& pidFile) {
    if (!pidFile.empty()) {
        const int fd = ::open(pidFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        const std::string own = std::to_string(::getpid());
        if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, own.data(), own.size(), 0) != static_cast<ssize_t>(own.size())) {
            return 3;
        }
        // Kept open for the peer's life: it holds the file, as its writer.
    }
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    if (!Pipes::writeToNamedPipe(handle, markerLine(sender, target, text))) return 3;
    if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
    if (!ready(readyFile)) return 3;
    waitToBeKilled();
}

// The records of one bad connection of the kind; empty for a kind not known.
std::vector<std::string> badRecords(const std::string& kind) {
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    const auto bytes = [](const PipePacket& packet, size_t size) {
        return std::string(reinterpret_cast<const char*>(packet.fBytes), size);
    };
    if (kind == "line") {
        const PipePacket packet = onePacketString(Utils::escapeIPC("NoSuchType\nx\n") + "\n");
        return {bytes(packet, packet.size())};
    }
    if (kind == "short") return {std::string(10, '\0')};
    if (kind == "pid") {
        const PipePacket packet = onePacketString("x\n", pid + 1);
        return {bytes(packet, packet.size())};
    }
    if (kind == "size") {
        // The header announces 100 bytes of body; the record holds 50.
        const PipePacket packet = onePacketString(std::string(92, 's'));
        return {bytes(packet, PipePacket::HEADER_SIZE + 50)};
    }
    PipePacket packet;
    packet.clear();
    packet.setStringSeq(1);
    packet.setProcessId(pid);
    if (kind == "sequence") {
        packet.setPacketSeq(1);
        packet.setBodyLength(3);
        std::memcpy(packet.body(), "abc", 3);
        return {bytes(packet, packet.size())};
    }
    if (kind == "oversize" || kind == "cut") {
        packet.setPacketSeq(0);
        packet.setTotalLength(kind == "cut" ? 10000 : PipePacket::MAX_STRING_LENGTH + 1);
        const size_t room = PipePacket::MAX_BODY - PipePacket::LENGTH_FIELD_SIZE;
        std::memset(packet.body() + PipePacket::LENGTH_FIELD_SIZE, 'c', room);
        packet.setBodyLength(static_cast<uint16_t>(PipePacket::MAX_BODY));
        return {bytes(packet, packet.size())};
    }
    return {};
}

// Connects to the socket, waiting while the reader's backlog is full; 0 or the errno value of the failure.
int connectWaiting(int fd, const QvlTesting::PipeSocketFolder& folder, const std::string& pipePath) {
    const auto until = deadlineFromNow();
    for (;;) {
        const int rc = folder.connect(fd, pipePath);
        if (rc != EAGAIN || Clock::now() > until) return rc;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Given NAME, sends the marker line from NAME to TARGET's coordinator on a connection of its own (see markerLine);
// 0, or the exit code of the failure.
int sendMarker(const std::string& pipePath, const std::string& name, const std::string& target,
               const std::string& marker) {
    if (name.empty()) return 0;
    const int handle = openWriter(pipePath);
    if (handle == 0) return 3;
    if (!Pipes::writeToNamedPipe(handle, markerLine(name, target, marker))) return 3;
    if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
    Pipes::closeNamedPipe(handle);
    return 0;
}

int sendBad(const std::string& pipePath, const std::string& kind, uint64_t count, const std::string& name,
            const std::string& target, const std::string& marker) {
    const std::vector<std::string> records = badRecords(kind);
    if (records.empty()) return 2;
    const QvlTesting::PipeSocketFolder folder;
    for (uint64_t i = 0; i < count; ++i) {
        int fd = -1;
        if (Platform::openSeqPacketSocket(fd) != 0) return 4;
        if (connectWaiting(fd, folder, pipePath) != 0) {
            Platform::closeDescriptor(fd);
            return 4;
        }
        for (const std::string& record : records) {
            // The reader may drop the connection before a later record goes: that is its answer to the bad one.
            const int rc = Platform::sendRecord(fd, record.data(), record.size());
            if (rc == EPIPE || rc == ECONNRESET) break;
            if (rc != 0) {
                Platform::closeDescriptor(fd);
                return 4;
            }
        }
        Platform::closeDescriptor(fd);
    }
    return sendMarker(pipePath, name, target, marker);
}

int sendPayloads(const std::string& pipePath, const std::string& target, const std::string& service,
                 uint32_t opCode, const std::string& payload, uint64_t count, const std::string& name,
                 const std::string& marker) {
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ device());
    // One coordinator of its own sends them all, as a peer in a loop would.
    const std::string line = QvlTesting::messageLine(randomGUIDText(random), "net.quorvalen.coordinator.payloads",
                                                     target, service == "-" ? "" : service, opCode, payload);
    for (uint64_t i = 0; i < count; ++i) {
        const int handle = openWriter(pipePath);
        if (handle == 0) return 3;
        if (!Pipes::writeToNamedPipe(handle, line)) return 3;
        if (!pumpUntil(WritePipe::getPipe(handle), 0)) return 3;
        Pipes::closeNamedPipe(handle);
    }
    return sendMarker(pipePath, name, target, marker);
}

std::string streamKind(int fd) {
    struct stat st {}, null {};
    if (::fstat(fd, &st) != 0) return "closed";
    if (::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == null.st_rdev) return "null";
    return "other";
}

int report(const std::string& file, int argc, char** argv) {
    std::string text = "argc " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i) text += "arg " + Utils::escapeIPC(argv[i]) + "\n";
    const char* const streams[] = {"stdin ", "stdout ", "stderr "};
    for (int fd = 0; fd < 3; ++fd) {
        text += streams[fd];
        text += streamKind(fd);
        text += '\n';
    }
    text += "session ";
    text += ::getsid(0) == ::getpid() ? "own" : "inherited";
    text += "\n";
    std::string fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(dir)) continue;
            fds += ' ';
            fds += std::to_string(fd);
        }
        ::closedir(dir);
    }
    text += "fds" + fds + "\n";
    if (!Platform::replaceFileAtomically(file, text, 0600)) return 3;
    waitToBeKilled();
}

// A filter of the system calls that this process and everything it starts make: the calls that make a folder watch
// instance fail with EMFILE, all others go on.
int runUnwatched(char** programArgv) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t kArch = 0;
#endif
    if (kArch == 0) return 6;
    constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_inotify_init1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
#ifdef __NR_inotify_init
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_inotify_init, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefuse),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("qvl_pipe_peer unwatched");
        return 6;
    }
    ::execv(programArgv[0], programArgv);
    std::perror("qvl_pipe_peer unwatched");
    return 7;
}

} // namespace

int main(int argc, char** argv) {
    Logger::setLogLevel(2);
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string arg2 = argc > 2 ? argv[2] : "";
    if (mode == "write" && argc >= 5)
        return writeTagged(arg2, argv[3][0], std::strtoull(argv[4], nullptr, 10),
                           argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0);
    if (mode == "stop-after-first" && argc == 4) return stopAfterFirst(arg2, argv[3]);
    if (mode == "listen" && argc >= 4) return listenForeign(arg2, argv[3], argc > 4 ? std::atoi(argv[4]) : -1);
    if (mode == "send" && argc >= 3) return sendForeign(arg2, argc > 3 ? std::atoi(argv[3]) : -1);
    if (mode == "report" && argc >= 3) return report(arg2, argc, argv);
    if (mode == "flood" && argc == 6) return flood(arg2, argv[3], std::strtoull(argv[4], nullptr, 10), "", argv[5]);
    if (mode == "flood" && argc == 9)
        return flood(arg2, argv[3], std::strtoull(argv[4], nullptr, 10), markerLine(argv[5], argv[6], argv[7]),
                     argv[8]);
    if (mode == "hold" && argc == 5) return hold(arg2, std::strtoull(argv[3], nullptr, 10), argv[4]);
    if (mode == "idle" && argc == 5) return idle(arg2, std::atoi(argv[3]), argv[4], -1, false);
    if (mode == "idle" && argc == 6) return idle(arg2, std::atoi(argv[3]), argv[5], std::atoi(argv[4]), false);
    if (mode == "spoken" && argc == 5) return idle(arg2, std::atoi(argv[3]), argv[4], -1, true);
    if (mode == "clients" && argc == 8)
        return clients(arg2, std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10), argv[5],
                       argv[6], argv[7]);
    if (mode == "produce" && argc == 8)
        return produce(arg2, argv[3], argv[4], std::strtoull(argv[5], nullptr, 10), std::strtoull(argv[6], nullptr, 10),
                       argv[7]);
    if (mode == "notices" && (argc == 8 || argc == 10))
        return notices(arg2, argv[3], argv[4], std::strtoull(argv[5], nullptr, 10), argv[6], argv[7],
                       argc == 10 ? argv[8] : "", argc == 10 ? std::strtoull(argv[9], nullptr, 10) : 0);
    if (mode == "lapsed" && argc == 8) return lapsed(arg2, argv[3], argv[4], argv[5], argv[6], argv[7]);
    if (mode == "forge" && (argc == 7 || argc == 8))
        return forge(arg2, argv[3], argv[4], argv[5], argv[6], argc == 8 ? argv[7] : "");
    if (mode == "bad" && (argc == 5 || argc == 8))
        return sendBad(arg2, argv[3], std::strtoull(argv[4], nullptr, 10), argc == 8 ? argv[5] : "",
                       argc == 8 ? argv[6] : "", argc == 8 ? argv[7] : "");
    if (mode == "payloads" && (argc == 8 || argc == 10))
        return sendPayloads(arg2, argv[3], argv[4], static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)), argv[6],
                            std::strtoull(argv[7], nullptr, 10), argc == 10 ? argv[8] : "", argc == 10 ? argv[9] : "");
    if (mode == "unwatched" && argc >= 3) return runUnwatched(argv + 2);
    std::fprintf(stderr, "usage: qvl_pipe_peer write|stop-after-first|listen|send|report|flood|hold|idle|spoken|clients|"
                         "produce|notices|forge|bad|payloads|unwatched ...\n");
    return 2;
}

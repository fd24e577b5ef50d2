// The named pipes as the rest of the system uses them: static functions that open a pipe by its path and
// then address it by a small handle, drive every pipe once per coordinator pass, and close them all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "QvlUtils/QvlDirs.h"

namespace Qvl {

// Opening a path again hands out the same pipe and counts one more owner; a pipe closes with its last
// owner. A process may hold a read pipe and a write pipe of one path (writing to itself); their handles
// differ. Handles are never given out twice.
class Pipes {
public:
    static int openReadNamedPipe(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling);
    // 0 when no proxy file announces the pipe.
    static int openWriteNamedPipe(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling);
    static bool readFromNamedPipe(std::string& inString, int handle, bool& readComplete, char separator);
    static bool writeToNamedPipe(int handle, std::string outputStr);
    static bool closeNamedPipe(int handle);
    // Closes the write pipe of the handle at once, for all its owners, dropping what it has not sent (its
    // reader is gone; the owner sends the strings again elsewhere).
    static bool discardWriteNamedPipe(int handle);
    // Takes back the string last written to the write pipe of the handle when it equals `text` and none of it
    // has been sent yet (its sender no longer wants it); true when it was taken back.
    static bool withdrawUnsent(int handle, const std::string& text);
    // Closes this process's pipes of the path at once and deletes its proxy file, whoever wrote it.
    static bool deleteNamedPipe(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling);
    // A regular file is at the path.
    static bool namedPipeExists(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling);
    static bool namedPipeIsActive(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling);
    // Writes the proxy file of an open read pipe again when it has gone; the socket, its connections and the
    // strings received stay.
    static bool republishNamedPipe(int handle);
    // Some write pipe, held open or not, still has strings to send.
    static bool hasUnsentData();
    // Some write pipe has strings to send and can go on without waiting: not one whose reader has no room, which
    // waits in the readiness set (its reader making room wakes the event loop).
    static bool hasUnsentDataNotWaiting();
    // A read pipe holds whole strings not yet taken.
    static bool hasUnreadData();
    // The write pipe of the handle still has strings to send (false for a handle that is no write pipe).
    static bool hasUnsentData(int handle);
    // A write pipe is open under the handle.
    static bool isWriteHandle(int handle);
    // The write pipe of the handle has a connection to its reader (false while it is to connect again, and for
    // a handle that is no write pipe).
    static bool isWriteConnected(int handle);
    // The write pipe of the handle has a packet that its reader has no room for, and waits in the readiness set
    // until it has.
    static bool isWriteWaitingForReader(int handle);
    // The reader of the write pipe of the handle has read everything sent to it, nothing waits for room (true for
    // a handle that is no write pipe).
    static bool hasReaderTakenAll(int handle);
    // What the reader of the write pipe of the handle has been seen to do with what it was sent: it has read, or let
    // go of its connection, since an earlier call when the count has grown (WritePipeHandleBuffer::readerProgress); 0
    // for a handle that is no write pipe.
    static uint64_t readerProgress(int handle);
    // The process that listens at the other end of the write pipe's last connection, as the system recorded it when it
    // connected: the one that took what the pipe has written whole (a string whose connection broke goes out again
    // whole on the next); 0 before the first connection, and for a handle that is no write pipe.
    static uint32_t readerProcessId(int handle);
    // The write pipes' and the read pipes' work; `look`: a new look at the readiness set first, else the read
    // sockets named by the last look and not found empty since are tried.
    static bool timeslice(bool look = true);
    static bool closeAll();

    // A descriptor that is readable exactly while a connection or a packet waits at a read pipe of this
    // process, or a write pipe's reader has made room (a level-triggered epoll set of every listening and
    // connected read socket, and of the write sockets that wait for room); the event loop may wait on it instead
    // of sleeping. Made on first use and kept; -1 when it cannot be made.
    static int readinessDescriptor();
    // For the read pipes: adds or removes a socket of the readiness set.
    static void watchForInput(int fd);
    static void stopWatching(int fd);
    // For the write pipes: adds a socket whose reader has no room, until it has (the look then names it); false
    // when it cannot be watched (the writer then tries at every pass). stopWatching removes it.
    static bool watchForOutput(int fd);
    // Which read sockets have something waiting, as one look at the readiness set found it: a socket is tried
    // (accept, receive) only when the last look named it and no try since found it empty, so that a pass
    // makes one system call to learn what waits instead of one failing call per socket. A poll of a read pipe
    // looks again unless a look is held: the pipes' time slice holds one for its walk, and the coordinator's
    // messaging step for the step. When the set cannot be made or a socket not watched, every socket counts
    // as ready.
    static void lookForReadiness();
    static bool isReady(int fd);
    // A try found the socket empty (EAGAIN): it is not tried again until a look names it.
    static void noteDrained(int fd);
    // While an object of this class lives, the polls of the read pipes keep the look of its start.
    class ReadinessHold {
    public:
        ReadinessHold();
        ~ReadinessHold();
        ReadinessHold(const ReadinessHold&) = delete;
        ReadinessHold& operator=(const ReadinessHold&) = delete;
    };
    // Whether a look is held now.
    static bool isReadinessHeld() { return sReadinessHolds > 0; }

    // Closes every pipe and starts handles at 1 again (tests).
    static void resetForTests();

private:
    static bool acceptPath(const std::string& namedPipePath, TrailingPathCharHandling trailingPathCharHandling);

    static int sReadinessDescriptor;
    static int sReadinessHolds;
    // A watch failed: every socket counts as ready from then on.
    static bool sReadinessUnknown;
    // The last look failed: every socket counts as ready until the next one.
    static bool sLookFailed;
    static std::vector<int> sReadyFds;
};

} // namespace Qvl

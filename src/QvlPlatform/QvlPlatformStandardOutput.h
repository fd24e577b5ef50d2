// Standard output and standard error as the program writes them: what the descriptor takes at once is written,
// the rest is held in order and written as the descriptor takes it, so that a slow or stopped reader never holds
// up the process.
#pragma once
#include <cstddef>
#include <string>

namespace Qvl::Platform {

// Descriptors 1 and 2 are each written through a channel made for what the descriptor is:
//   - a regular file, or a device that is no terminal (/dev/null, /dev/full): written as it is, each write whole
//     (such a write never waits for a reader);
//   - a pipe, a FIFO or a terminal: through an open file description of the process's own, opened again through
//     /proc/self/fd/N and made non-blocking there. The description the descriptor shares with the shell and with
//     other processes (the shell's terminal, a pipe another process writes too) keeps its flags. Where it cannot
//     be opened again, or the descriptor was opened for reading only (`1<&0`), it is written as it is (a
//     descriptor opened for reading is never written through a description of its own: its writes fail);
//   - a socket: sent without waiting (MSG_DONTWAIT), the descriptor's flags untouched.
// A channel that cannot take everything now holds the rest, in order, behind what it holds already; while it holds
// bytes, its descriptor is watched for room in the process's poller, so that the process's wait ends when the
// reader reads. When both descriptors are the same file (2>&1 into one pipe or terminal), they share one channel:
// what is written to either keeps the order in which it was written. Each look checks the descriptor (fstat) and
// makes its channel again when the descriptor names another file than at the last look (tests redirect them).
//
// Looks at the standard descriptor (1 or 2) as described: true when it is a terminal.
bool lookAtStandard(int fd);
// Hands the bytes to the standard descriptor last looked at, as one piece: what the descriptor takes now is
// written (after what its channel holds), the rest is held. First pushes out what the runtime's buffered stream of
// the descriptor holds, so that earlier buffered output stays in front. 0, or the errno value of a failed write:
// EPIPE once the reader has gone (what was held is dropped, and every later write fails so too); another value
// for a write that failed otherwise (a full disk), whose bytes are not kept. A written descriptor interrupted by a
// termination signal gives up the rest of the piece.
int writeStandard(int fd, const char* data, size_t size);
// The bytes held for the descriptor (by its channel, shared or not).
size_t heldStandardBytes(int fd);
// The bytes held for standard output and standard error together (a shared channel counted once).
size_t heldStandardBytesOfBoth();
// Writes what is held for the descriptor as far as it takes it now: 0, or the errno value of a failed write (as
// writeStandard).
int flushStandard(int fd);
// Waits until everything held for the descriptor is written (0), a write fails (its errno value), or a
// termination signal is pending (EINTR): the wait ends at once when one comes.
int drainStandard(int fd);
// The descriptors that what is held for standard output and error waits to be written to, each once (a shared
// channel counts once): their number, at most two, in `fds`. A wait of the whole process (for input) watches them
// for room, so that what it holds goes to its readers as they read.
size_t heldStandardDescriptors(int fds[2]);

// The most that writeStandardError holds for standard error: past it, its lines are lost (it cannot wait).
constexpr size_t STANDARD_ERROR_HELD_CAP = 4u << 20;
// Writes the bytes to standard error (descriptor 2) as writeStandard does, without the runtime's buffering; false
// when they were not taken (a failed write, or STANDARD_ERROR_HELD_CAP held already).
bool writeStandardError(const std::string& bytes);

// Closes the channels' own descriptors and forgets what they hold (tests).
void resetStandardOutputsForTests();

} // namespace Qvl::Platform

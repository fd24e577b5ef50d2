// The terminal and the standard descriptors in the Linux platform layer: whether a descriptor is a terminal,
// raw mode for the console with its restoration at exit and on fatal signals, reading descriptor 0 with
// and without waiting, and what a failed write to descriptors 1 and 2 means (their writes:
// QvlPlatformStandardOutput.h).
#pragma once
#include <cstddef>
#include <string>

namespace Qvl::Platform {

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

// What a read of descriptor 0 gives besides a count of bytes.
constexpr long READ_END = -1;      // end of input: the other end closed, the terminal hung up, a read error
constexpr long READ_NO_DATA = -2;  // nothing there now; more may come
constexpr long READ_OUTPUT_ROOM = -3;  // a wait for input found room for what standard output or error holds

// isatty.
bool isTerminal(int fd);

// Puts the terminal on descriptor 0 in raw mode: no line buffering, no echo, no input translation (Enter
// arrives as 13), bytes unchanged, reads returning from one byte on; output processing is kept, so that a line
// feed still starts a new line. The interrupt and quit keys (Ctrl-C, Ctrl-\) keep sending their signals; the
// suspend key is switched off, so that Ctrl-Z arrives as a byte. The settings before the first call are kept
// in static storage and put back by restoreTerminal, which also runs at exit, in the handlers of the
// termination signals (QvlPlatformSignals.h) and on SIGQUIT (then the signal takes its default course). False
// when descriptor 0 is no terminal or its settings cannot be changed.
bool enterRawMode();
// Puts back the terminal settings saved by enterRawMode; does nothing when there are none. May be called any
// number of times, also from a signal handler.
void restoreTerminal();

// Reads what is waiting on descriptor 0 without waiting (at most `capacity` bytes): the count, READ_NO_DATA
// when nothing is there (or the read was interrupted), READ_END at the end of the input. Never changes the
// descriptor's flags, which it shares with the shell.
long readWaitingInput(char* buffer, size_t capacity);
// Reads descriptor 0, waiting until something is there: the count, or READ_END at the end of the input or on
// an error. A termination signal that is pending, or comes during the wait, ends it with READ_NO_DATA. The whole
// process waits there, so the wait also ends, with READ_OUTPUT_ROOM, when a descriptor that standard output or
// error holds bytes for (QvlPlatformStandardOutput.h) takes some again: the caller writes them and reads again.
long readInput(char* buffer, size_t capacity);

// A broken pipe is reported by the write that meets it instead of ending the process.
void ignoreBrokenPipe();
// True for the error of a write whose reader has gone (EPIPE).
bool isBrokenPipeError(int errorNumber);

// The standard descriptor, 1 or 2, that a path names as the process's own (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N), else -1. A log named so is written through that descriptor: opened again by its name it would
// have a file position of its own, and where the descriptor is a file opened without appending, the process's
// own writes through the descriptor would write over its lines.
int standardDescriptorNamedBy(const std::string& path);

// The system's text for an errno value.
std::string errorText(int errorNumber);

} // namespace Qvl::Platform

// The standard descriptors 0, 1 and 2 when the program was started with one of them closed: what stands in for
// it, so that no descriptor of the program's own takes its number, and which ones were closed.
#pragma once
#include <string>

namespace Qvl::Platform {

// Opens each standard descriptor (0, 1, 2) that the program was started with closed, so that no descriptor it
// opens later (the signal self-pipe, a socket, a file) takes a standard number and is then read as standard
// input or written as standard output. Each gets /dev/null opened for reading only (where /dev/null cannot be
// opened, the read end of a pipe whose write end is closed): a closed standard input reads as empty, and a
// write to a closed standard output or error fails with EBADF, as on the closed descriptor, so that output to
// it never counts as written. Call it first in the program, before anything opens a descriptor.
void claimStandardDescriptors();
// Whether the program was started with this standard descriptor closed.
bool wasStandardDescriptorClosed(int fd);
// Whether the path names (as standardDescriptorNamedBy reads it) a standard output or error that the program
// was started with closed: opened again by that name for writing, it would reach what stands in for it.
bool namesClosedStandardDescriptor(const std::string& path);

} // namespace Qvl::Platform

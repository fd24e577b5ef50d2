// Readiness of descriptors in the Linux platform layer: a level-triggered epoll set that is itself
// readable while any descriptor in it is ready (readable, or writable for one watched for output), and a wait
// for one descriptor.
#pragma once
#include <cstdint>

namespace Qvl::Platform {

// Each returns 0 or the errno value of the failed call.
// A new, empty, close-on-exec set.
int createReadinessSet(int& setFd);
// Adds the descriptor, watched for input (a waiting record or connection, or the other end's close).
int watchReadable(int setFd, int fd);
// Adds the descriptor, watched for room to write (or the other end's close).
int watchWritable(int setFd, int fd);
// Removes the descriptor from the set.
int unwatch(int setFd, int fd);
// Looks (without waiting) which descriptors of the set are ready now, or closed at the other end: at most
// `capacity` of them into `fds`, their number into `count`. A set with more ready descriptors than that
// names the others at the next look.
int collectReadable(int setFd, int* fds, int capacity, int& count);

// Waits at most the given time for the descriptor to become readable (0: only looks): 1 readable, 0 not
// within the time, a negative errno value on failure.
int waitReadable(int fd, int64_t timeoutMicroseconds);

} // namespace Qvl::Platform

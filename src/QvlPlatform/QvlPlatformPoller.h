// The one place where the process waits: a poll over the descriptors that can end a wait early (the signal
// self-pipe, standard input while a stream waits for it, the sockets, standard output while it holds what it
// could not write), with a time-out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qvl::Platform {

// A set of descriptors, each watched for input, or one for room to write. A descriptor watched "once" stays in
// the set until a wait reports it ready; its reader arms it again when it next finds nothing to read, so that
// input nobody reads any more cannot keep waking the loop. A descriptor watched "to drain" is read empty whenever
// it is ready (the signal self-pipe). A descriptor watched "for output" is watched once for room to write (or
// for its reader's end): its writer arms it again while it still holds bytes the descriptor did not take.
class Poller {
public:
    enum class Watch { UNTIL_REMOVED, ONCE, DRAIN, OUTPUT };

    // Adds the descriptor, or changes how it is watched.
    void watch(int fd, Watch how);
    void unwatch(int fd);
    bool isWatched(int fd) const;
    size_t size() const { return fEntries.size(); }

    // Waits until a watched descriptor is ready or the time is up (0: only looks; negative: no time-out).
    // Returns the number of descriptors found ready (0 on time-out or when a signal cut the wait short).
    int wait(int64_t timeoutMicroseconds);

    // The process's poller, which the task engine's sleep and the event loop wait on.
    static Poller& process();

private:
    struct Entry {
        int fd;
        Watch how;
    };
    std::vector<Entry> fEntries;
};

} // namespace Qvl::Platform

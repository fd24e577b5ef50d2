// Transport benchmarks between two processes: the raw sequenced-packet socket as reference (ping-pong and
// one-way records of 124 bytes, the size of a 100-byte string's packet), then the named pipes one-way with
// 100-byte strings, and the time a 1 MB string takes from `write` to `read`. Each figure is the median of
// several runs; the range is printed beside it.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QvlPlatform/QvlPlatformReadiness.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlWritePipe.h"

using namespace Qvl;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Runs `child` in a forked process and `parent` here; the child's exit status must be 0.
double inTwoProcesses(const std::function<int()>& child, const std::function<double()>& parent) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(child());
    const double result = parent();
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "the benchmark's child failed\n");
    return result;
}

bool sendAll(int fd, const char* data, size_t length) { return ::send(fd, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length); }

// Round trips per second of a 124-byte record.
double rawPingPong(int count) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
    const double rate = inTwoProcesses(
        [&] {
            ::close(fds[0]);
            char buffer[4096];
            for (int i = 0; i < count; ++i) {
                const ssize_t n = ::recv(fds[1], buffer, sizeof buffer, 0);
                if (n <= 0 || !sendAll(fds[1], buffer, static_cast<size_t>(n))) return 1;
            }
            return 0;
        },
        [&] {
            ::close(fds[1]);
            char record[124] = {};
            char buffer[4096];
            const auto start = Clock::now();
            for (int i = 0; i < count; ++i) {
                sendAll(fds[0], record, sizeof record);
                ::recv(fds[0], buffer, sizeof buffer, 0);
            }
            return count / secondsSince(start);
        });
    ::close(fds[0]);
    return rate;
}

// Records per second, one way.
double rawOneWay(int count) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
    const auto start = Clock::now();
    const double rate = inTwoProcesses(
        [&] {
            ::close(fds[0]);
            char record[124] = {};
            for (int i = 0; i < count; ++i)
                if (!sendAll(fds[1], record, sizeof record)) return 1;
            return 0;
        },
        [&] {
            ::close(fds[1]);
            char buffer[4096];
            for (int i = 0; i < count; ++i) ::recv(fds[0], buffer, sizeof buffer, 0);
            return count / secondsSince(start);
        });
    ::close(fds[0]);
    return rate;
}

// The writer side of the pipe workloads: sends `count` strings made by `make`, at most 64 queued at once.
int pipeWriter(const std::string& path, int count, const std::function<std::string(int)>& make, bool oneAtATime) {
    int handle = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while ((handle = Pipes::openWriteNamedPipe(path, TrailingPathCharHandling::Ignore)) == 0) {
        if (Clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto pipe = WritePipe::getPipe(handle);
    const size_t limit = oneAtATime ? 0 : 64;
    for (int i = 0; i < count; ++i) {
        if (!Pipes::writeToNamedPipe(handle, make(i))) return 1;
        while (pipe->getQueuedCount() > limit) {
            if (!pipe->poll()) std::this_thread::yield();
            if (Clock::now() > deadline) return 1;
        }
    }
    while (!pipe->isIdle())
        if (!pipe->poll()) std::this_thread::yield();
    return 0;
}

// Reads `count` strings, waiting on the readiness descriptor whenever nothing is there; calls `seen` for each.
void pipeReader(int handle, int count, const std::function<void(const std::string&)>& seen) {
    const int ready = Pipes::readinessDescriptor();
    std::string text;
    bool complete = false;
    for (int received = 0; received < count;) {
        if (Pipes::readFromNamedPipe(text, handle, complete, '\0')) {
            seen(text);
            ++received;
        } else {
            Platform::waitReadable(ready, 10000);
        }
    }
}

double pipesOneWay(const std::string& path, int count) {
    const std::string payload(100, 's');
    return inTwoProcesses([&] { return pipeWriter(path, count, [&](int) { return payload; }, false); },
                          [&] {
                              const auto start = Clock::now();
                              const int reader = Pipes::openReadNamedPipe(path, TrailingPathCharHandling::Ignore);
                              pipeReader(reader, count, [](const std::string&) {});
                              const double rate = count / secondsSince(start);
                              Pipes::closeNamedPipe(reader);
                              return rate;
                          });
}

// Milliseconds from the writer's `write` of a 1 MB string to the reader's `read` of it (the send time rides
// in the string's first bytes; both processes read the same steady clock). The median of `count` strings.
double pipesLargeString(const std::string& path, int count) {
    std::vector<double> times;
    inTwoProcesses(
        [&] {
            return pipeWriter(path, count, [](int) {
                std::string text(1 << 20, 'L');
                const int64_t sent = nowNanoseconds();
                std::memcpy(text.data(), &sent, sizeof sent);
                return text;
            }, true);
        },
        [&] {
            const int reader = Pipes::openReadNamedPipe(path, TrailingPathCharHandling::Ignore);
            pipeReader(reader, count, [&](const std::string& text) {
                int64_t sent = 0;
                std::memcpy(&sent, text.data(), sizeof sent);
                times.push_back((nowNanoseconds() - sent) / 1e6);
            });
            Pipes::closeNamedPipe(reader);
            return 0.0;
        });
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

void report(const char* name, const char* unit, int runs, const std::function<double()>& measure) {
    std::vector<double> values;
    for (int i = 0; i < runs; ++i) values.push_back(measure());
    std::sort(values.begin(), values.end());
    std::printf("%-34s %12.0f %s  (range %.0f - %.0f)\n", name, values[values.size() / 2], unit, values.front(),
                values.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    double scale = 1.0;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--scale") == 0) scale = std::max(0.001, std::atof(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    // --only pingpong|oneway|pipes|large runs one workload (for instruction counts under callgrind).
    const auto wanted = [&only](const char* name) { return only.empty() || only == name; };
    const auto sized = [scale](double n) { return std::max(1, static_cast<int>(n * scale)); };

    // A private folder for the pipe and its socket, removed at the end.
    std::string folder = (std::filesystem::temp_directory_path() / "qvl-pipe-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return 1;
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::string path = folder + "/bench-pipe";

    std::printf("transport benchmarks, %d runs each, median\n", runs);
    if (wanted("pingpong"))
        report("raw seqpacket ping-pong", "round trips/s", runs, [&] { return rawPingPong(sized(100000)); });
    if (wanted("oneway"))
        report("raw seqpacket one-way, 124 B", "records/s", runs, [&] { return rawOneWay(sized(500000)); });
    if (wanted("pipes"))
        report("Pipes one-way, 100-byte strings", "strings/s", runs, [&] { return pipesOneWay(path, sized(200000)); });
    if (wanted("large")) {
        std::vector<double> large;
        for (int i = 0; i < runs; ++i) large.push_back(pipesLargeString(path, 5));
        std::sort(large.begin(), large.end());
        std::printf("%-34s %12.2f ms  (range %.2f - %.2f)\n", "Pipes 1 MB string, write to read",
                    large[large.size() / 2], large.front(), large.back());
    }

    Pipes::closeAll();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

// Benchmarks between coordinators, all of them qvl processes: a main coordinator, a coordinator b, and client
// runs whose scripts talk to b through main. A client run with N waiting evals of 'x = 1' on b's default
// service against the same run with none gives the cost of one eval; a quiet period before a run with one eval
// shows what an idle b costs; N 100-byte data messages to b, closed by one waiting eval, give messages/s. The
// raw sequenced-packet ping-pong between two processes of the same run is the reference. Figures are medians
// over several runs; besides the mean per eval of a run, a client that writes one line after each eval gives
// the distribution of single evals (the time between its lines as they arrive here).
//   qvl_coordinator_bench <path of qvl> [--evals N] [--idle-seconds S] [--stream N] [--runs R]
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

std::string gScratch;

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Round trips of one byte over a sequenced-packet socket pair between this process and a forked echo: the
// median of single round trips, in microseconds.
double rawPingPongMedian(int count) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        char byte = 0;
        while (::read(fds[1], &byte, 1) == 1) {
            if (::write(fds[1], &byte, 1) != 1) break;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<double> times;
    char byte = 1;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (::write(fds[0], &byte, 1) != 1 || ::read(fds[0], &byte, 1) != 1) break;
        times.push_back(microsecondsSince(start));
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return median(times);
}

// In a child before exec: the scratch folders become the program's own.
void useScratchFolders() {
    ::setenv("HOME", (gScratch + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (gScratch + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (gScratch + "/run").c_str(), 1);
    ::setenv("TMPDIR", (gScratch + "/tmp").c_str(), 1);
}

// Starts qvl with its standard streams on /dev/null and the scratch folders as its own.
pid_t start(const std::string& qvl, const std::vector<std::string>& arguments) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    useScratchFolders();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv {const_cast<char*>(qvl.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(qvl.c_str(), argv.data());
    ::_exit(127);
}

// Starts a client run of the script with its standard output on a pipe: the pid, and the pipe's read end.
pid_t startWithOutputPipe(const std::string& qvl, const std::string& script, int& readEnd) {
    const std::string path = gScratch + "/client.qvs";
    std::ofstream(path) << script;
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        useScratchFolders();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(fds[1], 1);
        ::dup2(null, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        const char* argv[] = {qvl.c_str(), "-N", "client", "-f", path.c_str(), nullptr};
        ::execv(qvl.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    readEnd = fds[0];
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Microseconds from the start of a client run of the script to its exit; -1 when it did not end with 0.
double clientRun(const std::string& qvl, const std::string& script) {
    const std::string path = gScratch + "/client.qvs";
    std::ofstream(path) << script;
    const auto started = Clock::now();
    const int status = waitFor(start(qvl, {"-N", "client", "-f", path}));
    const double elapsed = microsecondsSince(started);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

const char* kUrl = "qvl:///net.quorvalen.coordinator.b/default";

std::string evals(int count) {
    return "i = 0\nwhile (i < " + std::to_string(count) + ") { eval('x = 1', '" + kUrl + "'); i = i + 1 }\n";
}

// The times between consecutive output lines of a client whose script writes one line after each of `count`
// waiting evals: one interval per eval, in microseconds (the first line's own wait is left out).
std::vector<double> evalIntervals(const std::string& qvl, int count) {
    std::vector<double> intervals;
    int readEnd = -1;
    const pid_t pid = startWithOutputPipe(
        qvl, "i = 0\nwhile (i < " + std::to_string(count + 1) + ") { eval('x = 1', '" + kUrl +
                 "'); stdOut('.\\n'); i = i + 1 }\n",
        readEnd);
    if (pid < 0) return intervals;
    Clock::time_point last {};
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got <= 0) break;
        const Clock::time_point now = Clock::now();
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] != '\n') continue;
            // Lines read in one go arrived together: the later ones count as no wait.
            if (last != Clock::time_point {}) intervals.push_back(std::chrono::duration<double, std::micro>(now - last).count());
            last = now;
        }
    }
    ::close(readEnd);
    waitFor(pid);
    return intervals;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvl_coordinator_bench <path of qvl> [--evals N] [--idle-seconds S] [--stream N] "
                             "[--runs R]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string qvl = argv[1];
    int evalCount = 2000;
    int idleSeconds = 10;
    int streamCount = 5000;
    int runs = 3;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--evals") evalCount = value;
        if (option == "--idle-seconds") idleSeconds = value;
        if (option == "--stream") streamCount = value;
        if (option == "--runs") runs = value;
    }
    char scratch[] = "/tmp/qvl-coordinator-bench-XXXXXX";
    if (!::mkdtemp(scratch)) return 1;
    gScratch = scratch;
    for (const char* sub : {"/home", "/data", "/run", "/tmp"}) std::filesystem::create_directories(gScratch + sub);
    const std::string handler = gScratch + "/count.qvs";
    std::ofstream(handler) << "setDataRequestCallBack('count', function(url, id, data) { })\n";

    const double raw = rawPingPongMedian(20000);
    std::printf("raw seqpacket ping-pong: median %.1f us per round trip\n", raw);

    const pid_t main = start(qvl, {"-s"});
    const pid_t b = start(qvl, {"-N", "b", "-s", "-F", handler});
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) up = clientRun(qvl, evals(1)) >= 0;
    if (!up) std::printf("b does not answer\n");

    std::vector<double> perEval;
    for (int run = 0; run < runs && up; ++run) {
        const double none = clientRun(qvl, evals(0));
        const double many = clientRun(qvl, evals(evalCount));
        if (none >= 0 && many >= 0) perEval.push_back((many - none) / evalCount);
    }
    for (int run = 0; run < runs && up; ++run) {
        const std::vector<double> intervals = evalIntervals(qvl, evalCount);
        std::printf("eval('x = 1') on b through main, waiting, one at a time (%zu timed by the client's output "
                    "lines): median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n",
                    intervals.size(), percentile(intervals, 0.5), percentile(intervals, 0.9),
                    percentile(intervals, 0.99), percentile(intervals, 1.0));
    }
    const double evalCost = median(perEval);
    std::printf("eval('x = 1') on b through main, waiting: %.1f us each (mean of %d in a run, median of %zu runs; "
                "%.1fx the raw round trip)\n",
                evalCost, evalCount, perEval.size(), evalCost / raw);

    if (idleSeconds > 0 && up) {
        std::vector<double> afterIdle;
        for (int run = 0; run < runs; ++run) {
            std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
            const double one = clientRun(qvl, evals(1));
            const double none = clientRun(qvl, evals(0));
            if (one >= 0 && none >= 0) afterIdle.push_back(one - none);
        }
        std::printf("one eval after %d s with nothing sent: %.0f us more than a run without it (median of %zu)\n",
                    idleSeconds, median(afterIdle), afterIdle.size());
    }

    if (streamCount > 0 && up) {
        std::vector<double> rates;
        const std::string data(100, 'd');
        for (int run = 0; run < runs; ++run) {
            const double none = clientRun(qvl, evals(1));
            const double stream =
                clientRun(qvl, "i = 0\nwhile (i < " + std::to_string(streamCount) + ") { sendData('" + data + "', '" +
                                   kUrl + "', 'count'); i = i + 1 }\n" + evals(1));
            if (none >= 0 && stream > none) rates.push_back(streamCount / ((stream - none) / 1e6));
        }
        std::printf("stream of %d 100-byte data messages client to b through main: %.0f messages/s (median of %zu)\n",
                    streamCount, median(rates), rates.size());
    }

    ::kill(b, SIGTERM);
    ::kill(main, SIGTERM);
    waitFor(b);
    waitFor(main);
    std::filesystem::remove_all(gScratch);
    return 0;
}

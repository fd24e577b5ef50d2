// Benchmarks between coordinators.
//
// All-process part: a main coordinator, a coordinator b, and client runs whose scripts talk to b through main.
// A client run with N waiting evals of 'x = 1' on b's default service against the same run with none gives
// the cost of one eval; N 100-byte data messages to b, closed by one waiting eval, give messages/s. Besides
// the mean per eval of a run, a client that writes one line after each eval gives the distribution of single
// evals (the time between its lines as they arrive here).
//
// In-process part: this process becomes coordinator A (the main coordinator of a scratch session of its own)
// and times each request with the steady clock. The coordinators it talks to are this same executable
// started with qvl's options: a first argument that is an option runs the program itself (qvl's entry), so
// the coordinators count each other as the same program, as they must to exchange messages. Measured: pings
// from A to b's ping service and back while a busy script keeps each loop from sleeping; one ping after the
// other coordinator has been idle for a while; a stream of 100-byte data messages A -> d with the slices of
// both coordinators. The raw sequenced-packet ping-pong between two processes of the same run is the
// reference. Figures are medians over several runs.
//
// Costs around the eval, in the all-process part: the one-at-a-time evals again with main, b and the clients all
// pinned to one processor (the first of this process's own set); the system calls of main per eval (strace -c
// attached to main over a client of N evals, minus one of none; skipped without strace); the processor time of
// a client waiting 3 s for a remote script that takes 3 s on b (its rusage at exit); the wake-ups a second of a
// coordinator idle alone in its session, and of main and b idle after the evals (voluntary context switches over
// the idle windows). Python 3's
// `multiprocessing.connection` request/response between two processes is a peer figure, run when python3 is on
// PATH. A table of these figures closes the run.
//   qvl_coordinator_bench <path of qvl> [--evals N] [--pinned-evals N] [--idle-seconds S] [--stream N]
//                         [--runs R] [--pings N] [--in-process-only]
//   qvl_coordinator_bench <qvl options...>     (the program itself; with QVL_BENCH_SLICES_FILE set, its
//                                              coordinator slices are written there at its exit)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlEvent/QvlEventListener.h"
#include "QvlEvent/QvlIEvent.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlMain/QvlRunModes.h"
#include "QvlMessage/QvlIMessage.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlTask/QvlTask.h"
#include "QvlUtils/QvlPipes.h"

using Clock = std::chrono::steady_clock;

namespace {

std::string gScratch;

// The figures of the closing table; a negative one was not measured.
struct Summary {
    double raw = -1;                 // raw seqpacket round trip of the all-process part, median µs
    double evalOwnCores = -1;        // waiting eval, one at a time, median µs (median of the runs' medians)
    double evalOneCore = -1;         // the same, every process pinned to one processor
    double evalOneCoreMean = -1;     // the same pinned, a client's run of N evals minus one of none, over N
    int oneCore = -1;                // that processor
    double syscallsPerEval = -1;     // main's system calls per eval
    std::string topSyscalls;         // main's most frequent calls per eval
    double clientSyscallsPerEval = -1;  // the same of the client that makes the evals
    std::string clientTopSyscalls;
    double waitingClientCpuMs = -1;  // client waiting 3 s: its user + system time
    double waitingClientWallMs = -1;
    double quickClientCpuMs = -1;    // a client of one quick eval, for its start-up's share
    double idleWakeupsLone = -1;     // voluntary context switches a second of an idle coordinator alone in its
                                     // session (before any other starts)
    double idleWakeupsMainFirst = -1;  // the same of main and b in the first window after the evals
    double idleWakeupsBFirst = -1;
    double idleWakeupsMain = -1;     // and in the last window
    double idleWakeupsB = -1;
    double pingMedian = -1;          // ping A -> b -> A, no other task, median µs
    double pingRaw = -1;             // raw round trip measured just before it
    double python = -1;              // multiprocessing.connection request/response, median µs
    std::string notes;               // measures skipped, and why
};
Summary gSummary;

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

// In a child before exec: the child runs on `cpu` alone (none when negative).
void pinTo(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// The first processor this process may run on.
int firstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

// Starts qvl with its standard streams on /dev/null and the scratch folders as its own, on `cpu` alone when
// it is not negative.
pid_t start(const std::string& qvl, const std::vector<std::string>& arguments, int cpu = -1) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    useScratchFolders();
    pinTo(cpu);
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

// In a forked child: standard input and error from and to /dev/null, standard output into the pipe's write end.
void childOutputTo(const int fds[2]) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(fds[1], 1);
    ::dup2(null, 2);
    ::close(fds[0]);
    ::close(fds[1]);
}


// Starts a client run of the script with its standard output on a pipe: the pid, and the pipe's read end.
pid_t startWithOutputPipe(const std::string& qvl, const std::string& script, int& readEnd, int cpu = -1) {
    const std::string path = gScratch + "/client.qvs";
    std::ofstream(path) << script;
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        useScratchFolders();
        pinTo(cpu);
        childOutputTo(fds);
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
double clientRun(const std::string& qvl, const std::string& script, int cpu = -1) {
    const std::string path = gScratch + "/client.qvs";
    std::ofstream(path) << script;
    const auto started = Clock::now();
    const int status = waitFor(start(qvl, {"-N", "client", "-f", path}, cpu));
    const double elapsed = microsecondsSince(started);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? elapsed : -1;
}

const char* kUrl = "qvl:///net.quorvalen.coordinator.b/default";

std::string evals(int count) {
    return "i = 0\nwhile (i < " + std::to_string(count) + ") { eval('x = 1', '" + kUrl + "'); i = i + 1 }\n";
}

// The times between consecutive output lines of a client whose script writes one line after each of `count`
// waiting evals: one interval per eval, in microseconds (the first line's own wait is left out).
std::vector<double> evalIntervals(const std::string& qvl, int count, int cpu = -1) {
    std::vector<double> intervals;
    int readEnd = -1;
    const pid_t pid = startWithOutputPipe(
        qvl, "i = 0\nwhile (i < " + std::to_string(count + 1) + ") { eval('x = 1', '" + kUrl +
                 "'); stdOut('.\\n'); i = i + 1 }\n",
        readEnd, cpu);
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

// Whether `program` is an executable file in a folder of PATH.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a program found on PATH with its standard output on a pipe and its error output on /dev/null: what it
// wrote, or an empty text when it did not end with 0.
std::string outputOf(const std::vector<std::string>& arguments) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        childOutputTo(fds);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    const int status = waitFor(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// Python 3's multiprocessing.connection between this script's process and a child process of its own: one-byte
// requests answered with the same byte; it prints the median round trip in microseconds.
const char* kPythonPeer = R"(import sys, time
from multiprocessing import Process
from multiprocessing.connection import Listener, Client

def serve(address):
    with Client(address, 'AF_UNIX') as connection:
        while True:
            message = connection.recv_bytes()
            if not message:
                break
            connection.send_bytes(message)

if __name__ == '__main__':
    count, address = int(sys.argv[1]), sys.argv[2]
    with Listener(address, 'AF_UNIX') as listener:
        server = Process(target=serve, args=(address,))
        server.start()
        with listener.accept() as connection:
            times = []
            for _ in range(count):
                started = time.perf_counter()
                connection.send_bytes(b'x')
                connection.recv_bytes()
                times.append(time.perf_counter() - started)
            connection.send_bytes(b'')
        server.join()
    times.sort()
    print('%.1f' % (times[len(times) // 2] * 1e6))
)";

// The peer figure: median µs of Python's request/response, -1 when python3 is absent or failed.
double pythonPeerMedian(int count) {
    if (!onPath("python3")) {
        gSummary.notes += "python3 is not on PATH: its multiprocessing.connection figure is not measured\n";
        return -1;
    }
    const std::string script = gScratch + "/peer.py";
    std::ofstream(script) << kPythonPeer;
    const std::string text = outputOf({"python3", script, std::to_string(count), gScratch + "/peer.socket"});
    if (text.empty()) {
        gSummary.notes += "python3 did not give its multiprocessing.connection figure\n";
        return -1;
    }
    return std::atof(text.c_str());
}

// A client run of the script timed by the processor time it used (user + system, from its rusage at exit), in
// milliseconds; its wall time goes to `wallMs`. -1 when it did not end with 0.
double clientCpuMs(const std::string& qvl, const std::string& script, double& wallMs) {
    const std::string path = gScratch + "/client.qvs";
    std::ofstream(path) << script;
    const auto started = Clock::now();
    const pid_t pid = start(qvl, {"-N", "client", "-f", path});
    int status = 0;
    rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) return -1;
    wallMs = microsecondsSince(started) / 1000;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Voluntary context switches of all threads of a process so far: each is a sleep the process woke from.
long voluntarySwitches(pid_t pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
    }
    return total;
}

// The calls of a strace -c summary by name, the total under "total".
std::vector<std::pair<std::string, long>> straceCounts(const std::string& file) {
    std::vector<std::pair<std::string, long>> counts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (words.size() < 5 || words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
        counts.emplace_back(words.back(), std::atol(words[3].c_str()));
    }
    return counts;
}

// System calls of main (all its threads) over a client run of `evals` waiting evals: strace attached to main
// for the run; empty when strace could not give its summary.
std::vector<std::pair<std::string, long>> mainSyscalls(const std::string& qvl, pid_t main, int evals) {
    const std::string file = gScratch + "/strace.txt";
    std::filesystem::remove(file);
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string pid = std::to_string(main);
        ::execlp("strace", "strace", "-f", "-c", "-o", file.c_str(), "-p", pid.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // strace marks main as traced once it is attached.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::ifstream status("/proc/" + std::to_string(main) + "/status");
        std::string line;
        long tracerPid = 0;
        while (std::getline(status, line))
            if (line.rfind("TracerPid:", 0) == 0) tracerPid = std::atol(line.c_str() + 10);
        if (tracerPid != 0 || Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clientRun(qvl, evals > 0 ? "i = 0\nwhile (i < " + std::to_string(evals) + ") { eval('x = 1', '" + kUrl +
                                   "'); i = i + 1 }\n"
                             : "i = 0\n");
    ::kill(tracer, SIGINT);
    waitFor(tracer);
    return straceCounts(file);
}

// The system calls of a whole client run of the script, traced from its start (strace -f -c); empty when strace
// gave no summary.
std::vector<std::pair<std::string, long>> clientSyscalls(const std::string& qvl, const std::string& script) {
    const std::string path = gScratch + "/client.qvs";
    std::ofstream(path) << script;
    const std::string file = gScratch + "/strace-client.txt";
    std::filesystem::remove(file);
    const pid_t pid = ::fork();
    if (pid == 0) {
        useScratchFolders();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("strace", "strace", "-f", "-c", "-o", file.c_str(), qvl.c_str(), "-N", "client", "-f", path.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    waitFor(pid);
    return straceCounts(file);
}

// The calls per eval of a process traced over a run of `evals` evals (`many`) and over one of none: the total, and
// the most frequent calls as "name count, ...". False when the traced run gave no summary.
bool perEvalCalls(const std::vector<std::pair<std::string, long>>& none,
                  const std::vector<std::pair<std::string, long>>& many, int evals, double& total, std::string& top) {
    const auto count = [](const std::vector<std::pair<std::string, long>>& counts, const std::string& name) {
        for (const auto& [call, calls] : counts)
            if (call == name) return calls;
        return 0L;
    };
    if (many.empty()) return false;
    total = static_cast<double>(count(many, "total") - count(none, "total")) / evals;
    std::vector<std::pair<double, std::string>> perCall;
    for (const auto& [call, calls] : many)
        if (call != "total") perCall.emplace_back(static_cast<double>(calls - count(none, call)) / evals, call);
    std::sort(perCall.rbegin(), perCall.rend());
    char text[64];
    for (size_t i = 0; i < perCall.size() && i < 6; ++i) {
        std::snprintf(text, sizeof text, "%s%s %.1f", i ? ", " : "", perCall[i].second.c_str(), perCall[i].first);
        top += text;
    }
    return true;
}

// Main's system calls per eval (main traced over a client run of N evals minus one of none, over N), and those of
// the client itself (a client of N evals run under strace, minus one of none).
void measureSyscalls(const std::string& qvl, pid_t main, int count) {
    if (!onPath("strace")) {
        gSummary.notes += "strace is not on PATH: the system calls per eval are not measured\n";
        return;
    }
    if (!perEvalCalls(mainSyscalls(qvl, main, 0), mainSyscalls(qvl, main, count), count, gSummary.syscallsPerEval,
                      gSummary.topSyscalls)) {
        gSummary.notes += "strace gave no summary (not permitted to attach?): main's system calls not measured\n";
    } else {
        std::printf("system calls of main per eval (strace -f -c, %d evals minus none): %.1f (%s)\n", count,
                    gSummary.syscallsPerEval, gSummary.topSyscalls.c_str());
    }
    if (!perEvalCalls(clientSyscalls(qvl, "i = 0\n"), clientSyscalls(qvl, evals(count)), count,
                      gSummary.clientSyscallsPerEval, gSummary.clientTopSyscalls)) {
        gSummary.notes += "strace gave no summary of a client run: the client's system calls not measured\n";
        return;
    }
    std::printf("system calls of the client per eval (strace -f -c, %d evals minus none): %.1f (%s)\n", count,
                gSummary.clientSyscallsPerEval, gSummary.clientTopSyscalls.c_str());
}

// The processor time of a client waiting 3 s for a remote script that takes 3 s on b, and of a client of one
// quick eval for the share of its start and end.
void measureWaitingClient(const std::string& qvl) {
    double wall = 0;
    gSummary.quickClientCpuMs = clientCpuMs(qvl, std::string("eval('x = 1', '") + kUrl + "')\n", wall);
    gSummary.waitingClientCpuMs = clientCpuMs(qvl, std::string("eval('yield(3000)', '") + kUrl + "', 10000)\n", wall);
    gSummary.waitingClientWallMs = wall;
    std::printf("client waiting for a 3 s remote script: %.0f ms of processor time over %.0f ms (a client of one "
                "quick eval: %.0f ms)\n",
                gSummary.waitingClientCpuMs, wall, gSummary.quickClientCpuMs);
}

// Wake-ups a second of a coordinator alone in the session, idle for `seconds` after a second to settle.
void measureLoneIdle(const std::string& qvl, int seconds) {
    const pid_t lone = start(qvl, {"-s"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = voluntarySwitches(lone);
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    gSummary.idleWakeupsLone = static_cast<double>(voluntarySwitches(lone) - before) / (microsecondsSince(started) / 1e6);
    ::kill(lone, SIGTERM);
    waitFor(lone);
    std::printf("idle coordinator alone in its session over %d s (voluntary context switches): %.1f/s\n", seconds,
                gSummary.idleWakeupsLone);
}

// Wake-ups a second of main and b left idle after the evals, over four windows of `seconds` after a second to
// settle: the first window and the last (a coordinator that was just talking wakes more for a few seconds).
void measureIdle(pid_t main, pid_t b, int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("idle main and b after the evals, wake-ups a second (voluntary context switches) over windows of %d s:",
                seconds);
    for (int window = 0; window < 4; ++window) {
        const long mainBefore = voluntarySwitches(main);
        const long bBefore = voluntarySwitches(b);
        const auto started = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double elapsed = microsecondsSince(started) / 1e6;
        const double mainRate = static_cast<double>(voluntarySwitches(main) - mainBefore) / elapsed;
        const double bRate = static_cast<double>(voluntarySwitches(b) - bBefore) / elapsed;
        std::printf(" main %.1f, b %.1f;", mainRate, bRate);
        if (window == 0) {
            gSummary.idleWakeupsMainFirst = mainRate;
            gSummary.idleWakeupsBFirst = bRate;
        }
        gSummary.idleWakeupsMain = mainRate;
        gSummary.idleWakeupsB = bRate;
    }
    std::printf("\n");
}

// Starts main and b (on `cpu` alone when not negative) and waits until b answers through main.
bool startMainAndB(const std::string& qvl, const std::string& handler, int cpu, pid_t& main, pid_t& b) {
    main = start(qvl, {"-s"}, cpu);
    b = start(qvl, {"-N", "b", "-s", "-F", handler}, cpu);
    bool up = false;
    for (int i = 0; i < 50 && !up; ++i) up = clientRun(qvl, evals(1), cpu) >= 0;
    if (!up) std::printf("b does not answer\n");
    return up;
}

void endMainAndB(pid_t main, pid_t b) {
    ::kill(b, SIGTERM);
    ::kill(main, SIGTERM);
    waitFor(b);
    waitFor(main);
}

// One-at-a-time evals over `runs` client runs of `count`: the median of the runs' medians.
double oneAtATime(const std::string& qvl, int count, int runs, int cpu, const char* label) {
    std::vector<double> medians;
    for (int run = 0; run < runs; ++run) {
        const std::vector<double> intervals = evalIntervals(qvl, count, cpu);
        if (intervals.empty()) continue;
        std::printf("eval('x = 1') on b through main, waiting, one at a time, %s (%zu timed by the client's output "
                    "lines): median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n",
                    label, intervals.size(), percentile(intervals, 0.5), percentile(intervals, 0.9),
                    percentile(intervals, 0.99), percentile(intervals, 1.0));
        medians.push_back(percentile(intervals, 0.5));
    }
    return medians.empty() ? -1 : median(medians);
}

// The all-process part: a main coordinator, b, and client runs.
void allProcessBenchmarks(const std::string& qvl, int evalCount, int pinnedEvals, int streamCount, int runs,
                          int idleSeconds) {
    const std::string handler = gScratch + "/count.qvs";
    std::ofstream(handler) << "setDataRequestCallBack('count', function(url, id, data) { })\n";
    const double raw = rawPingPongMedian(20000);
    gSummary.raw = raw;
    std::printf("raw seqpacket ping-pong: median %.1f us per round trip\n", raw);
    gSummary.python = pythonPeerMedian(20000);
    if (gSummary.python >= 0)
        std::printf("python3 multiprocessing.connection request/response: median %.1f us\n", gSummary.python);

    measureLoneIdle(qvl, idleSeconds);

    pid_t main = -1, b = -1;
    const bool up = startMainAndB(qvl, handler, -1, main, b);

    std::vector<double> perEval;
    for (int run = 0; run < runs && up; ++run) {
        const double none = clientRun(qvl, evals(0));
        const double many = clientRun(qvl, evals(evalCount));
        if (none >= 0 && many >= 0) perEval.push_back((many - none) / evalCount);
    }
    if (up) gSummary.evalOwnCores = oneAtATime(qvl, evalCount, runs, -1, "each process on its own core");
    const double evalCost = median(perEval);
    std::printf("eval('x = 1') on b through main, waiting: %.1f us each (mean of %d in a run, median of %zu runs; "
                "%.1fx the raw round trip)\n",
                evalCost, evalCount, perEval.size(), evalCost / raw);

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

    if (up) {
        measureSyscalls(qvl, main, std::min(evalCount, 500));
        measureWaitingClient(qvl);
        measureIdle(main, b, idleSeconds);
    }
    endMainAndB(main, b);

    // The same evals with main, b and every client on one processor.
    gSummary.oneCore = firstAllowedCpu();
    if (pinnedEvals > 0 && startMainAndB(qvl, handler, gSummary.oneCore, main, b)) {
        const std::string label = "all on cpu " + std::to_string(gSummary.oneCore);
        gSummary.evalOneCore = oneAtATime(qvl, pinnedEvals, runs, gSummary.oneCore, label.c_str());
        std::vector<double> perEvalPinned;
        for (int run = 0; run < runs; ++run) {
            const double none = clientRun(qvl, evals(0), gSummary.oneCore);
            const double many = clientRun(qvl, evals(pinnedEvals), gSummary.oneCore);
            if (none >= 0 && many >= 0) perEvalPinned.push_back((many - none) / pinnedEvals);
        }
        if (!perEvalPinned.empty()) {
            gSummary.evalOneCoreMean = median(perEvalPinned);
            std::printf("eval('x = 1') on b through main, waiting, %s: %.1f us each (%d evals minus none, median of "
                        "%zu runs; runs %.1f to %.1f us)\n",
                        label.c_str(), gSummary.evalOneCoreMean, pinnedEvals, perEvalPinned.size(),
                        *std::min_element(perEvalPinned.begin(), perEvalPinned.end()),
                        *std::max_element(perEvalPinned.begin(), perEvalPinned.end()));
        }
    }
    endMainAndB(main, b);
}

// ---- in-process coordinator A ---------------------------------------------------------------------------

using namespace Qvl;

// Counts the ping replies that reach a sibling's "messageReceived".
class PingReplies : public EventListener {
public:
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override {
        if (const auto event = std::dynamic_pointer_cast<IEvent>(eventObj)) {
            const auto message = std::dynamic_pointer_cast<const IMessage>(event->getPayloadObj());
            if (message && message->getOpCode() == OpCode::PING_REPLY) ++count;
        }
        return EventListener::handleEvent(eventHandlerName, eventObj);
    }
    int count = 0;
};

// A coordinator of the scratch session, run from this executable as the program itself.
struct Peer {
    explicit Peer(std::string peerName) : name(std::move(peerName)) {}
    std::string name;
    pid_t pid = -1;
    std::shared_ptr<SiblingCoordinator> sibling;
    std::shared_ptr<PingReplies> replies = std::make_shared<PingReplies>();
};

std::string gSelf;

std::string slicesFile(const std::string& name) { return gScratch + "/" + name + ".slices"; }

pid_t startPeer(const std::string& name, const std::vector<std::string>& options) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("QVL_BENCH_SLICES_FILE", slicesFile(name).c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> arguments {gSelf, "-N", name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(gSelf.c_str(), argv.data());
    ::_exit(127);
}

// Ends a peer (a busy one may need the hard way) and reads the slices it counted; -1 when it wrote none.
int64_t endPeer(Peer& peer) {
    if (peer.sibling) peer.sibling->attachDetachEventHandler(AttachDetach::DETACH, "messageReceived", "benchPing");
    if (peer.pid <= 0) return -1;
    ::kill(peer.pid, SIGTERM);
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (::waitpid(peer.pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(peer.pid, SIGKILL);
            ::waitpid(peer.pid, &status, 0);
            break;
        }
        // A's loop keeps running meanwhile, so that the peer's last lines are taken.
        InternalCoordinator::getInternalCoordinator()->runEventLoopUntil(10000, nullptr);
    }
    peer.pid = -1;
    int64_t slices = -1;
    std::ifstream(slicesFile(peer.name)) >> slices;
    std::filesystem::remove(slicesFile(peer.name));
    return slices;
}

// Processor time (user and system) of a process so far, in seconds; 0 when it cannot be read.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One ping to the peer's ping service and its reply, timed here; -1 when no reply came within 5 s.
double timedPing(Peer& peer) {
    const std::shared_ptr<InternalCoordinator> coordinator = InternalCoordinator::getInternalCoordinator();
    const int before = peer.replies->count;
    const auto start = Clock::now();
    if (!peer.sibling->ping()) return -1;
    coordinator->runEventLoopUntil(5000000, [&peer, before] { return peer.replies->count > before; });
    return peer.replies->count > before ? microsecondsSince(start) : -1;
}

// Starts the peer and pings it until it answers (it may take a moment to come up).
bool bringUp(Peer& peer, const std::vector<std::string>& options) {
    peer.pid = startPeer(peer.name, options);
    const std::shared_ptr<InternalCoordinator> coordinator = InternalCoordinator::getInternalCoordinator();
    // A name A already knows keeps its sibling: a second one of the same name would share its pipe.
    const std::string siblingName = "net.quorvalen.coordinator." + peer.name;
    peer.sibling = SiblingCoordinator::getSiblingCoordinator(siblingName);
    if (!peer.sibling)
        peer.sibling = std::dynamic_pointer_cast<SiblingCoordinator>(
            SiblingCoordinator::factoryFromParentName(coordinator, siblingName));
    if (!peer.sibling ||
        !peer.sibling->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "benchPing", peer.replies))
        return false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        if (timedPing(peer) >= 0) return true;
    }
    return false;
}

// A script started as a task of A's own.
std::shared_ptr<Task> startScript(const std::string& text) {
    const std::shared_ptr<OMStored> program = OMStored::undefinedFactory();
    if (!ParseTask::call(program, text)) return nullptr;
    std::shared_ptr<Task> task = EvalTask::factory(program, InternalCoordinator::getCoordinatorScope(), HandleReturnValue::UNWRAP);
    if (task) Task::startTask(task);
    return task;
}

void printDistribution(const char* what, const std::vector<double>& times) {
    std::printf("%s (%zu): median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n", what, times.size(),
                percentile(times, 0.5), percentile(times, 0.9), percentile(times, 0.99), percentile(times, 1.0));
}

// The whole in-process part; its own scratch session, so it does not meet the main coordinator of the
// all-process part.
void inProcessBenchmarks(int pings, int idleSeconds, int streamCount, int runs) {
    const std::string scratch = gScratch + "/a";
    for (const char* sub : {"/home", "/data", "/run", "/tmp"}) std::filesystem::create_directories(scratch + sub);
    ::setenv("HOME", (scratch + "/home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    ::setenv("TMPDIR", (scratch + "/tmp").c_str(), 1);
    const std::string counter = gScratch + "/count.qvs";

    Logger::setLogLevel(0);
    const char* arguments[] = {gSelf.c_str(), "-s", nullptr};
    if (!InternalCoordinator::init(2, arguments)) {
        std::printf("coordinator A does not start\n");
        return;
    }
    const std::shared_ptr<InternalCoordinator> coordinator = InternalCoordinator::getInternalCoordinator();

    // Both loops busy: b serves a remote script that never ends (a task of its loop, as any served script
    // is), A runs the same script as a task of its own. Two kinds: a script that yields every millisecond
    // (the loop never sleeps, but the pass is short), and one that computes (it takes every pass's whole
    // budget, so each message waits for it on every hop).
    // A ping through a loop with such a script waits for its budget on each hop: a fifth of the pings.
    struct Busy {
        const char* name;
        const char* script;
        int pings;
    };
    const Busy kinds[] = {
        {"no other task on either loop", "", pings},
        {"both loops kept awake by a script yielding each millisecond", "while (true) { yield(1) }", pings / 5},
        {"both loops busy with a computing script", "while (true) { n = 1 }", pings / 5},
    };
    for (const Busy& kind : kinds) {
        Peer b("b");
        if (!bringUp(b, {"-s"})) {
            std::printf("b does not answer pings\n");
            endPeer(b);
            continue;
        }
        std::shared_ptr<Task> spinner;
        if (*kind.script != '\0') {
            startScript(std::string("eval('") + kind.script + "', 'qvl:///net.quorvalen.coordinator.b/default', false)\n");
            spinner = startScript(std::string(kind.script) + "\n");
        }
        for (int i = 0; i < 100; ++i) timedPing(b);
        const double raw = rawPingPongMedian(20000);
        std::vector<double> times;
        const int64_t slicesBefore = InternalCoordinator::getCoordinatorTimesliceCount();
        const double bCpuBefore = cpuSeconds(b.pid);
        const double aCpuBefore = cpuSeconds(::getpid());
        const auto start = Clock::now();
        for (int i = 0; i < kind.pings; ++i) {
            const double t = timedPing(b);
            if (t >= 0) times.push_back(t);
        }
        const double seconds = microsecondsSince(start) / 1e6;
        const int64_t slices = InternalCoordinator::getCoordinatorTimesliceCount() - slicesBefore;
        const double bCpu = (cpuSeconds(b.pid) - bCpuBefore) / seconds;
        const double aCpu = (cpuSeconds(::getpid()) - aCpuBefore) / seconds;
        if (spinner) spinner->exit();
        coordinator->runEventLoopUntil(100000, nullptr);
        std::vector<double> evalTimes;
        for (int i = 0; i < 100 && *kind.script == '\0'; ++i) {
            const auto evalStart = Clock::now();
            const std::shared_ptr<Task> task = startScript("eval('x = 1', 'qvl:///net.quorvalen.coordinator.b/default')\n");
            if (task) coordinator->runEventLoopUntil(5000000, [&task] { return task->isTaskCompleted(); });
            if (task && task->isTaskCompleted()) evalTimes.push_back(microsecondsSince(evalStart));
        }
        if (!evalTimes.empty()) printDistribution("waiting eval A -> b -> A", evalTimes);
        std::printf("raw seqpacket ping-pong, same run: median %.1f us per round trip\n", raw);
        printDistribution((std::string("ping A -> b's ping service -> A, ") + kind.name).c_str(), times);
        if (*kind.script == '\0' && !times.empty()) {
            gSummary.pingMedian = percentile(times, 0.5);
            gSummary.pingRaw = raw;
        }
        std::printf("  median %.1fx the raw round trip; %d of %d answered; A %.0f slices/s; processor use while "
                    "pinging: A %.0f %%, b %.0f %%\n",
                    percentile(times, 0.5) / raw, static_cast<int>(times.size()), kind.pings,
                    static_cast<double>(slices) / seconds, aCpu * 100, bCpu * 100);
        endPeer(b);
    }

    // Idle: c waits with nothing to do (and so does A's loop), then one ping.
    Peer c("c");
    if (idleSeconds > 0 && bringUp(c, {"-s"})) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            coordinator->runEventLoopUntil(static_cast<int64_t>(idleSeconds) * 1000000, nullptr);
            const double t = timedPing(c);
            if (t >= 0) times.push_back(t);
            std::printf("  one ping after %d s idle: %.0f us\n", idleSeconds, t);
        }
        std::printf("ping A -> c after %d s idle: median %.0f us (of %zu)\n", idleSeconds, median(times), times.size());
    }
    endPeer(c);

    // Stream: N 100-byte data messages A -> d, closed by one waiting eval; a fresh d each run, so that its slice
    // count at the end covers its start, the stream and its end; a run without the stream gives the rest.
    if (streamCount > 0) {
        std::ofstream(counter) << "setDataRequestCallBack('count', function(url, id, data) { })\n";
        const std::string url = "qvl:///net.quorvalen.coordinator.d/default";
        const std::string data(100, 'd');
        const std::string script = "i = 0\nwhile (i < " + std::to_string(streamCount) + ") { sendData('" + data + "', '" +
                                   url + "', 'count'); i = i + 1 }\neval('x = 1', '" + url + "')\n";
        Peer control("d");
        int64_t baseSlices = -1;
        if (bringUp(control, {"-s", "-F", counter})) {
            startScript("eval('x = 1', '" + url + "')\n");
            coordinator->runEventLoopUntil(200000, nullptr);
        }
        baseSlices = endPeer(control);
        std::vector<double> rates, aRates, dRates;
        for (int run = 0; run < runs; ++run) {
            Peer d("d");
            if (!bringUp(d, {"-s", "-F", counter})) {
                endPeer(d);
                continue;
            }
            const int64_t aBefore = InternalCoordinator::getCoordinatorTimesliceCount();
            const auto start = Clock::now();
            const std::shared_ptr<Task> task = startScript(script);
            if (task) coordinator->runEventLoopUntil(120000000, [&task] { return task->isTaskCompleted(); });
            const double seconds = microsecondsSince(start) / 1e6;
            const int64_t aSlices = InternalCoordinator::getCoordinatorTimesliceCount() - aBefore;
            coordinator->runEventLoopUntil(200000, nullptr);
            const int64_t dSlices = endPeer(d);
            if (!task || !task->isTaskCompleted()) continue;
            rates.push_back(streamCount / seconds);
            aRates.push_back(static_cast<double>(aSlices) / seconds);
            if (dSlices >= 0 && baseSlices >= 0) dRates.push_back(static_cast<double>(dSlices - baseSlices) / seconds);
            std::printf("  stream run: %.0f messages/s, A %lld slices, d %lld slices (%lld without the stream)\n",
                        streamCount / seconds, static_cast<long long>(aSlices), static_cast<long long>(dSlices),
                        static_cast<long long>(baseSlices));
        }
        std::printf("stream of %d 100-byte data messages A -> d: %.0f messages/s; slices/s A %.0f, d %.0f (median of "
                    "%zu)\n",
                    streamCount, median(rates), median(aRates), median(dRates), rates.size());
    }

    // A, as the main coordinator, launches a sibling again when a message for it is still queued after it
    // ended: whatever holds one of the names now is ended too.
    for (const char* name : {"b", "c", "d"}) {
        const uint32_t holder = SiblingCoordinator::getProcessId(std::string("net.quorvalen.coordinator.") + name);
        if (holder == 0 || static_cast<pid_t>(holder) == ::getpid()) continue;
        ::kill(static_cast<pid_t>(holder), SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (::kill(static_cast<pid_t>(holder), 0) == 0 && Clock::now() < deadline) {
            coordinator->runEventLoopUntil(10000, nullptr);
            ::waitpid(static_cast<pid_t>(holder), nullptr, WNOHANG);
        }
        if (::kill(static_cast<pid_t>(holder), 0) == 0) ::kill(static_cast<pid_t>(holder), SIGKILL);
    }
    InternalCoordinator::terminate();
    coordinator->runEventLoopUntil(2000000, [] { return InternalCoordinator::isTerminatingAndIdle(); });
    InternalCoordinator::removePidFile();
    Task::releaseAllTasks();
    InternalCoordinator::releaseStatics();
    Pipes::closeAll();
}

// The closing table: one row a measure, "-" where it was not measured.
void printSummary() {
    const Summary& s = gSummary;
    const auto figure = [](double value, const char* format) {
        if (value < 0) return std::string("-");
        char text[96];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    std::printf("\n| measure | figure |\n|---|---|\n");
    std::printf("| waiting eval client -> main -> b -> main -> client, median, each process on its own core | %s |\n",
                figure(s.evalOwnCores, "%.0f us").c_str());
    std::printf("| the same with all three processes pinned to one core (cpu %d) | %s |\n", s.oneCore,
                figure(s.evalOneCore, "%.0f us").c_str());
    std::printf("| the same pinned, a run of N evals minus one of none, over N | %s |\n",
                figure(s.evalOneCoreMean, "%.0f us").c_str());
    std::printf("| system calls of main per eval (strace -f -c) | %s%s%s%s |\n", figure(s.syscallsPerEval, "%.1f").c_str(),
                s.topSyscalls.empty() ? "" : " (", s.topSyscalls.c_str(), s.topSyscalls.empty() ? "" : ")");
    std::printf("| system calls of the client per eval (strace -f -c) | %s%s%s%s |\n",
                figure(s.clientSyscallsPerEval, "%.1f").c_str(), s.clientTopSyscalls.empty() ? "" : " (",
                s.clientTopSyscalls.c_str(), s.clientTopSyscalls.empty() ? "" : ")");
    std::printf("| CPU of a client waiting 3 s for an answer (user + system) | %s over %s (a quick client: %s) |\n",
                figure(s.waitingClientCpuMs, "%.0f ms").c_str(), figure(s.waitingClientWallMs, "%.0f ms").c_str(),
                figure(s.quickClientCpuMs, "%.0f ms").c_str());
    std::printf("| idle coordinator wake-ups per second (voluntary context switches) | alone %s; main / b %s / %s "
                "just after the evals, %s / %s a few seconds later |\n",
                figure(s.idleWakeupsLone, "%.1f").c_str(), figure(s.idleWakeupsMainFirst, "%.1f").c_str(),
                figure(s.idleWakeupsBFirst, "%.1f").c_str(), figure(s.idleWakeupsMain, "%.1f").c_str(),
                figure(s.idleWakeupsB, "%.1f").c_str());
    std::printf("| ping A -> b -> A over the raw round trip, same run | %s (%s against %s) |\n",
                figure(s.pingMedian >= 0 && s.pingRaw > 0 ? s.pingMedian / s.pingRaw : -1, "%.1fx").c_str(),
                figure(s.pingMedian, "%.0f us").c_str(), figure(s.pingRaw, "%.1f us").c_str());
    std::printf("| raw seqpacket round trip (all-process part) | %s |\n", figure(s.raw, "%.1f us").c_str());
    std::printf("| python3 multiprocessing.connection request/response, median | %s |\n",
                figure(s.python, "%.1f us").c_str());
    if (!s.notes.empty()) std::printf("%s", s.notes.c_str());
}

// The program itself, as qvl's entry runs it; its coordinator slices go to the file the environment names.
int runAsProgram(int argc, char** argv) {
    const int status = runProgram(argc, argv);
    if (const char* file = std::getenv("QVL_BENCH_SLICES_FILE"))
        std::ofstream(file) << InternalCoordinator::getCoordinatorTimesliceCount() << "\n";
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] == '-') return runAsProgram(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvl_coordinator_bench <path of qvl> [--evals N] [--pinned-evals N] [--idle-seconds S] "
                             "[--stream N] [--runs R] [--pings N] [--in-process-only]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string qvl = argv[1];
    int evalCount = 2000;
    int idleSeconds = 2;
    int pings = 1000;
    bool inProcessOnly = false;
    int streamCount = 5000;
    int runs = 3;
    int pinnedEvals = 300;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--in-process-only") {
            inProcessOnly = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) break;
        const int value = std::atoi(argv[i + 1]);
        if (option == "--evals") evalCount = value;
        if (option == "--idle-seconds") idleSeconds = value;
        if (option == "--stream") streamCount = value;
        if (option == "--runs") runs = value;
        if (option == "--pings") pings = value;
        if (option == "--pinned-evals") pinnedEvals = value;
    }
    char scratch[] = "/tmp/qvl-coordinator-bench-XXXXXX";
    if (!::mkdtemp(scratch)) return 1;
    gScratch = scratch;
    for (const char* sub : {"/home", "/data", "/run", "/tmp"}) std::filesystem::create_directories(gScratch + sub);
    if (!inProcessOnly) allProcessBenchmarks(qvl, evalCount, pinnedEvals, streamCount, runs, std::max(idleSeconds, 1));

    gSelf = std::filesystem::read_symlink("/proc/self/exe").string();
    inProcessBenchmarks(pings, idleSeconds, streamCount, runs);
    std::filesystem::remove_all(gScratch);
    printSummary();
    return 0;
}

// Benchmarks of the qvl program as a user meets it: start to exit of `qvl -v` and of a trivial script (with
// /bin/true for scale), the CPU
// an idle server uses, how fast `qvl -I` answers a statement after a quiet second, a loop fed to -I against
// the same loop run with -f, and the self-test mode (`qvl -t y -w 0`) start to exit. Each child runs with HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR in a
// scratch folder of its own.
// Whole-process workloads: a script file holding a literal document of about 5 MB (`x = [ ... ]`) run with
// `qvl -f`, its wall time as MB/s and its peak memory (ru_maxrss), beside Python 3's `json.load` of the same
// document as JSON when python3 is on PATH; and 100,000 appends `s += 'x'` run with `qvl -f`, less a run of
// the same loop without the append and one of no passes, per append. --workloads-only runs these alone.
//   qvl_program_bench <path of qvl> [--starts N] [--idle-seconds S] [--latency-samples N] [--document-mb M]
//                     [--appends N] [--workload-runs R] [--workloads-only]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QvlScriptWorkloads.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string gScratch;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name != "HOME" && name != "XDG_DATA_HOME" && name != "XDG_RUNTIME_DIR" && name != "TMPDIR")
            environment.push_back(text);
    }
    environment.push_back("HOME=" + gScratch + "/home");
    environment.push_back("XDG_DATA_HOME=" + gScratch + "/data");
    environment.push_back("XDG_RUNTIME_DIR=" + gScratch + "/run");
    environment.push_back("TMPDIR=" + gScratch + "/tmp");
    return environment;
}

// Starts qvl; stdinFd / stdoutFd of -1 become /dev/null.
pid_t start(const std::string& qvl, const std::vector<std::string>& arguments, int stdinFd = -1, int stdoutFd = -1) {
    std::vector<std::string> argv{qvl};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // A name without a slash (python3) is looked for on PATH.
    if (posix_spawnp(&pid, qvl.c_str(), &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

// Milliseconds from the start of `program arguments` to its exit, over `count` runs: the median.
double startToExit(const std::string& qvl, const std::vector<std::string>& arguments, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto started = Clock::now();
        const pid_t pid = start(qvl, arguments);
        if (pid < 0) return -1;
        waitFor(pid);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    return median(times);
}

// A whole run of a program: wall time, peak resident memory and whether it ended with 0.
struct RunCost {
    double milliseconds = -1;
    double peakMegabytes = -1;
    bool ok = false;
};

RunCost costOf(const std::string& program, const std::vector<std::string>& arguments, int stdoutFd = -1) {
    RunCost cost;
    const auto started = Clock::now();
    const pid_t pid = start(program, arguments, -1, stdoutFd);
    if (pid < 0) return cost;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    cost.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    cost.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// "median (min-max)" of the values.
std::string spread(std::vector<double> values, const char* format) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    char text[160];
    char part[48];
    std::string result;
    std::snprintf(part, sizeof part, format, values[values.size() / 2]);
    result = part;
    std::snprintf(part, sizeof part, format, values.front());
    std::snprintf(text, sizeof text, " (%s-", part);
    result += text;
    std::snprintf(part, sizeof part, format, values.back());
    result += std::string(part) + ")";
    return result;
}

// Python's json.load of the document, timed inside Python: it prints the seconds of the load.
const char* kJsonLoad = "import json, sys, time\n"
                        "started = time.perf_counter()\n"
                        "with open(sys.argv[1]) as f:\n"
                        "    document = json.load(f)\n"
                        "print('%.6f' % (time.perf_counter() - started))\n";

// The 5 MB literal document through `qvl -f`, beside Python's json.load of the same text.
void documentWorkload(const std::string& qvl, double megabytes, int runs) {
    size_t elements = 0;
    const std::string document = QvlBench::literalDocument(static_cast<size_t>(megabytes * 1048576), elements);
    const double size = static_cast<double>(document.size()) / 1048576.0;
    const std::string script = gScratch + "/document.qvs";
    const std::string json = gScratch + "/document.json";
    const std::string empty = gScratch + "/empty.qvs";
    std::ofstream(script) << "x = " << document;
    std::ofstream(json) << document;
    std::ofstream(empty) << "x = 1\n";
    std::vector<double> rates, peaks, times, emptyTimes, emptyPeaks;
    for (int run = 0; run < runs; ++run) {
        const RunCost cost = costOf(qvl, {"-f", script});
        if (!cost.ok) {
            std::printf("qvl -f document.qvs did not end with 0\n");
            continue;
        }
        times.push_back(cost.milliseconds);
        rates.push_back(size / (cost.milliseconds / 1000.0));
        peaks.push_back(cost.peakMegabytes);
        const RunCost none = costOf(qvl, {"-f", empty});
        if (none.ok) {
            emptyTimes.push_back(none.milliseconds);
            emptyPeaks.push_back(none.peakMegabytes);
        }
    }
    std::printf("document of %.2f MB (%zu elements) loaded by a script, qvl -f, whole process: %s MB/s, %s ms, peak "
                "%s MB (a script of `x = 1`: %s ms, peak %s MB)\n",
                size, elements, spread(rates, "%.1f").c_str(), spread(times, "%.0f").c_str(),
                spread(peaks, "%.0f").c_str(), spread(emptyTimes, "%.1f").c_str(), spread(emptyPeaks, "%.1f").c_str());
    if (!onPath("python3")) {
        std::printf("python3 is not on PATH: its json.load of the document is not measured\n");
        return;
    }
    // The interpreter itself rather than a launcher in front of it (a shim), so that the whole-process time and
    // peak are Python's own.
    std::string python = "python3";
    if (FILE* pipe = popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
        char path[4096] = {};
        if (std::fgets(path, sizeof path, pipe) && path[0] == '/') python.assign(path, std::strcspn(path, "\n"));
        pclose(pipe);
    }
    const std::string loader = gScratch + "/load.py";
    std::ofstream(loader) << kJsonLoad;
    std::vector<double> loadRates, wholeRates, pyPeaks;
    for (int run = 0; run < runs; ++run) {
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0) return;
        const RunCost cost = costOf(python, {loader, json}, output[1]);
        close(output[1]);
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
        close(output[0]);
        const double seconds = std::atof(text.c_str());
        if (!cost.ok || seconds <= 0) {
            std::printf("python3 json.load did not give its figure\n");
            continue;
        }
        loadRates.push_back(size / seconds);
        wholeRates.push_back(size / (cost.milliseconds / 1000.0));
        pyPeaks.push_back(cost.peakMegabytes);
    }
    std::printf("the same document as JSON, python3 json.load: %s MB/s (the load alone), %s MB/s (whole process), "
                "peak %s MB\n",
                spread(loadRates, "%.1f").c_str(), spread(wholeRates, "%.1f").c_str(), spread(pyPeaks, "%.0f").c_str());
}

// N appends `s += 'x'` through `qvl -f`, less the same loop without the append, and less no passes at all.
void appendWorkload(const std::string& qvl, long appends, int runs) {
    const auto loopFile = [](const char* name, long passes, bool append) {
        const std::string path = gScratch + "/" + name;
        std::ofstream(path) << "s = ''; i = 0; while (i < " << passes << ") { " << (append ? "s += 'x'; " : "")
                            << "i = i + 1 }\n";
        return path;
    };
    const std::string withAppends = loopFile("appends.qvs", appends, true);
    const std::string loopOnly = loopFile("loop-only.qvs", appends, false);
    const std::string none = loopFile("no-appends.qvs", 0, true);
    std::vector<double> overNone, overLoop, whole;
    for (int run = 0; run < runs; ++run) {
        const RunCost many = costOf(qvl, {"-f", withAppends});
        const RunCost loop = costOf(qvl, {"-f", loopOnly});
        const RunCost zero = costOf(qvl, {"-f", none});
        if (!many.ok || !loop.ok || !zero.ok) {
            std::printf("an append run did not end with 0\n");
            continue;
        }
        whole.push_back(many.milliseconds);
        overNone.push_back((many.milliseconds - zero.milliseconds) * 1000.0 / static_cast<double>(appends));
        overLoop.push_back((many.milliseconds - loop.milliseconds) * 1000.0 / static_cast<double>(appends));
    }
    std::printf("%ld appends s += 'x' through qvl -f: %s ms whole process; per append %s us over a run of no "
                "passes, %s us over the same loop without the append\n",
                appends, spread(whole, "%.0f").c_str(), spread(overNone, "%.2f").c_str(),
                spread(overLoop, "%.2f").c_str());
}

// CPU time (user + system, clock ticks) of a process so far.
long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::atol(field.c_str());
        if (index == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// Reads from the descriptor until the text holds `wanted` lines or 5 s pass.
bool readLines(int fd, int wanted, std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (std::count(text.begin(), text.end(), '\n') < wanted) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[256];
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count <= 0) return false;
        text.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

void writeAll(int fd, const std::string& text) {
    size_t offset = 0;
    while (offset < text.size()) {
        const ssize_t written = write(fd, text.data() + offset, text.size() - offset);
        if (written <= 0) return;
        offset += static_cast<size_t>(written);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qvl_program_bench <path of qvl> [--starts N] [--idle-seconds S] [--latency-samples N] "
                             "[--document-mb M] [--appends N] [--workload-runs R] [--workloads-only]\n");
        return 2;
    }
    const std::string qvl = argv[1];
    int starts = 200;
    int idleSeconds = 10;
    int latencySamples = 10;
    double documentMegabytes = 5;
    long appends = 100000;
    int workloadRuns = 3;
    bool workloadsOnly = false;
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--workloads-only") {
            workloadsOnly = true;
            --i;
            continue;
        }
        if (i + 1 >= argc) break;
        const int value = std::atoi(argv[i + 1]);
        if (option == "--starts") starts = value;
        if (option == "--idle-seconds") idleSeconds = value;
        if (option == "--latency-samples") latencySamples = value;
        if (option == "--document-mb") documentMegabytes = std::atof(argv[i + 1]);
        if (option == "--appends") appends = std::atol(argv[i + 1]);
        if (option == "--workload-runs") workloadRuns = value;
    }
    char scratch[] = "/tmp/qvl-program-bench-XXXXXX";
    if (!mkdtemp(scratch)) return 1;
    gScratch = scratch;
    for (const char* folder : {"/home", "/data", "/run", "/tmp"}) mkdir((gScratch + folder).c_str(), 0700);
    const std::string trivial = gScratch + "/trivial.qvs";
    std::ofstream(trivial) << "x = 1\n";
    const std::string loopText = "i = 0; while (i < 1000000) { i = i + 1 }\n";
    const std::string loop = gScratch + "/loop.qvs";
    std::ofstream(loop) << loopText;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    documentWorkload(qvl, documentMegabytes, workloadRuns);
    appendWorkload(qvl, appends, workloadRuns);
    if (workloadsOnly) {
        std::string cleanup = "rm -rf " + gScratch;
        return std::system(cleanup.c_str()) == 0 ? 0 : 1;
    }

    // The machine's own cost of a process start, for scale.
    std::printf("/bin/true, start to exit: median %.2f ms over %d starts\n", startToExit("/bin/true", {}, starts),
                starts);
    std::printf("qvl -v, start to exit: median %.2f ms over %d starts\n", startToExit(qvl, {"-v"}, starts), starts);
    std::printf("qvl trivial.qvs, start to exit: median %.2f ms over %d starts\n", startToExit(qvl, {trivial}, starts),
                starts);

    // Idle server: CPU over the quiet period, after a second to settle.
    {
        const pid_t server = start(qvl, {"-s"});
        sleep(1);
        const long before = cpuTicks(server);
        sleep(static_cast<unsigned>(idleSeconds));
        const long after = cpuTicks(server);
        kill(server, SIGTERM);
        waitFor(server);
        const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
                               idleSeconds;
        std::printf("qvl -s idle: %.2f %% CPU over %d s\n", percent, idleSeconds);
    }

    // -I: a statement written after a quiet second, to its answer.
    {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return 1;
        const pid_t child = start(qvl, {"-I"}, input[0], output[1]);
        close(input[0]);
        close(output[1]);
        std::vector<double> latencies;
        std::string text;
        for (int i = 1; i <= latencySamples; ++i) {
            sleep(1);
            const auto written = Clock::now();
            writeAll(input[1], "1 + 1\n");
            if (!readLines(output[0], i, text)) break;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
        }
        close(input[1]);
        waitFor(child);
        close(output[0]);
        std::printf("qvl -I, statement after 1 s idle to its answer: median %.3f ms over %zu samples\n",
                    median(latencies), latencies.size());
    }

    // The same loop through -f and through -I.
    {
        const double viaFile = startToExit(qvl, {"-f", loop}, 3);
        std::vector<double> times;
        for (int run = 0; run < 3; ++run) {
            int input[2];
            if (pipe2(input, O_CLOEXEC) != 0) return 1;
            const auto started = Clock::now();
            const pid_t child = start(qvl, {"-I"}, input[0]);
            close(input[0]);
            writeAll(input[1], loopText);
            close(input[1]);
            const int status = waitFor(child);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("qvl -I ended with status %d\n", status);
        }
        const double viaStdIn = median(times);
        std::printf("loop of 1,000,000 passes: -f %.0f ms, -I %.0f ms (%+.1f %%)\n", viaFile, viaStdIn,
                    100.0 * (viaStdIn - viaFile) / viaFile);
    }
    // The self-test mode with every suite, the reflector launched from the program itself.
    {
        const std::string sysConfig = gScratch + "/data/net.quorvalen/SysConfig";
        mkdir((gScratch + "/data/net.quorvalen").c_str(), 0700);
        mkdir(sysConfig.c_str(), 0700);
        const std::string reflector = "net.quorvalen.coordinator.reflector";
        {
            std::ofstream config(sysConfig + "/config.ini");
            config << "[config." << reflector << "]\nappPath = \"" << qvl << "\", \"-n " << reflector << "\"\n";
        }
        chmod((sysConfig + "/config.ini").c_str(), 0600);
        // Under a name, the run launches the main coordinator that relays to the reflector and ends both again;
        // the slowest run shows a wait for an end that the run did not learn of at once.
        struct SelfTestRun {
            const char* label;
            std::vector<std::string> arguments;
            int runs;
        };
        const SelfTestRun selfTestRuns[] = {{"qvl -t y -w 0 with the reflector", {"-t", "y", "-w", "0"}, 3},
                                            {"qvl -N mine -t y -w 0, main launched", {"-N", "mine", "-t", "y", "-w", "0"}, 10}};
        for (const SelfTestRun& selfTestRun : selfTestRuns) {
            std::vector<double> times;
            int failures = 0;
            for (int run = 0; run < selfTestRun.runs; ++run) {
                const auto started = Clock::now();
                const pid_t child = start(qvl, selfTestRun.arguments);
                if (child < 0) return 1;
                const int status = waitFor(child);
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
            }
            std::printf("selftest, %s: median %.0f ms, slowest %.0f ms over %d runs%s\n", selfTestRun.label,
                        median(times), *std::max_element(times.begin(), times.end()), selfTestRun.runs,
                        failures == 0 ? "" : " (SOME RUNS FAILED)");
        }
    }
    std::string cleanup = "rm -rf " + gScratch;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

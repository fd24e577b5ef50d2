// Benchmarks of the qvl program as a user meets it: start to exit of `qvl -v` and of a trivial script (with
// /bin/true for scale), the CPU
// an idle server uses, how fast `qvl -I` answers a statement after a quiet second, a loop fed to -I against
// the same loop run with -f, and the self-test mode (`qvl -t y -w 0`) start to exit. Each child runs with HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR in a
// scratch folder of its own.
//   qvl_program_bench <path of qvl> [--starts N] [--idle-seconds S] [--latency-samples N]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
    if (posix_spawn(&pid, qvl.c_str(), &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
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
        std::fprintf(stderr, "usage: qvl_program_bench <path of qvl> [--starts N] [--idle-seconds S] [--latency-samples N]\n");
        return 2;
    }
    const std::string qvl = argv[1];
    int starts = 200;
    int idleSeconds = 10;
    int latencySamples = 10;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--starts") starts = value;
        if (option == "--idle-seconds") idleSeconds = value;
        if (option == "--latency-samples") latencySamples = value;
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
        std::vector<double> times;
        int failures = 0;
        for (int run = 0; run < 3; ++run) {
            const auto started = Clock::now();
            const pid_t child = start(qvl, {"-t", "y", "-w", "0"});
            if (child < 0) return 1;
            const int status = waitFor(child);
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
        std::printf("selftest, qvl -t y -w 0 with the reflector: median %.0f ms over 3 runs%s\n", median(times),
                    failures == 0 ? "" : " (SOME RUNS FAILED)");
    }
    std::string cleanup = "rm -rf " + gScratch;
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

// The roads comparison of the real program: scripts made by the roads fuzz target's generator (QvlRoadsScripts.h),
// each with one feature switched on, run as a script file, through `-f -`, through `-I` and at the console on a
// pseudo-terminal (each line end typed as Enter, a CR); what a script writes (stdErr) is compared, and the cases
// in which a road writes otherwise than the parser reads the text are counted per feature.
//
//   qvl_roads_compare QVL [--cases N] [--jobs J] [--feature NAME]... [--show K] [--long-kib L] [--inputs DIR]
//                         [--deadline SECONDS]
//
// A case differs when its script (whose statements all parse) writes on -f -, -I or the console otherwise than
// as a file, or when the same script with a statement that does not parse writes anything as a file, ends with
// status 0 as a file, or writes on another road otherwise than the script without that statement writes as a
// file. "ran the document" counts the cases in which the failed statement's here-document ran on some road.
// Case k of a feature is always the same script (its choices come from a counter-based generator), so that runs
// of two builds compare the same scripts. --show prints the first K differing cases of each feature. --inputs
// compares the scripts of the roads fuzz target's inputs in DIR instead (their first two bytes choose the features, as
// in the target), and names each that differs.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QvlRoadsScripts.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A run that has not ended by then has hung (--deadline).
std::chrono::seconds gRunDeadline(120);
constexpr size_t kChoiceBytes = 400;

struct Run {
    bool ended = false;
    int status = -1;
    std::string writes;  // standard error
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Waits for the child until the deadline; kills it then.
Run waitFor(pid_t pid, const std::string& errPath) {
    Run run;
    const auto until = Clock::now() + gRunDeadline;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.ended = true;
            break;
        }
        if (Clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::poll(nullptr, 0, 2);
    }
    run.status = run.ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.writes = fileText(errPath);
    return run;
}

// One worker's folders and environment: its own data, runtime and temporary folders, so that the workers' runs
// (all of them the main coordinator) never meet.
class Worker {
public:
    Worker(const std::string& program, const std::string& folder) : fProgram(program), fFolder(folder) {
        std::filesystem::create_directories(folder + "/home");
        std::filesystem::create_directories(folder + "/tmp");
        ::mkdir((folder + "/run").c_str(), 0700);
        ::mkdir((folder + "/data").c_str(), 0700);
        ::mkdir((folder + "/data/net.quorvalen").c_str(), 0700);
        ::mkdir((folder + "/data/net.quorvalen/SysConfig").c_str(), 0700);
        // Log lines go to a file: standard error holds only what the script writes.
        writeFile(folder + "/data/net.quorvalen/SysConfig/config.ini", "[config]\nlogFile = " + folder + "/log.txt\n");
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            if (text.rfind("HOME=", 0) == 0 || text.rfind("XDG_", 0) == 0 || text.rfind("TMPDIR=", 0) == 0) continue;
            fEnvironment.push_back(text);
        }
        fEnvironment.push_back("HOME=" + folder + "/home");
        fEnvironment.push_back("XDG_DATA_HOME=" + folder + "/data");
        fEnvironment.push_back("XDG_RUNTIME_DIR=" + folder + "/run");
        fEnvironment.push_back("TMPDIR=" + folder + "/tmp");
    }

    // qvl with the arguments, its standard input the file at `inputPath`.
    Run runQvl(const std::vector<std::string>& arguments, const std::string& inputPath) {
        const std::string errPath = fFolder + "/err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv{fProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::vector<char*> args = pointers(argv);
        const std::vector<char*> env = pointers(fEnvironment);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, fProgram.c_str(), &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return Run();
        return waitFor(pid, errPath);
    }

    // qvl -i on a pseudo-terminal, its output and errors in files: the keys typed once it reads keys, each line
    // end as Enter (a CR), then Ctrl-D on an empty line.
    Run runAtConsole(const std::string& text) {
        const std::string errPath = fFolder + "/err";
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return Run();
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::vector<std::string> argv{fProgram, "-i", "-e", "0"};
        const std::vector<char*> args = pointers(argv);
        const std::vector<char*> env = pointers(fEnvironment);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
            ::dup2(slave, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::close(master);
            ::close(slave);
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        Run run;
        if (pid > 0) {
            // Raw mode first: before it the terminal would read the lines itself.
            const auto until = Clock::now() + gRunDeadline;
            termios settings{};
            while (Clock::now() < until && ::tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ICANON) != 0) {
                ::poll(nullptr, 0, 1);
            }
            std::string keys;
            for (size_t k = 0; k < text.size(); ++k) {
                if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
                keys += text[k] == '\n' ? '\r' : text[k];
            }
            if (keys.empty() || keys.back() != '\r') keys += '\r';
            keys += '\x04';
            // The console holds the terminal from here on: once it has ended, a write fails instead of waiting.
            ::close(slave);
            slave = -1;
            for (size_t at = 0; at < keys.size();) {
                const ssize_t written = ::write(master, keys.data() + at, keys.size() - at);
                if (written <= 0) break;
                at += static_cast<size_t>(written);
            }
            run = waitFor(pid, errPath);
        }
        ::close(master);
        if (slave >= 0) ::close(slave);
        return run;
    }

private:
    static std::vector<char*> pointers(const std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
        result.push_back(nullptr);
        return result;
    }
    std::string fProgram;
    std::string fFolder;
    std::vector<std::string> fEnvironment;
};

// The choice bytes of case `k` of a feature: a counter-based generator (splitmix64), the same on every machine.
std::vector<uint8_t> choiceBytes(uint64_t feature, uint64_t k) {
    uint64_t state = feature * 0x9E3779B97F4A7C15ull + k * 0xD1B54A32D192ED03ull + 1;
    std::vector<uint8_t> bytes(kChoiceBytes);
    for (uint8_t& byte : bytes) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        byte = static_cast<uint8_t>(z ^ (z >> 31));
    }
    return bytes;
}

struct Outcome {
    bool differs = false;
    bool ranDocument = false;
    std::string report;
};

Outcome compareCase(Worker& worker, const std::string& folder, const QvlRoads::ScriptMaker::Scripts& scripts) {
    Outcome outcome;
    const auto note = [&outcome](const std::string& what) {
        outcome.differs = true;
        outcome.report += what + "\n";
    };
    const std::string path = folder + "/script.qvs";
    writeFile(path, scripts.valid);
    const Run asFile = worker.runQvl({"-w", "0", "-f", path}, "/dev/null");
    if (!asFile.ended || asFile.status != 0) note("the valid script as a file: status " + std::to_string(asFile.status));
    const auto compare = [&](const std::string& road, const Run& run, const std::string& expected) {
        if (run.writes.find(QvlRoads::kFailedStatementRan) != std::string::npos) {
            outcome.ranDocument = true;
        }
        if (run.ended && run.writes == expected) return;
        note("--- " + road + (run.ended ? "" : " (did not end)") + ":\n" + run.writes + "\n--- expected:\n" + expected);
    };
    compare("-f -", worker.runQvl({"-w", "0", "-f", "-"}, path), asFile.writes);
    compare("-I", worker.runQvl({"-w", "0", "-I"}, path), asFile.writes);
    compare("console", worker.runAtConsole(scripts.valid), asFile.writes);
    writeFile(path, scripts.withFailing);
    const Run failingFile = worker.runQvl({"-w", "0", "-f", path}, "/dev/null");
    if (!failingFile.ended || failingFile.status != 1 || !failingFile.writes.empty()) {
        note("the script with a failing statement as a file: status " + std::to_string(failingFile.status) +
             ", wrote:\n" + failingFile.writes);
    }
    compare("-f -, with a failing statement", worker.runQvl({"-w", "0", "-f", "-"}, path), asFile.writes);
    compare("-I, with a failing statement", worker.runQvl({"-w", "0", "-I"}, path), asFile.writes);
    compare("console, with a failing statement", worker.runAtConsole(scripts.withFailing), asFile.writes);
    if (outcome.differs) {
        outcome.report = "=== script:\n" + scripts.valid + "\n=== with a failing statement:\n" + scripts.withFailing +
                         "\n" + outcome.report;
    }
    return outcome;
}

// The fuzz target's inputs in the folder, each compared as the target makes its scripts; the status is 1 when one
// differs.
int compareInputs(const std::string& program, const std::string& scratch, const std::string& folder,
                  size_t longBytes, size_t show) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    Worker worker(program, scratch + "/inputs");
    size_t differing = 0;
    for (const std::filesystem::path& file : files) {
        const std::string text = fileText(file.string());
        QvlRoads::Choices choices(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        const uint16_t features = QvlRoads::pickFeatures(choices);
        const QvlRoads::ScriptMaker::Scripts scripts =
            QvlRoads::ScriptMaker(choices, features, "stdErr", longBytes).scripts();
        const Outcome outcome = compareCase(worker, scratch + "/inputs", scripts);
        std::string names;
        for (const QvlRoads::FeatureName& named : QvlRoads::kFeatureNames) {
            if (features & named.feature) names += std::string(names.empty() ? "" : ", ") + named.name;
        }
        std::printf("%s [%s]: %s%s\n", file.filename().c_str(), names.c_str(), outcome.differs ? "differs" : "same",
                    outcome.ranDocument ? ", the failed statement's document ran" : "");
        if (outcome.differs && differing++ < show) std::printf("%s\n", outcome.report.c_str());
    }
    return differing == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr, "usage: qvl_roads_compare QVL [--cases N] [--jobs J] [--feature NAME]... [--show K] "
                         "[--long-kib L] [--inputs DIR] [--deadline SECONDS]\nfeatures:");
    for (const QvlRoads::FeatureName& named : QvlRoads::kFeatureNames) std::fprintf(stderr, " \"%s\"", named.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string program = std::filesystem::absolute(argv[1]).string();
    size_t cases = 500;
    size_t jobs = 3;
    size_t show = 0;
    size_t longKiB = 17 << 10;
    std::string inputs;
    std::vector<QvlRoads::FeatureName> features;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--cases") {
            cases = std::strtoul(value.c_str(), nullptr, 10);
        } else if (option == "--jobs") {
            jobs = std::max<size_t>(1, std::strtoul(value.c_str(), nullptr, 10));
        } else if (option == "--show") {
            show = std::strtoul(value.c_str(), nullptr, 10);
        } else if (option == "--long-kib") {
            longKiB = std::strtoul(value.c_str(), nullptr, 10);
        } else if (option == "--inputs") {
            inputs = value;
        } else if (option == "--deadline") {
            gRunDeadline = std::chrono::seconds(std::max<unsigned long>(1, std::strtoul(value.c_str(), nullptr, 10)));
        } else if (option == "--feature") {
            bool known = false;
            for (const QvlRoads::FeatureName& named : QvlRoads::kFeatureNames) {
                if (value == named.name) {
                    features.push_back(named);
                    known = true;
                }
            }
            if (!known) return usage();
        } else {
            return usage();
        }
    }
    if (features.empty()) features.assign(std::begin(QvlRoads::kFeatureNames), std::end(QvlRoads::kFeatureNames));
    char scratch[] = "/tmp/qvl-roads-XXXXXX";
    if (!::mkdtemp(scratch)) return 2;
    if (!inputs.empty()) {
        const int status = compareInputs(program, scratch, inputs, longKiB << 10, show);
        std::error_code error;
        std::filesystem::remove_all(scratch, error);
        return status;
    }
    std::printf("%s, %zu cases per feature\n", program.c_str(), cases);
    for (const QvlRoads::FeatureName& named : features) {
        std::atomic<size_t> next{0};
        std::atomic<size_t> differing{0};
        std::atomic<size_t> ranDocument{0};
        std::mutex printing;
        size_t shown = 0;
        const auto started = Clock::now();
        std::vector<std::thread> workers;
        for (size_t j = 0; j < jobs; ++j) {
            workers.emplace_back([&, j] {
                const std::string folder = std::string(scratch) + "/worker" + std::to_string(j);
                Worker worker(program, folder);
                for (size_t k = next++; k < cases; k = next++) {
                    const std::vector<uint8_t> bytes = choiceBytes(named.feature, k);
                    QvlRoads::Choices choices(bytes.data(), bytes.size());
                    const QvlRoads::ScriptMaker::Scripts scripts =
                        QvlRoads::ScriptMaker(choices, named.feature, "stdErr", longKiB << 10).scripts();
                    const Outcome outcome = compareCase(worker, folder, scripts);
                    if (outcome.ranDocument) ++ranDocument;
                    if (!outcome.differs) continue;
                    ++differing;
                    const std::lock_guard<std::mutex> lock(printing);
                    if (shown < show) {
                        ++shown;
                        std::printf("### %s, case %zu\n%s\n", named.name, k, outcome.report.c_str());
                    }
                }
            });
        }
        for (std::thread& worker : workers) worker.join();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
        std::printf("%-56s %4zu of %zu differ; the failed statement's document ran in %zu (%lld s)\n", named.name,
                    differing.load(), cases, ranDocument.load(), static_cast<long long>(seconds));
        std::fflush(stdout);
    }
    std::error_code error;
    std::filesystem::remove_all(scratch, error);
    return 0;
}

// A main coordinator under load and abuse from a same-user peer, each a real process: floods of empty and
// garbage lines, a stalled partial string, writers holding large partial strings, idle connections,
// descriptors exhausted, a termination signal over a backlog. The tests assert the coordinator's answers, the
// lines of its log, its CPU time, descriptors and resident memory from /proc. A deadline only bounds a hang;
// a CPU figure is compared with the wall time of the same window, never with a fixed speed.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace intake_under_load {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;
using QvlTesting::stressSize;
using Clock = std::chrono::steady_clock;

const std::string kMain = "net.quorvalen.coordinator.main";
const std::string kUrlMain = "qvl:///" + kMain + "/default";
const std::string kQuietMicroseconds = std::to_string(QvlTesting::kHangDeadlineMicroseconds / 2);

using QvlTesting::countOf;
using QvlTesting::fileText;

// The CPU time (user and system) the process has used, in clock ticks, from /proc/<pid>/stat.
long cpuTicks(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks; the fields after it are counted from its closing parenthesis.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::atol(field.c_str());
        if (index == 15) {
            stime = std::atol(field.c_str());
            break;
        }
    }
    return utime + stime;
}

size_t openDescriptors(pid_t pid) {
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

long residentKiB(pid_t pid) {
    std::istringstream status(fileText("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The CPU a process used over a window, as a share of the window's wall time (1.0: one core all the time).
class CpuWindow {
public:
    explicit CpuWindow(pid_t pid) : fPid(pid), fTicks(cpuTicks(pid)), fStart(Clock::now()) {}
    double share() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - fStart).count();
        return static_cast<double>(cpuTicks(fPid) - fTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    }

private:
    pid_t fPid;
    long fTicks;
    Clock::time_point fStart;
};

// What a spinning reader burns is about one core; a reader that waits on readiness uses a few percent at most,
// also under the sanitizers. The bound lies far from both.
constexpr double kIdleShare = 0.25;

// A measurement window: CPU is compared with the wall time it spans, so its length only sets the resolution.
void measurementWindow() { std::this_thread::sleep_for(std::chrono::milliseconds(stressSize(1000, 500))); }

class IntakeUnderLoadTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        fPipePath = dataFolder() + "NamedPipes/" + kMain;
    }

    std::string dataFolder() const { return std::string(std::getenv("XDG_DATA_HOME")) + "/net.quorvalen/"; }

    void writeConfig(const std::string& extra) const {
        std::filesystem::create_directories(dataFolder() + "SysConfig");
        std::ofstream(dataFolder() + "SysConfig/config.ini")
            << "[config]\n"
               "delayQuitMicroseconds = " << kQuietMicroseconds << "\n"
               "remoteTimeoutMicroseconds = " << kQuietMicroseconds << "\n"
            << extra;
    }

    // The main coordinator as a server, running once its pipe is published; its log goes to a file.
    bool startMain(ChildProcess& main, const std::string& extraConfig = "") {
        writeConfig(extraConfig);
        fMainLog = tempDir() + "main.err";
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "main.out";
        options.stderrPath = fMainLog;
        if (!main.spawn(QVL_PROGRAM, {"-s"}, options)) return false;
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(fPipePath); });
    }
    std::string mainLog() const { return fileText(fMainLog); }

    // A peer process with the arguments after its mode and the pipe; READY is its last argument.
    bool startPeer(ChildProcess& peer, const std::string& mode, const std::vector<std::string>& arguments,
                   std::string& readyFile) {
        readyFile = tempDir() + "peer" + std::to_string(++fPeers) + ".ready";
        std::vector<std::string> all {mode, fPipePath};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.push_back(readyFile);
        ChildProcess::Options options;
        options.stderrPath = tempDir() + "peer" + std::to_string(fPeers) + ".err";
        return peer.spawn(QVL_PIPE_PEER, all, options);
    }
    static bool waitForFile(const std::string& path) {
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return std::filesystem::exists(path); });
    }
    bool waitForLog(const std::string& text) const {
        return QvlTesting::waitUntil(kHangDeadline, [&]() { return mainLog().find(text) != std::string::npos; });
    }

    struct Answer {
        bool ended = false;
        int exitStatus = -1;
        std::string out;
    };
    // A short-lived client that sends the script to main with -r and prints what comes back.
    Answer askMain(const std::string& script) {
        const std::string name = "client" + std::to_string(++fClients);
        ChildProcess client;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        Answer answer;
        if (!client.spawn(QVL_PROGRAM, {"-N", name, "-r", kUrlMain, "-f", writeFile(name + ".qvs", script)}, options))
            return answer;
        answer.ended = client.waitFor(kHangDeadline);
        answer.exitStatus = client.exitStatus();
        answer.out = fileText(options.stdoutPath);
        return answer;
    }
    void expectMainAnswers() {
        const Answer answer = askMain("stdOut(\"answer \" + 6 * 7 + \"\\n\")\n");
        ASSERT_TRUE(answer.ended);
        EXPECT_EQ(answer.exitStatus, 0) << "client: " << fileText(tempDir() + "client" + std::to_string(fClients) + ".err")
                                        << "main: " << mainLog();
        EXPECT_EQ(answer.out, "answer 42\n");
    }

    std::string fPipePath;
    std::string fMainLog;
    int fPeers = 0;
    int fClients = 0;
};

// A flood of lines that are no message: another client's eval is answered while it is taken, the first bad
// line of the connection is logged with its fault and the others only counted, and the count, told when the
// writer has gone, is every other line of the flood (none lost, none taken twice).
struct FloodCase {
    const char* unit;
    size_t unitBytes;
};

class FloodTest : public IntakeUnderLoadTest, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FloodTest, AnotherClientIsAnsweredAndTheBadLinesAreCountedInOneLine) {
    const FloodCase& c = GetParam();
    const size_t lines = stressSize(400000, 30000);
    ChildProcess main, flood;
    ASSERT_TRUE(startMain(main));
    std::string ready;
    ASSERT_TRUE(startPeer(flood, "flood", {c.unit, std::to_string(lines * c.unitBytes)}, ready));
    ASSERT_TRUE(waitForFile(ready));
    expectMainAnswers();
    ASSERT_TRUE(waitForFile(ready + ".done"));
    flood.kill();
    const std::string told =
        std::to_string(lines - 1) + " more lines from process " + std::to_string(flood.pid()) + " were no message";
    ASSERT_TRUE(waitForLog(told)) << mainLog().substr(0, 4000);
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "SANITY_CHECK failed: 'receiveMessageStr(str)' evaluates to false"), 1u);
    EXPECT_EQ(countOf(log, "were no message"), 1u);
    // Five lines a bad line would be megabytes here.
    EXPECT_LT(log.size(), 16u * 1024) << log.substr(0, 4000);
    EXPECT_TRUE(main.running());
}

INSTANTIATE_TEST_SUITE_P(IntakeUnderLoadTest, FloodTest,
                         ::testing::Values(FloodCase {"empty", 1}, FloodCase {"garbage", 2}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.unit); });

// A writer that sends the first packets of a string and stalls: the reader waits for the rest without using
// CPU, and drops the writer with one line once the stall time-out has passed.
TEST_F(IntakeUnderLoadTest, AStalledPartialStringCostsNoCpuAndIsDroppedAfterTheStallTimeOut) {
    const int64_t stallMicroseconds = 1000000;
    ChildProcess main, writer;
    ASSERT_TRUE(startMain(main, "pipeStallTimeoutMicroseconds = " + std::to_string(stallMicroseconds) + "\n"));
    std::string ready;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(startPeer(writer, "hold", {"10000"}, ready));
    ASSERT_TRUE(waitForFile(ready));
    ASSERT_EQ(fileText(ready), "held\n");
    const CpuWindow window(main.pid());
    ASSERT_TRUE(writer.waitFor(kHangDeadline));
    EXPECT_EQ(writer.exitStatus(), 0);
    EXPECT_LT(window.share(), kIdleShare);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(stallMicroseconds));
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "dropped writer " + std::to_string(writer.pid()) + ": no packet for 1000 ms"), 1u) << log;
    EXPECT_EQ(countOf(log, "flushing data from dead process"), 0u) << log;
    EXPECT_TRUE(main.running());
}

// Writers holding large partial strings: past the cap on what the pipe holds, the writer with the largest
// string is dropped with one line, the others stay; the memory comes back once the writers have gone.
TEST_F(IntakeUnderLoadTest, PastTheCapTheLargestPartialStringIsDroppedAndItsMemoryReturned) {
    const size_t mib = 1024 * 1024;
    const size_t unit = stressSize(8, 1) * mib;
    ChildProcess main;
    // No stall time-out while the test looks on: only the cap and the writers' ends drop strings here.
    ASSERT_TRUE(startMain(main, "pipeHeldBytesCap = " + std::to_string(4 * unit) +
                                    "\npipeStallTimeoutMicroseconds = 600000000\n"));
    const long restingKiB = residentKiB(main.pid());
    // 3 units, then 2 (5 in all, the cap passed while it comes), then 1.
    ChildProcess writers[3];
    const size_t sizes[3] = {3 * unit, 2 * unit, 1 * unit};
    std::string ready[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(startPeer(writers[i], "hold", {std::to_string(sizes[i])}, ready[i]));
        ASSERT_TRUE(waitForFile(ready[i]));
    }
    // The first writer, the largest, was dropped; the other two hold their strings.
    ASSERT_TRUE(writers[0].waitFor(kHangDeadline));
    EXPECT_EQ(writers[0].exitStatus(), 0);
    EXPECT_EQ(fileText(ready[1]), "held\n");
    EXPECT_EQ(fileText(ready[2]), "held\n");
    EXPECT_TRUE(writers[1].running());
    EXPECT_TRUE(writers[2].running());
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "with the largest partial string"), 1u) << log;
    EXPECT_EQ(countOf(log, "dropped writer " + std::to_string(writers[0].pid()) + " with the largest partial string (" +
                               std::to_string(sizes[0]) + " bytes)"),
              1u)
        << log;
#ifndef QVL_SANITIZE
    // Held now: the two strings left (three units), once the dropped string and the blocks they grew out of
    // have gone back; the allocator may keep up to a unit more than it hands out while the strings grow (the
    // sanitizers keep freed memory and say nothing here). The dropped string alone was three units.
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return residentKiB(main.pid()) - restingKiB < static_cast<long>(5 * unit / 1024);
    })) << residentKiB(main.pid()) << " KiB resident, " << restingKiB << " at rest";
#endif
    // The two writers that go leave their partial strings behind, each dropped with the usual warning.
    writers[1].kill();
    writers[2].kill();
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return countOf(mainLog(), "flushing data from dead process") == 2;
    })) << mainLog();
#ifndef QVL_SANITIZE
    // The warning comes just before its string goes.
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return residentKiB(main.pid()) - restingKiB < static_cast<long>(unit / 1024);
    })) << residentKiB(main.pid()) << " KiB resident, " << restingKiB << " at rest";
#else
    (void)restingKiB;
#endif
    EXPECT_TRUE(main.running());
}

// Many idle connections cost a descriptor each and no CPU; once they are gone the descriptors are back.
TEST_F(IntakeUnderLoadTest, IdleConnectionsCostNoCpuAndTheirDescriptorsComeBack) {
    const int connections = static_cast<int>(stressSize(100, 40));
    ChildProcess main, idle;
    ASSERT_TRUE(startMain(main));
    // Counted once main has settled: its start-up's files closed, a client served.
    expectMainAnswers();
    const size_t restingDescriptors = openDescriptors(main.pid());
    std::string ready;
    ASSERT_TRUE(startPeer(idle, "idle", {std::to_string(connections)}, ready));
    ASSERT_TRUE(waitForFile(ready));
    const int opened = std::atoi(fileText(ready).c_str());
    ASSERT_GT(opened, 0);
    // A descriptor each, give or take the two that main's own work may hold open at a moment.
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() {
        return openDescriptors(main.pid()) + 2 >= restingDescriptors + static_cast<size_t>(opened);
    })) << openDescriptors(main.pid()) << " open, " << restingDescriptors << " before, " << opened << " connections";
    const CpuWindow window(main.pid());
    measurementWindow();
    EXPECT_LT(window.share(), kIdleShare);
    expectMainAnswers();
    idle.kill();
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return openDescriptors(main.pid()) <= restingDescriptors + 2; }))
        << openDescriptors(main.pid()) << " open, " << restingDescriptors << " before";
}

// With its descriptors exhausted the coordinator cannot accept: it logs that once, rests the listening socket
// instead of spinning on it, and accepts again once descriptors are free.
TEST_F(IntakeUnderLoadTest, DescriptorsExhaustedAreLoggedOnceWithoutSpinning) {
#ifdef QVL_SANITIZE
    // The sanitizers' runtime checks a dynamic type through a pipe of its own: in a process without a free
    // descriptor that check fails and ends the process, whatever the code under test does.
    GTEST_SKIP() << "a process out of descriptors cannot run under the sanitizers";
#endif
    ChildProcess main, idle;
    ASSERT_TRUE(startMain(main));
    // The limit is set once main has settled: a start-up still opening its files would find none left.
    expectMainAnswers();
    rlimit saved {};
    ASSERT_EQ(::prlimit(main.pid(), RLIMIT_NOFILE, nullptr, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = openDescriptors(main.pid()) + 2;
    ASSERT_EQ(::prlimit(main.pid(), RLIMIT_NOFILE, &low, nullptr), 0);
    std::string ready;
    ASSERT_TRUE(startPeer(idle, "idle", {"8"}, ready));
    ASSERT_TRUE(waitForFile(ready)) << "peer: " << fileText(tempDir() + "peer1.err") << "main running "
                                    << main.running() << ", its log: " << mainLog();
    ASSERT_TRUE(waitForLog("Unexpected connectError 24")) << mainLog();
    const CpuWindow window(main.pid());
    const size_t logBefore = mainLog().size();
    measurementWindow();
    EXPECT_LT(window.share(), kIdleShare);
    const std::string log = mainLog();
    EXPECT_EQ(countOf(log, "connectError"), 1u) << log.substr(0, 4000);
    EXPECT_LT(log.size() - logBefore, 1024u);
    idle.kill();
    ASSERT_EQ(::prlimit(main.pid(), RLIMIT_NOFILE, &saved, nullptr), 0);
    expectMainAnswers();
}

// A termination signal over a backlog of lines: the run ends at once, the lines read and not handled are
// dropped with one line giving their count.
TEST_F(IntakeUnderLoadTest, ATerminationSignalEndsTheRunOverABacklog) {
    ChildProcess main, flood;
    ASSERT_TRUE(startMain(main));
    std::string ready;
    ASSERT_TRUE(startPeer(flood, "flood", {"garbage", std::to_string(stressSize(16, 2) * 1024 * 1024)}, ready));
    ASSERT_TRUE(waitForFile(ready));
    // The lines are being handled: a backlog is waiting behind them.
    ASSERT_TRUE(waitForLog("SANITY_CHECK failed: 'receiveMessageStr(str)' evaluates to false"));
    main.signal(SIGTERM);
    ASSERT_TRUE(main.waitFor(kHangDeadline));
    EXPECT_EQ(main.exitStatus(), 128 + SIGTERM);
    EXPECT_EQ(countOf(mainLog(), "received lines not handled, dropped"), 1u) << mainLog();
    EXPECT_FALSE(std::filesystem::exists(fPipePath));
}

} // namespace intake_under_load

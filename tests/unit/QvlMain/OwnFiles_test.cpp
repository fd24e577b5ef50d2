// A server's own files changed from outside while it runs, through the real program: its proxy file replaced by
// something it cannot write over (a folder, a FIFO) ends it with status 1 and one line that names the path and what
// is there; its pid file removed, replaced by a junk file nobody holds or rewritten in place by another process, is
// written again at once, so that the next request is answered, and meanwhile the server is known by the file's lock
// it still holds; a pid file that another process has claimed meanwhile is not taken over (status 1, one line). Each
// waits on events (the process's end, the session data folder's changes; where the folder cannot be watched, the
// lasting state at an interval), never for a moment.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlPidFile.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlTestFixture.h"

namespace QvlOwnFilesTest {

using QvlTesting::ChildProcess;
using QvlTesting::kHangDeadline;

const std::string kPrefix = "net.quorvalen.coordinator.";

std::string proxyFile(const std::string& shortName) {
    return QvlTesting::coordinatorDataFolder() + "NamedPipes/" + kPrefix + shortName;
}
std::string sessionFolder() { return QvlTesting::coordinatorDataFolder() + "SessionData"; }
std::string pidFile(const std::string& shortName) { return sessionFolder() + "/" + kPrefix + shortName + ".pid"; }

class OwnFilesTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("");
    }
    // A server, running once its pipe is published.
    bool startServer(ChildProcess& server, const std::string& shortName) {
        return spawnServer(server, shortName) && QvlTesting::serverPipePublished(shortName);
    }
    // Starts both servers at once (each start takes most of a second under the sanitizers); true once both run and
    // have published their pipes.
    bool startServers(ChildProcess& first, const std::string& firstName, ChildProcess& second,
                      const std::string& secondName) {
        return spawnServer(first, firstName) && spawnServer(second, secondName) &&
               QvlTesting::serverPipePublished(firstName) && QvlTesting::serverPipePublished(secondName);
    }
    // `-N shortName -s`, its standard output and error in tempDir()'s <shortName>.out and .err.
    bool spawnServer(ChildProcess& server, const std::string& shortName) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + shortName + ".out";
        options.stderrPath = tempDir() + shortName + ".err";
        return server.spawn(QVL_PROGRAM, {"-N", shortName, "-s"}, options);
    }
    // A client whose script, run at b (`-r`), writes "answer 42": its standard output and error in tempDir()'s
    // client.out and .err.
    bool spawnRequestToB(ChildProcess& client) {
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "client.out";
        options.stderrPath = tempDir() + "client.err";
        const std::string script = writeFile("x.qvs", "stdOut('answer ' + 6 * 7 + '\\n')\n1\n");
        return client.spawn(QVL_PROGRAM, {"-N", "client", "-f", script, "-r", "qvl:///" + kPrefix + "b/default"},
                            options);
    }
    // What the server wrote to standard error, the warnings of the machine's limits left out.
    std::string errorsOf(const std::string& shortName) const {
        return QvlTesting::withoutMachineWarnings(QvlTesting::fileText(tempDir() + shortName + ".err"));
    }
};

// The proxy file's path taken by what the server cannot write over: the server ends with status 1 and one line
// that names the path and what is there, which it leaves as it is. The server is stopped while its file is
// replaced, so that it looks only once the other thing is in place (it would write a removed file again at once).
struct ProxyTakenCase {
    const char* label;
    const char* shortName;
    bool fifo;
    const char* occupant;
};

class ProxyTakenTest : public OwnFilesTest, public ::testing::WithParamInterface<ProxyTakenCase> {};

TEST_P(ProxyTakenTest, EndsWithOneLineAndStatusOne) {
    const ProxyTakenCase& c = GetParam();
    ChildProcess server;
    ASSERT_TRUE(startServer(server, c.shortName));
    const std::string proxy = proxyFile(c.shortName);
    server.signal(SIGSTOP);
    ASSERT_TRUE(std::filesystem::remove(proxy));
    ASSERT_EQ(c.fifo ? ::mkfifo(proxy.c_str(), 0600) : ::mkdir(proxy.c_str(), 0700), 0);
    server.signal(SIGCONT);
    ASSERT_TRUE(server.waitFor(kHangDeadline));
    EXPECT_EQ(server.exitStatus(), 1);
    EXPECT_EQ(errorsOf(c.shortName),
              "coordinator " + kPrefix + c.shortName + " ends: its proxy file " + proxy + " is " + c.occupant + "\n");
    const auto kind = std::filesystem::symlink_status(proxy).type();
    EXPECT_EQ(kind, c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
}

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, ProxyTakenTest,
    ::testing::Values(ProxyTakenCase{"bFolder", "b", false, "a folder"}, ProxyTakenCase{"bFifo", "b", true, "a FIFO"},
                      ProxyTakenCase{"mainFolder", "main", false, "a folder"}),
    [](const ::testing::TestParamInfo<ProxyTakenCase>& info) { return std::string(info.param.label); });

// b's pid file removed, a junk file nobody holds renamed over it, or the file rewritten in place by another process
// (opened anew, truncated, another id written in it: this process's, which keeps it open, or that of a process that
// has ended), while b runs: b writes it again at once, held as the first one (the file names b and b holds it
// locked), and the next request to b is answered without a word from b. Before, b never wrote a file rewritten in
// place again: it named this process, or the ended one, for as long as b ran.
enum class PidChange { REMOVED, JUNK_RENAMED_OVER_IT, REWRITTEN_WITH_THIS_PROCESS, REWRITTEN_WITH_AN_ENDED_PROCESS };

struct PidGoneCase {
    const char* label;
    PidChange change;
};

// The id of a process that has ended (a child, run and reaped).
pid_t endedProcessId() {
    ChildProcess child;
    if (!child.spawn("/bin/true", {}) || !child.waitFor(kHangDeadline)) return 0;
    return child.pid();
}

// Opens the file anew (not as its holder), truncates it and writes the text in it; the descriptor, or -1.
int rewriteInPlace(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class PidGoneTest : public OwnFilesTest, public ::testing::WithParamInterface<PidGoneCase> {};

TEST_P(PidGoneTest, WrittenAgainAndReachable) {
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, "main", b, "b"));
    const std::string path = pidFile("b");
    const std::string own = std::to_string(b.pid());
    ASSERT_EQ(QvlTesting::fileText(path), own);
    const pid_t ended = endedProcessId();
    ASSERT_GT(ended, 0);
    QvlTesting::FolderChanges events(sessionFolder(), QvlTesting::FolderChanges::Kinds::ANY);
    int keptOpen = -1;
    switch (GetParam().change) {
    case PidChange::REMOVED:
        ASSERT_TRUE(std::filesystem::remove(path));
        break;
    case PidChange::JUNK_RENAMED_OVER_IT:
        std::filesystem::rename(writeFile("junk.pid", "junk\n"), path);
        break;
    case PidChange::REWRITTEN_WITH_THIS_PROCESS:
        keptOpen = rewriteInPlace(path, std::to_string(::getpid()));
        ASSERT_GE(keptOpen, 0);
        break;
    case PidChange::REWRITTEN_WITH_AN_ENDED_PROCESS:
        ASSERT_EQ(::close(rewriteInPlace(path, std::to_string(ended) + "\n")), 0);
        break;
    }
    ASSERT_TRUE(events.waitFor(kHangDeadline, [&]() {
        bool locked = false;
        return QvlTesting::fileText(path) == own && Qvl::Platform::isFileLocked(path, locked) == 0 && locked;
    })) << QvlTesting::fileText(path);
    EXPECT_TRUE(Qvl::PidFile::isHeldBy(path, b.pid()));

    ChildProcess client;
    ASSERT_TRUE(spawnRequestToB(client));
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0) << QvlTesting::fileText(tempDir() + "client.err");
    EXPECT_EQ(QvlTesting::fileText(tempDir() + "client.out"), "answer 42\n");
    EXPECT_EQ(QvlTesting::fileText(path), own);
    EXPECT_TRUE(b.running());
    EXPECT_EQ(errorsOf("b"), "");
    if (keptOpen >= 0) ::close(keptOpen);
}

INSTANTIATE_TEST_SUITE_P(OwnFiles, PidGoneTest,
                         ::testing::Values(PidGoneCase{"removed", PidChange::REMOVED},
                                           PidGoneCase{"junkRenamedOverIt", PidChange::JUNK_RENAMED_OVER_IT},
                                           PidGoneCase{"rewrittenInPlaceWithThisProcess",
                                                       PidChange::REWRITTEN_WITH_THIS_PROCESS},
                                           PidGoneCase{"rewrittenInPlaceWithAnEndedProcess",
                                                       PidChange::REWRITTEN_WITH_AN_ENDED_PROCESS}),
                         [](const ::testing::TestParamInfo<PidGoneCase>& info) {
                             return std::string(info.param.label);
                         });

// While b is stopped, its pid file is rewritten in place with the id of a process that has ended, and a client sends
// b a request: b still holds the file's lock, so the client and main take b for running, main relays the request,
// and b answers it once it goes on (and writes its file again). Before, the client took b for a coordinator that does
// not run ("coordinator net.quorvalen.coordinator.b is not running", exit 1).
TEST_F(OwnFilesTest, ARequestWhileItsPidFileNamesAnEndedProcessReachesIt) {
    // Main notes each message it hands to its connection to b.
    QvlTesting::writeCoordinatorConfig("[config." + kPrefix + "main]\nlogLevel = 3\n");
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, "main", b, "b"));
    const std::string path = pidFile("b");
    const pid_t ended = endedProcessId();
    ASSERT_GT(ended, 0);
    b.signal(SIGSTOP);
    ASSERT_EQ(::close(rewriteInPlace(path, std::to_string(ended) + "\n")), 0);
    ChildProcess client;
    ASSERT_TRUE(spawnRequestToB(client));
    // Main has handed the request to its connection to b (or the client has given up): a line it sent that carries
    // the client's script, not one of what main may send b of its own.
    const auto relayed = [&]() {
        const std::string log = QvlTesting::fileText(tempDir() + "main.err");
        const size_t at = log.find("SENDING, message = ");
        return at != std::string::npos && log.find("answer ", at) != std::string::npos;
    };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return relayed() || !client.running(); }))
        << QvlTesting::fileText(tempDir() + "client.err");
    ASSERT_TRUE(relayed()) << QvlTesting::fileText(tempDir() + "client.err");
    b.signal(SIGCONT);
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 0) << QvlTesting::fileText(tempDir() + "client.err");
    EXPECT_EQ(QvlTesting::fileText(tempDir() + "client.out"), "answer 42\n");
    EXPECT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return QvlTesting::fileText(path) == std::to_string(b.pid()); }))
        << QvlTesting::fileText(path);
    EXPECT_EQ(errorsOf("b"), "");
}

// While b is stopped its pid file is removed and another process claims the name (the test holds the file locked,
// as a coordinator that started meanwhile would): b does not take it over, and ends with status 1 and one line
// that names the path and the process that holds it.
TEST_F(OwnFilesTest, APidFileClaimedMeanwhileIsNotTakenOver) {
    ChildProcess b;
    ASSERT_TRUE(startServer(b, "b"));
    const std::string path = pidFile("b");
    b.signal(SIGSTOP);
    ASSERT_TRUE(std::filesystem::remove(path));
    int held = -1;
    const std::string holder = std::to_string(::getpid());
    ASSERT_EQ(Qvl::Platform::publishLockedFile(path, holder, 0600, held), 0);
    b.signal(SIGCONT);
    ASSERT_TRUE(b.waitFor(kHangDeadline));
    EXPECT_EQ(b.exitStatus(), 1);
    EXPECT_EQ(errorsOf("b"), "coordinator " + kPrefix + "b ends: its pid file " + path + " is held by process " +
                                 holder + ", a coordinator of the same name that has claimed it\n");
    EXPECT_EQ(QvlTesting::fileText(path), holder);
    ::close(held);
}

// A client's own proxy file or pid file taken while its request waits at b (b's script writes "waiting", then waits
// for the test's go, which never comes): by a folder in either place or a FIFO in the proxy file's, which the client
// cannot write over, from `-r` and from a script file whose eval waits. The client ends at once with status 1 and its
// one line, which names the path and what is there, whatever it still waits for: its quit delay and its request's
// time-out are twice as long as the test waits, and the script's statement after the eval does not run. A FIFO in
// the pid file's place is a file nobody holds: the client writes its pid file again over it, and its request is
// answered. The client is stopped while its file is replaced, so that it looks only once the other thing is in place.
// Before, the client waited a quit delay after its line, cut its request off with a second line, waited another quit
// delay and ended with a third, "message queue not empty"; from a script file it waited for its eval's time-out.
struct ClientFileTakenCase {
    const char* label;
    bool pidFile;          // the pid file's place, else the proxy file's
    bool fifo;             // a FIFO there, else a folder
    bool waitingEval;      // a script file whose eval waits, else -r
    const char* occupant;  // what the line names; nullptr: the file is written again and the request is answered
};

class ClientFileTakenTest : public OwnFilesTest, public ::testing::WithParamInterface<ClientFileTakenCase> {};

TEST_P(ClientFileTakenTest, TheClientEndsAtOnceWithItsLine) {
    const ClientFileTakenCase& c = GetParam();
    const std::string longer = std::to_string(2 * QvlTesting::kHangDeadlineMicroseconds);
    QvlTesting::writeCoordinatorConfig("[config." + kPrefix + "client]\ndelayQuitMicroseconds = " + longer +
                                       "\nremoteTimeoutMicroseconds = " + longer + "\n");
    ChildProcess main, b, client;
    ASSERT_TRUE(startServers(main, "main", b, "b"));
    const std::string go = tempDir() + "go";
    const std::string url = "qvl:///" + kPrefix + "b/default";
    std::vector<std::string> arguments{"-N", "client", "-f"};
    if (c.waitingEval) {
        arguments.push_back(writeFile("x.qvs", "v = eval('stdOut(\"waiting\\\\n\"); while (!fileExists(\"" + go +
                                                   "\")) yield(10); stdOut(\"answered\\\\n\"); 1', '" + url +
                                                   "', " + longer + ")\nstdOut('after\\n')\n"));
    } else {
        arguments.push_back(writeFile("x.qvs", "stdOut('waiting\\n')\nwhile (!fileExists('" + go +
                                                   "')) yield(10)\nstdOut('answered\\n')\n1\n"));
        arguments.insert(arguments.end(), {"-r", url});
    }
    ChildProcess::Options options;
    options.stdoutPath = tempDir() + "client.out";
    options.stderrPath = tempDir() + "client.err";
    ASSERT_TRUE(client.spawn(QVL_PROGRAM, arguments, options));
    const auto output = [&]() { return QvlTesting::fileText(options.stdoutPath); };
    ASSERT_TRUE(QvlTesting::waitUntil(kHangDeadline, [&]() { return output() == "waiting\n" || !client.running(); }));
    ASSERT_EQ(output(), "waiting\n") << errorsOf("client");

    const std::string path = c.pidFile ? pidFile("client") : proxyFile("client");
    QvlTesting::FolderChanges events(sessionFolder(), QvlTesting::FolderChanges::Kinds::ANY);
    client.signal(SIGSTOP);
    ASSERT_TRUE(std::filesystem::remove(path));
    ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
    client.signal(SIGCONT);
    if (c.occupant == nullptr) {
        ASSERT_TRUE(events.waitFor(kHangDeadline, [&]() {
            return std::filesystem::is_regular_file(path) && QvlTesting::fileText(path) == std::to_string(client.pid());
        }));
        std::ofstream(go) << "go";
        ASSERT_TRUE(client.waitFor(kHangDeadline));
        EXPECT_EQ(client.exitStatus(), 0) << errorsOf("client");
        EXPECT_EQ(output(), "waiting\nanswered\n");
        EXPECT_EQ(errorsOf("client"), "");
        return;
    }
    ASSERT_TRUE(client.waitFor(kHangDeadline));
    EXPECT_EQ(client.exitStatus(), 1);
    EXPECT_EQ(output(), "waiting\n");
    EXPECT_EQ(errorsOf("client"), "coordinator " + kPrefix + "client ends: its " + (c.pidFile ? "pid" : "proxy") +
                                      " file " + path + " is " + c.occupant + "\n");
    const auto kind = std::filesystem::symlink_status(path).type();
    EXPECT_EQ(kind, c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::directory);
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
}

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, ClientFileTakenTest,
    ::testing::Values(ClientFileTakenCase{"proxyFolder", false, false, false, "a folder"},
                      ClientFileTakenCase{"proxyFifo", false, true, false, "a FIFO"},
                      ClientFileTakenCase{"pidFolder", true, false, false, "a folder"},
                      ClientFileTakenCase{"pidFifoWrittenOver", true, true, false, nullptr},
                      ClientFileTakenCase{"proxyFolderUnderAWaitingEval", false, false, true, "a folder"},
                      ClientFileTakenCase{"pidFolderUnderAWaitingEval", true, false, true, "a folder"}),
    [](const ::testing::TestParamInfo<ClientFileTakenCase>& info) { return std::string(info.param.label); });

// Takes a file the moment it appears in its folder (made there, or renamed into place as a coordinator publishes its
// pid file): a thread that waits on the folder's arrivals puts something else in its place at once.
class TakerOfAFile {
public:
    enum class Occupant { NOTHING, FIFO, SYMLINK, UNHELD_FILE };
    // Watches from the construction on; isWatching is false where the folder cannot be watched.
    TakerOfAFile(const std::string& folder, const std::string& name, Occupant occupant)
        : fPath(folder + "/" + name), fName(name), fOccupant(occupant) {
        fWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fWatch >= 0 && ::inotify_add_watch(fWatch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            ::close(fWatch);
            fWatch = -1;
        }
        if (fWatch < 0 || ::pipe2(fStop, O_CLOEXEC) != 0) return;
        fThread = std::thread([this]() { takeWhenItComes(); });
    }
    TakerOfAFile(const TakerOfAFile&) = delete;
    TakerOfAFile& operator=(const TakerOfAFile&) = delete;
    ~TakerOfAFile() {
        if (fThread.joinable()) {
            const char stop = 0;
            (void)!::write(fStop[1], &stop, 1);
            fThread.join();
        }
        for (const int fd : {fWatch, fStop[0], fStop[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }
    bool isWatching() const { return fThread.joinable(); }
    // Whether the file came and was taken.
    bool took() const { return fTook; }

private:
    void takeWhenItComes() {
        for (;;) {
            pollfd fds[] = {{fWatch, POLLIN, 0}, {fStop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0) return;
            alignas(inotify_event) char events[4096];
            const ssize_t length = ::read(fWatch, events, sizeof(events));
            bool came = false;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->len > 0 && fName == event->name) came = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            if (!came) continue;
            ::unlink(fPath.c_str());
            switch (fOccupant) {
            case Occupant::NOTHING: break;
            case Occupant::FIFO: ::mkfifo(fPath.c_str(), 0600); break;
            case Occupant::SYMLINK: (void)!::symlink("/nonexistent", fPath.c_str()); break;
            case Occupant::UNHELD_FILE: std::ofstream(fPath) << "1\n"; break;
            }
            fTook = true;
            return;
        }
    }

    std::string fPath;
    std::string fName;
    Occupant fOccupant;
    int fWatch = -1;
    int fStop[2] = {-1, -1};
    std::atomic<bool> fTook{false};
    std::thread fThread;
};

// A `-r` client's pid file taken the moment it appears (removed, or replaced by a FIFO, a symbolic link or a file
// that nobody holds), again and again: the client writes it again, and every line its script on b writes arrives, in
// order, and the run exits with 0. Before, main took the client for ended while nobody held its file: the first line
// was lost and the run still exited 0 (b's later lines came once the file was back), or all of it was lost and the
// request timed out. The client looks at its own files once 0.3 s, so that b's first line comes while its file is
// still missing; main waits for it as for a missing proxy file.
struct PidTakenAsItAppearsCase {
    const char* label;
    TakerOfAFile::Occupant occupant;
};

class PidTakenAsItAppearsTest : public OwnFilesTest, public ::testing::WithParamInterface<PidTakenAsItAppearsCase> {};

TEST_P(PidTakenAsItAppearsTest, EveryLineArrives) {
    const PidTakenAsItAppearsCase& c = GetParam();
    QvlTesting::writeCoordinatorConfig("[config." + kPrefix + "client]\nscanActiveSiblingsIntervalMicroseconds = 300000\n");
    ChildProcess main, b;
    ASSERT_TRUE(startServers(main, "main", b, "b"));
    const std::string script =
        writeFile("x.qvs", "stdOut('one\\n')\nyield(300)\nstdOut('two\\n')\nstdOut('three\\n')\n1\n");
    const size_t runs = QvlTesting::stressSize(8, 1);
    for (size_t run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::filesystem::remove(pidFile("client"));
        TakerOfAFile taker(sessionFolder(), kPrefix + "client.pid", c.occupant);
        if (!taker.isWatching()) GTEST_SKIP() << "the session data folder cannot be watched: " << QvlTesting::folderWatchRefusal();
        ChildProcess client;
        ChildProcess::Options options;
        const std::string name = "client" + std::to_string(run);
        options.stdoutPath = tempDir() + name + ".out";
        options.stderrPath = tempDir() + name + ".err";
        ASSERT_TRUE(client.spawn(QVL_PROGRAM, {"-N", "client", "-f", script, "-r", "qvl:///" + kPrefix + "b/default"},
                                 options));
        ASSERT_TRUE(client.waitFor(kHangDeadline));
        EXPECT_TRUE(taker.took());
        EXPECT_EQ(client.exitStatus(), 0) << errorsOf(name);
        EXPECT_EQ(QvlTesting::fileText(options.stdoutPath), "one\ntwo\nthree\n");
        EXPECT_EQ(errorsOf(name), "");
    }
    EXPECT_TRUE(main.running());
    EXPECT_TRUE(b.running());
}

INSTANTIATE_TEST_SUITE_P(
    OwnFiles, PidTakenAsItAppearsTest,
    ::testing::Values(PidTakenAsItAppearsCase{"removed", TakerOfAFile::Occupant::NOTHING},
                      PidTakenAsItAppearsCase{"replacedByAFifo", TakerOfAFile::Occupant::FIFO},
                      PidTakenAsItAppearsCase{"replacedByASymlink", TakerOfAFile::Occupant::SYMLINK},
                      PidTakenAsItAppearsCase{"replacedByAnUnheldFile", TakerOfAFile::Occupant::UNHELD_FILE}),
    [](const ::testing::TestParamInfo<PidTakenAsItAppearsCase>& info) { return std::string(info.param.label); });

} // namespace QvlOwnFilesTest

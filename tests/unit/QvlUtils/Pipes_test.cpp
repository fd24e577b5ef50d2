// The pipe registry within one process: handles, proxy files, socket names, round trips, reading with a
// separator, closing, deleting, republishing and the idle tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "PipeTestSupport.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlPlatform/QvlPlatformPrivateFolder.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIni.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlWritePipe.h"

namespace {

using namespace Qvl;
using QvlTesting::CHECK;
using QvlTesting::PipeTest;

// Drives the pipe registry with reader and writer in the same process, so strings travel while the
// test itself runs the time slice, directly or through readStrings() and pumpUntil(). A test
// usually opens the reader first, because its proxy file is what lets a writer open the path, then
// writes, pumps and compares. Besides return values the tests check the files left on disk and the
// captured log lines. Handles and pipes live in global state, so each test counts on starting with
// an empty registry.
class PipesTest : public PipeTest {};

// Uses lstat, so a symbolic link is not followed. The mask keeps the setuid, setgid and sticky
// bits, so a comparison with 0700 also fails when one of those is set. A path that cannot be
// examined gives 0, which matches none of the expected modes.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Read and write pipes draw from one counter: 1 and 2 for two readers, 3 for the reopened path and
// 4 for its writer. The exact numbers hold only because the registry is reset between tests.
TEST_F(PipesTest, HandlesCountFromOneAndAreNeverGivenTwice) {
    const int first = Pipes::openReadNamedPipe(pipePath("a"), CHECK);
    const int second = Pipes::openReadNamedPipe(pipePath("b"), CHECK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(Pipes::closeNamedPipe(first));
    // The handle of the closed pipe is not handed out again, so a stale holder reaches nothing.
    const int third = Pipes::openReadNamedPipe(pipePath("a"), CHECK);
    EXPECT_EQ(third, 3);
    std::string text;
    bool complete = true;
    // The stale handle 1 fails the sanity check and the read returns false, although path "a" is
    // open again under handle 3.
    EXPECT_FALSE(Pipes::readFromNamedPipe(text, first, complete, '\0'));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'readPipe' evaluates to false"));
    // A read and a write pipe of one path have different handles.
    const int writer = Pipes::openWriteNamedPipe(pipePath("a"), CHECK);
    EXPECT_EQ(writer, 4);
    const auto writePipe = WritePipe::getPipe(writer);
    EXPECT_EQ(writePipe->getOpenCount(), 1);
    EXPECT_EQ(writePipe->openCountDecrement(), 0);
    // The count stops at 0: a surplus decrement is logged and does not make it negative.
    EXPECT_EQ(writePipe->openCountDecrement(), 0);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fOpenCount > 0' evaluates to false"));
}

TEST_F(PipesTest, OpenPublishesProxyAndSocketCloseRemovesBoth) {
    const std::string path = pipePath("net.quorvalen.coordinator.main");
    const int handle = Pipes::openReadNamedPipe(path, CHECK);
    ASSERT_NE(handle, 0);
    const auto readPipe = ReadPipe::getPipe(handle);
    ASSERT_TRUE(readPipe);
    EXPECT_EQ(readPipe->getStateName(), "Open");
    EXPECT_EQ(readPipe->getPoolSize(), ReadPipe::POOL_SIZE);
    // Lookup by path and lookup by handle lead to the same object.
    EXPECT_EQ(ReadPipe::getPipe(path), readPipe);

    // The proxy names the pipe and its owner; only this user may read it.
    auto proxy = Dirs::readIni(path);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getEntry("NamedPipe", "namedPipeProxyPath"), path);
    EXPECT_EQ(proxy->getEntry("NamedPipe", "processId"), std::to_string(::getpid()));
    EXPECT_EQ(modeOf(path), 0600u);

    // The socket: 16 hex digits of the path's hash in the private folder under XDG_RUNTIME_DIR.
    const std::string folder = tempDir() + "run/net.quorvalen/";
    EXPECT_EQ(Pipe::getSocketFolderPath(), folder);
    const std::string socket = readPipe->getRawNamedPipePath();
    EXPECT_EQ(socket.substr(0, folder.size()), folder);
    // 16 digits and the 5 characters of ".sock" follow the folder, so the name has the same length
    // for a pipe path of any length.
    EXPECT_EQ(socket.size(), folder.size() + 16 + 5);
    EXPECT_EQ(socket.substr(socket.size() - 5), ".sock");
    // A trailing slash does not change the hash, so both spellings of a path meet at one socket;
    // any other added character, as in the next check, gives another name.
    EXPECT_EQ(Pipe::socketPathFor(path + "/"), socket);
    EXPECT_NE(Pipe::socketPathFor(path + "x"), socket);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(Dirs::exists(socket));

    // The pipe was opened once, so this one close takes away the proxy, the socket and the
    // registration.
    EXPECT_TRUE(Pipes::closeNamedPipe(handle));
    EXPECT_FALSE(Dirs::exists(path));
    EXPECT_FALSE(Dirs::exists(socket));
    EXPECT_FALSE(Pipes::namedPipeExists(path, CHECK));
    EXPECT_FALSE(ReadPipe::isRegisteredHandle(handle));
}

// An empty value and a relative one are treated like an unset variable. The fallback name carries
// the effective user id, for example net.quorvalen-1000 for uid 1000, so users sharing a temporary
// folder get different socket folders.
TEST_F(PipesTest, WithoutXdgRuntimeDirTheSocketFolderIsUnderTmp) {
    for (const char* value : {"", "relative/run"}) {
        ::setenv("XDG_RUNTIME_DIR", value, 1);
        EXPECT_EQ(Pipe::getSocketFolderPath(), tempDir() + "tmp/net.quorvalen-" + std::to_string(::geteuid()) + "/")
            << value;
    }
    const int handle = Pipes::openReadNamedPipe(pipePath("p"), CHECK);
    ASSERT_NE(handle, 0);
    // Naming the folder in the loop above is not what is tested here: the mode is read after a
    // pipe has been opened in it.
    EXPECT_EQ(modeOf(tempDir() + "tmp/net.quorvalen-" + std::to_string(::geteuid())), 0700u);
}

// Where the socket folder is made: under XDG_RUNTIME_DIR, or (without it) under TMPDIR.
struct SocketBase {
    // Serves as the trace text, as part of the folder and pipe names that keep the two rounds
    // apart, and as the variable name expected in the fault text.
    const char* name;
    // Selects the branch in useSocketBase(): true sets XDG_RUNTIME_DIR, false removes it and sets
    // TMPDIR.
    bool underRuntimeDir;
};
const SocketBase kSocketBases[] = {{"XDG_RUNTIME_DIR", true}, {"TMPDIR", false}};

// The environment names `folder` as the base of that kind.
void useSocketBase(const SocketBase& base, const std::string& folder) {
    // XDG_RUNTIME_DIR takes precedence, so it has to be unset before a TMPDIR value can have an
    // effect.
    if (base.underRuntimeDir) {
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    // Must follow the environment change, so that folders remembered from the old values are
    // looked up again.
    Dirs::resetCacheForTests();
}

// Only the socket folder itself is made: a runtime folder, or a temporary folder without XDG_RUNTIME_DIR, that
// does not exist is named and not made, and no pipe listens; once that folder exists, the socket folder is made
// in it, 0700.
TEST_F(PipesTest, TheFolderTheSocketFolderIsInIsNeverMade) {
    for (const SocketBase& c : kSocketBases) {
        SCOPED_TRACE(c.name);
        // Two levels are missing, so the check further down can look at the outer one and notice
        // even a partly made path.
        const std::string missing = tempDir() + c.name + "/gone/";
        useSocketBase(c, missing);
        const std::string folder = Pipe::getSocketFolderPath();
        // rfind with position 0 is a prefix test. The rest of the name differs by case: a slash
        // under XDG_RUNTIME_DIR, a dash and the user id under TMPDIR.
        ASSERT_EQ(folder.rfind(missing + "net.quorvalen", 0), 0u) << folder;
        const std::string fault = Pipe::describeSocketFolderFault();
        EXPECT_NE(fault.find("the socket folder " + folder + " must be a folder owned by uid " +
                             std::to_string(::geteuid()) + " with mode 0700, but the folder " + missing +
                             " it would be in does not exist; its path comes from " + c.name),
                  std::string::npos)
            << fault;
        // Preparing the folder fails as well, and the next line shows that neither this call nor
        // the description made anything on the way.
        EXPECT_EQ(Pipe::prepareSocketFolder(true, true), Pipe::SocketFolder::Unsafe);
        EXPECT_FALSE(std::filesystem::exists(tempDir() + c.name));

        std::filesystem::create_directories(missing);
        // No pipe has been opened since the base appeared, so the 0700 folder checked next was
        // made by this call: describing a fault also tries to prepare the folder.
        EXPECT_EQ(Pipe::describeSocketFolderFault(), "");
        EXPECT_EQ(modeOf(folder), 0700u);
        const int handle = Pipes::openReadNamedPipe(pipePath(std::string("p ") + c.name), CHECK);
        EXPECT_NE(handle, 0);
        // Ends this round's pipes before the next one points the environment at another folder.
        Pipes::closeAll();
    }
}

// A socket folder whose path is longer than a socket address holds, under XDG_RUNTIME_DIR or (without it) under
// TMPDIR: pipes listen and connect, a stale socket file is replaced, a live listener keeps its name, and an
// unsafe folder is refused as at a short path.
TEST_F(PipesTest, ASocketFolderOfAnyPathLength) {
    for (const SocketBase& c : kSocketBases) {
        SCOPED_TRACE(c.name);
        // 200 characters are more than a Unix socket address holds (108 bytes on Linux) before the
        // folder and socket names are even added.
        const std::string base = QvlTesting::pathOfLength(tempDir() + c.name + "/", 200);
        std::filesystem::create_directories(base);
        ::chmod(base.c_str(), 0700);
        useSocketBase(c, base);
        const std::string folder = Pipe::getSocketFolderPath();
        ASSERT_EQ(folder.rfind(base + "/net.quorvalen", 0), 0u) << folder;

        // Listening and a round trip.
        const std::string path = pipePath(std::string("long ") + c.name);
        const int reader = Pipes::openReadNamedPipe(path, CHECK);
        ASSERT_NE(reader, 0);
        const std::string socket = ReadPipe::getPipe(reader)->getRawNamedPipePath();
        // Guards the test itself: with a path short enough for an address the rest would pass
        // without proving anything about long ones.
        ASSERT_GT(socket.size(), Platform::maxSocketPathLength());
        EXPECT_TRUE(std::filesystem::is_socket(socket));
        EXPECT_EQ(modeOf(folder), 0700u);
        // This writer stays open through the loop below, where it has to reach a new reader on the
        // same path.
        const int writer = Pipes::openWriteNamedPipe(path, CHECK);
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "over a long path"));
        EXPECT_EQ(readStrings(reader, 1, QvlTesting::kHangDeadline), std::vector<std::string>{"over a long path"});
        EXPECT_TRUE(Pipes::closeNamedPipe(reader));
        // symlink_status does not follow links, so even a dangling link left at the socket's name
        // would count as still there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));

        // A socket file whose listener is gone is replaced; one with a live listener keeps its name.
        Platform::PrivateFolder socketFolder;
        // The sockets below are bound by their short name within this open folder, since their
        // full path does not fit into an address.
        ASSERT_EQ(socketFolder.open(folder), Platform::FolderSafety::Private);
        // The stale round comes first: its reader replaces the leftover file and removes it on
        // closing, which leaves the name free for the bind of the live round.
        for (const bool live : {false, true}) {
            int listener = -1;
            ASSERT_EQ(Platform::openSeqPacketSocket(listener), 0);
            ASSERT_EQ(socketFolder.bindSocket(listener, Pipe::socketNameFor(path)), 0);
            if (live) {
                ASSERT_EQ(Platform::listenSocket(listener, 4), 0);
            } else {
                // Closing a bound socket does not unlink its file, so this leaves a name on which
                // nobody listens.
                Platform::closeDescriptor(listener);
            }
            clearLogLines();
            // The level is raised only around the open, whose log lines are checked below.
            Logger::setLogLevel(3);
            const int again = Pipes::openReadNamedPipe(path, CHECK);
            Logger::setLogLevel(2);
            if (live) {
                // A live listener makes the open fail with handle 0, and the bind error stays
                // readable through getLastBindError().
                EXPECT_EQ(again, 0);
                EXPECT_TRUE(logged("createNamedPipeError " + std::to_string(EADDRINUSE)));
                EXPECT_EQ(ReadPipe::getLastBindError(), EADDRINUSE);
                Platform::closeDescriptor(listener);
                // The test bound this name itself and no pipe owns it, so the file has to be
                // removed by hand.
                EXPECT_EQ(socketFolder.removeEntry(Pipe::socketNameFor(path)), 0);
            } else {
                ASSERT_NE(again, 0);
                EXPECT_TRUE(logged("removing stale socket " + socket));
                // The writer's earlier reader was closed, so this string arrives only if the old
                // write handle connects to the new listener.
                ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "after the stale one"));
                EXPECT_EQ(readStrings(again, 1, QvlTesting::kHangDeadline),
                          std::vector<std::string>{"after the stale one"});
                EXPECT_TRUE(Pipes::closeNamedPipe(again));
            }
        }

        // An unsafe folder is refused by a reader and by a writer, and described.
        EXPECT_EQ(Pipe::describeSocketFolderFault(), "");
        // The group's read and execute bits alone are enough for a refusal: 0750 in place of 0700.
        ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
        clearLogLines();
        EXPECT_EQ(Pipes::openReadNamedPipe(path, CHECK), 0);
        EXPECT_TRUE(logged("unsafe socket folder " + folder));
        // The refused reader published no proxy, so one is written by hand; its section header is
        // enough for a write pipe to open.
        const std::string refused = writeFile("data/net.quorvalen/NamedPipes/refused " + std::string(c.name), "[NamedPipe]\n");
        clearLogLines();
        ASSERT_TRUE(Pipes::writeToNamedPipe(Pipes::openWriteNamedPipe(refused, CHECK), "refused"));
        // Several slices run so that repeated attempts would show: the warning still appears once,
        // and the string stays queued because its writer is open.
        for (int k = 0; k < 3; ++k) Pipes::timeslice();
        EXPECT_EQ(loggedCount("unsafe socket folder " + folder), 1u);
        EXPECT_TRUE(Pipes::hasUnsentData());
        const std::string fault = Pipe::describeSocketFolderFault();
        EXPECT_NE(fault.find("the socket folder " + folder + " must be a folder owned by uid " +
                             std::to_string(::geteuid()) + " with mode 0700, but it has mode 0750"),
                  std::string::npos)
            << fault;
        EXPECT_NE(fault.find(c.underRuntimeDir ? "comes from XDG_RUNTIME_DIR" : "comes from TMPDIR"), std::string::npos)
            << fault;
        // Drops the writer with its unsent string before the folder gets its proper mode back, so
        // nothing is delivered late.
        Pipes::closeAll();
        ::chmod(folder.c_str(), 0700);
    }
}

// The second open returns the existing handle and raises its open count. The first close lowers
// the count and leaves the pipe listening; the second takes away the proxy and the registration.
TEST_F(PipesTest, OpeningTwiceNeedsTwoCloses) {
    Logger::setLogLevel(3);
    const std::string path = pipePath("twice");
    const int first = Pipes::openReadNamedPipe(path, CHECK);
    const int second = Pipes::openReadNamedPipe(path, CHECK);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(logged("WARN") && logged("pipe opened more than once"));
    // The second open adds no further instances to the pool.
    EXPECT_EQ(ReadPipe::getPipe(first)->getPoolSize(), ReadPipe::POOL_SIZE);

    EXPECT_TRUE(Pipes::closeNamedPipe(first));
    EXPECT_TRUE(logged("pipe remains open"));
    EXPECT_TRUE(Pipes::namedPipeExists(path, CHECK));
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "still listening"));
    EXPECT_EQ(readStrings(first, 1), std::vector<std::string>{"still listening"});

    EXPECT_TRUE(Pipes::closeNamedPipe(second));
    EXPECT_FALSE(Pipes::namedPipeExists(path, CHECK));
    EXPECT_FALSE(ReadPipe::isRegisteredHandle(first));
}

TEST_F(PipesTest, StringsOfAnyBytesComeBackWhole) {
    const std::string path = pipePath("roundtrip");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_NE(reader, 0);
    ASSERT_NE(writer, 0);
    ASSERT_NE(reader, writer);
    // Every byte value occurs, NUL and LF included, so a string treated as text or cut at a
    // separator would come back changed. The last string below has 256 + 10000 + 256 = 10512
    // bytes.
    std::string allBytes;
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    const std::vector<std::string> strings = {
        std::string("TestString123\0XXX", 17), "x", std::string(4064, 'a'), std::string(4065, 'b'),
        std::string(8136, 'c'), allBytes + std::string(10000, '\n') + allBytes,
    };
    // All strings are written before the first read, so their order is checked along with their
    // content.
    for (const auto& text : strings) ASSERT_TRUE(Pipes::writeToNamedPipe(writer, text));
    EXPECT_EQ(readStrings(reader, strings.size()), strings);

    // A separator-0 read reports the whole string as complete.
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, strings[0]));
    std::string text;
    bool complete = false;
    // Waits without reading. The count of 1 also shows that the earlier strings have left the
    // queue.
    ASSERT_TRUE(pumpUntil([&] { return ReadPipe::getPipe(reader)->getReceivedCount() == 1; }));
    EXPECT_TRUE(Pipes::readFromNamedPipe(text, reader, complete, '\0'));
    EXPECT_EQ(text, strings[0]);
    EXPECT_TRUE(complete);
}

TEST_F(PipesTest, ReadingWithASeparator) {
    // What one read is expected to return and to leave in its two output arguments.
    struct Step {
        bool result;
        std::string text;
        bool complete;
    };
    // One written string and the reads that empty it. "a\nb\n" gives "a" and "b" without their
    // separators, then nothing. "abc" read up to LF comes back with complete false, because the
    // string ended before a separator did. In "\nabc" the first read finds an empty line: it
    // returns false with complete true, while an empty queue gives false with complete false.
    struct Case {
        std::string queued;
        char separator;
        std::vector<Step> steps;
    } cases[] = {
        {"a\nb\n", '\n', {{true, "a", true}, {true, "b", true}, {false, "", false}}},
        {"abc", '\n', {{true, "abc", false}, {false, "", false}}},
        {"abc", '\0', {{true, "abc", true}, {false, "", false}}},
        {"\nabc", '\n', {{false, "", true}, {true, "abc", false}, {false, "", false}}},
    };
    const std::string path = pipePath("lines");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    for (const auto& c : cases) {
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, c.queued));
        // The count is of strings, not lines: "a\nb\n" counts as 1. It starts from 0 in each case
        // because the last step of the case before found the pipe empty.
        ASSERT_TRUE(pumpUntil([&] { return ReadPipe::getPipe(reader)->getReceivedCount() == 1; })) << c.queued;
        for (const auto& step : c.steps) {
            // Both outputs start with values the step does not expect, so a read that returns
            // false without setting them is noticed too.
            std::string text = "old";
            bool complete = !step.complete;
            EXPECT_EQ(Pipes::readFromNamedPipe(text, reader, complete, c.separator), step.result) << c.queued;
            EXPECT_EQ(text, step.text) << c.queued;
            EXPECT_EQ(complete, step.complete) << c.queued;
        }
    }
}

TEST_F(PipesTest, OpeningAWritePipeNeedsTheProxy) {
    Logger::setLogLevel(3);
    EXPECT_EQ(Pipes::openWriteNamedPipe(pipePath("nobody"), CHECK), 0);
    EXPECT_TRUE(logged("namedPipePath exists = N"));
    // The failed open leaves no write pipe registered under the path.
    EXPECT_FALSE(WritePipe::getPipe(pipePath("nobody")));
}

TEST_F(PipesTest, ExistenceTestsAndPathChecks) {
    // A bare section header will do: the existence tests ask for a file and not for a process id,
    // and the folder among the cases does not count.
    const std::string proxy = writeFile("data/net.quorvalen/NamedPipes/other", "[NamedPipe]\n");
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {{proxy, true}, {pipePath("missing"), false}, {tempDir(), false}};
    for (const auto& c : cases) {
        // Ignore is passed because tempDir() ends with a slash, which CHECK would warn about.
        EXPECT_EQ(Pipes::namedPipeExists(c.path, TrailingPathCharHandling::Ignore), c.exists) << c.path;
        EXPECT_EQ(Pipes::namedPipeIsActive(c.path, TrailingPathCharHandling::Ignore), c.exists) << c.path;
    }
    clearLogLines();
    EXPECT_FALSE(Pipes::namedPipeExists("", CHECK));
    EXPECT_FALSE(Pipes::namedPipeIsActive("", CHECK));
    // One line from each of the two calls, so both check for an empty path themselves.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: '! namedPipePath.empty()' evaluates to false"), 2u);

    // A trailing separator is warned about and the path used as it is.
    clearLogLines();
    EXPECT_EQ(Pipes::openReadNamedPipe(pipePath("slash/"), CHECK), 0);
    EXPECT_TRUE(logged("EXPECTED failed: 'trailingPathCharHandling == TrailingPathCharHandling::Ignore || "
                       "*(namedPipePath.rbegin()) != '/'' evaluates to false"));
    clearLogLines();
    // Handle 0 is what a failed open returns. Closing it reports success, but the number of pipes
    // closed is not 1 and that is logged.
    EXPECT_TRUE(Pipes::closeNamedPipe(0));
    EXPECT_TRUE(logged("EXPECTED failed: 'closeCount == 1' evaluates to false"));
}

TEST_F(PipesTest, DeleteRemovesAProxyWhoeverWroteIt) {
    // Process id 1 is not this test's, and the file is deleted all the same.
    const std::string other = writeFile("data/net.quorvalen/NamedPipes/dead", "[NamedPipe]\nprocessId=1\n");
    EXPECT_TRUE(Pipes::deleteNamedPipe(other, CHECK));
    EXPECT_FALSE(Dirs::exists(other));
    // A file already gone (another coordinator removed it first) is no error.
    clearLogLines();
    EXPECT_TRUE(Pipes::deleteNamedPipe(other, CHECK));
    EXPECT_TRUE(Pipes::deleteNamedPipe(pipePath("never"), CHECK));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(logLines().empty()) << logLines().front();

    const std::string own = pipePath("own");
    const int handle = Pipes::openReadNamedPipe(own, CHECK);
    // Deleting the path of a pipe opened here also closes it: the handle, the proxy and the socket
    // are gone without a closeNamedPipe().
    EXPECT_TRUE(Pipes::deleteNamedPipe(own, CHECK));
    EXPECT_FALSE(ReadPipe::isRegisteredHandle(handle));
    EXPECT_FALSE(Dirs::exists(own));
    EXPECT_FALSE(Dirs::exists(Pipe::socketPathFor(own)));
}

TEST_F(PipesTest, RepublishRewritesAMissingProxyAndKeepsTheConnection) {
    const std::string path = pipePath("republish");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "before"));
    // "before" has to be received but still unread when the proxy disappears, so that the later
    // read shows the queue was kept.
    ASSERT_TRUE(pumpUntil([&] { return ReadPipe::getPipe(reader)->getReceivedCount() == 1; }));

    // Only the file goes; the reader stays registered and listening. The existence test turns
    // false because it looks at the file.
    ASSERT_TRUE(Dirs::rmFile(path));
    EXPECT_FALSE(Pipes::namedPipeExists(path, CHECK));
    ASSERT_TRUE(Pipes::republishNamedPipe(reader));
    EXPECT_TRUE(Pipes::namedPipeExists(path, CHECK));
    auto proxy = Dirs::readIni(path);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->getEntry("NamedPipe", "processId"), std::to_string(::getpid()));

    // The string received before and the writer's connection both survived.
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "after"));
    EXPECT_EQ(readStrings(reader, 2), (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(logged("WriteFile failed"));
    // Only a reader has a proxy to rewrite, so a write handle is refused.
    EXPECT_FALSE(Pipes::republishNamedPipe(writer));
}

TEST_F(PipesTest, WriteRefusesAStringOverTheLimit) {
    const std::string path = pipePath("limit");
    // The reader is needed only for its proxy, without which the writer would not open.
    Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    // One byte over the limit: 67108864 + 1 is the 67108865 in the log line. The refused string is
    // not queued, so nothing remains unsent.
    std::string huge(PipePacket::MAX_STRING_LENGTH + 1, 'x');
    EXPECT_FALSE(Pipes::writeToNamedPipe(writer, std::move(huge)));
    EXPECT_TRUE(logged("string of 67108865 bytes over the pipe limit"));
    EXPECT_FALSE(Pipes::hasUnsentData());
}

TEST_F(PipesTest, IdleTestsAndAClosedWriterThatFlushes) {
    EXPECT_TRUE(WritePipe::isAllIdle());
    EXPECT_FALSE(Pipes::hasUnsentData());
    const std::string path = pipePath("flush");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    // Opening a write pipe does not connect it; the state becomes "Open" with the first write
    // below.
    EXPECT_EQ(WritePipe::getPipe(writer)->getStateName(), "Unknown");
    // The two idle tests differ: an open write pipe with nothing queued already makes isAllIdle()
    // false, while hasUnsentData() asks about strings.
    EXPECT_FALSE(WritePipe::isAllIdle());

    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, std::string(10000, 'z')));
    EXPECT_EQ(WritePipe::getPipe(writer)->getStateName(), "Open");
    // No time slice has run since the write, so part of the string at least is still waiting.
    EXPECT_TRUE(Pipes::hasUnsentData());
    // The owner lets go while the string is still being sent: the pipe stays until it is written.
    EXPECT_TRUE(Pipes::closeNamedPipe(writer));
    EXPECT_TRUE(WritePipe::getPipe(writer));
    EXPECT_EQ(readStrings(reader, 1), std::vector<std::string>{std::string(10000, 'z')});
    // The string may arrive before the writer has been cleaned up, so the slices go on until the
    // pipe is unregistered.
    EXPECT_TRUE(pumpUntil([&] { return !WritePipe::getPipe(writer); }));
    EXPECT_TRUE(WritePipe::isAllIdle());
    EXPECT_FALSE(Pipes::hasUnsentData());
}

TEST_F(PipesTest, AClosedWriterWhoseReaderIsGoneDropsItsStrings) {
    const std::string path = pipePath("gone");
    const int reader = Pipes::openReadNamedPipe(path, CHECK);
    const int writer = Pipes::openWriteNamedPipe(path, CHECK);
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "first"));
    // This round trip makes sure that the writer was connected before its reader goes away.
    EXPECT_EQ(readStrings(reader, 1), std::vector<std::string>{"first"});
    ASSERT_TRUE(Pipes::closeNamedPipe(reader));

    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "lost 1"));
    ASSERT_TRUE(Pipes::writeToNamedPipe(writer, "lost 2"));
    EXPECT_TRUE(Pipes::closeNamedPipe(writer));
    // Closing alone discards nothing; both strings wait for the next time slice.
    EXPECT_TRUE(Pipes::hasUnsentData());
    // One slice is enough: with its owner and its reader both gone, the pipe drops the two
    // strings, logs their number and is unregistered. The connection lost here is the reason, as a
    // closed writer with a live reader still delivers.
    Pipes::timeslice();
    EXPECT_TRUE(logged("dropping 2 unsent strings for " + path));
    EXPECT_FALSE(WritePipe::getPipe(writer));
    EXPECT_FALSE(Pipes::hasUnsentData());
}

} // namespace

// Sibling coordinators inside one process: the registry and its names, the pid-file test of a live
// coordinator, the launch state machine against a configured program that counts its starts and never
// publishes a pipe, and messages handed over from the relay to a sibling.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QvlChildProcess.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlCoordinator/QvlPidFile.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIni.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlProcess.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlUtils.h"
#include "RemoteScriptsTestHelpers.h"

namespace QvlRemoteTesting {
namespace {

const std::string kB = "net.quorvalen.coordinator.b";

class SiblingTest : public RemoteTest {
protected:
    void TearDown() override {
        // The launched programs have ended by now (they exit at once); none is left unreaped.
        Process::reapChildren();
        RemoteTest::TearDown();
    }
    // Configures coordinator b with a program that appends a line to a file at each start and ends, short
    // pipe waits and frequent scans; the path of the counting file.
    std::string configureCountingSibling() {
        const std::string counter = tempDir() + "starts.txt";
        const std::string program = writeFile("count.sh", "#!/bin/sh\necho started >> '" + counter + "'\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        InternalCoordinator::stackConfigFile(Ini::factory(
            "[config]\nmaxWaitPipeReappearMicroseconds = 100000\nscanActiveSiblingsIntervalMicroseconds = 10000\n"
            "[config." + kB + "]\nappPath = " + program + "\n"));
        EXPECT_TRUE(InternalCoordinator::processConfigStack());
        return counter;
    }
    // A stand-in for the process of coordinator b (RemoteTest::startPidFileHolder).
    static bool startPidFileHolder(QvlTesting::ChildProcess& process) {
        return RemoteTest::startPidFileHolder(process, kB);
    }
    // The sibling's process: a copy of this program that holds b's pid file and waits; its pipe: a read pipe
    // of this process, whose socket only receive() reads.
    struct Reader {
        QvlTesting::ChildProcess process;
        int pipe = 0;
        std::string pending;
        std::vector<std::string> lines;
    };
    static void startReader(Reader& reader) {
        ASSERT_TRUE(startPidFileHolder(reader.process));
        reader.pipe = Pipes::openReadNamedPipe(SiblingCoordinator::getNamedPipePath(kB), TrailingPathCharHandling::Check);
        ASSERT_NE(reader.pipe, 0);
    }
    static void stopReader(Reader& reader) {
        reader.process.kill();
        Pipes::closeNamedPipe(reader.pipe);
    }
    // Drives the coordinator and the pipes' slice (where a broken connection is made again), taking the
    // reader's lines, until it has `count` of them.
    static bool receive(Reader& reader, size_t count) {
        return driveUntil([&reader, count] {
            Pipes::timeslice();
            std::string part;
            bool complete = false;
            while (Pipes::readFromNamedPipe(part, reader.pipe, complete, '\n')) {
                reader.pending += part;
                if (!complete) continue;
                reader.lines.push_back(reader.pending);
                reader.pending.clear();
            }
            return reader.lines.size() >= count;
        });
    }
    static int lineCount(const std::string& path) {
        std::ifstream in(path);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
};

TEST_F(SiblingTest, Names) {
    coordinator();
    struct Case {
        std::string name;
        bool registers;
    };
    const Case cases[] = {
        {"net.quorvalen.coordinator.main", true},  // this coordinator's own name: nothing is made
        {kB, true},
        {".hidden", false},
        {"..", false},
        {"not a name", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(SiblingCoordinator::registerSibling(k.name), k.registers);
    }
    EXPECT_FALSE(SiblingCoordinator::getSiblingCoordinator("net.quorvalen.coordinator.main"));
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getName(), kB);
    EXPECT_EQ(b->getServiceName(), "net.quorvalen.service.sibling");
    EXPECT_EQ(coordinator()->getChildByNameIndex(kB, 0), std::static_pointer_cast<const IObject>(b));
    // A name that is still unknown after the scans gives nothing, and no error.
    clearLogLines();
    EXPECT_FALSE(SiblingCoordinator::getSiblingCoordinator("net.quorvalen.coordinator.nobody"));
    EXPECT_FALSE(logged("ERROR"));
}

// A pid file counts only while a process holds its lock (whatever program that runs), and then it names that process,
// whatever the file says: another process's id, garbage, or the id of a process that has it open without the lock
// (it may have written its own id in it); a file nobody holds is stale and deleted when read, one still held stays.
TEST_F(SiblingTest, PidFiles) {
    coordinator();
    QvlTesting::ChildProcess ended;
    ASSERT_TRUE(ended.spawn("/bin/true", {}));
    ASSERT_TRUE(ended.waitFor(QvlTesting::kHangDeadline));
    // A process that took over a coordinator's id: alive, of this user, holding nothing of it.
    QvlTesting::ChildProcess sleeper;
    ASSERT_TRUE(sleeper.spawn("/bin/sleep", {"30"}));
    const std::string sleeping = std::to_string(sleeper.pid()) + "\n";
    enum class Holder { NOBODY, THIS_PROCESS, A_CHILD };
    struct Case {
        std::string label;
        std::string content;  // "" : no file
        Holder holder;
    };
    const std::string self = std::to_string(::getpid());
    const Case cases[] = {
        {"no file", "", Holder::NOBODY},
        {"garbage", "garbage\n", Holder::NOBODY},
        {"minus one", "-1\n", Holder::NOBODY},
        {"an ended process", std::to_string(ended.pid()) + "\n", Holder::NOBODY},
        {"a live process of another program", "1\n", Holder::NOBODY},
        {"this very process, nobody holding the file", self + "\n", Holder::NOBODY},
        {"a live process of this user that is no coordinator", sleeping, Holder::NOBODY},
        {"this very process, held", self + "\n", Holder::THIS_PROCESS},
        {"a live process of another program, held by this process", "1", Holder::THIS_PROCESS},
        {"a live process of this user that is no coordinator, held by this process", sleeping, Holder::THIS_PROCESS},
        {"garbage, held by this process", "garbage", Holder::THIS_PROCESS},
        {"this very process, which has it open, held by another", self, Holder::A_CHILD},
    };
    const std::string pidFile = SiblingCoordinator::getPidFilePath(kB);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        std::filesystem::remove(pidFile);
        int held = -1;
        QvlTesting::ChildProcess child;
        uint32_t expected = 0;
        if (k.holder == Holder::THIS_PROCESS) {
            ASSERT_EQ(Platform::publishLockedFile(pidFile, k.content, 0600, held), 0);
            expected = static_cast<uint32_t>(::getpid());
        } else if (k.holder == Holder::A_CHILD) {
            const std::string content = k.content;
            ASSERT_TRUE(child.fork([&pidFile, content] {
                int own = -1;
                if (Platform::publishLockedFile(pidFile, content, 0600, own) != 0) return 1;
                for (;;) ::pause();
                return 0;
            }));
            // Published only once it is locked and written.
            ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline,
                                              [&] { return std::filesystem::exists(pidFile) || !child.running(); }));
            held = ::open(pidFile.c_str(), O_RDONLY | O_CLOEXEC);
            expected = static_cast<uint32_t>(child.pid());
        } else if (!k.content.empty()) {
            std::ofstream(pidFile) << k.content;
        }
        EXPECT_EQ(SiblingCoordinator::getProcessId(kB), expected);
        EXPECT_EQ(SiblingCoordinator::isRunning(kB), expected != 0);
        EXPECT_EQ(std::filesystem::exists(pidFile), k.holder != Holder::NOBODY);
        EXPECT_EQ(SiblingCoordinator::holdsPidFile(kB, static_cast<uint32_t>(::getpid())),
                  k.holder == Holder::THIS_PROCESS);
        Platform::closeDescriptor(held);
        if (k.holder == Holder::A_CHILD) child.kill();
    }
    // This coordinator's own name runs without a pid file.
    EXPECT_TRUE(SiblingCoordinator::isRunning("net.quorvalen.coordinator.main"));
    sleeper.kill();
}

// The main coordinator relays between the others and registers every coordinator its pipe folder lists. Any other
// talks to the others through the main one: an unknown name makes it look at the main coordinator alone, however many
// coordinators the folder lists (else each of many clients waiting side by side looked at every other at each scan).
TEST_F(SiblingTest, OnlyTheMainCoordinatorListsThePipeFolder) {
    const std::string kMain = "net.quorvalen.coordinator.main";
    const std::string others[] = {"net.quorvalen.coordinator.w1", "net.quorvalen.coordinator.w2",
                                  "net.quorvalen.coordinator.w3"};
    struct Case {
        const char* label;
        bool main;
        const std::string* asked;  // the unknown name a message goes to
        size_t registered;
    };
    const Case cases[] = {
        {"main", true, &others[0], 3},
        {"not main", false, &kMain, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        InternalCoordinator::resetStaticStateForTests();
        if (!k.main) {
            const char* argv[] = {"qvl", "-N", "client"};
            ASSERT_TRUE(InternalCoordinator::parseCommandLineArgs(3, argv));
        }
        coordinator();
        ASSERT_EQ(InternalCoordinator::isMainCoordinator(), k.main);
        for (const std::string& name : others) std::ofstream(SiblingCoordinator::getNamedPipePath(name)) << "proxy";
        SiblingCoordinator::getSiblingCoordinator(*k.asked);
        EXPECT_EQ(SiblingCoordinator::getRegisteredCount(), k.registered);
        for (const std::string& name : others) EXPECT_EQ(SiblingCoordinator::findSibling(name) != nullptr, k.main) << name;
    }
}

// A ping to a sibling that never publishes its pipe: launched 4 times, then INACTIVE with its queue dropped;
// the launched programs are reaped.
TEST_F(SiblingTest, PingLaunchesFourTimesThenGivesUp) {
    const std::string counter = configureCountingSibling();
    std::shared_ptr<MessageRecorder> relayed = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(coordinator()->attachDetachEventHandler(AttachDetach::ATTACH, "messageRelayed", "seen", relayed));
    send("qvl:///" + kB + "/net.quorvalen.service.ping", OpCode::PING, "p");
    ASSERT_TRUE(coordinator()->processMessageQueues());
    EXPECT_EQ(relayed->messages.size(), 1u);
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getSendQueueSize(), 1u);
    ASSERT_TRUE(driveUntil([&b] { return b->getSiblingState() == SiblingState::INACTIVE; }));
    EXPECT_EQ(b->getSendQueueSize(), 0u);
    EXPECT_EQ(b->getLaunchTries(), 4);
    // A program still running from the launch before is not started again, so on a loaded machine fewer
    // than four starts may show.
    EXPECT_TRUE(driveUntil([&counter] { return lineCount(counter) >= 1; }));
    EXPECT_LE(lineCount(counter), 4);
    // Every launched program has ended and been reaped by the active-sibling scans.
    EXPECT_TRUE(driveUntil([] { return ::waitpid(-1, nullptr, WNOHANG) <= 0; }));
}

// A message that does not launch again (stdOut) is dropped when the first launch times out.
TEST_F(SiblingTest, StdOutLaunchesOnceAndIsDroppedAtTheTimeOut) {
    const std::string counter = configureCountingSibling();
    send("qvl:///" + kB + "/", OpCode::STD_OUT, "\"x\"");
    ASSERT_TRUE(coordinator()->processMessageQueues());
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    ASSERT_TRUE(driveUntil([&b] { return b->getSendQueueSize() == 0; }));
    EXPECT_EQ(b->getSiblingState(), SiblingState::IDLE);
    EXPECT_TRUE(driveUntil([&counter] { return lineCount(counter) == 1; }));
    EXPECT_EQ(b->getLaunchTries(), 1);
}

// A notice for a sibling that does not run is dropped: it launches nothing, where any other message would.
TEST_F(SiblingTest, ANoticeLaunchesNothing) {
    const std::string counter = configureCountingSibling();
    send("qvl:///" + kB, OpCode::NONE, "{\"notice\":\"requestEnded\", \"clientSessionId\":\"A\", \"clientSequenceNr\":1}");
    ASSERT_TRUE(coordinator()->processMessageQueues());
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getSendQueueSize(), 0u);
    ASSERT_TRUE(InternalCoordinator::runUntilIdleForTests());
    EXPECT_EQ(b->getSiblingState(), SiblingState::IDLE);
    EXPECT_EQ(b->getLaunchTries(), 0);
    EXPECT_EQ(lineCount(counter), 0);
}

// A sibling without launch arguments cannot be launched: INACTIVE at once, its messages dropped.
TEST_F(SiblingTest, WithoutLaunchArgumentsInactive) {
    coordinator();
    ASSERT_TRUE(SiblingCoordinator::registerSibling(kB));
    send("qvl:///" + kB + "/net.quorvalen.service.ping", OpCode::PING, "p");
    ASSERT_TRUE(coordinator()->processMessageQueues());
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    ASSERT_TRUE(driveUntil([&b] { return b->getSiblingState() == SiblingState::INACTIVE; }));
    EXPECT_TRUE(driveUntil([&b] { return b->getSendQueueSize() == 0; }));
}

// A running sibling that is killed while a script waits for its answer: the scan finds its process gone, the
// sibling stops writing to it, and the waiting eval ends at once with the script error and no value, not at the
// remote time-out (twice as long as the test waits).
TEST_F(SiblingTest, KilledSiblingEndsTheWaitingRequest) {
    coordinator();
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('o', {std::to_string(2 * QvlTesting::kHangDeadline.count())}));
    ASSERT_TRUE(SiblingCoordinator::registerSibling(kB));
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    // The sibling's process: a copy of this program that holds b's pid file and waits; its pipe: a read pipe
    // of this process.
    QvlTesting::ChildProcess sibling;
    ASSERT_TRUE(startPidFileHolder(sibling));
    const int readPipe = Pipes::openReadNamedPipe(SiblingCoordinator::getNamedPipePath(kB), TrailingPathCharHandling::Check);
    ASSERT_NE(readPipe, 0);
    std::shared_ptr<Task> script = start("eval('1', 'qvl:///" + kB + "/default')");
    ASSERT_TRUE(driveUntil([&b] { return b->getSiblingState() == SiblingState::IDLE && b->getSendQueueSize() == 0 &&
                                          b->getKnownProcessId() != 0; }));
    // Written and waiting; the scans learn the process of the pending request.
    EXPECT_FALSE(driveUntil([&script] { return script->isTaskCompleted(); }, 200));
    sibling.kill();
    ASSERT_TRUE(driveUntil([&script] { return script->isTaskCompleted(); }));
    EXPECT_NE(scriptErrors().find("coordinator " + kB + " ended before answering\n"), std::string::npos)
        << scriptErrors();
    EXPECT_EQ(scriptErrors().find("remote request timed out"), std::string::npos) << scriptErrors();
    EXPECT_FALSE(coordinator()->remoteRequests().hasPending());
    EXPECT_EQ(b->getKnownProcessId(), 0u);
    Pipes::closeNamedPipe(readPipe);
}

// A running sibling's messages all go on one connection, once each and in order. Once its process has been
// killed and another has taken its name and pipe, the sibling connects again, once (whether the scan found the
// old process gone first or a write found its connection closed), and the later messages arrive there.
TEST_F(SiblingTest, MessagesShareOneConnectionUntilTheReaderIsReplaced) {
    auto c = coordinator();
    InternalCoordinator::stackConfigFile(Ini::factory("[config]\nscanActiveSiblingsIntervalMicroseconds = 10000\n"));
    ASSERT_TRUE(InternalCoordinator::processConfigStack());
    ASSERT_TRUE(SiblingCoordinator::registerSibling(kB));
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    const auto address = LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kB, "net.quorvalen.service.null");
    auto sendMessages = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            b->relayOutgoingMessage(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
                c, address, OpCode::PING, Utils::stringFormat("message%03dend", i)));
        }
    };
    // Each line carries its message's payload, in the order sent; no line comes twice.
    auto inOrder = [](const std::vector<std::string>& lines, int from) {
        for (size_t k = 0; k < lines.size(); ++k) {
            const std::string payload = Utils::stringFormat("message%03dend", from + static_cast<int>(k));
            if (lines[k].find(payload) == std::string::npos) return testing::AssertionFailure() << k << ": " << lines[k];
        }
        return testing::AssertionSuccess();
    };

    constexpr int kFirst = 60;
    constexpr int kSecond = 30;
    Reader first;
    startReader(first);
    const uint64_t acceptedBefore = ReadPipe::getAcceptedCount();
    sendMessages(0, kFirst);
    ASSERT_TRUE(receive(first, kFirst));
    EXPECT_EQ(first.lines.size(), static_cast<size_t>(kFirst));
    EXPECT_TRUE(inOrder(first.lines, 0));
    EXPECT_EQ(ReadPipe::getAcceptedCount() - acceptedBefore, 1u);

    stopReader(first);
    Reader second;
    startReader(second);
    const uint64_t acceptedBetween = ReadPipe::getAcceptedCount();
    sendMessages(kFirst, kFirst + kSecond);
    ASSERT_TRUE(receive(second, kSecond));
    EXPECT_EQ(second.lines.size(), static_cast<size_t>(kSecond));
    EXPECT_TRUE(inOrder(second.lines, kFirst));
    EXPECT_EQ(ReadPipe::getAcceptedCount() - acceptedBetween, 1u);
    // The write may have found the old connection broken before the scan found the old process gone.
    EXPECT_TRUE(driveUntil([&] { return b->getKnownProcessId() == static_cast<uint32_t>(second.process.pid()); }));
    stopReader(second);
}

// A drop lasts until the reader is seen to have read since it began, also when nothing was in flight for it then:
// it had read everything sent, and then stopped reading, while one pass queued more than the bound for it. The
// reader, reading again, gets the notice of the drop and nothing of what came for it meanwhile; the messages after
// that come. A drop also ends with the reader's process, whose socket still holds what was in flight, unread: the next
// process of its name gets none of what was dropped.
TEST_F(SiblingTest, ADropEndsOnceItsReaderHasReadOrHasEnded) {
    auto c = coordinator();
    InternalCoordinator::stackConfigFile(Ini::factory("[config]\nscanActiveSiblingsIntervalMicroseconds = 10000\n"
                                                      "pipeHeldBytesPerReaderCap = 393216\n"));
    ASSERT_TRUE(InternalCoordinator::processConfigStack());
    ASSERT_TRUE(SiblingCoordinator::registerSibling(kB));
    auto b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    const auto address = LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kB, "net.quorvalen.service.null");
    // A message of this coordinator's own that is no output or answer: nothing holds it back.
    auto relay = [&](const std::string& payload) {
        b->relayOutgoingMessage(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(c, address, OpCode::PING,
                                                                                             payload));
    };
    // Past the bound in one go, before a step writes any of it.
    auto flood = [&] {
        for (int i = 0; i < 400; ++i) relay("flood" + std::string(100, 'f'));
    };
    auto dropEnds = [&b](int64_t milliseconds) {
        return driveUntil([&b] { return !b->isDropping(); }, milliseconds);
    };
    const std::string notice = "messagesDropped";

    Reader first;
    startReader(first);
    relay("first");
    ASSERT_TRUE(receive(first, 1));
    flood();
    ASSERT_TRUE(b->isDropping());
    // Written, not read: the drop goes on, and what comes meanwhile is dropped.
    EXPECT_FALSE(dropEnds(300));
    relay("late");
    EXPECT_FALSE(dropEnds(100));
    ASSERT_TRUE(receive(first, 2));
    EXPECT_NE(first.lines[1].find(notice), std::string::npos) << first.lines[1];
    EXPECT_TRUE(dropEnds(QvlTesting::kHangDeadline.count()));
    relay("after");
    ASSERT_TRUE(receive(first, 3));
    EXPECT_NE(first.lines[2].find("after"), std::string::npos) << first.lines[2];
    EXPECT_EQ(first.lines.size(), 3u);

    // Messages of a packet each, one a step, until the reader's socket is full; then the drop, and the reader ends.
    for (int i = 0; i < 2000 && !b->isWaitingForReader(); ++i) {
        relay("full" + std::string(3000, 'u'));
        pass();
    }
    ASSERT_TRUE(b->isWaitingForReader());
    flood();
    ASSERT_TRUE(b->isDropping());
    EXPECT_FALSE(dropEnds(100));
    stopReader(first);
    EXPECT_TRUE(dropEnds(QvlTesting::kHangDeadline.count()));
    Reader second;
    startReader(second);
    // The scan that saw the process end may have let go of the sibling too.
    b = SiblingCoordinator::getSiblingCoordinator(kB);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isDropping());
    relay("again");
    // What was in flight for the process that ended may come first (a message being written goes on).
    while (second.lines.empty() || second.lines.back().find("again") == std::string::npos) {
        ASSERT_TRUE(receive(second, second.lines.size() + 1));
    }
    for (const std::string& line : second.lines) {
        EXPECT_EQ(line.find("flood"), std::string::npos) << line.substr(0, 100);
        EXPECT_EQ(line.find(notice), std::string::npos) << line.substr(0, 100);
    }
    EXPECT_EQ(loggedCount("messages to " + kB + " dropped"), 2u);
    stopReader(second);
}

} // namespace
} // namespace QvlRemoteTesting

namespace QvlRemoteTesting {
namespace {

// The relay's choice by receiver address class, on the main coordinator and on another one, with and without
// a host callback: delivered here, handed to a sibling (which one), given to the callback, or not relayed.
TEST_F(SiblingTest, RelayByAddressClass) {
    struct Case {
        std::string label;
        bool main;
        bool callback;
        std::function<std::shared_ptr<IObject>()> address;
        std::string expected;  // "local", "callback", "sibling <name>" or "not relayed"
    };
    const std::string kMain = "net.quorvalen.coordinator.main";
    const std::string kGateway = "net.quorvalen.coordinator.gateway";
    auto internal = [] { return InternalAddress::factoryFromIndices("net.quorvalen.service.null"); };
    auto other = [] { return LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kB, "x"); };
    auto far = [] {
        return RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(kB, "x", "farhost");
    };
    auto unknown = [] {
        return LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("net.quorvalen.coordinator.nobody", "x");
    };
    // A name no coordinator can have (the address logs it and is built all the same).
    auto unaddressable = [] {
        return LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("net.quorvalen.coordinator.d1-1", "x");
    };
    const Case cases[] = {
        {"main, internal", true, false, internal, "local"},
        {"main, other coordinator", true, false, other, "sibling " + kB},
        {"main, unknown coordinator", true, false, unknown, "not relayed"},
        {"main, unaddressable coordinator", true, false, unaddressable, "not relayed"},
        {"main, other host", true, false, far, "sibling " + kGateway},
        {"main, other host, callback", true, true, far, "callback"},
        {"main, other coordinator, callback", true, true, other, "sibling " + kB},
        {"not main, internal", false, false, internal, "local"},
        {"not main, other coordinator", false, false, other, "sibling " + kMain},
        {"not main, unaddressable coordinator", false, false, unaddressable, "not relayed"},
        {"not main, other host", false, false, far, "sibling " + kMain},
        {"not main, other host, callback", false, true, far, "callback"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        InternalCoordinator::resetStaticStateForTests();
        for (const char* name : {"127.0.0.1", "::1", "localhost"}) InternalCoordinator::registerLocalHostName(name);
        if (!k.main) {
            const char* argv[] = {"qvl", "-N", "client"};
            ASSERT_TRUE(InternalCoordinator::parseCommandLineArgs(3, argv));
        }
        auto c = coordinator();
        ASSERT_EQ(InternalCoordinator::isMainCoordinator(), k.main);
        for (const std::string& name : {kB, kGateway}) ASSERT_TRUE(SiblingCoordinator::registerSibling(name));
        std::string seen = "nothing";
        if (k.callback) {
            c->setHostCallBack([&seen](const std::string&, const std::string&) { seen = "callback"; });
        }
        std::shared_ptr<MessageRecorder> relayed = std::make_shared<MessageRecorder>();
        std::shared_ptr<MessageRecorder> notRelayed = std::make_shared<MessageRecorder>();
        ASSERT_TRUE(c->attachDetachEventHandler(AttachDetach::ATTACH, "messageRelayed", "seen", relayed));
        ASSERT_TRUE(c->attachDetachEventHandler(AttachDetach::ATTACH, "messageNotRelayed", "seen", notRelayed));
        std::shared_ptr<MessageRecorder> local = std::make_shared<MessageRecorder>();
        ASSERT_TRUE(builtIn("net.quorvalen.service.null")
                        ->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "seen", local));
        ASSERT_TRUE(c->queueMessage(
            Message::factoryFromSenderDestinationAddressOpCodePayloadStr(c, k.address(), OpCode::PING, "p")));
        ASSERT_TRUE(c->processMessageQueues());
        if (!local->messages.empty()) seen = "local";
        if (!notRelayed->messages.empty()) seen = "not relayed";
        for (const std::string& name : {kB, kGateway, kMain}) {
            auto sibling = SiblingCoordinator::getSiblingCoordinator(name);
            if (sibling && sibling->getSendQueueSize() == 1) seen = "sibling " + name;
        }
        EXPECT_EQ(seen, k.expected);
        EXPECT_EQ(relayed->messages.size(), k.expected.rfind("sibling", 0) == 0 ? 1u : 0u);
    }
}

} // namespace
} // namespace QvlRemoteTesting

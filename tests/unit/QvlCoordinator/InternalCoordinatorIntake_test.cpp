// The coordinator's intake inside one process: lines read from the own pipe (checked, marked, recorded,
// queued), the gateway intake, the host callback for other hosts, messages addressed to the coordinator itself
// (terminate, stdOut, stdErr), and the own pipe's upkeep over real local sockets.
#include <fcntl.h>
#include <unistd.h>

#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlObject/QvlGUID.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlPidFile.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlPeerStrings.h"
#include "RemoteScriptsTestHelpers.h"

namespace QvlRemoteTesting {
namespace {

const std::string kOwn = "net.quorvalen.coordinator.main";
const std::string kOther = "net.quorvalen.coordinator.other";

class IntakeTest : public RemoteTest {
protected:
    // A line as another coordinator would write it: a ping from a service of `senderCoordinator` (known by
    // its upstream GUID) to this coordinator's ping service.
    static std::string pingLine(GUIDClass* senderGUID, GUIDClass* upstreamGUID) {
        return pingLineFrom(LocalResolvedAddress::factoryFromGUIDs(senderGUID, upstreamGUID));
    }
    // The same from any sender address.
    static std::string pingLineFrom(const std::shared_ptr<IObject>& sender) {
        auto message = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            sender, LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, "net.quorvalen.service.ping"),
            OpCode::PING, "hello");
        return Data_abstract::serializeToStr(message);
    }
    // Whatever the call writes to the descriptor (1 or 2) while it runs.
    static std::string captured(int fd, const std::function<void()>& call) {
        char path[] = "/tmp/qvl-capture-XXXXXX";
        const int file = ::mkstemp(path);
        const int saved = ::dup(fd);
        ::dup2(file, fd);
        call();
        ::dup2(saved, fd);
        ::close(saved);
        std::string text;
        ::lseek(file, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        ::close(file);
        ::unlink(path);
        return text;
    }
};

// Each bad line is dropped alone and counted as bad peer input, with no failed check: the first of them is logged
// with its fault, the others only counted; a good one is queued, marked and its sender recorded.
TEST_F(IntakeTest, LinesFromThePipe) {
    auto c = coordinator();
    GUIDClass* otherCoordinator = GUIDClass::randomFactory();
    GUIDClass* otherService = GUIDClass::randomFactory();
    // The other coordinator is known by name, as its first message would have made it.
    ASSERT_TRUE(c->registerSenderAddressObj(
        LocalResolvedAddress::factoryFromGUIDs(otherCoordinator, otherCoordinator)));
    struct Case {
        std::string label;
        std::string line;
        bool accepted;
        std::string logLine;
    };
    const Case cases[] = {
        {"garbage", "no message at all", false,
         kOwn + ": a line from process 77 is no message, dropped (it cannot be read as a message): "
                "\"no message at all\""},
        {"a value that is no message", Data_abstract::serializeToStr(LocalResolvedAddress::factoryFromGUIDs(
                                           otherService, otherCoordinator)),
         false, "(it cannot be read as a message): \"LocalResolvedAddress\\n"},
        {"own name as sender", pingLine(ownGUID(), ownGUID()), false, "(its sender claims this coordinator's name)"},
        // A coordinator's name without the GUIDs that lead an answer back.
        {"sender without GUIDs",
         pingLineFrom(LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOther, "net.quorvalen.service.ping")),
         false, "(its sender is no service of a coordinator)"},
        {"another coordinator's service", pingLine(otherService, otherCoordinator), true, ""},
    };
    uint64_t refused = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        clearLogLines();
        recorder->messages.clear();
        EXPECT_EQ(c->receiveMessageStr(k.line, 77), k.accepted);
        if (!k.accepted) {
            // Logged with its fault while it is the first since the account started over.
            EXPECT_EQ(loggedCount("is no message"), 1u);
            EXPECT_EQ(loggedCount(k.logLine), 1u);
            EXPECT_EQ(PeerFaultLog::heldBack(PeerFault::NO_MESSAGE), 0u);
            ++refused;
            PeerFaultLog::resetForTests();
        }
        EXPECT_FALSE(logged("failed"));
        EXPECT_EQ(c->isIdle(), !k.accepted);
        ASSERT_TRUE(c->processMessageQueues());
    }
    // Without a new start, the later bad lines are only counted.
    clearLogLines();
    for (const Case& k : cases) {
        if (!k.accepted) c->receiveMessageStr(k.line, 77);
    }
    EXPECT_EQ(loggedCount("is no message"), 1u);
    EXPECT_EQ(PeerFaultLog::heldBack(PeerFault::NO_MESSAGE), refused - 1);
    // The accepted ping reached the ping service as from an authenticated peer, whose sender is recorded.
    EXPECT_EQ(c->getSenderGUID("localhost", kOther), nullptr);
    EXPECT_TRUE(c->getAddressFromGUID(otherService));
    EXPECT_EQ(urlOf(c->getAddressFromGUID(otherService)),
              "qvl://" + otherCoordinator->toString() + "/" + otherService->toString());
}

// The gateway intake repackages: a sender that leads back out, a receiver of this host, the host made local.
TEST_F(IntakeTest, GatewayIntake) {
    auto c = coordinator();
    GUIDClass* farCoordinator = GUIDClass::randomFactory();
    GUIDClass* farService = GUIDClass::randomFactory();
    auto sent = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        RemoteResolvedAddress::factoryFromGUIDs(farService, farCoordinator),
        RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(kOwn, "net.quorvalen.service.null",
                                                                           "gatewayhost"),
        OpCode::PING, "x");
    EXPECT_FALSE(InternalCoordinator::isLocalHost("gatewayhost"));
    std::shared_ptr<MessageRecorder> nullRecorder = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(builtIn("net.quorvalen.service.null")
                    ->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "record", nullRecorder));
    EXPECT_TRUE(c->receiveGatewayMessageStr("farhost", Data_abstract::serializeToStr(sent)));
    EXPECT_TRUE(InternalCoordinator::isLocalHost("gatewayhost"));
    EXPECT_EQ(c->getHostName(farCoordinator), "farhost");
    ASSERT_TRUE(c->processMessageQueues());
    ASSERT_EQ(nullRecorder->messages.size(), 1u);
    const auto& delivered = nullRecorder->messages[0];
    EXPECT_EQ(delivered->getOrigin(), Message::Origin::AUTHENTICATED_PEER);
    EXPECT_EQ(delivered->getSenderAddressObj()->typeName(), "RemoteResolvedAddress");
    EXPECT_EQ(delivered->getPayloadStr(), "x");
    // Garbage from the gateway is refused, and counted as a pipe's bad line is.
    clearLogLines();
    EXPECT_FALSE(c->receiveGatewayMessageStr("farhost", "nonsense"));
    EXPECT_TRUE(logged(kOwn + ": a line from host farhost is no message, dropped (it cannot be read as a message): "
                              "\"nonsense\""));
    EXPECT_FALSE(logged("failed"));
}

// With a host callback, a message for a host that is not local goes to it once, and no event fires; the
// same callback leaves local deliveries alone.
TEST_F(IntakeTest, HostCallBack) {
    auto c = coordinator();
    std::vector<std::pair<std::string, std::string>> calls;
    ASSERT_TRUE(c->setHostCallBack([&calls](const std::string& host, const std::string& text) {
        calls.emplace_back(host, text);
    }));
    std::shared_ptr<MessageRecorder> events = std::make_shared<MessageRecorder>();
    for (const char* name : {"messageRelayed", "messageNotRelayed"}) {
        ASSERT_TRUE(c->attachDetachEventHandler(AttachDetach::ATTACH, name, "seen", events));
    }
    auto far = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        c, RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName(kOther, "x", "farhost"), OpCode::PING,
        "p");
    ASSERT_TRUE(c->queueMessage(far));
    send("qvl:////net.quorvalen.service.ping", OpCode::PING, "local");
    ASSERT_TRUE(c->processMessageQueues());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "farhost");
    EXPECT_EQ(calls[0].second, Data_abstract::serializeToStr(far));
    EXPECT_TRUE(events->messages.empty());
    // Without the callback the same message goes to the gateway coordinator (none here: not relayed).
    ASSERT_TRUE(c->setHostCallBack(nullptr));
    ASSERT_TRUE(c->queueMessage(far));
    ASSERT_TRUE(c->processMessageQueues());
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(events->messages.size(), 1u);
}

// Messages to the coordinator itself: terminate ends the run, stdOut and stdErr texts are written at once.
TEST_F(IntakeTest, MessagesToTheCoordinator) {
    auto c = coordinator();
    struct Case {
        OpCode opCode;
        std::string payload;
        int fd;
        std::string written;
    };
    const Case cases[] = {
        {OpCode::STD_OUT, "\"hello\\n\"", 1, "hello\n"},
        {OpCode::STD_ERR, "\"oops\"", 2, "oops"},
        {OpCode::STD_OUT, "undefined", 1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.payload);
        auto message = Message::factoryFromSenderDestinationAddressOpCodePayloadStr(c, c->getAddressObj(), k.opCode,
                                                                                   k.payload);
        EXPECT_EQ(captured(k.fd, [&] { EXPECT_TRUE(c->receiveMessage(message)); }), k.written);
    }
    EXPECT_FALSE(InternalCoordinator::isTerminating());
    Logger::setLogLevel(3);
    send("qvl:////", OpCode::TERMINATE, "");
    ASSERT_TRUE(c->processMessageQueues());
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    EXPECT_TRUE(logged("terminate requested"));
}

// The own pipe over real sockets: opened by the first messaging step, one line a step, its proxy file written
// again when removed (lines already sent stay; it is looked for at the scan interval), removed once termination
// has begun and nothing is left.
TEST_F(IntakeTest, OwnPipeUpkeep) {
    auto c = coordinator();
    c->setInitComplete(true);
    GUIDClass* otherCoordinator = GUIDClass::randomFactory();
    ASSERT_TRUE(c->registerSenderAddressObj(LocalResolvedAddress::factoryFromGUIDs(otherCoordinator, otherCoordinator)));
    std::shared_ptr<MessageRecorder> pings = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(builtIn("net.quorvalen.service.ping")
                    ->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "record", pings));
    ASSERT_TRUE(c->handleMessagingTimeslice(true));
    const std::string path = c->getNamedPipePath();
    ASSERT_TRUE(Pipes::namedPipeExists(path, TrailingPathCharHandling::Check));
    const int writer = Pipes::openWriteNamedPipe(path, TrailingPathCharHandling::Check);
    ASSERT_NE(writer, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, Utils::escapeIPC(pingLine(GUIDClass::randomFactory(),
                                                                              otherCoordinator)) + "\n"));
    }
    // One line is taken before the proxy file goes; it is written again and the other two still come.
    Logger::setLogLevel(3);
    ASSERT_TRUE(driveUntil([&] {
        c->handleMessagingTimeslice(true);
        return pings->messages.size() >= 1;
    }));
    std::remove(path.c_str());
    // The proxy file is looked for once a scan interval: the lines may all come before it is back.
    ASSERT_TRUE(driveUntil([&] {
        c->handleMessagingTimeslice(true);
        return pings->messages.size() == 3 && Pipes::namedPipeExists(path, TrailingPathCharHandling::Check);
    }));
    EXPECT_TRUE(Pipes::namedPipeExists(path, TrailingPathCharHandling::Check));
    EXPECT_TRUE(logged("republishing pipe " + path));
    // Termination: the pipe goes at the next step that finds nothing to read.
    InternalCoordinator::terminate();
    EXPECT_TRUE(c->isHoldingSiblingResponsesForTermination());
    ASSERT_TRUE(c->handleMessagingTimeslice(true));
    EXPECT_FALSE(Pipes::namedPipeExists(path, TrailingPathCharHandling::Check));
    EXPECT_FALSE(c->isHoldingSiblingResponsesForTermination());
    Pipes::closeNamedPipe(writer);
}

// A script run for this coordinator by its own object-model service sends each stdOut text back as a
// message; they are all written, in order, before the answer completes the waiting eval.
TEST_F(IntakeTest, StdOutOfAServedScriptArrivesInOrder) {
    coordinator();
    const size_t lines = QvlTesting::stressSize(1000, 200);
    std::string expected;
    for (size_t i = 0; i < lines; ++i) expected += std::to_string(i) + "\n";
    OMNodePtr value;
    const std::string written = captured(1, [&] {
        value = run("eval('i = 0; while (i < " + std::to_string(lines) +
                    ") { stdOut(i + \"\\n\"); i++; } \"done\"', 'qvl:////default')");
    });
    EXPECT_EQ(written, expected);
    // Each text came as a message to the coordinator, not written by the served script itself.
    EXPECT_EQ(answers(OpCode::STD_OUT).size(), lines);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getAsString(), "done");
}

// Installed as the pipes' host, the coordinator names them, is kept awake by them and gives their pause.
TEST_F(IntakeTest, CoordinatorHostsThePipes) {
    coordinator();
    InternalCoordinator::installPipeHost();
    InternalCoordinator::takeMessagingActivityCount();
    EXPECT_EQ(PipeHost::get().getCoordinatorName(), kOwn);
    PipeHost::get().reportMessagingActivityInEventLoop();
    EXPECT_EQ(InternalCoordinator::takeMessagingActivityCount(), 1u);
    EXPECT_EQ(PipeHost::get().getSleepWaitForPipeMicroseconds(), InternalCoordinator::getSleepWaitForPipeMicroseconds());
    PipeHost::install(nullptr);
    EXPECT_EQ(PipeHost::get().getCoordinatorName(), "");
}

// What the coordinator records of a coordinator that sent it a message (by which answers find their way back to it)
// is taken from that coordinator's own process, the one that holds its pid file (here this process), also when it
// comes back with a new GUID as after a start; another process's message under its name with another GUID is
// dropped, with one line for all, and the record stays; one under the GUID recorded changes nothing and is taken,
// and so is one under a name whose pid file no process holds. A notice is not dropped so (its own weighing tells
// why it is dropped), and records nothing. Before, each of them replaced the record.
TEST_F(IntakeTest, ASenderIsRecordedOnlyFromItsOwnProcess) {
    auto c = coordinator();
    const std::string asker = "net.quorvalen.coordinator.asker";
    const std::string nobody = "net.quorvalen.coordinator.nobody";
    PidFile askerFile;
    ASSERT_TRUE(askerFile.publish(SiblingCoordinator::getPidFilePath(asker)));
    const uint32_t self = static_cast<uint32_t>(::getpid());
    // A process that holds no pid file.
    const uint32_t other = self == 1 ? 2 : 1;
    const std::string first = GUIDClass::randomFactory()->toString();
    const std::string forged = GUIDClass::randomFactory()->toString();
    const std::string restarted = GUIDClass::randomFactory()->toString();
    const std::string unheld = GUIDClass::randomFactory()->toString();
    const std::string notice = "{notice: \"messagesDropped\", reader: \"" + kOwn + "\"}";
    struct Case {
        const char* label;
        const std::string& name;
        const std::string& guid;
        uint32_t writer;
        bool isNotice;
        const std::string& recordedAfter;
        bool dropped;
    };
    const Case cases[] = {
        {"its first message", asker, first, self, false, first, false},
        {"another process under its name", asker, forged, other, false, first, true},
        {"another process's notice under its name", asker, forged, other, true, first, false},
        {"another process under its recorded GUID", asker, first, other, false, first, false},
        {"its process started again", asker, restarted, self, false, restarted, false},
        {"another process under its first GUID", asker, first, other, false, restarted, true},
        {"another process under a name no process holds", nobody, unheld, other, false, unheld, false},
    };
    clearLogLines();
    uint64_t dropped = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        const std::string text = QvlTesting::messageText(k.guid, k.name, kOwn, k.isNotice ? 0 : 2,
                                                         k.isNotice ? notice : "\"x\"");
        EXPECT_EQ(c->receiveMessageStr(text, k.writer), !k.dropped);
        if (k.dropped) ++dropped;
        EXPECT_EQ(c->getDroppedMessagesForTests(), dropped);
        GUIDClass* recorded = c->getUpstreamCoordinatorGUID(InternalCoordinator::LOCAL_HOST_NAME, k.name);
        ASSERT_NE(recorded, nullptr);
        EXPECT_EQ(recorded->toString(), k.recordedAfter);
    }
    // A coordinator of another host, which a gateway relays, holds no pid file here: it records itself under a GUID
    // of its own, not under the GUID recorded for this machine's coordinator of that name.
    const std::string far = GUIDClass::randomFactory()->toString();
    const auto farMessage = [&](const std::string& guid) {
        return "Message\nRemoteResolvedAddress\n" + guid + "\n" + guid + "\n" + asker + "\nfarhost\n" +
               "LocalUnresolvedAddress\n" + kOwn + "\n\n2\n" + Utils::escapeSerializer("\"x\"") + "\n";
    };
    EXPECT_TRUE(c->receiveMessageStr(farMessage(far), other));
    GUIDClass* farRecorded = c->getUpstreamCoordinatorGUID("farhost", asker);
    ASSERT_NE(farRecorded, nullptr);
    EXPECT_EQ(farRecorded->toString(), far);
    EXPECT_FALSE(c->receiveMessageStr(farMessage(restarted), other));
    ++dropped;
    EXPECT_EQ(c->getDroppedMessagesForTests(), dropped);
    EXPECT_EQ(c->getUpstreamCoordinatorGUID(InternalCoordinator::LOCAL_HOST_NAME, asker)->toString(), restarted);
    EXPECT_EQ(loggedCount("dropped a message"), 1u);
    EXPECT_TRUE(logged(kOwn + ": dropped a message from process " + std::to_string(other) + " under the name " + asker +
                       ", which is not the process of the coordinator of that name"));
    EXPECT_EQ(PeerFaultLog::heldBack(PeerFault::NOT_ITS_WRITER), dropped - 1);
    EXPECT_FALSE(logged("failed"));
}

// On a coordinator other than main, a line that main relays is main's when it came on a connection whose writer held
// main's pid file while the connection was open (when it was taken, or when a line of it was read), also when it is
// read after main has ended (it waited in the socket while this coordinator was slow or stopped), and when its writer
// holds the file now. A process that has main's id after main ended writes on a connection of its own: it is not
// taken for main. A child plays main (it holds main's pid file, and is killed as a killed main is); another holds the
// pid file of the client under whose name main relays, as the running client does. Before, every line read after
// main's end was dropped as another process's under the client's name.
TEST_F(IntakeTest, MainsLinesAreMainsAlsoReadAfterMainEnded) {
    ASSERT_TRUE(InternalCoordinator::setName(kOther));
    auto c = coordinator();
    ASSERT_FALSE(InternalCoordinator::isMainCoordinator());
    const std::string client = "net.quorvalen.coordinator.c7";
    // A child that holds the pid file at the path until it is killed.
    const auto holder = [](QvlTesting::ChildProcess& child, const std::string& path) {
        return child.fork([path] {
                   int held = -1;
                   if (Platform::publishLockedFile(path, std::to_string(::getpid()), 0600, held) != 0) return 1;
                   for (;;) ::pause();
                   return 0;
               }) &&
               QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&] { return PidFile::isHeldBy(path, child.pid()); });
    };
    QvlTesting::ChildProcess clientHolder, mainHolder;
    ASSERT_TRUE(holder(clientHolder, SiblingCoordinator::getPidFilePath(client)));
    ASSERT_TRUE(holder(mainHolder, SiblingCoordinator::getPidFilePath(kOwn)));
    const uint32_t mainProcess = static_cast<uint32_t>(mainHolder.pid());
    // Taken while main holds its file; no line of it is read before main ends.
    c->connectionTaken(mainProcess, 21);
    struct Case {
        const char* label;
        uint64_t connection;
        bool mainRuns;
        bool taken;
    };
    const Case cases[] = {
        {"a line of main's, main running", 22, true, true},
        {"after main ended, on the connection taken while it ran", 21, false, true},
        {"after main ended, on the connection read while it ran", 22, false, true},
        {"after main ended, on a connection of the same process id", 23, false, false},
        {"after main ended, from no connection", 0, false, false},
    };
    clearLogLines();
    uint64_t dropped = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        if (!k.mainRuns && mainHolder.running()) {
            mainHolder.kill();
            ASSERT_TRUE(mainHolder.waitFor(QvlTesting::kHangDeadline));
        }
        // Each with a GUID of its own, as a client of that name that started again: only main, or the client
        // itself, may record it.
        const std::string text =
            QvlTesting::messageText(GUIDClass::randomFactory()->toString(), client, kOther, 2, "\"x\"");
        EXPECT_EQ(c->receiveMessageStr(text, mainProcess, k.connection), k.taken);
        if (!k.taken) ++dropped;
        EXPECT_EQ(c->getDroppedMessagesForTests(), dropped);
        EXPECT_EQ(c->getDoubtedLineCountForTests(), 0u);
    }
    EXPECT_TRUE(logged(kOther + ": dropped a message from process " + std::to_string(mainProcess) + " under the name " +
                       client + ", which is not the process of the coordinator of that name nor the main "
                       "coordinator's"));
    clientHolder.kill();
}

// A process that held main's pid file when this coordinator took its connection, and runs on without it: a main on its
// way out, or a peer that once held the file. Its line is neither taken nor dropped while it may be main's: it waits
// for its writer's end, or for its writer to hold the file again (then it is taken), or for the pipe stall time-out
// (then it is dropped). This process plays that writer.
TEST_F(IntakeTest, AWriterThatRunsOnWithoutMainsFileWaits) {
    ASSERT_TRUE(InternalCoordinator::setName(kOther));
    auto c = coordinator();
    const std::string client = "net.quorvalen.coordinator.c8";
    const uint32_t self = static_cast<uint32_t>(::getpid());
    PidFile mainFile;
    ASSERT_TRUE(mainFile.publish(SiblingCoordinator::getPidFilePath(kOwn)));
    c->connectionTaken(self, 31);
    const auto line = [&]() {
        return QvlTesting::messageText(GUIDClass::randomFactory()->toString(), client, kOther, 2, "\"x\"");
    };
    EXPECT_TRUE(c->receiveMessageStr(line(), self, 31));
    mainFile.close();
    clearLogLines();
    EXPECT_TRUE(c->receiveMessageStr(line(), self, 31));
    EXPECT_EQ(c->getDroppedMessagesForTests(), 0u);
    EXPECT_EQ(c->getDoubtedLineCountForTests(), 1u);
    // Judged again at a scan: it still runs without the file, within the time-out.
    c->checkPendingRequestProcesses();
    EXPECT_EQ(c->getDoubtedLineCountForTests(), 1u);
    // It holds the file again: the line is main's.
    ASSERT_TRUE(mainFile.publish(SiblingCoordinator::getPidFilePath(kOwn)));
    c->checkPendingRequestProcesses();
    EXPECT_EQ(c->getDoubtedLineCountForTests(), 0u);
    EXPECT_EQ(c->getDroppedMessagesForTests(), 0u);
    // A line on a connection that was never main's, from a writer that runs without main's file, under the name of
    // a client whose file another process holds: dropped at once.
    mainFile.close();
    const std::string clientPidFile = SiblingCoordinator::getPidFilePath(client);
    QvlTesting::ChildProcess clientHolder;
    ASSERT_TRUE(clientHolder.fork([&clientPidFile] {
        int held = -1;
        if (Platform::publishLockedFile(clientPidFile, std::to_string(::getpid()), 0600, held) != 0) return 1;
        for (;;) ::pause();
        return 0;
    }));
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline,
                                      [&] { return PidFile::isHeldBy(clientPidFile, clientHolder.pid()); }));
    EXPECT_FALSE(c->receiveMessageStr(line(), self, 32));
    EXPECT_EQ(c->getDroppedMessagesForTests(), 1u);
    EXPECT_EQ(c->getDoubtedLineCountForTests(), 0u);
    clientHolder.kill();
}

// The main coordinator's questions after ended processes ("whenEnded"), written to its real pipe. A peer of this user
// asks under more made-up requester names than the table holds, after this process (which runs): none is taken, the
// table waits for nothing, no process is looked at, and one warning tells them all. Then this process, which holds
// the pid file of a requester, asks after processes of many coordinators that have let go of their pid files and
// still run (this one again): its questions are taken up to the bound of one requester, and each scan of the siblings
// looks once at that process, not once a question. Before, every question was taken up to 1024 in all and each one's
// pid file looked at, its process's open files listed, at every scan: the idle main took a core.
TEST_F(IntakeTest, EndQuestionsOnlyFromTheRequesterItselfAndOneLookAProcess) {
    auto c = coordinator();
    c->setInitComplete(true);
    ASSERT_TRUE(c->handleMessagingTimeslice(true));
    const std::string path = c->getNamedPipePath();
    const std::string self = std::to_string(::getpid());
    const auto question = [&](const std::string& coordinatorName) {
        return "{notice: \"whenEnded\", coordinator: \"" + coordinatorName + "\", processId: " + self + "}";
    };
    const uint64_t forged = EndQuestions::MAX_QUESTIONS + 76;
    const std::string ready = tempDir() + "peer.ready";
    QvlTesting::ChildProcess peer;
    ASSERT_TRUE(peer.spawn(QVL_PIPE_PEER, {"notices", path, "net.quorvalen.coordinator.madeup*", kOwn,
                                           std::to_string(forged), question(kOther), ready}));
    clearLogLines();
    ASSERT_TRUE(driveUntil([&] {
        c->handleMessagingTimeslice(true);
        return c->getDroppedNoticesForTests() == forged;
    }));
    const EndQuestions& table = c->getEndQuestionsForTests();
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(table.isWaitingForProcess());
    EXPECT_EQ(table.getProcessLooks(), 0u);
    EXPECT_EQ(loggedCount("dropped a notice"), 1u);
    EXPECT_TRUE(logged("from process " + std::to_string(peer.pid()) +
                       " under the name net.quorvalen.coordinator.madeup0, which does not hold the pid file of the "
                       "requester it names"));

    const std::string asker = "net.quorvalen.coordinator.asker";
    PidFile askerFile;
    ASSERT_TRUE(askerFile.publish(SiblingCoordinator::getPidFilePath(asker)));
    const int writer = Pipes::openWriteNamedPipe(path, TrailingPathCharHandling::Check);
    ASSERT_NE(writer, 0);
    const size_t asked = EndQuestions::MAX_PER_REQUESTER + 1;
    for (size_t n = 0; n < asked; ++n) {
        const std::string line = QvlTesting::noticeLine(GUIDClass::randomFactory()->toString(), asker, kOwn,
                                                        question("net.quorvalen.coordinator.gone" + std::to_string(n)));
        ASSERT_TRUE(Pipes::writeToNamedPipe(writer, line));
    }
    // The one past the bound is dropped.
    ASSERT_TRUE(driveUntil([&] {
        c->handleMessagingTimeslice(true);
        return c->getDroppedNoticesForTests() == forged + 1;
    }));
    EXPECT_EQ(table.size(), EndQuestions::MAX_PER_REQUESTER);
    EXPECT_TRUE(table.isWaitingForProcess());
    for (int scan = 0; scan < 3; ++scan) {
        const uint64_t looks = table.getProcessLooks();
        c->checkPendingRequestProcesses();
        // The process asked after and the requester are one here.
        EXPECT_EQ(table.getProcessLooks(), looks + 1);
    }
    EXPECT_EQ(table.size(), EndQuestions::MAX_PER_REQUESTER);
    Pipes::closeNamedPipe(writer);
    askerFile.remove(InternalCoordinator::getSessionDataFolderPath(), SiblingCoordinator::getPidFilePath(asker));
}

} // namespace
} // namespace QvlRemoteTesting

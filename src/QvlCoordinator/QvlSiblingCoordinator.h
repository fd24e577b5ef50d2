// Another coordinator process of this machine as this one sees it: its send queue, the state machine that
// connects to its named pipe, writes one message line at a time and launches the process when needed, and
// the registry of siblings by coordinator name with the scans that fill and prune it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlCoordinatorNotice.h"
#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingSendQueue.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlService/QvlService_abstract.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTask/QvlTaskWaitList.h"

namespace Qvl {

class IMessage;
class InternalCoordinator;

enum class SiblingState : int32_t {
    IDLE = 0,      // no connection in use; the next message may start a launch
    SENDING = 1,   // a message was handed to the write pipe; it stays queued until the pipe has written it
    LAUNCHED = 2,  // a launch was made (or the process runs but its pipe is not active); waiting for the pipe
    RUNNING = 3,   // the process runs and its pipe is active; messages are written
    INACTIVE = 4,  // launching failed or gave up; queued messages are dropped
};

// A child service of the coordinator, one per coordinator name. Only the main coordinator launches other
// coordinators; any coordinator may launch the main one. A slice makes at most one transition (see the
// state machine in the source); a steady stream is written at one message every third slice, all on the one
// connection of the write pipe while the sibling's process runs.
class SiblingCoordinator : public virtual Service_abstract {
public:
    static const std::string TYPENAME;
    static const std::string SERVICE_NAME;
    // A relaunch starts when more than this many attempts to open or write the pipe have failed in a row.
    static constexpr int32_t MAX_SEND_RETRIES = 3;
    // A launch is retried after a pipe time-out while fewer than this many launches were made.
    static constexpr int32_t MAX_LAUNCH_TRIES = 3;
    // What the producers of one reader's output may have in flight for it (queued for it, or queued on their way to
    // the main coordinator) before they are held back, when the bound is larger: they wait from half of it on, and
    // the main coordinator tells them to hold back from a quarter of it on (QvlSiblingCoordinatorBound.cpp). Every
    // message queued on the same road waits behind that much, an answer to another client too: 512 KiB is about 500
    // short lines, some 15 ms of a producer's writing; and the main coordinator holds about 1 MiB for a reader that
    // does not read, whatever the bound.
    static constexpr uint64_t FLOW_WINDOW_BYTES = uint64_t{1} << 20;
    // The smallest `pipeHeldBytesPerReaderCap` a coordinator starts with. What the main coordinator takes from a
    // producer it holds back may reach twice the bound. At most a quarter of it is what it held when it told the
    // producer, at most a half what the producer's own scripts had queued before they waited (less at bounds above
    // the flow window); the rest, 1.25 times the bound, takes
    // what was on its way besides, which does not shrink with the bound (a queued message counts 1 KiB besides its
    // text): what the socket between them holds, at the system's default socket buffer of 208 KiB 167 packets of a
    // short line (172 KiB as counted) or 26 of 4096 bytes (125 KiB); what the main coordinator has taken and not
    // yet relayed (INTAKE_RELAY_BYTES); and what it has read of the socket and not yet taken, at most one read of
    // 64 packets (66 KiB of short lines, 307 KiB of lines of 4 KiB). That is some 254 KiB for short lines and 448
    // KiB at most for lines of a packet, so 1.25 times the bound must be 448 KiB: 358 KiB, and 384 KiB with some
    // room. Measured with short lines, 215 to 250 KiB were on their way; at 192 and 128 KiB lines were lost, and
    // at 256 KiB in one of 35 runs with three slow readers. A larger socket buffer (net.core.wmem_default) holds
    // more on its way.
    static constexpr int64_t MIN_PER_READER_CAP = int64_t{384} << 10;
    // What a producer told to hold back sends is taken, whatever the bound, while fewer messages than this are
    // queued for the reader: the one being written, and those on their way.
    static constexpr size_t FEW_MESSAGES = 4;

    ~SiblingCoordinator() override;

    // The sibling of that name: the registered one (empty when it is gone), else a new one attached under the
    // coordinator and registered. On the main coordinator the proxy file of a new sibling that does not run
    // is deleted, so that it counts only once its owner has published it again.
    static std::shared_ptr<IObject> factoryFromParentName(std::shared_ptr<IObject> parentObj, const std::string& name);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // The live sibling of that name; an unknown name first runs the scans at once (on the main coordinator the pipe
    // folder listed again; another coordinator, which talks to every other through the main one, never lists it),
    // and is made when they did not find it but its pid file names a running coordinator (its proxy file removed
    // from outside) or, on the main coordinator, it is launched on demand (InternalCoordinator::isLaunchedOnDemand).
    // Empty when none.
    static std::shared_ptr<SiblingCoordinator> getSiblingCoordinator(const std::string& name);
    // The registered sibling of that name, without a scan; empty when none.
    static std::shared_ptr<SiblingCoordinator> findSibling(const std::string& name);
    // Makes the sibling unless it exists; true for this coordinator's own name. False for an invalid name.
    static bool registerSibling(const std::string& name);
    // A coordinator name (InternalCoordinator::isValidCoordinatorName); an empty one is logged.
    static bool isValidSiblingName(const std::string& name);
    static std::string getNamedPipePath(const std::string& name);
    static std::string getPidFilePath(const std::string& name);
    // The coordinator that holds the pid file of that name (PidFile::findHolder): the process of this user that
    // holds its lock, whatever id the file says; 0 when none does. That is the coordinator of the name whichever
    // build or copy of the program it runs, also while it ends and until it lets go of the file. A file nobody
    // holds is stale and is deleted.
    static uint32_t getProcessId(const std::string& name);
    // Whether the process, once found by getProcessId, still holds the pid file of that name: false once it
    // has ended, also when another process has taken its id since.
    static bool holdsPidFile(const std::string& name, uint32_t processId);
    // The last look at the pid file of one name: the name, that version of the file, the process found, and the
    // count of the session data folder's changes it was made at (pidFileChanges).
    struct ProcessLook {
        std::string name;
        Platform::FileIdentity file;
        uint32_t processId = 0;
        uint64_t folderChanges = 0;
    };
    // The count of the changes in the session data folder, where the pid files are, read now
    // (FolderWatches::sessionFolderChanges): one read that finds nothing while no pid file was written, replaced,
    // touched or removed.
    static uint64_t pidFileChanges();
    // getProcessId, taken from the last look while the pid file is the same version of the file (each start of a
    // coordinator of that name writes a new one), else looked up again; the scans check that process in between.
    // While the session data folder has not changed since a look that found a process (`folderChanges`, read by
    // the caller with pidFileChanges, is the look's), the file is that version and nothing is looked at; else one
    // look at the file's identity, where getProcessId reads it and the process's open files. A process found that
    // no longer exists gives 0 (its coordinator is looked up again later).
    static uint32_t getProcessIdOfPidFile(const std::string& name, ProcessLook& lastLook, uint64_t folderChanges);
    // This coordinator's own name, a registered sibling that runs, or a live pid file.
    static bool isRunning(const std::string& name);
    static bool scanForSiblings();
    // Prunes the registry of destroyed siblings; checks again that each sibling whose process is known still
    // runs (a killed one is forgotten, so that it is relaunched), asks the pid file after each idle sibling
    // with no known process, and checks that each pending request's coordinator still runs; on the main
    // coordinator reaps launched children that have ended. A sibling that has ended
    // (see hasEnded) is released: nothing of it is checked again, and it holds no connection. What runs is known
    // from the watches of the processes' ends (ProcessEnds), without a look at them: the scan runs when it is due,
    // and at once after a watched process has ended.
    static bool scanForActiveSiblings();
    static bool scanForNamedPipeSiblings();
    static bool scanForConfigSiblings();
    // Forgets the registry and the scan times (tests).
    static void resetForTests();
    // The number of siblings registered, and of those released since the start (tests).
    static size_t getRegisteredCount() { return fSiblingCoordinatorMap.size(); }
    static uint64_t getReleasedCount() { return fReleasedCount; }
    // How many scans of the known siblings have run since the start: what was learnt of a process (its pid) stays
    // good until the next one.
    static uint64_t getActiveScanCount() { return fActiveScanCount; }
    // When the scans of the known siblings and of the configured ones fall due next (the clock's zero before
    // the first scan).
    static TaskClock::TimePoint getNextActiveSiblingsScan() { return fNextActiveSiblingsScan; }
    static TaskClock::TimePoint getNextConfigSiblingsScan() { return fNextConfigSiblingsScan; }
    // True while a registered sibling has work in progress that no descriptor announces: messages queued or
    // being written, or a launch whose pipe has not appeared yet. A sibling whose message waits for its reader to
    // make room (the readiness set announces that) is not at work.
    static bool hasSiblingAtWork();

    const std::string& getCoordinatorName() const { return fCoordinatorName; }
    bool isLaunching() const { return fIsLaunching && fProcessId == 0; }
    bool isRunning();
    bool launchIfNotRunning();
    const std::vector<std::string>& getLaunchArgs();
    // Launches the coordinator with these arguments unless it runs or is being launched, whatever launch line the
    // configuration gives it (none for the main coordinator out of the box): LAUNCHED, its pipe waited for as after
    // any launch, and what is queued for it meanwhile goes out once it is up. The arguments stay its launch line
    // until forgetLaunchArgs. True when the process is this call's: launched now, or to be launched for the next
    // message; false when one runs already (or is being launched) or none could be launched.
    bool launchWith(std::vector<std::string> launchArgs);
    // Its launch line is the configuration's again.
    void forgetLaunchArgs();
    // The known process, when it no longer holds the pid file, is forgotten (the scan of the known siblings asks
    // this of each, after taking the ends its watches told; a caller that must not wait for the next scan asks it at
    // once, and the ends are read first): the next step finds it gone (its write pipe closed), and the next message
    // launches the coordinator again. On a coordinator other than main, main's holds on this one's output end with
    // main's process. True when it was forgotten.
    bool forgetEndedProcess();
    bool resetNamedPipeTimeout();
    bool isPipeCreationTimedOut() const;
    bool deleteNamedPipe();
    // Queues a ping to the sibling's ping service, or a terminate to the sibling itself.
    bool ping();
    bool terminate();
    // Appends the message to the send queue; true. What the queue holds for the sibling is bounded
    // (`pipeHeldBytesPerReaderCap`): see relayWithinBound.
    bool relayOutgoingMessage(std::shared_ptr<const IObject> messageObj);
    // Takes the message out of the send queue while none of it has gone out: a message queued behind others, or
    // the one being written while the write pipe has not begun it. True when it was taken out.
    bool withdrawMessage(const IObject* messageObj);
    // The same over every registered sibling.
    static bool withdrawFromSiblings(const IObject* messageObj);
    // Checks that a message arriving here is meant for this process (this coordinator's name, a local host).
    bool relayIncomingMessage(std::shared_ptr<const IObject> messageObj) const;
    const std::string& getNamedPipePath();

    SiblingState getSiblingState() const { return fSiblingState; }
    size_t getSendQueueSize() const { return fSendQueue.size(); }
    // The bytes the send queue counts against the bound.
    uint64_t getHeldBytes() const { return fSendQueue.heldBytes(); }
    // Messages for the sibling are being dropped: it did not read what was held for it.
    bool isDropping() const { return fDropping; }
    // A producer of this process waits before it queues more for the sibling: true when the send queue, with the
    // bytes on their way to it (`comingBytes`), holds half the flow window or more, or when other producers wait
    // for room before it (they take it in turn, a message each); the task is then woken once the send queue holds
    // less, or the sibling goes.
    bool waitForRoom(const std::shared_ptr<Task>& task, uint64_t comingBytes);
    // The producer waits for something else now (its reader is held): it gives up its turn at the room.
    void leaveRoomTurns(const Task* task);
    // The producer told to hold its output for the sibling back has answered that it holds it ("outputHeld").
    void producerHolds(const std::string& producer);
    // The sibling, a reader whose own standard output does not take what comes for it, asks (true) that the
    // producers of its output be held back as though the send queue held a quarter of the flow window, or lets them go
    // (false) once the send queue allows it.
    void setReaderAsksHold(bool asks);
    // The message being written waits for the sibling's process to make room, and the sibling has nothing else
    // to do before that.
    bool isWaitingForReader() const;
    int32_t getLaunchTries() const { return fLaunchTries; }
    uint32_t getKnownProcessId() const { return fProcessId; }

    // --- IService ---
    const std::string& getName() const override { return fCoordinatorName; }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    std::string typeName() const override { return TYPENAME; }
    // Nothing queued, not SENDING, and the children idle.
    bool isIdle() const override;
    // The service slice (events, children), then one step of the state machine.
    void timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) override;

private:
    explicit SiblingCoordinator(const std::string& name) : fCoordinatorName(name) {}

    // One step of the state machine; true when it finished, false after a failed check.
    bool stateMachineStep();
    // Starts a launch: LAUNCHED with a new pipe time-out, or INACTIVE when it cannot launch; nothing yet while the
    // process launched before with the same arguments, seen to end, is still on its way out (for as long as a launch
    // waits for its pipe at most).
    bool launchOrGiveUp(bool resetSendRetries);
    // The write pipe of the message at the front, whose reader has gone, is dropped with what it holds (the line
    // taken back first when none of it went out, so that nothing is told as dropped): the message stays at the
    // front, to go out again.
    void discardSendingLine();
    // Forgets the process, the drops that its requests were told of and a drop under way: after a pipe time-out, or
    // when the known one has ended.
    void forgetProcess();
    // Whether the write pipe is open (a handle that some deletion of the pipe has closed meanwhile is let go).
    bool hasWritePipe();
    // Closes the write pipe, when open; what it has not sent yet still goes out while its reader is there.
    void closeWritePipe();
    // Drops every queued message: the sibling cannot be launched or gave up; the requests among them end at
    // once with "coordinator %s is not running".
    void dropQueue(InternalCoordinator& internalCoordinator);
    // The coordinator this sibling stands for has ended and nothing is left to do for it: its process was seen
    // running (or it was found in the pipe folder), none runs now, no launch is on its way, nothing is queued
    // or being written. The main coordinator's name (on any other coordinator) and a coordinator this one can
    // launch stay known however long they are down. Asks the pid file once when no process is known, unless
    // `processEnded`: the scan has just seen the known process end, which answers for itself.
    bool hasEnded(bool processEnded);
    // The message at the front has been written out: it goes, and the sibling takes the state given.
    void finishSending(SiblingState next);

    // The bound on what is held for the sibling (QvlSiblingCoordinatorBound.cpp). A message of a producer that does
    // not hold back (holdsBack) that would take the queue past `pipeHeldBytesPerReaderCap` starts a drop: every
    // queued message that has not begun going out is dropped, with one warning naming the sibling and the count,
    // and so is every message that comes for it until it is seen to have read, since, what is left (the message
    // being written, what fills its socket, the answers below and a notice; endDroppingWhenRead). An answer dropped so
    // (an "evalResult" or "dataReply") becomes an answer that ends its request with the text of droppedText; a request
    // dropped is refused with that text; for any other message its sender and receiver are remembered, and the
    // sender's next answer to that receiver ends the request it answers the same way, however late it comes.
    void relayWithinBound(std::shared_ptr<const IObject> messageObj);
    // Drops the queued messages that have not begun going out, and marks the write pipe (markDropPipe).
    void startDropping();
    // Takes the write pipe and what its reader has been seen to do (Pipes::readerProgress) as the mark the drop ends
    // after, and queues a "messagesDropped" notice for the sibling unless one still waits: written
    // after the mark, it gives the sibling something to be seen reading when nothing else was in flight.
    void markDropPipe();
    // One message dropped: the answer to queue in its place, if any.
    std::shared_ptr<const IObject> dropMessage(const std::shared_ptr<const IObject>& messageObj);
    // The answer that ends the request the given answer answers, with droppedText; empty when it names none.
    std::shared_ptr<const IObject> failedAnswer(const std::shared_ptr<const IObject>& answerObj);
    // Whether the answer comes from a sender whose messages to the answer's receiver were dropped (forgotten then).
    bool takeDroppedSender(const std::shared_ptr<const IObject>& answerObj);
    // The drop ends once the sibling has read since it began, as its socket tells: everything left taken (nothing
    // queued, nothing being written, nothing unread in its socket) and the write pipe's count of what the reader has
    // been seen to do past the mark (packets it took, or a connection it let go of). A write pipe other than the marked
    // one is marked anew.
    void endDroppingWhenRead();
    // The drop is over (the sibling has read, or its process has ended), with a note saying why.
    void endDropping(const char* why);
    // "messages to <sibling> dropped: more than <bound> bytes were waiting for it to read".
    std::string droppedText() const;
    // Wakes the producers that wait for room, once the send queue holds less than half the flow window, keeping their
    // turns; all of them, whatever it holds and forgetting their turns, when `always` (the sibling goes).
    void wakeProducers(bool always);
    // Whether the message comes from a producer that holds back its output for the sibling: this coordinator's own
    // output and answers, or another coordinator told to hold back (told now when it is due), up to twice the bound.
    // Such a message is taken whatever the queue holds; it starts no drop.
    bool holdsBack(const IMessage& message, uint64_t coming);
    // The coordinator that sent a message for the sibling (another coordinator's output that this one relays) is
    // told to hold its output for the sibling back, once the send queue with the message coming holds a quarter of
    // the flow window, or drops.
    void holdProducer(const std::string& producer, uint64_t coming);
    // The producers told to hold back are let go once the send queue holds less than an eighth of the flow window and
    // no drop goes on; whatever it holds when `always` (the sibling has ended).
    void releaseProducers(bool always);
    void sendOutputNotice(const std::string& producer, CoordinatorNotice::Kind kind) const;
    // A notice in the send queue of a running sibling is written now, with what is queued before it, not one message
    // a step: until the producer has it, it sends on and the relay reads on, so that a hold that waited a step behind
    // another notice let a step's worth more through.
    void writeNoticeAtOnce(const IObject& notice);
    // Lets go of an ended sibling: its write pipe is dropped, on the main coordinator a proxy file it left is
    // deleted, the coordinator forgets its senders, and it leaves the registry, the pipe-folder listing and its
    // parent (which held it).
    void release();

    SiblingSendQueue fSendQueue;
    // A drop is in progress, and the messages it has dropped so far; the senders whose messages to a receiver were
    // dropped, and whose next answer to that receiver ends its request. The receiver is the coordinator the
    // message is for: the sibling itself on the main coordinator, any coordinator behind the main one on another
    // (whose one sibling that carries everything is the main coordinator).
    bool fDropping = false;
    uint64_t fDroppedCount = 0;
    // The write pipe marked while dropping, what its reader had been seen to do then, and the last notice queued for
    // the sibling (markDropPipe).
    int fDropPipeHandle = 0;
    uint64_t fDropReaderProgress = 0;
    std::shared_ptr<const IObject> fDropNotice;
    struct DroppedSender {
        std::string sender;
        std::string receiver;
        bool operator==(const DroppedSender& other) const {
            return sender == other.sender && receiver == other.receiver;
        }
    };
    std::vector<DroppedSender> fDroppedSenders;
    // The producers of this process that wait for room in the send queue, and the other coordinators told to
    // hold their output for the sibling back.
    TaskWaitList fWaitingProducers;
    struct HeldProducer {
        std::string name;
        // Its "outputHeld" has come: nothing more of what it sent before holding back is on its way.
        bool answered = false;
        // It went past twice the bound: it is taken for one that does not hold back until it is released.
        bool exceeded = false;
    };
    std::vector<HeldProducer> fHeldProducers;
    // The sibling has asked that its producers be held back (setReaderAsksHold).
    bool fReaderAsksHold = false;
    std::vector<HeldProducer>::iterator findHeldProducer(const std::string& producer);
    SiblingState fSiblingState = SiblingState::IDLE;
    int32_t fLaunchTries = 0;
    int32_t fSendRetries = 0;
    TaskClock::TimePoint fNamedPipeTimeout{};
    uint32_t fProcessId = 0;
    // The watch of the known process's end (ProcessEnds), held while it is known.
    ProcessEnds::Ref fProcessWatch;
    // The known process is found now (the holder of the pid file): it is watched from here on.
    void takeProcess(uint32_t processId);
    // forgetEndedProcess with what the watch told at the last read of the ends: its end, or without a descriptor a
    // look at the pid file.
    bool forgetProcessThatLetGo();
    // The last process of the sibling seen to let go of its pid file: it may still be on its way out, and a launch
    // waits for it until fEndingWaitEnd at most.
    uint32_t fEndingProcessId = 0;
    TaskClock::TimePoint fEndingWaitEnd{};
    bool fIsLaunching = false;
    // A process of the sibling was known once; the sibling was made for an entry of the pipe folder.
    bool fSeenRunning = false;
    bool fFromPipeFolder = false;
    int fWritePipeHandle = 0;
    // The line of the message at the front while SENDING, as handed to the write pipe.
    std::string fSendingLine;
    std::string fSiblingPipePath;
    std::vector<std::string> fLaunchArgs;
    bool fLaunchArgsCached = false;
    const std::string fCoordinatorName;

    static std::map<std::string, std::weak_ptr<SiblingCoordinator>> fSiblingCoordinatorMap;
    static std::vector<std::string> fPipeFolderEntries;
    static int64_t fPipeFolderTime;
    static TaskClock::TimePoint fNextActiveSiblingsScan;
    static TaskClock::TimePoint fNextConfigSiblingsScan;
    static TaskClock::TimePoint fNextNamedPipeSiblingsScan;
    static uint64_t fReleasedCount;
    static uint64_t fActiveScanCount;
};

} // namespace Qvl

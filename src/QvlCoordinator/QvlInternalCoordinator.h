// The per-process coordinator: the one coordinator object of the process (made by `factory()` with the
// built-in services, the root of the service tree, holding the message queue and the sender registry), and as
// statics the process-wide state and settings that the runtime reads before and while the coordinator runs:
// the command line, the configuration stack, host and coordinator names, the data folders, the system
// information node and the session data file.
#pragma once
#include <array>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QvlAddress/QvlHostRegistry.h"
#include "QvlCoordinator/QvlCoordinatorSettings.h"
#include "QvlCoordinator/QvlEndQuestions.h"
#include "QvlCoordinator/QvlOutputHolds.h"
#include "QvlCoordinator/QvlPidFile.h"
#include "QvlCoordinator/QvlRemoteRequests.h"
#include "QvlCoordinator/QvlServedRequests.h"
#include "QvlCoordinator/QvlSenderRegistry.h"
#include "QvlEvent/QvlEventListener.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlObject/QvlObject.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlService/QvlService_abstract.h"
#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

class ReadPipe;

struct CoordinatorNotice;
class Ini;
class InputStream;
class IAddress;
class IGUIDAddress;
class IMessage;
class IOMNode;
class OMScope;
class OMStored;
class OutputStream;
class ReadPipe;
class Task;

// The object is a singleton: `factory()` makes it on the first call, with the built-in services under it, and
// hands out the same object after that. As a service it is the root of the tree: its name is the coordinator
// name, and a message addressed to the coordinator itself fires its "messageReceived". Its remote requests
// (RemoteRequests) and sender registry (SenderRegistry), and among the process-wide state its own settings
// (CoordinatorSettings) and the pid file (PidFile), are parts it owns and forwards to.
class InternalCoordinator : public virtual Service_abstract,
                            public virtual IInternalCoordinator,
                            public virtual EventListener {
public:
    static const std::string TYPENAME;
    // The coordinator's service id.
    static const std::string SERVICE_NAME;
    // The coordinator that carries messages to other hosts.
    static constexpr const char* GATEWAY_COORDINATOR_NAME = "net.quorvalen.coordinator.gateway";
    // ASSIGN_FAILED_TEXT (the line logged where the coordinator cannot be had) and LOCAL_HOST_NAME (how other
    // coordinators name this machine) come with IInternalCoordinator.

    // The name of the main coordinator, and the prefix that a short name gets.
    static constexpr const char* MAIN_COORDINATOR_NAME = RuntimeContext::MAIN_COORDINATOR_NAME;
    static constexpr const char* COORDINATOR_NAME_PREFIX = "net.quorvalen.coordinator.";
    // The data folders and files are the user's own.
    static constexpr uint32_t PRIVATE_FOLDER_MODE = 0700;
    static constexpr uint32_t PRIVATE_FILE_MODE = 0600;

    // The lifecycle marks are the runtime context's (RuntimeContext::lifecycle()).
    // True from the moment start-up marks the coordinator started.
    static bool isStarted() { return RuntimeContext::lifecycle().started; }
    // True from the moment the coordinator's deleter starts.
    static bool isShuttingDown() { return RuntimeContext::lifecycle().shuttingDown; }
    // True once termination was requested, and while no coordinator object exists.
    static bool isTerminating() { return RuntimeContext::lifecycle().terminating || !fSingleton; }

    // --- the coordinator object (QvlInternalCoordinator.cpp, QvlInternalCoordinatorSenders.cpp) ---
    // The coordinator object, made and ID-registered on the first call, which then makes the built-in
    // services in this order: the null, ping and log services, the object-model service "sample.test" over a
    // root scope holding {abc: "sampleValue", def: "a"}, and the object-model service "default" over another
    // root scope. When the sample data cannot be made that first call gives an empty handle (the object stays
    // and later calls return it). Empty once shutting down, so that nothing made while the object goes makes
    // a second one.
    static std::shared_ptr<IObject> factory();
    // The same object as an InternalCoordinator (made when needed), empty once shutting down.
    static std::shared_ptr<InternalCoordinator> getInternalCoordinator();
    // Enters or removes `factory` as the plain factory under TYPENAME.
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Registers (deregisters) the factories of the object classes the coordinator reads and writes, in the
    // fixed order of the class table; the first failure ends the walk with "failed to register class"
    // ("failed to de-register class").
    static bool registerObjectClasses();
    static bool deregisterObjectClasses();
    // Sets the shutting-down mark, drops what is still queued ("message queue not empty") and empties the
    // sender tables, then ends in the service clean-up, which releases the service tree.
    static void deleter(InternalCoordinator* internalCoordinator);

    std::string typeName() const override { return TYPENAME; }
    // --- as a service ---
    const std::string& getName() const override { return getCoordinatorName(); }
    const std::string& getServiceName() const override { return SERVICE_NAME; }
    // No relay under way, nothing queued and every service of the tree idle; while terminating, also no
    // output for another coordinator still queued, for at most the quit delay after terminate(), and the own
    // pipe gone, so that what was sent to it is read first (then each call notes why it is not idle, at log
    // level 3).
    bool isIdle() const override;
    // Empties the queue and the sender registry, lets the pending tasks go and leaves the service tree.
    bool deregisterObject() override;

    // --- message routing (QvlInternalCoordinatorRouting.cpp) ---
    // Every message this process delivers goes through one queue, drained by the coordinator's slice.
    bool queueMessage(std::shared_ptr<const IObject> messageObj) override;
    // A request task's message: from this coordinator to the target with the opcode and node, queued as above.
    // `messageFailedText` is the failure line when the message cannot be made.
    // `queued`, when given, is set to the message queued.
    bool queueRequestMessage(const std::shared_ptr<const IObject>& targetAddress, OpCode opCode,
                             const std::shared_ptr<IOMNode>& messageNode, const char* messageFailedText,
                             std::shared_ptr<const IObject>* queued = nullptr);
    // Takes a message back while it is still queued in this process and none of it has gone out: from the
    // coordinator's queue, or from a sibling's send queue (see SiblingCoordinator::withdrawMessage). True when
    // it was taken back.
    bool withdrawMessage(const IObject* messageObj);
    // A request (an eval, evalFile or data request) that cannot reach its target: its sender is answered at
    // once with the request's number and client session, no value and the failure text, so that the request
    // ends now rather than at its time-out. Any other message is dropped as before; nothing answers an answer.
    bool refuseRequest(const std::shared_ptr<const IObject>& requestObj, const std::string& failureText);
    // An answer that ends the request that `carrier` (the request, or an answer to it) names by its number and
    // client session: no value and the failure text, the opcode given, from this coordinator to the receiver
    // given. Empty when the carrier names no request (its payload is no map) or the answer cannot be made.
    std::shared_ptr<IObject> makeFailureAnswer(const IMessage& carrier, OpCode answerOpCode,
                                               const std::shared_ptr<const IObject>& receiverAddress,
                                               const std::string& failureText);
    // "no service %s on coordinator %s": the receiver's service path and this coordinator's name.
    std::string noServiceText(const IAddress& receiverAddress) const;
    // Relays the messages queued when the call starts, in queue order, each exactly once; a failed relay
    // loses that message only. False (after "SANITY_CHECK failed: 'allOK' ...") when one failed.
    bool processMessageQueues() override;
    // Routes one message: the receiver address resolved, then either delivered to the service of this
    // process it names (receiveMessage, at once), dropped as handled when it names nothing reachable, or
    // handed over towards another coordinator. Every hand-over fires "messageRelayed" or, when no sibling
    // coordinator can be had, "messageNotRelayed" on the coordinator with the message as payload; local
    // deliveries fire neither. A message for another host goes to the host callback when one is installed.
    bool relayMessage(const std::shared_ptr<const IObject>& messageObj);
    bool reportMessagingActivityInEventLoop() override;
    // A message to the address goes through the sibling of its coordinator (on a coordinator other than main,
    // through main's): the task waits when that sibling holds half its flow window (SiblingCoordinator::waitForRoom),
    // or when the main coordinator has asked this one to hold its output for that coordinator back (OutputHolds).
    bool waitForRoomAtReader(const std::shared_ptr<const IObject>& targetAddressObj,
                             const std::shared_ptr<Task>& task) override;
    // The messaging activity counted since the last call (the event loop's sleep computation takes it).
    static uint64_t takeMessagingActivityCount();
    // Relays the queue, gives the service tree its slice and the active tasks a pass, over and over until
    // no message is queued and no task is active, or `maxPasses` passes were made; true when it ended idle.
    // Until the event loop exists this is how tests and benchmarks let the coordinator work.
    static bool runUntilIdleForTests(uint64_t maxPasses = 100000);

    // An embedding host's receiver of messages for other hosts: (destination host name, serialized message).
    using HostCallBack = std::function<void(const std::string& hostName, const std::string& serializedMessage)>;
    // Installs the receiver (an empty one removes it); from then on messages for a host that is not local go
    // to it instead of to the gateway coordinator. Always true.
    bool setHostCallBack(HostCallBack hostCallBack);
    // Calls the installed receiver with both texts, when there is one; always true.
    bool invokeHostCallBack(const std::string& hostName, const std::string& serializedMessage);

    // --- intake (QvlInternalCoordinatorIntake.cpp) ---
    // One messaging step of the coordinator's slice: the pipes' pending work, the lines of the own pipe for
    // the step's budget (once start-up has completed), then the queue relayed. Failures become warnings;
    // always true. `look`: the step looks at the read sockets' readiness anew (the first step of a cycle); the
    // second step of the cycle takes what the first look found and the reads left, and what arrived since waits
    // for the next cycle's look (a coordinator that sleeps meanwhile is woken by it).
    bool handleMessagingTimeslice(bool look);
    // Keeps the own read pipe open (its proxy file written again when removed from outside) and takes message
    // lines from it, its writers in turn, while the step's budget lasts. Once terminating it takes none: the
    // lines received and not handled are dropped with one line giving their count, and the pipe goes.
    bool monitorNamedPipe();
    // The share of a coordinator slice that one messaging step may spend taking lines from the own pipe.
    static int64_t getIntakeBudgetMicroseconds() { return getInternalCoordinatorTimesliceMicroseconds() / 2; }
    // One line read from the pipe (unescaped), written by the process `writerProcessId` (the transport's peer of
    // the connection it came on, `connectionId`; 0 when not known): a message with addresses, whose sender is
    // another coordinator, is marked as from an authenticated peer written by that process on that connection,
    // its sender recorded and the message queued. False and dropped otherwise, and for a message other than a
    // notice that would change what is recorded of a coordinator that its writer may not record
    // (judgeSender); each is counted in the account of bad peer input (QvlPeerFaultLog.h).
    bool receiveMessageStr(const std::string& str, uint32_t writerProcessId = 0, uint64_t connectionId = 0);
    // The own pipe has taken a connection of that process (PipeHost::connectionTaken): on a coordinator other than
    // main, one whose writer holds main's pid file now is main's (isWrittenByMain).
    void connectionTaken(uint32_t peerProcessId, uint64_t connectionId);
    // The process was found holding the pid file of that coordinator (a sibling's look at the file): what it writes
    // under that name is that coordinator's, also once it has ended (standingOf).
    void noteHolder(const std::string& coordinatorName, uint32_t processId);
    // A message an embedding host's gateway brings in from another host: repackaged with a sender that leads
    // back out and a receiver of this host, marked as from an authenticated peer (the host answers for its
    // peers), its sender recorded, queued. A text that is no message is counted as a pipe's line is.
    bool receiveGatewayMessageStr(const std::string& hostName, const std::string& str);
    // The last step of start-up for a run whose work comes through the own pipe: the pipe listens from now
    // on, and a failure to open it later ends the run as before. False, after one plain line on standard
    // error that says why and what to check (isStartFaultTold), when it cannot be opened: the start-up has
    // failed.
    bool listenOnOwnPipe();
    // Opens the own read pipe; false with one sentence, naming this coordinator, that says why it cannot.
    bool openOwnNamedPipe(std::string& failure);
    // Closes the own read pipe and removes it; true.
    bool destroyNamedPipe();
    // While terminating, the own pipe still exists: siblings hold back what they would send.
    bool isHoldingSiblingResponsesForTermination() const;
    // The own pipe path: the pipe folder followed by the coordinator name, fixed on first use.
    const std::string& getNamedPipePath() const;
    // An address for a recorded sender GUID; empty when none is recorded.
    std::shared_ptr<const IObject> getAddressFromGUID(GUIDClass* guid) const;
    // A message addressed to the coordinator itself: "messageReceived" is fired, then "terminate" ends the
    // run, "stdOut" and "stdErr" texts (of a script run for this coordinator elsewhere) are written to
    // standard output and standard error, and a notice of another coordinator (CoordinatorNotice) is taken. A
    // request (eval, evalFile, dataRequest) names no service here to run it: it is refused at once with "no
    // service in the address of coordinator %s" (refuseRequest).
    bool receiveMessage(std::shared_ptr<const IObject> messageObj) override;
    // Makes the coordinator the host of the named pipes (start-up does this).
    static void installPipeHost();
    // Start-up has completed: the own pipe is monitored from now on.
    void setInitComplete(bool initComplete) { fIsInitComplete = initComplete; }

    // --- remote scripts and data requests (QvlInternalCoordinatorRemoteScripts.cpp, QvlRemoteRequests) ---
    // The requests this coordinator sent and waits on, with their numbers, client session and callbacks.
    RemoteRequests& remoteRequests() { return fRemoteRequests; }
    const RemoteRequests& remoteRequests() const { return fRemoteRequests; }
    const SenderRegistry& senderRegistry() const { return fSenderRegistry; }
    // The readers whose output the main coordinator has asked this one to hold back.
    OutputHolds& outputHolds() { return fOutputHolds; }
    // Numbers the request, makes and starts a RunRemoteScriptTask (a child of the parent task when there is
    // one) and keeps it as pending; a Function callback keeps it alive until the answer. The task queues the
    // request itself in its first slice.
    std::shared_ptr<Task> runRemoteScript(const std::shared_ptr<Task>& parentTask, std::shared_ptr<IObject> targetAddressObj,
                                          const std::string& script, OpCode opCode, const std::string& scriptFilePath,
                                          const std::shared_ptr<OMStored>& callBackFunction,
                                          int64_t timeoutMicroseconds, const std::shared_ptr<OMScope>& scope) override;
    // The same for a data message. Inside a data-request callback a "dataReply" takes the number and client
    // session of the request it answers; every other message takes a new number. Only a request with a
    // Function callback is kept as pending (and alive).
    std::shared_ptr<Task> sendDataToRemote(const std::shared_ptr<Task>& parentTask, std::shared_ptr<IObject> targetAddressObj,
                                           const std::string& data, OpCode opCode, const std::string& callBackID,
                                           const std::string& scriptFilePath,
                                           const std::shared_ptr<OMStored>& callBackFunction,
                                           int64_t timeoutMicroseconds, const std::shared_ptr<OMScope>& scope) override;
    // The handler "scriptResults" of its own "messageReceived": an "evalResult" or "dataReply" goes to the
    // request waiting for it; other messages and handler names give true.
    bool handleEvent(const std::string& eventHandlerName, std::shared_ptr<IObject> eventObj) override;
    bool handleEventScriptResults(const std::shared_ptr<const IMessage>& message);
    bool handleEventDataResults(const std::shared_ptr<const IMessage>& message);
    // Registers the Function under the id (a kept-alive HandleDataRequestTask; a registration it replaces lets
    // its task end), or with any other node removes the registration. False for an empty id or no node.
    bool setDataRequestCallBack(const std::shared_ptr<OMScope>& scope, const std::string& callBackID,
                                const std::shared_ptr<OMStored>& callBackFunction,
                                const std::string& scriptFilePath) override;
    // Ends the pending requests that depend on a coordinator of this host whose process has ended (the one
    // asked, or the main one carrying the request: RemoteRequests::checkPendingProcesses over the lines the own
    // pipe has delivered), and on the main coordinator answers the questions of other coordinators after ended
    // processes that can be answered now (fEndQuestions). The active-sibling scan calls it.
    void checkPendingRequestProcesses();
    // On the main coordinator: the sibling has written the message whole to that process of the coordinator. A
    // request of another coordinator of this machine (its eval, evalFile or data request, whose number its payload
    // names before any container, as this program writes it) is noted (EndQuestions::relayed): once that process has
    // let go of its pid file, its requester is told when it has ended, as though it had asked, with the numbers of its
    // requests the process took and has not answered. A requester that made its request while no process of the
    // coordinator ran never learns which one took it, when that one ends before anything of it reached the requester.
    // An answer written to the requester (its number named so too) takes the request's number out of the note
    // (EndQuestions::answered).
    void noteRelayedRequest(const IMessage& message, const std::string& coordinatorName, uint32_t processId);
    // On the main coordinator: that process of the coordinator has let go of its pid file; the notes of the
    // requests written to it become questions after it (EndQuestions::processLetGo).
    void relayedProcessLetGo(const std::string& coordinatorName, uint32_t processId);
    // Watches a served script's requester (ServedRequests), when it is another coordinator of this machine.
    void watchServedRequest(const std::shared_ptr<Task>& task, const std::shared_ptr<const IObject>& requesterAddressObj,
                            GUIDClass* clientSessionGUID, int64_t clientSequenceNr) override;
    // Ends the served scripts whose requester has ended (ServedRequests). The active-sibling scan calls it.
    void checkServedRequesters() { fServedRequests.endThoseOfEndedRequesters(); }
    // Whether a served script still looks for its requester of that name (ServedRequests::isLookingFor).
    bool isLookingForRequester(const std::string& coordinatorName) const {
        return fServedRequests.isLookingFor(coordinatorName);
    }
    // Forgets the senders recorded for the coordinator of that name on this machine, once it has ended.
    void forgetSenderCoordinator(const std::string& coordinatorName);
    // Asks after some of the coordinators of this machine the sender registry has records of, in turn, and
    // forgets each that has ended (SenderRegistry::forgetEnded): also those no sibling of this coordinator
    // watches, as a client is for every coordinator but main. The active-sibling scan calls it. The number
    // forgotten.
    size_t forgetEndedSenderCoordinators();
    // Whether the pid file of the coordinator of that name, which no process holds now, has stayed so for
    // ServedRequests::kLookScans scan intervals since it was first found so: the coordinator may have had it taken
    // from outside a moment ago and write it again at its next look, and what comes for it must still find its way
    // back meanwhile. The first call for a name starts its count; heldAgain ends it. At most 64 names are counted at a
    // time: past that, a name found unheld has ended at once.
    bool hasStayedUnheld(const std::string& coordinatorName);
    void heldAgain(const std::string& coordinatorName) {
        if (!fUnheldSince.empty()) fUnheldSince.erase(coordinatorName);
    }
    // Serves a data request with the callback registered under the id: the task that calls it and later sends
    // the reply to the sender. Empty when no callback is registered under the id (its receiver counts the
    // request as the peer's fault).
    std::shared_ptr<Task> handleDataRequest(std::shared_ptr<const IObject> senderAddressObj, const std::string& callBackID,
                                            const std::string& data, int64_t serviceSequenceNr,
                                            int64_t clientSequenceNr, GUIDClass* serviceSessionGUID,
                                            GUIDClass* clientSessionGUID) override;
    const std::string& getCoordinatorName(GUIDClass* upstreamCoordinatorGUID) const override;
    const std::string& getHostName(GUIDClass* upstreamCoordinatorGUID) const override;
    GUIDClass* getUpstreamCoordinatorGUID(const std::string& hostName,
                                          const std::string& coordinatorName) const override;
    bool isValidUpstreamCoordinatorGUID(GUIDClass* upstreamCoordinatorGUID) const override;
    bool registerSenderAddressObj(std::shared_ptr<const IObject> senderAddressObj) override;
    // Walks the index path from the coordinator down the service tree, or looks a GUID address up in the GUID
    // registry; needs a local host and this coordinator's name.
    std::shared_ptr<const IObject> resolveAddress(std::shared_ptr<const IObject> addressObj) const override;
    // The GUID of the sender recorded for the coordinator of that name on that host; this coordinator's own
    // GUID for its own name on an empty or local host; null when none is recorded.
    GUIDClass* getSenderGUID(const std::string& hostName, const std::string& coordinatorName) const;

    // "." and the lower-cased QUORVALEN_CONFIG_NODE_NAME, or empty when it is unset, empty or names
    // this machine ("localhost", "127.0.0.1", "::1").
    static const std::string& getThisNodeConfigSuffix() { return RuntimeContext::settings().thisNodeConfigSuffix; }
    // Reads QUORVALEN_CONFIG_NODE_NAME once, before the configuration files are read.
    static void initThisNodeConfigSuffix();

    // Puts the process-wide state back to its values at program start (tests).
    static void resetStaticStateForTests();
    // Ends the watches of the pipe folder and the session data folder (FolderWatches): a test's folders go with the
    // test, and their removal would otherwise wake the next test's waits.
    static void endPipeFolderWatchForTests();
    // The main coordinator's questions after ended processes (tests).
    const EndQuestions& getEndQuestionsForTests() const { return fEndQuestions; }
    // The notices dropped because their writer may not give them, since the start (tests).
    uint64_t getDroppedNoticesForTests() const { return fDroppedNotices; }
    // The messages dropped because their writer may not record their sender, since the start (tests).
    uint64_t getDroppedMessagesForTests() const { return fDroppedMessages; }
    // The lines whose writer is in doubt (tests).
    size_t getDoubtedLineCountForTests() const { return fDoubtedLines.size(); }

    // --- command line (QvlInternalCoordinatorCommandLine.cpp) ---
    // Splits the arguments into options and values, applies -n and -N, stacks the system configuration
    // file and the -c file, reads the settings from them and applies the remaining options. argv[0] is not
    // read: the program's path comes from the application folder. Failures give false; nothing here ends the
    // process. A value option without its value at the end of the arguments is a failure too: the parse stops
    // there, before anything is applied. An option error is told in its two lines on standard error and noted
    // in the log (level 3), and counts as a start fault told (isStartFaultTold); other failures are logged.
    static bool parseCommandLineArgs(int argc, const char* const* argv);
    // Applies one option letter with its values; false for an unknown letter or a value that fails its check.
    // It then writes what is wrong, and the usage line, to standard error, and notes the check in the log.
    static bool processCmdLineArg(int option, std::vector<std::string> switchArgs);
    // Checks the command line alone, without the configuration files, applying and logging nothing: true, after
    // writing the first error the parse would find in it (what is wrong, and the usage line, on standard
    // error), when there is one. For a start that cannot read the configuration: a mistyped option is still
    // told as such, and so is -r without a script file unless a -c file, which might name one, is given.
    static bool tellCommandLineError(int argc, const char* const* argv);

    // --- configuration stack and settings (QvlInternalCoordinatorConfig.cpp) ---
    // Reads the map sections (URL and coordinator-name aliases, hosts) and every setting from the stack and
    // switches the IPC message log; false when a loopback name cannot be registered or the configured
    // coordinator name is not a usable file name.
    static bool processConfigStack();
    // A setting of the configuration that refuses the start (a coordinator name that cannot be used, a bound too
    // small to work), or a coordinator of the same name that runs already: its one line goes to standard error
    // whatever the log level and log file say, and is all the start says about it (isStartFaultTold).
    static void tellRefusedStart(const std::string& line);
    // Whether a configured name, and the coordinator name made of it, can be used; else the refusal is told.
    static bool isUsableConfiguredName(const std::string& configured, const std::string& name, bool isShortName);
    // The effective value of one key for this coordinator: `config`, the wildcard sections matching it or
    // the node section, then the node section, file by file; an empty value never overrides.
    static std::string getConfigValue(const std::string& section, const std::string& key,
                                      const std::string& fallback);
    // Gives the file the placeholders of the special folders (APP_PATH, APP_DIR, ... USERDATA_DIR).
    static bool expandConfigPlaceholders(const std::shared_ptr<Ini>& ini);
    // The resolved values of the key in the section `section.coordinatorName`, else in `section`; the last
    // file of the stack that has a non-empty list decides. Wildcard sections take no part.
    static std::vector<std::string> getResolvedConfigList(const std::string& coordinatorName,
                                                          const std::string& section, const std::string& key);
    // The coordinator names with a section `config.<name>` of their own that is not disabled; the first file
    // of the stack that yields any name decides.
    static std::vector<std::string> getSiblingCoordinatorNames();
    // The stacked configuration files, system file first.
    static const std::vector<std::shared_ptr<Ini>>& getConfigStack() { return sState.configStack; }
    // Appends a file to the stack; the file stacked before it becomes its parent.
    static void stackConfigFile(const std::shared_ptr<Ini>& ini);
    // The -c file: a relative path is searched from the base folder upwards (and in the "QuorvalenDocs"
    // sibling of a base folder named "Quorvalen/"), passing over candidates that are not safe to read
    // (isSafeConfigFile). True and `path` set when a usable file was found; otherwise false and `path` the
    // first candidate.
    static bool findConfigFile(const std::string& partialPath, const std::string& baseFolderPath,
                               std::string& path);
    // A configuration file names programs that the main coordinator launches, so only one that no other
    // user can have written is read: file and folder owned by this user or root, neither writable by group
    // or others.
    static bool isSafeConfigFile(const std::string& filePath);

    // The settings; their defaults hold until the configuration or the command line sets them. Those that the
    // lower layers read are the runtime context's (RuntimeContext::settings()), the coordinator's own are in
    // CoordinatorSettings.
    //
    // A setting in microseconds (every *Microseconds key, -o and -w) holds at most this much either way, about 31
    // years, which stands for "never" wherever it is used: the code adds such a value to a clock reading, turns it
    // into nanoseconds and multiplies it by small factors (the idle sleep, the scans), none of which may overflow.
    static constexpr int64_t MAX_SETTING_MICROSECONDS = 1000000000000000;
    // The value within that bound; one beyond it is taken as the bound, with a warning that names the setting.
    static int64_t boundedMicroseconds(const char* name, int64_t value);
    static const std::string& getCoordinatorName() { return RuntimeContext::settings().coordinatorName; }
    static const std::string& getCoordinatorShortName() { return sState.settings.coordinatorShortName; }
    static const std::string& getDefaultEngine() { return sState.settings.defaultEngine; }
    static int64_t getDelayQuitMicroseconds() { return sState.settings.delayQuitMicroseconds; }
    static int64_t getEventLoopMicroseconds() { return sState.settings.eventLoopMicroseconds; }
    static int64_t getQuitReflectorEventLoopForTestsMicroseconds() {
        return sState.settings.quitReflectorEventLoopForTestsMicroseconds;
    }
    static int64_t getEventLoopSleepMicroseconds() { return RuntimeContext::settings().eventLoopSleepMicroseconds; }
    static int64_t getInterCoordinatorTestTimeMicroseconds() { return sState.interCoordinatorTestTimeMicroseconds; }
    static int64_t getInterCoordinatorPipeWaitTimeMicroseconds() {
        return sState.settings.interCoordinatorPipeWaitTimeMicroseconds;
    }
    static bool getIsInteractive() { return RuntimeContext::settings().isInteractive; }
    static bool getReadStdIn() { return RuntimeContext::settings().readStdIn; }
    static bool getRunTests() { return sState.settings.runTests; }
    static bool getIsServer() { return sState.settings.isServer; }
    static bool getUpdateSessionData() { return sState.settings.updateSessionData; }
    static int64_t getMaxWaitPipeReappearMicroseconds() { return sState.settings.maxWaitPipeReappearMicroseconds; }
    static const std::string& getRemoteCoordinatorURL() { return sState.settings.remoteCoordinator; }
    static int64_t getRemoteTimeoutMicroseconds() { return RuntimeContext::settings().remoteTimeoutMicroseconds; }
    static int64_t getScanActiveSiblingsIntervalMicroseconds() {
        return sState.settings.scanActiveSiblingsIntervalMicroseconds;
    }
    static int64_t getScanConfigSiblingsIntervalMicroseconds() {
        return sState.settings.scanConfigSiblingsIntervalMicroseconds;
    }
    static int64_t getScanNamedPipeSiblingsIntervalMicroseconds() {
        return sState.settings.scanNamedPipeSiblingsIntervalMicroseconds;
    }
    // The continuation prompt above nesting level 0, the prompt otherwise.
    static const std::string& getPrompt(int64_t nestingLevel) { return RuntimeContext::getPrompt(nestingLevel); }
    static const std::string& getScriptFilePath() { return RuntimeContext::settings().scriptFile; }
    static const std::string& getStartupScriptFilePath() { return sState.settings.startupScriptFile; }
    static int64_t getSleepWaitForPipeMicroseconds() { return sState.settings.sleepWaitForPipeMicroseconds; }
    static int64_t getPipeStallTimeoutMicroseconds() { return sState.settings.pipeStallTimeoutMicroseconds; }
    static int64_t getPipeHeldBytesCap() { return sState.settings.pipeHeldBytesCap; }
    static int64_t getPipeHeldBytesPerReaderCap() { return sState.settings.pipeHeldBytesPerReaderCap; }
    static int64_t getDefaultTimeoutMicroseconds() { return RuntimeContext::settings().defaultTimeoutMicroseconds; }
    static int64_t getTestTimeoutMicroseconds() { return RuntimeContext::settings().testTimeoutMicroseconds; }
    static int64_t getInternalCoordinatorTimesliceMicroseconds() {
        return RuntimeContext::settings().internalCoordinatorTimesliceMicroseconds;
    }
    // The echo mode the console input stream gets when it is made.
    static int32_t getConsoleEcho() { return RuntimeContext::settings().consoleEcho; }
    static const std::string& getIpcMessageLogFile() { return sState.settings.ipcMessageLogFile; }
    static const std::string& getScriptErrorLogFile() { return sState.settings.scriptErrorLogFile; }
    static const std::string& getTimingLogFile() { return sState.settings.timingLogFile; }
    // The -D and -q values; stored for an embedding host, read by nothing else.
    static const std::string& getCallBackId() { return sState.settings.callBackId; }
    static const std::string& getOptionQValue() { return sState.settings.optionQValue; }
    static bool getIsEmbedded() { return sState.settings.isEmbedded; }
    static bool getCanTerminate() { return sState.canTerminate; }

    static bool setDefaultEngine(const std::string& value) {
        sState.settings.defaultEngine = value;
        return true;
    }
    static bool setUpdateSessionData(bool value) {
        sState.settings.updateSessionData = value;
        return true;
    }
    // Offered to an embedding host: while false, termination is refused.
    static bool setCanTerminate(bool value) {
        sState.canTerminate = value;
        return true;
    }
    static void setDefaultTimeoutMicroseconds(int64_t value) {
        RuntimeContext::settings().defaultTimeoutMicroseconds = value;
    }
    static void setEventLoopSleepMicroseconds(int64_t value) {
        RuntimeContext::settings().eventLoopSleepMicroseconds = value;
    }
    static void setInternalCoordinatorTimesliceMicroseconds(int64_t value) {
        RuntimeContext::settings().internalCoordinatorTimesliceMicroseconds = value;
    }

    // --- host names (the host registry, HostRegistry), coordinator names and folders
    // (QvlInternalCoordinatorNames.cpp) ---
    // Records that the host name denotes the address (both lower-cased); an address that is itself a
    // registered host name stands for that host's address. False only for an empty address.
    static bool registerHostName(const std::string& hostName, const std::string& ipAddress) {
        return HostRegistry::registerHostName(hostName, ipAddress);
    }
    // Registers the name as denoting this machine (address "127.0.0.1").
    static bool registerLocalHostName(const std::string& localHostName) {
        return HostRegistry::registerLocalHostName(localHostName);
    }
    static bool isLocalHost(const std::string& hostName) { return HostRegistry::isLocalHost(hostName); }
    // The first address of the host, empty when it is not registered.
    static const std::string& getHostAddress(const std::string& hostName) {
        return HostRegistry::getHostAddress(hostName);
    }
    // Whether this coordinator is the main one; fixed by the first question.
    static bool isMainCoordinator();
    // A coordinator name is what URLs and the other coordinators address ("qvl:///NAME/..."; a sibling is
    // known by the name of its proxy file) and a file name in the data folders: an identifier name (letters,
    // digits, '_', '$' and '.'; no digit first) that does not begin with '.' (so never empty, "." or "..",
    // and never holding '/', '-', a blank or NUL). A short name stands for COORDINATOR_NAME_PREFIX and
    // itself, unless it begins with that prefix already; it may begin with a digit but not with '.'.
    // The rules as an option error and a log line state them.
    static constexpr const char* COORDINATOR_NAME_RULE =
        "A-Z, a-z, 0-9, '_', '$' and '.'; beginning with a letter, '_' or '$'";
    static constexpr const char* COORDINATOR_SHORT_NAME_RULE =
        "A-Z, a-z, 0-9, '_', '$' and '.'; not beginning with '.'";
    static bool isValidCoordinatorName(const std::string& name);
    static bool isValidCoordinatorShortName(const std::string& shortName);
    static std::string fullCoordinatorName(const std::string& shortName);
    // isValidCoordinatorName (isValidCoordinatorShortName for a short name), logging the fault for a name that
    // is not.
    static bool checkCoordinatorName(const std::string& name, bool isShortName = false);
    // "" for a valid coordinator name (or short name), else "invalid coordinator name: %s (rule)", the name
    // escaped.
    static std::string describeCoordinatorNameFault(const std::string& name, bool isShortName = false);
    // The program and arguments that start the coordinator of that name: this process's own for its own
    // name, else the `appPath` list configured for it (kept once found). With none configured, the reflector
    // is this program under the reflector's name (ownLaunchArgs), when this program is the coordinator program.
    static const std::vector<std::string>& getLaunchArgs(const std::string& coordinatorName);
    // This very program under that name ("-n" and the name) when the running program is the coordinator program;
    // empty in another program.
    static std::vector<std::string> ownLaunchArgs(const std::string& coordinatorName);
    // Whether the main coordinator launches the coordinator of that name for a message that comes for it although
    // no scan has found it (no section of its own in the configuration, no pipe): only the reflector of the
    // self-tests, and only when it has a launch line, which is the configuration's or this very program, never
    // anything a message says. A self-testing run under any name reaches it so, through the main coordinator.
    static bool isLaunchedOnDemand(const std::string& coordinatorName);
    // The data folders under the user data folder, each formed and (when missing) created private on the
    // first call, and then returned as kept; a folder that cannot be made is reported once.
    static const std::string& getPipeFolderPath();
    static const std::string& getSessionDataFolderPath();
    static const std::string& getSysConfigFolderPath();
    // Makes the data folders that are missing and judges them all, <user data>/net.quorvalen/ first: each must
    // be a real folder (not a symbolic link) owned by this user, that this user may write and no other user
    // may. "" when they are, else one sentence naming the first folder that is not, what was found and where
    // its path comes from. Nothing is logged.
    static std::string describeDataFolderFault();
    // The system configuration file, config.ini in the system configuration folder.
    static const std::string& getSysConfigIniPath();

    // --- system information and session data (QvlInternalCoordinatorSysInfo.cpp) ---
    // A new Map describing this coordinator: settings, folders, configuration, build, platform, pid, version.
    static std::shared_ptr<IOMNode> buildSysInfo();
    // A new Map of the stacked configuration: each section's resolved values, and under "unresolved" each
    // file's raw values.
    static std::shared_ptr<IOMNode> createIniNode();
    // The session data file of this coordinator, fixed at the first call.
    static const std::string& getSessionDataPath();
    // Deletes the session data file when it exists; always true.
    static bool destroySessionData();
    // With the setting on and no file there, writes the system information to the session data file (a
    // temporary file renamed into place, 0600). True when it wrote; a failed write is logged, and repeated
    // failures after it only when a write succeeded in between.
    static bool updateSessionData();

    // --- scopes ---
    // Makes a scope for an embedding host instead of the default factory.
    using ScopeHook = std::function<std::shared_ptr<OMScope>(const std::shared_ptr<OMScope>& parent, uint32_t kind)>;
    // A new scope of the kind under the parent. An empty parent stands for the coordinator scope, and the
    // kind is then 1 (an eval scope that reads through to the coordinator's variables).
    static std::shared_ptr<OMScope> scopeFactory(const std::shared_ptr<OMScope>& parent, uint32_t kind);
    // A new kind-1 scope under the coordinator scope, a fresh one on every call.
    static std::shared_ptr<OMScope> createCoordinatorScope();
    // The coordinator's own scope, made on first use: kind 1, no parent.
    static std::shared_ptr<OMScope> getCoordinatorScope();
    // Offered to an embedding host: the hook makes every scope from then on; an empty hook removes it.
    static void setScopeHook(ScopeHook hook) { sState.scopeHook = std::move(hook); }

    // --- streams (QvlInternalCoordinatorStreams.cpp) ---
    // The process input stream, chosen and made on the first call and kept: the standard-input stream with
    // `readStdIn` on, else the console stream with the echo mode of `consoleEcho`. Empty (logged) when the
    // console stream cannot be had.
    static std::shared_ptr<InputStream> inputStreamFactory();
    // The process standard-output stream, taken on the first call and kept.
    static std::shared_ptr<OutputStream> outputStreamFactory();
    // Lets go of the process input and output streams and of the process-wide standard streams behind them
    // (the console stream restores the terminal once the last handle on it is gone).
    static void releaseProcessStreams();
    // Writes what standard output and error hold for a slow reader as far as they take it now
    // (OutputStreamStandard::flushHeld), and lets the producers of relayed output go on once little is held
    // (holdRelayedOutput). Every pass of the event loop and every cycle of the slice call it.
    void flushStandardOutputs();
    // Standard output or error holds output that its reader has not taken yet.
    static bool isHoldingStandardOutput();
    // The last moment standard output or error was seen holding output for its reader (now while it holds; the clock's
    // zero when never): until then the coordinators whose output comes for this process may have been held back for
    // its reader's sake (holdRelayedOutput), so that what they did not send meanwhile was no silence of theirs. Seen at
    // every pass of the event loop, before and after what is held is written, and at each call.
    static TaskClock::TimePoint lastHeldStandardOutput();
    // Lines wait at the own pipe: in its socket, or read and not taken yet.
    static bool hasUnreadInput();
    // The own pipe has taken everything that process sent it (ReadPipe::hasTakenAllOf); true without an own pipe.
    static bool hasTakenAllOf(uint32_t processId);
    // Relayed output (a "stdOut" or "stdErr" message) came from the producer while standard output and error
    // hold half their bound or more: the coordinator that can hold it back is asked to, once, with a "holdOutput"
    // notice naming this coordinator as the reader. That is the main coordinator, which relays it and holds back
    // every producer of output for this one; on the main coordinator, the producer itself. Once less than an
    // eighth of the bound is held, each is let go again ("releaseOutput").
    void holdRelayedOutput(const std::string& producer);

    // --- start-up, termination and release (QvlInternalCoordinatorStartup.cpp) ---
    // The start-up sequence: the data folders, logging defaults, the command line and configuration, the
    // classes and the self-tests, the coordinator with its handler, the pid file (a coordinator of the same
    // name that runs refuses the start), the session data, the main task, the start-up script. False at the
    // first failing step, after its line; data folders it cannot use are told in one plain line on standard
    // error instead (isStartFaultTold).
    static bool init(int argc, const char* const* argv);
    // Whether the start-up failed with a fault already told in its own plain lines (a data folder that cannot be
    // used, an option error, an own pipe that cannot be opened), which are all there is to say about it.
    static bool isStartFaultTold() { return sState.startFaultTold; }
    // Log level 2, every side log off.
    static bool resetLoggingDefaults();
    // Registers the self-tests in the fixed order in which the self-test mode runs them; false when one is
    // missing or refused.
    static bool registerTests();
    // Leaves the test registry as it is.
    static bool deregisterTests() { return true; }
    // Offered to an embedding host before start-up; refused (logged) once started.
    static bool setName(const std::string& name);
    static bool setIsEmbedded(bool isEmbedded);
    // The running program is the coordinator program itself (set by its entry): it can start itself as the
    // reflector coordinator, which then needs no configured launch arguments. Another program that hosts a
    // coordinator (the unit tests, the benchmarks) must never be started as one.
    static void setIsCoordinatorProgram(bool value) { sState.isCoordinatorProgram = value; }
    // Switches the setting `readStdIn` on (the command-line script "-").
    static void setReadStdIn() { RuntimeContext::settings().readStdIn = true; }
    // Requests the end of the run: logs the note "terminate()" and sets the terminating flag; refused
    // ("cannot terminate - fCanTerminate is false") while termination is not allowed.
    static bool terminate();
    // Takes a pending termination signal: logs "signal %d: terminating", requests termination and aborts
    // every script task. The task engine and the event loop call it.
    static void takePendingSignal();
    // The first termination signal taken, 0 when none.
    static int getTerminatingSignal() { return sState.terminatingSignal; }
    // Whether the run ends for a termination signal (or for standard output's or error's reader gone): one is
    // pending or has been taken. Start-up and the work before the mode loop take no further step then, and a
    // step that the signal cut short (its tasks aborted) gives way without a word: the run ends with 128 + n.
    static bool isEndingForSignal() {
        return Platform::isTerminationSignalPending() || sState.terminatingSignal != 0;
    }
    // Ends the run for a fault of its own files that it cannot mend (its proxy file's or its pid file's path taken
    // by something else): the line goes to standard error as it is, whatever the log level and log file say (told
    // once), and the run ends with status 1 (hasEndedForFault).
    static void endForFault(const std::string& line);
    // Ends the run for a fault that its log has told: terminating, with status 1 (hasEndedForFault), and what it was
    // doing and waiting for (its scripts, the requests they wait for) ends now, as on a termination signal.
    static void endRunForFault();
    // The run ends for such a fault, or another one that forced its end (its pipe that cannot be opened again, its
    // pid file taken over): its status is 1.
    static bool hasEndedForFault() { return sState.endedForFault; }
    // A second termination signal: the run ends without waiting for the coordinator to become idle.
    static bool isTerminationForced();
    // Whether a script's result means it failed: no result, or an error value (the rule the answer of a served
    // script reports by, EvalThenSendMessageTask's).
    static bool isFailedScriptResult(const std::shared_ptr<IOMNode>& result);
    // The start-up script (-F) did not run or ended with an error value.
    static bool hasStartupScriptFailed() { return sState.startupScriptFailed; }
    // Lets the pending data-request callbacks go.
    bool deregisterPendingTasks();
    // Drops the process-wide state at the end of the run: the coordinator scope, the coordinator (its deleter
    // runs), the built-in singletons and the object registries.
    static void releaseStatics();

    // --- the pid file (QvlInternalCoordinatorPidFile.cpp, QvlPidFile) ---
    // The pid file of this coordinator's name, in the session data folder.
    static std::string getPidFilePath();
    // Under a lock of the session data folder: refuses when a running coordinator holds the pid file of this
    // name (its one line, tellRefusedStart), else publishes this process's own (writePidFile). A refusal, or a
    // file that could not be claimed (logged), is a start fault told (isStartFaultTold).
    static bool claimPidFile();
    // Publishes the process id in a new 0600 file renamed into place, kept open and locked for the run;
    // false (logged) when it cannot be written.
    static bool writePidFile();
    // Removes the pid file while it is still this process's own, and lets go of it.
    static void removePidFile();
    // Keeps the pid file of a coordinator that is not main while it runs (PidFile::keep): written again when it was
    // removed or replaced by a file nobody holds; when another coordinator of the name holds it, or it cannot be
    // written again, the run ends for that fault (endForFault).
    static void keepPidFile();
    // Whether the pid file still names this process: one stat a cycle, a read only when the file changed.
    static bool verifyPublishedPid();
    // The same once a scan interval of the siblings at most; in between, the last answer.
    static bool verifyPublishedPidWhenDue();

    // --- event loop and the coordinator's slice (QvlInternalCoordinatorEventLoop.cpp) ---
    // Runs passes of the active tasks for the duration (negative: without end) until `mustStop` says so (not
    // asked while the service tree's slice is under way), the main task completes, or a second signal
    // forces the end; sleeps between passes by the sleep rule, never past the end. Always true.
    bool runEventLoopUntil(int64_t durationMicroseconds, const std::function<bool()>& mustStop);
    // runEventLoopUntil on the coordinator without a stop condition; false without a coordinator.
    static bool runEventLoop(int64_t timesliceMicroseconds);
    // The coordinator has nothing left to do: it is idle, no task but its main task is active and no remote
    // request waits for its answer.
    bool hasNothingLeftToDo() const;
    // The same, ending once the first pass has run and the coordinator has nothing left to do (or the run has ended
    // for a fault, after which it has nothing left to do but end).
    static bool runEventLoopUntilNoMoreSubTasks(int64_t timesliceMicroseconds);
    // The end of a run's work (a script file, -r, the self-tests): runEventLoopUntilNoMoreSubTasks for the quit
    // delay, and on past it while a remote request the run made still answers, the delay bounding only its
    // silence (RemoteRequests::answeringUntil), and while the callback of an answered request runs (it is the
    // run's own work, which no delay bounds). The requests still waiting at the end have been silent that long:
    // each is named on standard error and ends unanswered, its coordinator told (the run goes on until that has
    // gone out), and `cutOff` counts them, with the requests nobody waited for that ended unanswered because their
    // coordinator ended or was not there to take them (RemoteRequests::takeUnseenEnds), each named before them.
    // Not under a termination signal, which ends the run as it ends it anywhere, nor once the run has ended for a
    // fault of its own files (hasEndedForFault): its one line has told why, and it ends at once, naming none of the
    // requests it still holds. False without a coordinator.
    static bool runEventLoopUntilRequestsDone(int64_t delayMicroseconds, size_t& cutOff);
    // Runs the event loop until what is queued for other coordinators has gone out (the word that a request of this
    // run ended, so that the coordinator asked ends its script now), at most for the duration: a cycle of the
    // coordinator's slice sends it. Not under a termination signal, which ends the run at once.
    static void sendWhatIsQueued(int64_t durationMicroseconds);
    // How long a run that ended for a fault of its own files still sends what it queued as its requests ended: a
    // cycle or two of its slice on a loaded machine, and short enough that the run still ends at once.
    static constexpr int64_t FAULT_END_SEND_MICROSECONDS = 200000;
    // How long to sleep after this pass (the sleep rule above the loop in the source).
    static int64_t computeEventLoopSleepMicroseconds();
    // True when nothing can happen before a descriptor becomes ready or a time falls due: no task but the
    // main task can run (the others wait or are idle), the coordinator's cycle is complete, nothing is queued
    // to relay or to write, no sibling has work in progress, the services are idle, and the coordinator is
    // not terminating. A write whose reader has no room, and a sibling whose messages wait behind it, wait for
    // a readiness: they are no work.
    bool isQuiescent() const;
    // The child services are idle, the siblings left to hasSiblingAtWork.
    bool areServicesIdleBesidesSiblings() const;
    // The sleep of a quiescent coordinator: until the first of a waiting task's wake time, a task's deadline,
    // the next scan that has something to watch, the own proxy check while the pipe folder is not watched, and at
    // most kQuiescentSleepMicroseconds; in a run that has forgone the folder watches, until the look at its own
    // files at rest (ownFilesRestMicroseconds) instead, which may come later.
    int64_t computeQuiescentSleepMicroseconds() const;
    // Whether the scan of the known siblings has something to look at on its timer: a pending request or a question
    // after an ended process that depends on a process whose end no watch tells (RemoteRequests::needsScans,
    // EndQuestions::isWaitingForUntoldProcess).
    bool needsActiveScans() const;
    // The earliest time still to come at which a line in doubt is judged whatever its writer does (its `until`); none
    // without such lines.
    TaskClock::TimePoint nextDoubtDeadline() const;
    static constexpr int64_t kQuiescentSleepMicroseconds = 1000000;
    // A run without folder watches wakes at rest for the look at its own proxy and pid files once this many scan
    // intervals of the siblings (10 s by default) while main's connection to it is open (ownFilesRestMicroseconds), so
    // that hundreds of such runs waiting side by side cost next to nothing at rest.
    static constexpr int64_t kOwnFilesRestLookScans = 100;
    // For how many scan intervals after it made a request such a run still looks at its own files once a scan
    // interval at rest: twice the scans for which the coordinator that serves the request looks for the requester's
    // pid file (ServedRequests::kLookScans), whose script begins after the request has come through main.
    static constexpr int64_t kRequesterSearchScans = 2 * (ServedRequests::kLookScans + 1);
    // How long a run that has forgone the folder watches rests between two looks at its own files. Only main writes to
    // such a run (it relays every other coordinator's messages), on a connection it opens with its first message and
    // keeps: while that connection is open, no message to the run looks for its proxy file, and the look comes once
    // kOwnFilesRestLookScans scan intervals. Before it, a message that main brings waits for a missing proxy file
    // for `maxWaitPipeReappearMicroseconds`, and the file is looked for twice within that wait (never more often
    // than once a scan interval).
    int64_t ownFilesRestMicroseconds() const;
    // Between two walks over the tasks that a task run to completion makes (the loop of `qvl -f`, which runs the
    // script that way): the quiescent sleep when the coordinator is quiescent, else 0 (work at hand); -1 while no
    // coordinator runs (none made, or without its main task).
    static int64_t sleepBetweenWalksMicroseconds();
    // False for the no-deadline value (the clock's zero), else whether now is later than the time point.
    static bool isTimePointPassed(TaskClock::TimePoint timePoint);
    static bool isTerminatingAndIdle();
    // The coordinator's own periodic work, one cycle per slice of its main task, until it is terminating
    // and idle.
    void timeslice_yielding(const std::shared_ptr<Task>& task, bool& success) override;
    std::shared_ptr<Task> getMainTask() const;
    // Starts the read-evaluate-print task of the console (no parent, the coordinator scope, the default
    // prompted stream). True.
    bool startConsoleTask();
    // The console task has completed (its input ended, or exit()).
    bool isConsoleTaskDone() const;
    // The lines read from the own pipe since the start: a count that moves whenever another coordinator talks to
    // this one.
    uint64_t getLinesReceived() const { return fLinesReceived; }
    // Counts a coordinator slice begun; the sleep rule's grace counts them.
    static void noteCoordinatorTimeslice() { ++sState.eventLoop.coordinatorTimesliceCount; }
    // The coordinator slices begun since the process started.
    static int64_t getCoordinatorTimesliceCount() { return sState.eventLoop.coordinatorTimesliceCount; }

    // Lifecycle marks set by start-up and shutdown.
    static void markStarted() { RuntimeContext::lifecycle().started = true; }
    static void markShuttingDown() { RuntimeContext::lifecycle().shuttingDown = true; }

private:
    InternalCoordinator() = default;

    // Makes the built-in services under the coordinator; false when the sample data cannot be made.
    static bool createBuiltInServices();
    // processCmdLineArg for an option the command line gave as `typed`, which the error line of a letter no
    // option uses shows.
    static bool applyCmdLineArg(int option, const std::string& typed, std::vector<std::string> switchArgs);

    // The coordinator's main task, made by init.
    std::shared_ptr<Task> fMainTask;
    // The console's task, while the console runs.
    std::weak_ptr<Task> fConsoleTask;
    bool fConsoleTaskStarted = false;
    // Messages waiting to be relayed, in the order queued, and what they count against the bound on what is held
    // for one reader (a producer that waits for room counts them too: they are on their way to a send queue).
    std::vector<std::shared_ptr<const IObject>> fMessageQueue;
    uint64_t fMessageQueueBytes = 0;
    HostCallBack fHostCallBack;
    // The own read pipe (0: not open), the text taken from it, its path once asked for.
    int fNamedPipeHandle = 0;
    // When the own pipe's proxy file is next looked for (it is looked for at the scan interval of the siblings).
    TaskClock::TimePoint fNextOwnProxyCheck{};
    // When a run that has forgone the folder watches (FolderWatches::isForgone) wakes at rest for the look at its own
    // files: ownFilesRestMicroseconds after its last look. While it wakes for its work it looks once a scan interval,
    // as a coordinator without a watch does.
    TaskClock::TimePoint fOwnFilesRestLook{};
    std::string fInString;
    mutable std::string fNamedPipePath;
    bool fIsInitComplete = false;
    // The run's work comes through the own pipe (listenOnOwnPipe): a pipe that cannot be opened ends it.
    bool fIsOwnPipeRequired = false;
    // A run that does its work without the own pipe has given up opening it, after one warning.
    bool fIsRunningWithoutOwnPipe = false;
    // Lines read from the own pipe; a request to an ended coordinator waits while lines still come in.
    uint64_t fLinesReceived = 0;
    // Takes lines from the own pipe while the step's budget lasts, relaying what it took each time the lines
    // queued count INTAKE_RELAY_BYTES (as a send queue counts them).
    void takeOwnPipeLines(ReadPipe& readPipe);
    static constexpr uint64_t INTAKE_RELAY_BYTES = uint64_t{16} << 10;
    // Counts a line that is no message, from the process (or, named, the other host), in the account of bad peer
    // input: `fault` says what is wrong with it.
    void notePeerLineFault(const std::string& str, uint32_t processId, const std::string& hostName,
                           const char* fault) const;
    RemoteRequests fRemoteRequests;
    // The coordinators of this host a request to the address depends on: the one it names (none for another
    // host or this coordinator), and whether the main coordinator carries it there.
    RemoteRequests::Route requestRoute(const std::shared_ptr<IObject>& targetAddressObj) const;

    // What this coordinator knows of the coordinators that sent it messages.
    SenderRegistry fSenderRegistry;
    // The recorded coordinators found without a holder of their pid file, and since when (hasStayedUnheld).
    std::unordered_map<std::string, TaskClock::TimePoint> fUnheldSince;
    OutputHolds fOutputHolds;
    // The coordinators asked to hold relayed output for this one back (holdRelayedOutput).
    std::vector<std::string> fAskedToHoldOutput;
    ServedRequests fServedRequests;
    // Takes a notice of another coordinator; one from a coordinator that may not give it is dropped.
    void takeNotice(const IMessage& message);
    // How the process that wrote a line stands to the coordinator it wrote as. A connection is a coordinator's only
    // while its writer holds that coordinator's pid file (HOLDS), or after the writer has ended (HAS_ENDED): a
    // coordinator holds its file from its start to its end, so what its process wrote on a connection on which it
    // was found holding the file, or as a process this coordinator found holding the file, is its own also when it
    // is read after that process has ended (this coordinator was slow or stopped meanwhile, or read another writer's
    // lines first: a client told what it waited for may end before its question is read; a coordinator killed in a
    // restart storm before its last answers are read while the next one already runs). Such a writer that runs on
    // without the file is IN_DOUBT: a coordinator on its way out, between letting go of its file and its end, or a
    // peer of this user that once held the file and lives on; its lines wait for its end (or for it to hold the file
    // again) for at most pipeStallTimeoutMicroseconds, after which it is a peer like any other (IS_NOT), as is any
    // other writer. For a name other than main's, a look at the pid file only when the session data folder changed
    // since the last look for that name, or when the process last found there is not the writer; for main's name on
    // another coordinator, a look at main's process.
    enum class WriterStanding : uint8_t { HOLDS, HAS_ENDED, IN_DOUBT, IS_NOT };
    WriterStanding standingOf(const std::string& coordinatorName, uint32_t writerProcessId, uint64_t connectionId);
    // Whether a notice is that coordinator's (standingOf, a writer in doubt included: its notice was judged as it was
    // read, and waited for that writer's end until it was not in doubt any more).
    bool isWrittenBy(const std::string& coordinatorName, uint32_t writerProcessId, uint64_t connectionId);
    SiblingCoordinator::ProcessLook fWriterLook;
    // The processes found holding the pid file of a coordinator (by a look at the file, or a message they wrote
    // while they held it), the latest kKnownHoldersKept: what they wrote is that coordinator's once they have ended.
    struct KnownHolder {
        uint32_t processId = 0;
        std::string coordinatorName;
    };
    std::deque<KnownHolder> fKnownHolders;
    static constexpr size_t kKnownHoldersKept = 256;
    bool isKnownHolder(const std::string& coordinatorName, uint32_t processId) const;
    // Main only: the connections of the own pipe whose writer was found to hold the pid file of the coordinator it
    // wrote as (a message from it passed that look), by connection id, with that coordinator's name (standingOf). A
    // connection id is never used twice in a run. The table is looked over once it has doubled since the last look,
    // while no line taken waits to be handled: a connection that is closed and has nothing left to read leaves it.
    std::unordered_map<uint64_t, std::string> fWriterConnections;
    static constexpr size_t kWriterConnectionsLookAtLeast = 64;
    size_t fWriterConnectionsLookAt = kWriterConnectionsLookAtLeast;
    void noteWriterConnection(uint64_t connectionId, const std::string& coordinatorName);
    // Whether a message from the pipe is main's (standingOf for main's name, a writer in doubt included as for
    // isWrittenBy). Main's lines may be read after main has ended (this coordinator was slow or stopped meanwhile),
    // and are main's all the same; a process that has main's id after main ended, or holds nothing, writes on a
    // connection of its own and is not taken for main.
    bool isWrittenByMain(uint32_t writerProcessId, uint64_t connectionId);
    // The last connections of the own pipe found to be main's: its writer held main's pid file when it was taken or
    // when a line of it was read (connection ids are never used twice in a run); main writes on one kept connection
    // to each coordinator, and a new one only once that one broke.
    std::array<uint64_t, 8> fMainConnections{};
    size_t fNextMainConnection = 0;
    void noteMainConnection(uint64_t connectionId);
    // The lines whose writer is in doubt, one a writer: the rest of that writer's lines wait unread in the own pipe
    // (ReadPipe::holdWriter) behind it. The scans judge them again once their writer has ended (its watch ends the
    // event loop's sleep), holds the file again, or has been in doubt for pipeStallTimeoutMicroseconds (the sleep
    // ends then too; the writer is disowned: a peer).
    struct DoubtedLine {
        // The coordinator its writer wrote as, as judged.
        std::string writtenAs;
        uint32_t writerProcessId = 0;
        uint64_t connectionId = 0;
        std::string line;
        TaskClock::TimePoint until{};
        // The watch of the writer's end; without a descriptor the scans look at it on their timer.
        ProcessEnds::Ref end;
    };
    std::vector<DoubtedLine> fDoubtedLines;
    void doubtLine(const std::string& str, std::string_view writtenAs, uint32_t writerProcessId,
                   uint64_t connectionId);
    void judgeDoubtedLines();
    // Forgets that the writer or its connection was ever found to be a coordinator's.
    void disownWriter(uint32_t writerProcessId, uint64_t connectionId);
    // A notice whose writer may not give it (a peer of this user that wrote it under another coordinator's name, or
    // that asks past the bounds) is dropped, and so is a message from the pipe that would change what the sender
    // registry records of a coordinator that its writer is not (judgeSender): each is counted in the account
    // of bad peer input (PeerFault::NOT_ITS_WRITER), which logs the first with a warning and at most one line a
    // minute after it.
    uint64_t fDroppedNotices = 0;
    uint64_t fDroppedMessages = 0;
    void dropNotice(const CoordinatorNotice& notice, const std::string& from, uint32_t writerProcessId,
                    const char* why);
    // What a message from the pipe, written by that process under the sender's address, does to the records of that
    // sender: RECORD when it is what is recorded already for the coordinator of that name (no record changes), or its
    // writer is that coordinator (the process that holds its pid file), or on a coordinator other than the main one
    // the main coordinator, which relays every other's messages here, or no process holds that name's pid file (no
    // running coordinator's record is taken: a peer that plays a coordinator of its own); TAKE (the message is taken,
    // nothing recorded) when its writer was that coordinator and has ended since (its late lines: the next process of
    // the name keeps its record); DOUBT when its writer is in doubt (standingOf); DROP otherwise. A new coordinator of a
    // name (a restart) records itself so; any other peer of this user that writes under a running coordinator's name
    // does not replace its record. A coordinator of another host (relayed by a gateway) has no pid file here: it
    // records itself unless its GUID is recorded as one of this machine's. A notice (`isNotice`) is judged by its
    // writer whatever is recorded: one in doubt waits as any line does. `doubtedAs`: the coordinator whose writer is in
    // doubt.
    enum class SenderVerdict : uint8_t { RECORD, TAKE, DOUBT, DROP };
    SenderVerdict judgeSender(const IGUIDAddress& sender, const std::string& hostName, const std::string& coordinatorName,
                              uint32_t writerProcessId, uint64_t connectionId, bool isNotice, std::string_view& doubtedAs);
    // Drops a message from the pipe that judgeSender refused.
    void dropMessage(const std::string& from, uint32_t writerProcessId);
    // The process that holds the pid file of the coordinator of that name (0 for none, or for a name that is no
    // coordinator's); see isWrittenBy.
    uint32_t findPidFileHolder(const std::string& coordinatorName);
    // On the main coordinator, the requesters that asked to be told when a process of another coordinator has ended
    // and nothing more of it is held here ("whenEnded"): each is answered ("coordinatorEnded") once that process
    // has ended and the own pipe has taken all it sent, so that the answer goes behind everything of it that is
    // relayed to the requester. Whether the processes waited for run is looked at when a question comes and at each
    // scan of the siblings (`lookAtProcesses`), once a process; what the own pipe holds at each messaging step.
    EndQuestions fEndQuestions;
    void answerEndQuestions(bool lookAtProcesses);

    // The coordinator object; set by the first factory() call, dropped by the test reset.
    static std::shared_ptr<InternalCoordinator> fSingleton;

    // The sleep rule of the event loop: slices counted, when activity was last seen, the idle clock.
    struct EventLoopState {
        int64_t coordinatorTimesliceCount = 0;
        int64_t lastActivityTimesliceCount = 0;
        // Activity other than messaging: a descriptor ready, a pass that used its whole budget.
        bool otherActivity = false;
        // Between the start of a coordinator slice's cycle and its end.
        bool cycleInProgress = false;
        bool idleClockPending = false;
        TaskClock::TimePoint idleSleepFrom{};
        TaskClock::TimePoint idleSleepTimes5From{};
        TaskClock::TimePoint idleSleepTimes10From{};
        // The runs of the event loop under way; a run started from inside another is nested.
        int runDepth = 0;
    };

    // Process-wide state; one per process, reset as a whole for tests.
    struct State {
        // Raised while a drained batch is being relayed; the coordinator is not idle meanwhile.
        int32_t processingMessageQueue = 0;
        // Messaging work reported since the event loop last took the count.
        uint64_t messagingActivityCount = 0;

        // Settings: those that layers below the coordinator read too (the task engine, the streams, INI files,
        // the built-ins, addresses) are the runtime context's (RuntimeContext::settings()), the coordinator's own
        // are in `settings`; the self-test suites' time for a test between coordinators stays here.
        int64_t interCoordinatorTestTimeMicroseconds = 7000000;
        // Set by the program's entry.
        bool isCoordinatorProgram = false;
        // The reflector's launch arguments when none are configured: this program under the reflector's name.
        std::vector<std::string> ownReflectorLaunchArgs;
        // Set by an embedding host.
        bool canTerminate = true;
        ScopeHook scopeHook;
        CoordinatorSettings settings;

        // The configuration files, system file first; built once by the command line.
        std::vector<std::shared_ptr<Ini>> configStack;
        // The program's path and every argument after the program name.
        std::vector<std::string> commandLineArgs;
        std::map<std::string, std::vector<std::string>> launchArgsByCoordinator;

        // 0 not yet asked, 1 main, 2 not main.
        int mainCoordinatorAnswer = 0;

        // Folder and file paths, empty until first asked for.
        std::string pipeFolderPath;
        std::string sessionDataFolderPath;
        std::string sysConfigFolderPath;
        std::string sysConfigIniPath;
        std::string sessionDataPath;
        // The last write of the session data file failed (and was reported).
        bool sessionDataWriteFailed = false;

        // Start-up and termination.
        bool initComplete = false;
        bool startFaultTold = false;
        bool startupScriptFailed = false;
        bool endedForFault = false;
        TaskClock::TimePoint terminateTime{};
        int terminatingSignal = 0;
        // Set between the second messaging step and the end of the service tree's slice.
        bool isInServiceTimeslice = false;
        // The pid file this process publishes.
        PidFile pidFile;
        // The sleep rule's state.
        EventLoopState eventLoop;
        // When standard output or error was last seen holding output (lastHeldStandardOutput).
        TaskClock::TimePoint standardOutputHeldAt{};
    };
    static State sState;
    // The coordinator scope; empty until first used.
    static std::shared_ptr<OMScope> fCoordinatorScope;
    // The process input and output streams; empty until first asked for.
    static std::shared_ptr<InputStream> fInputStream;
    static std::shared_ptr<OutputStream> fOutputStream;

    // Forms a data folder below <user data>/net.quorvalen/ and creates it when missing; `memberName` names
    // it in the failure lines.
    static const std::string& formDataFolder(std::string& folderPath, const char* folderName,
                                             const char* memberName);
};

} // namespace Qvl

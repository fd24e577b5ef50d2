// The coordinator's remote requests: the numbering of the remote scripts and data messages it sends, this run's
// client session, the requests that wait for their answers, the registered data-request callbacks, and the
// matching of each answer to its request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QvlCoordinator/QvlProcessEnds.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "QvlObject/QvlOpCode.h"
#include "QvlTask/QvlTaskClock.h"

namespace Qvl {

class IMessage;
class IObject;
class OMAccessor;
class OMScope;
class OMStored;
class Task;

// Requests carry a client sequence number (one counter for scripts and data requests, first number 1) and
// this run's client session id (a random GUID); an answer is taken only when both match a pending request.
// The tables hold their tasks strongly: a request's task stays alive while it waits, also once it has ended.
// The coordinator object owns one and forwards to it.
class RemoteRequests {
public:
    // The key of an answer's failure text (IRemoteRequest::FAILURE_KEY).
    static constexpr const char* FAILURE_KEY = IRemoteRequest::FAILURE_KEY;

    // The coordinators of this host a request depends on: the one it goes to (empty when it goes to none of
    // this host) and, on any coordinator but the main one, whether the main coordinator carries it there and
    // its answer back (every request that leaves this process, except one to the main coordinator itself).
    struct Route {
        std::string coordinatorName;
        bool viaMain = false;
    };

    // Numbers the request, makes and starts a RunRemoteScriptTask (a child of the parent task when there is
    // one) and keeps it as pending, remembering the coordinators of this host it depends on; a Function
    // callback keeps it alive until the answer.
    std::shared_ptr<Task> runRemoteScript(const std::shared_ptr<Task>& parentTask, Route route,
                                          std::shared_ptr<IObject> targetAddressObj, const std::string& script,
                                          OpCode opCode, const std::string& scriptFilePath,
                                          const std::shared_ptr<OMStored>& callBackFunction,
                                          int64_t timeoutMicroseconds, const std::shared_ptr<OMScope>& scope);
    // The same for a data message. Inside a data-request callback a "dataReply" takes the number and client
    // session of the request it answers; every other message takes a new number. Only a request with a
    // Function callback is kept as pending (and alive).
    std::shared_ptr<Task> sendDataToRemote(const std::shared_ptr<Task>& parentTask, Route route,
                                           std::shared_ptr<IObject> targetAddressObj, const std::string& data,
                                           OpCode opCode, const std::string& callBackID,
                                           const std::string& scriptFilePath,
                                           const std::shared_ptr<OMStored>& callBackFunction,
                                           int64_t timeoutMicroseconds, const std::shared_ptr<OMScope>& scope);
    // An "evalResult" or a "dataReply": handed to the request waiting for it (an "evalResult" with its failure
    // text, if it has one), or with a failure text and no result, ends it failed. A message of number 0 that no
    // request waits for, and a failure that none waits for (the request awaited no answer, or has ended), give
    // true. An answer that is no Map, has neither its result (data) nor a failure text, or matches no request
    // waiting here is counted as the peer's fault (Message::notePeerFault) and dropped, the request left waiting.
    bool handleEventScriptResults(const std::shared_ptr<const IMessage>& message);
    bool handleEventDataResults(const std::shared_ptr<const IMessage>& message);
    // Registers the Function under the id (a kept-alive HandleDataRequestTask; a registration it replaces lets
    // its task end), or with any other node removes the registration. False for an empty id or no node.
    bool setDataRequestCallBack(const std::shared_ptr<OMScope>& scope, const std::string& callBackID,
                                const std::shared_ptr<OMStored>& callBackFunction, const std::string& scriptFilePath);
    // Serves a data request with the callback registered under the id: the task that calls it and later sends
    // the reply to the sender. Empty when no callback is registered under the id (its receiver counts the
    // request as the peer's fault).
    std::shared_ptr<Task> handleDataRequest(std::shared_ptr<const IObject> senderAddressObj,
                                            const std::string& callBackID, const std::string& data,
                                            int64_t serviceSequenceNr, int64_t clientSequenceNr,
                                            GUIDClass* serviceSessionGUID, GUIDClass* clientSessionGUID);
    // Lets the registered callbacks' tasks end and forgets the registrations.
    void releaseCallBacks();
    // Drops every registration and pending request, leaving their tasks' keep-alive as it is.
    void clear();

    // This run's client session id, made on first use.
    GUIDClass* getClientSessionGUID();
    // The last client sequence number given out.
    int64_t getRequestCounter() const { return fRequestCounter; }
    // A remote script or data request still waits for its answer.
    bool hasPending() const { return !fPendingRemoteScripts.empty() || !fPendingDataRequests.empty(); }
    // When the last request that waits for an answer was made; the clock's zero before the first.
    TaskClock::TimePoint lastMade() const { return fLastMade; }
    // An answered request's callback has not ended yet: its call may not even have begun (the answer was taken in
    // the pass that ended a run of the event loop). Its task ends when the call has ended.
    bool hasRunningCallBacks();
    // The remote script of that number still waits for its answer.
    bool isPendingScript(int64_t clientSequenceNumber) const {
        return fPendingRemoteScripts.find(clientSequenceNumber) != fPendingRemoteScripts.end();
    }
    // Output (a "stdOut" or "stdErr" message) has come from the coordinator of that name: the remote scripts
    // sent to it have heard from it now. A request to it made while no process of it ran (main launches it for the
    // request) learns its process now, from the holder of its pid file: the process whose output has come is the
    // one that serves it, and one that ends soon after, before a scan has looked, is then told as ended instead of
    // being taken for one still to come.
    void heardFrom(const std::string& coordinatorName);
    // When the remote script of that number last heard from the coordinator it went to; the clock's zero when
    // it has not heard from it (or no longer waits).
    TaskClock::TimePoint lastHeardOf(int64_t clientSequenceNumber) const;
    // The latest of those over every remote script still waiting; the clock's zero when none has heard.
    TaskClock::TimePoint lastHeardOfAny() const;
    // How long a request that last heard from the coordinator it asked at `heard` (the clock's zero: not yet)
    // still answers, where a silence of `silenceMicroseconds` ends it: output heard within the silence, output
    // of this process that its slow or stopped reader has not taken yet (and the silence since the reader took the
    // last of it, which is counted from then), and lines waiting unread at the own pipe
    // (they may be that coordinator's; looked at again soon) are no silence. The time point until which it
    // answers, later than `now` (TimePoint::max() past the clock's end), or the clock's zero once it has been
    // silent that long.
    static TaskClock::TimePoint answeringUntil(TaskClock::TimePoint heard, int64_t silenceMicroseconds,
                                               TaskClock::TimePoint now);
    // One line for each request still waiting for its answer, in the order they were made: what it is, its
    // number, the address it went to and how its script begins (or its callback id).
    std::vector<std::string> describePending() const;
    // Every request still waiting ends unanswered, as requestEnded says; a task still kept alive for its answer
    // ends failed with the text.
    void endAllPending(const std::string& failureText);
    // The two kinds of request, each numbered in the one sequence and kept in a table of its own.
    enum class Kind { SCRIPT, DATA_REQUEST };
    // The request of that number ended before its answer came (it timed out, its script ended, it failed, or
    // its waiter gave up): it waits no more, and its message (`queuedMessage`, when known) is taken back where
    // it is still queued in this process, so that nothing holds the process for it. A late answer to it is
    // then taken without a word.
    void requestEnded(Kind kind, int64_t clientSequenceNumber, const IObject* queuedMessage);
    // The waiter of the remote script of that number gives up: requestEnded with the message its task queued.
    void giveUpScript(int64_t clientSequenceNumber);
    // Each pending request remembers the processes of the coordinators of this host it depends on (the one it
    // was sent to, and the main coordinator that carries it) once they run, each watched for its end (ProcessEnds):
    // while they run nothing looks at them. Once one of them has let go of its pid file, the request's entry goes
    // and its task, when still waiting, fails with "coordinator %s ended before answering", naming that coordinator,
    // when nothing more of that process can come:
    //   - the coordinator asked, on the main coordinator: once the own pipe has taken everything that process sent
    //     (InternalCoordinator::hasTakenAllOf);
    //   - the coordinator asked, when the main coordinator carries the request: once the main coordinator says
    //     that it holds nothing more of that process ("coordinatorEnded", behind everything of it that it relays
    //     here; coordinatorEnded). It is asked once ("whenEnded"); a main coordinator that does not know that
    //     notice never answers, and the request waits as for a silent coordinator;
    //   - the main coordinator itself, which nobody else relays: once a whole scan interval has passed without a
    //     line arriving at the own pipe (`linesReceived` counts them; its last messages may still be on their way).
    void checkPendingProcesses(uint64_t linesReceived);
    // Whether a pending request needs the scans to look, on their timer, at what it depends on (needsLooks): false
    // while every process it depends on is known and watched by a descriptor, which wakes the process at its end.
    bool needsScans() const { return hasPending() && fNeedsScans; }
    // The main coordinator says that the process of that coordinator has ended and that everything it sent here
    // has been relayed: the requests of the numbers main wrote to it (`requests`) that still wait end, whatever
    // process they took for theirs (one made while none ran does not know it: the one that took it may have ended
    // before anything of it came here; one that took the pid file's holder at the time may have gone to the process
    // that had just let go of it). So do the requests known to wait on that process, unless main says that the
    // numbers are all it wrote there (`requestsWhole`): one that is not among them was not taken by that process
    // (main held it for the next one, which it launches), and waits at the process that takes the pid file next. A
    // request of another number, which main may still hold for the next process, goes on.
    void coordinatorEnded(const std::string& coordinatorName, uint32_t processId,
                          const std::vector<int64_t>& requests = {}, bool requestsWhole = false);
    // The requests that nobody waited for (made without waiting, or for a callback only) and that ended without
    // an answer because the coordinator they depend on ended, or because a coordinator on the way refused them
    // (the one asked is not running, say): one line each, what the request was and why it ended, in the order
    // they were made; taken out. The run that made them fails with them.
    std::vector<std::string> takeUnseenEnds();

private:
    // What the scans have seen of a coordinator process a request depends on: the process when the request
    // went out, or once it was first seen running; whether it was found ended, and how many lines the own
    // pipe had delivered then.
    struct ProcessWatch {
        uint32_t processId = 0;
        // Tells the process's end, once the process is known.
        ProcessEnds::Ref watch;
        bool processEnded = false;
        uint64_t linesReceivedAtEnd = 0;
    };
    // A request waiting for its answer: its task (kept alive by the entry, also once ended), the coordinator it
    // was sent to (empty when that is not one of this host) and whether the main coordinator carries it, each
    // with its process.
    struct PendingRequest {
        std::shared_ptr<Task> task;
        std::string coordinatorName;
        // The last output that came from that coordinator while the request waited.
        TaskClock::TimePoint lastHeard{};
        ProcessWatch process;
        bool viaMain = false;
        ProcessWatch mainProcess;
    };
    PendingRequest pendingRequestTo(const std::shared_ptr<Task>& task, Route route);
    // The last process one check looked at and whether it runs: the pending requests mostly depend on the same
    // one or two processes, each looked at once.
    struct RunningLook {
        uint32_t processId = 0;
        bool runs = false;
    };
    // Whether the watched process of that coordinator has let go of its pid file, as its watch tells (a watch
    // without a descriptor looks at the file, once a check for each process). Learns the process while none is
    // known.
    static bool hasLetGo(const std::string& coordinatorName, ProcessWatch& watch, RunningLook& look);
    // Whether what the watch knows of its process must be looked for at the scans: the process is not known yet, its
    // end is not told by a descriptor, or it has ended and a scan interval without its lines is waited for. With
    // `mainAsked`, the main coordinator carries the request and has been asked to tell when it holds nothing more of
    // the ended process: its answer is a message, which wakes the run, and no look waits for it.
    static bool needsLooks(const ProcessWatch& watch, bool mainAsked = false);
    // Learns the process of the coordinator from its pid file, and watches it.
    static void learnProcess(const std::string& coordinatorName, ProcessWatch& watch, uint32_t processId);
    // Whether no line has arrived at the own pipe since the scan before this one found the watched process ended.
    static bool isUnheardSinceEnd(ProcessWatch& watch, uint64_t linesReceived);
    // Asks the main coordinator, once, to tell when that process has ended and it holds nothing more of it.
    void askMainWhenEnded(const std::string& coordinatorName, uint32_t processId);
    // The request's entry goes and its task fails with "coordinator %s ended before answering" (failUnanswered).
    // The entry after it.
    using PendingTable = std::unordered_map<int64_t, PendingRequest>;
    PendingTable::iterator endForEndedCoordinator(PendingTable& pending, PendingTable::iterator entry,
                                                  const std::string& coordinatorName);
    // The request of that number, taken out of its table, ends without an answer, its task failed with the text;
    // one that nobody waits for (made without waiting, or for a callback only) is remembered for takeUnseenEnds.
    void failUnanswered(int64_t number, const std::shared_ptr<Task>& task, const std::string& failureText);
    // Whether an answer's "clientSessionId" is this run's.
    bool isOwnClientSession(const OMAccessor& answer);
    // The answer's failure text, or null when it carries none.
    static const std::string* failureTextOf(const OMAccessor& answer, std::string& text);
    // Ends the request's task without an answer, with the text.
    static void failTask(const std::shared_ptr<Task>& task, const std::string& failureText);
    // The message the request's task queued, while it still exists.
    static std::shared_ptr<const IObject> queuedMessageOf(const Task* task);

    // Whether an answer's number is one of a request that ended unanswered (taken out of the list when so).
    bool takeLateAnswer(Kind kind, int64_t clientSequenceNumber);
    // An answer that carries a failure text ends its waiting request, if it is this run's, with that text
    // (failUnanswered): true when it was such an answer.
    bool endFailedRequest(std::unordered_map<int64_t, PendingRequest>& pending, const OMAccessor& answer,
                          int64_t clientSequenceNr);
    // How an answer stands against the requests waiting for it: its request taken out of `pending` into `task`;
    // passed (number 0, or a request that ended unanswered); or unmatched (another session, or a number nobody
    // waits for).
    enum class Match { TAKEN, PASSED, UNMATCHED };
    Match takeAnswered(std::unordered_map<int64_t, PendingRequest>& pending, Kind kind, const OMAccessor& answer,
                       int64_t clientSequenceNr, std::shared_ptr<Task>& task);
    // The task of an answered request whose callback has begun (or is about to), until it ends: older entries
    // that have ended go first, so that the list holds the callbacks that run now.
    void keepWhileCallBackRuns(const std::shared_ptr<Task>& task);

    // How many numbers of requests that ended unanswered are remembered, so that their late answers pass
    // quietly; older ones are forgotten (their answers are then unmatched).
    static constexpr size_t MAX_ENDED_REMEMBERED = 256;

    int64_t fRequestCounter = 0;
    TaskClock::TimePoint fLastMade{};
    // Set by a request made since the last check, or by that check, when a request needs the scans' looks.
    bool fNeedsScans = false;
    // The process last found holding the pid file of a coordinator that requests depend on (the one a request goes
    // to, and the main one), with the last look at that file and the process's watch, kept from one request to the
    // next: while the watch has not told the process's end, that process still holds the file, and a request to that
    // coordinator takes it without a look at the file or a watch of its own. A coordinator that requests go to is
    // so watched once, for as long as it runs or until requests go to another one.
    struct Holder {
        SiblingCoordinator::ProcessLook look;
        ProcessEnds::Ref watch;
    };
    // Whether the kept watch stands for a process of that coordinator whose end it has not told.
    static bool holdsStill(const Holder& holder, const std::string& coordinatorName);
    // The request learns the process of the coordinator from the holder kept for it, or from a look at its pid file
    // (`changes`: pidFileChanges, read once for the request) when the holder kept has ended or is another
    // coordinator's; the holder is kept for the next request.
    void learnHolder(const std::string& coordinatorName, ProcessWatch& watch, Holder& holder, uint64_t changes);
    Holder fLastHolder;
    Holder fLastMainHolder;
    std::deque<std::pair<Kind, int64_t>> fEndedUnanswered;
    // The processes the main coordinator was asked about ("whenEnded") and has not answered for yet.
    std::deque<std::pair<std::string, uint32_t>> fEndsAsked;
    // What takeUnseenEnds gives, by request number, at most MAX_ENDED_REMEMBERED lines, and how many more ended.
    std::vector<std::pair<int64_t, std::string>> fUnseenEnds;
    size_t fUnseenEndsMore = 0;
    std::unordered_map<int64_t, PendingRequest> fPendingRemoteScripts;
    std::unordered_map<int64_t, PendingRequest> fPendingDataRequests;
    GUIDRef fClientSessionGUID;
    // The tasks of the answered requests whose callbacks have not ended (hasRunningCallBacks).
    std::vector<std::weak_ptr<Task>> fRunningCallBacks;
    // Registered data-request callbacks by callback id.
    std::unordered_map<std::string, std::shared_ptr<Task>> fDataRequestCallBacks;
};

} // namespace Qvl

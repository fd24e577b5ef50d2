// Remote scripts and data requests inside one process: scripts sent to this coordinator's own object-model
// service through the relay, the matching of answers by number and client session, data-request callbacks,
// and the waiting built-ins' time-outs.
#include <algorithm>

#include "../QvlBuiltins/BuiltinsTestHelpers.h"
#include "QvlChildProcess.h"
#include "QvlCoordinator/QvlRunRemoteScriptTask.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlCoordinator/QvlSendDataToRemoteTask.h"
#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlIRemoteRequest.h"
#include "RemoteScriptsTestHelpers.h"

namespace QvlRemoteTesting {
namespace {

using QvlBuiltinsTesting::describe;

class RemoteScriptsTest : public RemoteTest {};

// The time-out a script gives a request that is answered: it must not run out first, however busy the machine.
const std::string kAnsweredInTime = std::to_string(QvlTesting::kHangDeadline.count() / 2);

// eval and evalScript with a target, all answered by this coordinator's "default" service.
TEST_F(RemoteScriptsTest, RemoteEvalForms) {
    const std::string file = writeFile("answer.qvs", "40 + 2");
    struct Case {
        std::string script;
        std::string expected;      // the script's value
        std::string afterwards;    // the variable r once everything has run ("" when not checked)
    };
    const Case cases[] = {
        {"eval('1 + 2', 'qvl:////default')", "Int 3", ""},
        {"eval('1 + 2', 'qvl:////default', true)", "Int 3", ""},
        {"eval('1 + 2', 'qvl:////default', false)", "Bool true", ""},
        {"eval('7', 'qvl:////default', " + kAnsweredInTime + ")", "Int 7", ""},
        {"r = 0; eval('5', 'qvl:////default', function(x) { r = x; })", "Bool true", "5"},
        {"r = 0; eval('6', 'qvl:////default', function(x) { r = x; }, " + kAnsweredInTime + ")", "Int 6", "6"},
        {"eval('\"a\" + \"b\"', 'qvl:////default')", "String ab", ""},
        {"evalScript('" + file + "', 'qvl:////default')", "Int 42", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        EXPECT_EQ(describe(run(k.script)), k.expected);
        // Everything sent has been answered.
        EXPECT_TRUE(
            driveUntil([] { return !coordinator()->remoteRequests().hasPending() && !Task::hasActiveTasks(); }));
        if (!k.afterwards.empty()) { EXPECT_EQ(variable("r"), k.afterwards); }
    }
    EXPECT_EQ(scriptErrors(), "");
    EXPECT_FALSE(logged("unmatched"));
}

// Requests are numbered from 1, scripts and data requests alike, and carry this run's client session.
TEST_F(RemoteScriptsTest, RequestsAreNumberedAndCarryTheClientSession) {
    auto c = coordinator();
    // Sent to the coordinator itself, whose "messageReceived" the recorder sees.
    auto target = std::const_pointer_cast<IObject>(std::shared_ptr<const IObject>(c->getAddressObj()));
    auto first = c->runRemoteScript(nullptr, target, "1", OpCode::EVAL, "", OMStored::undefinedFactory(),
                                    Task::NO_TIMEOUT, scope);
    auto second = c->sendDataToRemote(nullptr, target, "d", OpCode::DATA_REQUEST, "id", "",
                                      OMStored::undefinedFactory(), Task::NO_TIMEOUT, scope);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::dynamic_pointer_cast<RunRemoteScriptTask>(first)->getClientSequenceNumber(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<SendDataToRemoteTask>(second)->getClientSequenceNumber(), 2);
    EXPECT_TRUE(driveUntil([this] { return recorder->messages.size() == 2; }));
    const std::string session = c->remoteRequests().getClientSessionGUID()->toString();
    EXPECT_TRUE(GUIDClass::isGUIDString(session));
    ASSERT_EQ(recorder->messages.size(), 2u);
    struct Expected {
        OpCode opCode;
        int64_t number;
        const char* key;
        const char* value;
    };
    const Expected expected[] = {{OpCode::EVAL, 1, "script", "1"}, {OpCode::DATA_REQUEST, 2, "data", "d"}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::shared_ptr<const Message> message;
        for (const auto& m : recorder->messages) {
            if (m->getOpCode() == expected[i].opCode) message = m;
        }
        ASSERT_TRUE(message);
        const OMAccessor payload(message->getAsOMNode());
        EXPECT_EQ(payload.getInt("clientSequenceNr"), expected[i].number);
        EXPECT_EQ(payload.getString("clientSessionId"), session);
        EXPECT_EQ(payload.getString(expected[i].key), expected[i].value);
    }
    // The script's entry waits (no answer comes); the data request without a Function callback is not kept.
    EXPECT_TRUE(c->remoteRequests().hasPending());
}

// What a waiting built-in reads of a request task through IRemoteRequest: a script always awaits its answer,
// a data message only with a Function callback; neither is answered or failed before anything came back.
TEST_F(RemoteScriptsTest, RequestTasksSayWhetherTheyAwaitAnAnswer) {
    auto c = coordinator();
    auto target = std::const_pointer_cast<IObject>(std::shared_ptr<const IObject>(c->getAddressObj()));
    const auto function = std::dynamic_pointer_cast<OMStored>(run("function(d) { }"));
    ASSERT_TRUE(function && function->getType() == OMType::Function);
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Task>()> send;
        bool awaited;
    };
    const Case cases[] = {
        {"script", [&] { return c->runRemoteScript(nullptr, target, "1", OpCode::EVAL, "",
                                                   OMStored::undefinedFactory(), Task::NO_TIMEOUT, scope); },
         true},
        {"data, no callback", [&] { return c->sendDataToRemote(nullptr, target, "d", OpCode::DATA_REQUEST, "id", "",
                                                               OMStored::undefinedFactory(), Task::NO_TIMEOUT,
                                                               scope); },
         false},
        {"data, Function callback", [&] { return c->sendDataToRemote(nullptr, target, "d", OpCode::DATA_REQUEST,
                                                                     "id", "", function, Task::NO_TIMEOUT, scope); },
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::shared_ptr<Task> task = k.send();
        const auto* request = dynamic_cast<const Qvl::IRemoteRequest*>(task.get());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->isAnswerAwaited(), k.awaited);
        EXPECT_FALSE(request->isAnswered());
        EXPECT_EQ(request->getFailureText(), "");
    }
}

// A request with a Function callback that ends before its message was relayed (its task exits, as when its
// script ends) waits no more and takes the message back: nothing reaches the target. One that goes on is
// relayed as before. Each row sends a script and a data request to the coordinator itself.
TEST_F(RemoteScriptsTest, ARequestThatEndsTakesItsQueuedMessageBack) {
    auto c = coordinator();
    auto target = std::const_pointer_cast<IObject>(std::shared_ptr<const IObject>(c->getAddressObj()));
    const auto function = std::dynamic_pointer_cast<OMStored>(run("function(d) { }"));
    ASSERT_TRUE(function && function->getType() == OMType::Function);
    struct Case {
        const char* name;
        bool endsBeforeRelay;
    };
    const Case cases[] = {{"goes on", false}, {"ends", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        recorder->messages.clear();
        const std::shared_ptr<Task> tasks[] = {
            c->runRemoteScript(nullptr, target, "1", OpCode::EVAL, "", function, Task::NO_TIMEOUT, scope),
            c->sendDataToRemote(nullptr, target, "d", OpCode::DATA_REQUEST, "id", "", function, Task::NO_TIMEOUT,
                                scope)};
        ASSERT_TRUE(tasks[0] && tasks[1]);
        // The tasks' first slices queue the messages; the queue is not relayed yet.
        int64_t budget = 10000;
        Task::runActiveTasks(budget);
        ASSERT_TRUE(c->remoteRequests().hasPending());
        ASSERT_FALSE(c->isIdle());
        if (k.endsBeforeRelay) {
            // They end in their next slices, before the queue is relayed.
            for (const auto& task : tasks) task->exit();
            budget = 10000;
            Task::runActiveTasks(budget);
            ASSERT_TRUE(tasks[0]->isTaskCompleted() && tasks[1]->isTaskCompleted());
            EXPECT_FALSE(c->remoteRequests().hasPending());
            ASSERT_TRUE(driveUntil([&] { return c->isIdle(); }));
            EXPECT_TRUE(recorder->messages.empty());
        } else {
            EXPECT_TRUE(driveUntil([&] { return recorder->messages.size() == 2; }));
            for (const auto& task : tasks) task->exit();
            ASSERT_TRUE(driveUntil([&] { return c->isIdle(); }));
        }
        EXPECT_EQ(scriptErrors().find("unmatched"), std::string::npos) << scriptErrors();
    }
}

// An answer is taken only when its number waits and its session is this run's; otherwise the entry stays, and the
// answer is counted in the account of bad peer input (which logs the first of its kind), with no failed check.
TEST_F(RemoteScriptsTest, ScriptResultMatching) {
    auto c = coordinator();
    const std::string own = c->remoteRequests().getClientSessionGUID()->toString();
    const std::string other = GUIDClass::randomFactory()->toString();
    struct Case {
        std::string label;
        bool useOwnNumber;
        std::string session;   // "" for none
        bool withResult;
        bool matched;
        std::string logLine;   // "" for none
    };
    const char* unmatched = "WARN : in ";
    const Case cases[] = {
        {"own number, own session", true, own, true, true, ""},
        {"own number, another session", true, other, true, false, unmatched},
        {"own number, no session", true, "", true, false, unmatched},
        {"unknown number, own session", false, own, true, false, unmatched},
        {"own number, no result", true, own, false, false, "which has neither a result nor a failure text, dropped"},
    };
    std::string tail;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        clearLogLines();
        PeerFaultLog::resetForTests();
        auto task = c->runRemoteScript(nullptr, Address_abstract::factoryFromURL("qvl:////nosuch", tail), "1",
                                       OpCode::EVAL, "", OMStored::undefinedFactory(), Task::NO_TIMEOUT, scope);
        ASSERT_TRUE(task);
        const int64_t number = k.useOwnNumber ? c->remoteRequests().getRequestCounter() : 999;
        std::string payload = "{\"clientSequenceNr\": " + std::to_string(number);
        if (!k.session.empty()) payload += ", \"clientSessionId\": \"" + k.session + "\"";
        if (k.withResult) payload += ", \"result\": 5";
        payload += "}";
        auto message = std::dynamic_pointer_cast<const IMessage>(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            c, c->getAddressObj(), OpCode::EVAL_RESULT, payload));
        ASSERT_TRUE(message);
        EXPECT_TRUE(c->handleEventScriptResults(message));
        EXPECT_EQ(c->remoteRequests().hasPending(), !k.matched);
        auto scriptTask = std::dynamic_pointer_cast<RunRemoteScriptTask>(task);
        EXPECT_EQ(scriptTask->isAnswered(), k.matched);
        if (k.matched) { EXPECT_EQ(describe(task->getResult()), "Int 5"); }
        if (k.logLine.empty()) {
            EXPECT_TRUE(logLines().empty());
        } else {
            EXPECT_EQ(logLines().size(), 1u);
            EXPECT_TRUE(logged(k.logLine));
            if (k.logLine == unmatched) { EXPECT_TRUE(logged("which answers no request of this run that waits")); }
        }
        EXPECT_FALSE(logged("failed"));
        // The next case starts with no entry waiting.
        if (!k.matched) {
            payload = "{\"clientSequenceNr\": " + std::to_string(c->remoteRequests().getRequestCounter()) +
                      ", \"clientSessionId\": \"" + own + "\", \"result\": 1}";
            auto cleanup = std::dynamic_pointer_cast<const IMessage>(
                Message::factoryFromSenderDestinationAddressOpCodePayloadStr(c, c->getAddressObj(), OpCode::EVAL_RESULT,
                                                                            payload));
            EXPECT_TRUE(c->handleEventScriptResults(cleanup));
        }
        EXPECT_FALSE(c->remoteRequests().hasPending());
    }
    // A number 0 with no entry is ignored with success.
    auto zero = std::dynamic_pointer_cast<const IMessage>(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        c, c->getAddressObj(), OpCode::EVAL_RESULT, "{\"result\": 1}"));
    EXPECT_TRUE(c->handleEventScriptResults(zero));
}

// A data request with a callback: served by a registered callback here, answered from inside it with the
// request's number, the answer's data handed to the requester's callback.
TEST_F(RemoteScriptsTest, DataRequestServedAndAnswered) {
    EXPECT_EQ(describe(run("seen = []; setDataRequestCallBack('cb', function(url, id, data) { "
                           "seen = [url, id, data]; sendData(data + '!'); })")),
              "Undefined");
    EXPECT_EQ(describe(run("got = ''; sendData('hi', 'qvl:////default', 'cb', function(d) { got = d; })")), "Bool true");
    EXPECT_TRUE(driveUntil([this] { return variable("got") == "\"hi!\""; }));
    // The callback got three Strings: the requester's URL, the id, the data.
    const OMAccessor seen(scope->getOMNode("seen"));
    ASSERT_EQ(seen.getType(), OMType::Array);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(seen.getType(i), OMType::String) << i;
    EXPECT_EQ(seen.getString(0).rfind("qvl://", 0), 0u) << seen.getString(0);
    EXPECT_EQ(seen.getString(1), "cb");
    EXPECT_EQ(seen.getString(2), "hi");
    EXPECT_FALSE(coordinator()->remoteRequests().hasPending());
    EXPECT_FALSE(logged("unmatched"));
    // Waiting with a time-out gives the reply's data.
    EXPECT_EQ(describe(run("sendData('yo', 'qvl:////default', 'cb', function(d) { }, " + kAnsweredInTime + ")")),
              "String yo!");
    EXPECT_EQ(scriptErrors(), "");
}

// Inside a callback a reply takes the request's number; a new request sent from there takes a new one.
TEST_F(RemoteScriptsTest, RequestFromInsideAHandlerTakesANewNumber) {
    run("inner = ''; setDataRequestCallBack('echo', function(url, id, data) { sendData(data); }); "
        "setDataRequestCallBack('outer', function(url, id, data) { "
        "sendData(data, 'qvl:////default', 'echo', function(d) { inner = d; }); sendData('outer:' + data); })");
    run("got = ''; sendData('x', 'qvl:////default', 'outer', function(d) { got = d; })");
    EXPECT_TRUE(driveUntil([this] { return variable("got") == "\"outer:x\"" && variable("inner") == "\"x\""; }));
    // Requests 1 (from the script) and 2 (from inside the handler); the replies took their requests' numbers.
    EXPECT_EQ(coordinator()->remoteRequests().getRequestCounter(), 2);
    EXPECT_FALSE(logged("unmatched"));
}

TEST_F(RemoteScriptsTest, DataRequestEdgeCases) {
    const std::string kNobody = "which names the callback id \"nobody\", not registered here, dropped";
    struct Case {
        std::string script;
        std::string expected;
        std::string scriptError;  // a line the script error log must hold, "" for none
        std::string logLine;      // a program log line, "" for none
    };
    const Case cases[] = {
        {"sendData()", "none", "insufficient arguments", ""},
        {"sendData('d', 'not an address')", "none", "invalid target address", ""},
        {"sendData('d', 'qvl:////default', 'nobody')", "Bool true", "", kNobody},
        {"sendData('d', 'qvl:////default', 'nobody', 0)", "Bool true", "", kNobody},
        {"setDataRequestCallBack('')", "Undefined", "empty callBack ID", ""},
        {"setDataRequestCallBack()", "Undefined", "insufficient arguments", ""},
        {"setDataRequestCallBack('never-registered', 5)", "Undefined", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        clearLogLines();
        PeerFaultLog::resetForTests();
        EXPECT_EQ(describe(run(k.script)), k.expected);
        EXPECT_TRUE(driveUntil([] { return !Task::hasActiveTasks(); }));
        if (!k.scriptError.empty()) { EXPECT_NE(scriptErrors().find(k.scriptError + "\n"), std::string::npos); }
        if (!k.logLine.empty()) { EXPECT_TRUE(logged(k.logLine)); }
        EXPECT_FALSE(logged("failed"));
    }
    // A data request without a Function callback is not kept, so a reply to it is not matched.
    EXPECT_FALSE(coordinator()->remoteRequests().hasPending());
}

// Replacing or removing a registration lets the old task end; only the latest one is reachable.
TEST_F(RemoteScriptsTest, CallbackRegistrations) {
    run("setDataRequestCallBack('cb', function(url, id, data) { sendData('first'); })");
    run("setDataRequestCallBack('cb', function(url, id, data) { sendData('second'); })");
    run("got = ''; sendData('x', 'qvl:////default', 'cb', function(d) { got = d; })");
    EXPECT_TRUE(driveUntil([this] { return variable("got") == "\"second\""; }));
    // Removing the registration leaves no task alive.
    run("setDataRequestCallBack('cb')");
    EXPECT_TRUE(driveUntil([] { return !Task::hasActiveTasks(); }));
    clearLogLines();
    run("sendData('x', 'qvl:////default', 'cb')");
    EXPECT_TRUE(driveUntil([] { return logged("which names the callback id \"cb\", not registered here"); }));
}

// A waiting request ends with a script error and no value when no answer comes: after its own time-out, or
// after the configured remote time-out when none was given (the error names the one that ran out, and the
// request lasted at least as long); a service the target lacks, or an address that names no service, ends it at
// once with its own text; a target that is no address sends nothing.
TEST_F(RemoteScriptsTest, WaitingRequestsEndWithoutAnswer) {
    const char* argv[] = {"qvl", "-o", "300"};
    ASSERT_TRUE(InternalCoordinator::parseCommandLineArgs(3, argv));
    ASSERT_EQ(InternalCoordinator::getRemoteTimeoutMicroseconds(), 300000);
    // The configuration read switched the script error log off.
    OMNode::setLogScriptError(true);
    OMNode::setScriptErrorLogFile(tempDir() + "script-errors.log");
    const std::string kNoService = "no service nosuch on coordinator net.quorvalen.coordinator.main";
    const std::string kNoServiceNamed = "no service in the address of coordinator net.quorvalen.coordinator.main";
    struct Case {
        std::string script;
        std::string scriptError;
        std::chrono::milliseconds timeOut;  // the time-out that ends it
    };
    const Case cases[] = {
        // A service this coordinator does not have answers at once, whatever the time-out (one that a descheduled
        // test could not outlast).
        {"eval('1', 'qvl:////nosuch', " + std::to_string(QvlTesting::kHangDeadline.count()) + ")", kNoService,
         std::chrono::milliseconds(0)},
        {"eval('1', 'qvl:////nosuch')", kNoService, std::chrono::milliseconds(0)},
        {"eval('1', 'qvl:////nosuch', function(x) { }, true)", kNoService, std::chrono::milliseconds(0)},
        // A data request no callback takes gets no answer.
        {"sendData('d', 'qvl:////default', 'nobody', function(d) { }, 200)", "remote request timed out after 200000 us",
         std::chrono::milliseconds(200)},
        {"eval('1', 'no address at all')", "invalid target address", std::chrono::milliseconds(0)},
        // An address of the coordinator itself names no service to run a request: answered at once too.
        {"eval('1', 'qvl:////')", kNoServiceNamed, std::chrono::milliseconds(0)},
        {"eval('1', 'qvl:///net.quorvalen.coordinator.main', function(x) { }, true)", kNoServiceNamed,
         std::chrono::milliseconds(0)},
        {"sendData('d', 'qvl:', 'cb', function(d) { }, " + std::to_string(QvlTesting::kHangDeadline.count()) + ")",
         kNoServiceNamed, std::chrono::milliseconds(0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        recorder->messages.clear();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(describe(run(k.script)), "none");
        EXPECT_GE(std::chrono::steady_clock::now() - started, k.timeOut);
        EXPECT_NE(scriptErrors().find(k.scriptError + "\n"), std::string::npos) << scriptErrors();
    }
}

// The main coordinator's "coordinatorEnded" after a process of b ends the requests to b that knew that process, and
// those of the numbers main wrote to it: also one that does not know its process (made while b did not run: main
// launched it for them, and it may have ended before anything of it came), and one that took another process from
// the pid file's holder (main's connection still reached the one that had just let go of it). A request main did
// not write to it (held for the next b), one known to wait on another process of b, and one to another coordinator
// go on; so does one that took that process for its own when main says that its numbers are all.
TEST_F(RemoteScriptsTest, AnEndedProcessEndsTheRequestsItTook) {
    const std::string b = "net.quorvalen.coordinator.b";
    auto c = coordinator();
    RemoteRequests& requests = c->remoteRequests();
    auto target = std::const_pointer_cast<IObject>(std::shared_ptr<const IObject>(c->getAddressObj()));
    // Requests that are never sent: no pass runs their tasks.
    const auto request = [&](const std::string& to) {
        const std::shared_ptr<Task> task =
            requests.runRemoteScript(nullptr, RemoteRequests::Route{to, false}, target, "1", OpCode::EVAL, "",
                                     OMStored::undefinedFactory(), Task::NO_TIMEOUT, scope);
        EXPECT_TRUE(task);
        return requests.getRequestCounter();
    };
    // 1 to 3 while b does not run, 4 to another coordinator, 5 once a process of b runs.
    for (int n = 0; n < 3; ++n) request(b);
    request("net.quorvalen.coordinator.x");
    QvlTesting::ChildProcess running;
    ASSERT_TRUE(startPidFileHolder(running, b));
    const uint32_t runningB = static_cast<uint32_t>(running.pid());
    ASSERT_EQ(request(b), 5);
    ASSERT_EQ(request(b), 6);
    const uint32_t endedB = runningB + 1;
    struct Step {
        const char* label;
        const char* coordinator;
        uint32_t processId;
        std::vector<int64_t> numbers;
        std::vector<int64_t> pending;  // the requests that still wait afterwards
    };
    const Step steps[] = {
        {"without numbers: none knew that process", "b", endedB, {}, {1, 2, 3, 4, 5, 6}},
        {"numbers of another coordinator's process", "x", endedB, {1, 2, 4}, {1, 2, 3, 5, 6}},
        {"numbers main wrote to it", "b", endedB, {1, 3, 99}, {2, 5, 6}},
        {"a number main wrote to it that knew another process", "b", endedB, {5}, {2, 6}},
        {"the process request 6 knew", "b", runningB, {}, {2}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        requests.coordinatorEnded(std::string("net.quorvalen.coordinator.") + step.coordinator, step.processId,
                                  step.numbers);
        std::vector<int64_t> pending;
        for (int64_t number = 1; number <= 6; ++number) {
            if (requests.isPendingScript(number)) pending.push_back(number);
        }
        EXPECT_EQ(pending, step.pending);
    }
    // Main says that the numbers are all it wrote to that process: a request that took that process for its own from
    // the pid file's holder, and is not among them, goes on (main held it for the next process) and no longer takes
    // that process for its own; one among them ends.
    ASSERT_EQ(request(b), 7);
    requests.coordinatorEnded(b, runningB, {}, true);
    EXPECT_TRUE(requests.isPendingScript(7));
    EXPECT_TRUE(requests.isPendingScript(2));
    requests.coordinatorEnded(b, runningB, {}, false);
    EXPECT_TRUE(requests.isPendingScript(7));
    requests.coordinatorEnded(b, endedB, {7}, true);
    EXPECT_FALSE(requests.isPendingScript(7));
    EXPECT_TRUE(requests.isPendingScript(2));
    requests.endAllPending("test over");
}

// Main notes each request of another coordinator that it has written whole to a process of b: the requester (the
// sender's name), the process that wrote it here, and the number, which the payload names among its members before
// any container, as this program writes a request (a data request's callback id, a text, before it). Anything else
// is not noted: an answer, a request made here or written by b itself, or a payload that names no whole number so.
// An answer written to the requester takes its request's number out of the note.
TEST_F(RemoteScriptsTest, MainNotesTheRequestsItWritesToAProcess) {
    const std::string b = "net.quorvalen.coordinator.b";
    const std::string client = "net.quorvalen.coordinator.c";
    auto c = coordinator();
    struct Case {
        const char* label;
        OpCode opCode;
        std::string sender;
        uint32_t writer;
        std::string payload;
        int64_t noted;  // the number noted; 0: nothing noted
    };
    const std::string session = "\"clientSessionId\":\"0123ABCD-0000-1111-2222-333344445555\"";
    const Case cases[] = {
        {"eval", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":12, " + session + ", \"script\":\"1\"}", 12},
        {"evalFile", OpCode::EVAL_FILE, client, 77, "{\"clientSequenceNr\":13, \"script\":\"/f.qvs\"}", 13},
        {"data request", OpCode::DATA_REQUEST, client, 77,
         "{\"callBackID\":\"a\\\"b\\\\\", \"clientSequenceNr\":14, " + session + ", \"data\":\"d\"}", 14},
        {"spaced", OpCode::EVAL, client, 77, " { \"clientSequenceNr\" : 15 }", 15},
        {"number as text", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":\"16\", \"script\":\"1\"}", 0},
        {"number not whole", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":17.5, \"script\":\"1\"}", 0},
        {"number below 0", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":-3, \"script\":\"1\"}", 0},
        {"number of 19 digits", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":1234567890123456789}", 1234567890123456789},
        {"number after another value", OpCode::EVAL, client, 77, "{\"a\":1, \"clientSequenceNr\":18}", 18},
        {"number third", OpCode::EVAL, client, 77, "{\"a\":\"x\", \"b\":\"y\", \"clientSequenceNr\":19}", 19},
        {"number after a container", OpCode::EVAL, client, 77, "{\"a\":[1], \"clientSequenceNr\":26}", 0},
        {"number after a member cut short", OpCode::EVAL, client, 77, "{\"a\":1 2, \"clientSequenceNr\":27}", 0},
        {"number past 64 bits", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":99999999999999999999}", 0},
        {"no map", OpCode::EVAL, client, 77, "[\"clientSequenceNr\", 20]", 0},
        {"cut short", OpCode::EVAL, client, 77, "{\"clientSequenceNr\":21", 0},
        {"an answer", OpCode::EVAL_RESULT, client, 77, "{\"clientSequenceNr\":22, \"result\":1}", 0},
        {"made here", OpCode::EVAL, client, 0, "{\"clientSequenceNr\":23}", 0},
        {"this coordinator's own", OpCode::EVAL, c->getCoordinatorName(), 77, "{\"clientSequenceNr\":24}", 0},
        {"written by b itself", OpCode::EVAL, b, 77, "{\"clientSequenceNr\":25}", 0},
    };
    uint32_t processId = 4000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        std::string tail;
        const auto message = std::dynamic_pointer_cast<Message>(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
            Address_abstract::factoryFromURL("qvl:///" + k.sender + "/default", tail),
            Address_abstract::factoryFromURL("qvl:///" + b + "/default", tail), k.opCode, k.payload));
        ASSERT_TRUE(message);
        message->setWriterProcessId(k.writer);
        // Each case writes to a process of its own: a note of its own.
        const size_t before = c->getEndQuestionsForTests().getRelayed().size();
        c->noteRelayedRequest(*message, b, ++processId);
        const auto& notes = c->getEndQuestionsForTests().getRelayed();
        if (k.noted == 0) {
            EXPECT_EQ(notes.size(), before);
            continue;
        }
        ASSERT_EQ(notes.size(), before + 1);
        EXPECT_EQ(notes.back().requester, k.sender);
        EXPECT_EQ(notes.back().requesterProcessId, k.writer);
        EXPECT_EQ(notes.back().coordinator, b);
        EXPECT_EQ(notes.back().processId, processId);
        EXPECT_EQ(notes.back().numbers(), std::vector<int64_t>{k.noted});
    }
    // b's answer to the eval written to the client takes its number out: its note, left without one, goes.
    const auto noted = [&](int64_t number) {
        const auto& notes = c->getEndQuestionsForTests().getRelayed();
        return std::any_of(notes.begin(), notes.end(), [&](const auto& note) {
            const std::vector<int64_t> numbers = note.numbers();
            return note.requester == client && std::find(numbers.begin(), numbers.end(), number) != numbers.end();
        });
    };
    ASSERT_TRUE(noted(12));
    std::string tail;
    const auto answer = std::dynamic_pointer_cast<Message>(Message::factoryFromSenderDestinationAddressOpCodePayloadStr(
        Address_abstract::factoryFromURL("qvl:///" + b + "/default", tail),
        Address_abstract::factoryFromURL("qvl:///" + client + "/default", tail), OpCode::EVAL_RESULT,
        "{\"clientSequenceNr\":12, " + session + ", \"result\":[1, 2]}"));
    ASSERT_TRUE(answer);
    const size_t before = c->getEndQuestionsForTests().getRelayed().size();
    c->noteRelayedRequest(*answer, client, 9000);
    EXPECT_FALSE(noted(12));
    EXPECT_EQ(c->getEndQuestionsForTests().getRelayed().size(), before - 1);
    EXPECT_TRUE(noted(13));
}

} // namespace
} // namespace QvlRemoteTesting

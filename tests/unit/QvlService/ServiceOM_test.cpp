// The object-model service end to end, through the coordinator's queue, relay and tasks: eval and evalFile,
// sessions, the silent cases, data requests, the gate on the message's origin and bad requests.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "QvlData/QvlData_abstract.h"
#include "QvlLogger/QvlPeerFaultLog.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlService/QvlServiceOM.h"
#include "QvlTestDeadline.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

const std::string kSample = "qvl:////sample.test";

[[maybe_unused]] const bool kSignalsResetForServedRequests =
    QvlTesting::addResetHook(&Platform::resetTerminationSignalsForTests);

class ServiceOMTest : public ServiceTest {
protected:
    // The evalResult answers as nodes, in arrival order.
    std::vector<OMAccessor> results() const {
        std::vector<OMAccessor> nodes;
        for (const auto& m : recorder->messages)
            if (m->getOpCode() == OpCode::EVAL_RESULT) nodes.emplace_back(m->getAsOMNode());
        return nodes;
    }
    // Sends one request from the coordinator, lets the coordinator work, and gives the answers it got.
    std::vector<std::string> request(OpCode opCode, const std::string& payload, const std::string& url = kSample) {
        recorder->messages.clear();
        send(url, opCode, payload);
        drain();
        return answers(OpCode::EVAL_RESULT);
    }
    // Opens a session and gives its id.
    std::string openSession(const std::string& payload = "{}") {
        request(OpCode::OPEN_SESSION, payload);
        std::vector<OMAccessor> replies = results();
        EXPECT_EQ(replies.size(), 1u);
        return replies.empty() ? std::string() : replies[0].getString("serviceSessionId");
    }
    static std::shared_ptr<ServiceOM> sampleService() {
        return std::dynamic_pointer_cast<ServiceOM>(builtIn("sample.test"));
    }
};

TEST_F(ServiceOMTest, EvalAnswersWithTheResult) {
    struct Case {
        std::string label;
        OpCode opCode;
        std::string payload;
        std::string answer;
    };
    const std::string file = writeFile("script.qvs", "return abc + def");
    const std::string bomFile = writeFile("bom.qvs", "\xEF\xBB\xBF" "return abc");
    const Case cases[] = {
        {"Map payload", OpCode::EVAL, R"({"clientSequenceNr":1, "script":"return abc"})",
         R"({"clientSequenceNr":1, "result":"sampleValue", "success":true})"},
        {"String payload", OpCode::EVAL, R"("return abc")", R"({"result":"sampleValue", "success":true})"},
        {"sequence number 0", OpCode::EVAL, R"({"clientSequenceNr":0, "script":"return 1 + 2"})",
         R"({"result":3, "success":true})"},
        {"sequence number as text", OpCode::EVAL, R"({"clientSequenceNr":"7", "script":"return 1"})",
         R"({"result":1, "success":true})"},
        {"sequence number as Float", OpCode::EVAL, R"({"clientSequenceNr":7.5, "script":"return 1"})",
         R"({"result":1, "success":true})"},
        {"script file", OpCode::EVAL_FILE, "{\"clientSequenceNr\":2, \"script\":\"" + file + "\"}",
         R"({"clientSequenceNr":2, "result":"sampleValuea", "success":true})"},
        {"script file with byte-order mark", OpCode::EVAL_FILE, "\"" + bomFile + "\"",
         R"({"result":"sampleValue", "success":true})"},
        // A script that fails says how, and why: the first script error of its parse or its run; one that ran and
        // gave no value has no reason, and errors a script ran past are no failure.
        {"script that does not parse", OpCode::EVAL, R"({"script":"return (1"})",
         R"({"failure":"script did not run: unexpected end of inputStream", "result":undefined, "success":false})"},
        {"script that ends with an error", OpCode::EVAL, R"({"clientSequenceNr":3, "script":"x = 1; nosuch.thing"})",
         R"({"clientSequenceNr":3, "failure":"script ended with an error: access to attr nosuch failed", )"
         R"("result":error, "success":false})"},
        {"script that gives no value", OpCode::EVAL, R"j({"script":"nosuch.thing; sysInfo('nokey')"})j",
         R"({"result":undefined, "success":false})"},
        {"script that ends with exit()", OpCode::EVAL, R"j({"script":"nosuch.thing; exit()"})j",
         R"({"result":undefined, "success":true})"},
        {"script that runs past an error", OpCode::EVAL, R"({"script":"nosuch.thing; return 2"})",
         R"({"result":2, "success":true})"},
        // An empty script has no statements: its value is Undefined, as a local eval("") gives, and it is answered
        // as a blank one is.
        {"empty script", OpCode::EVAL, R"({"clientSequenceNr":4, "script":""})",
         R"({"clientSequenceNr":4, "result":undefined, "success":true})"},
        {"empty String", OpCode::EVAL, R"("")", R"({"result":undefined, "success":true})"},
        {"blank script", OpCode::EVAL, R"({"script":" "})", R"({"result":undefined, "success":true})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(request(c.opCode, c.payload), std::vector<std::string>{c.answer});
    }
    // The answer comes from the service and goes to the requester.
    const auto& answer = recorder->messages.back();
    auto sender = std::dynamic_pointer_cast<const IGUIDAddress>(answer->getSenderAddressObj());
    EXPECT_EQ(sender->getAddressedGUID(), sampleService()->getGUID());
}

TEST_F(ServiceOMTest, Sessions) {
    const std::string client = "0123456789abcdef0123456789abcdef";
    const std::string clientUpper = "01234567-89AB-CDEF-0123-456789ABCDEF";
    // Two openings with the same client session: two sessions, both answers naming the client session.
    request(OpCode::OPEN_SESSION, "{\"clientSessionId\":\"" + client + "\"}");
    request(OpCode::OPEN_SESSION, "{\"clientSessionId\":\"" + client + "\"}");
    std::vector<OMAccessor> replies = results();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].getString("clientSessionId"), clientUpper);
    EXPECT_TRUE(replies[0].getBool("success"));
    const std::string second = replies[0].getString("serviceSessionId");
    const std::string first = openSession();
    EXPECT_NE(first, second);
    EXPECT_TRUE(GUIDClass::isGUIDString(first));

    // One session's scope is shared by its requests; the numbers count its requests.
    EXPECT_EQ(request(OpCode::EVAL, "{\"serviceSessionId\":\"" + first + "\", \"script\":\"x = abc\"}"),
              std::vector<std::string>{"{\"result\":\"sampleValue\", \"serviceSessionId\":\"" + first +
                                       "\", \"success\":true}"});
    EXPECT_EQ(request(OpCode::EVAL, "{\"serviceSessionId\":\"" + first + "\", \"clientSessionId\":\"" + client +
                                        "\", \"script\":\"return x\"}"),
              std::vector<std::string>{"{\"clientSessionId\":\"" + clientUpper +
                                       "\", \"result\":\"sampleValue\", \"serviceSequenceNr\":1, \"serviceSessionId\":\"" +
                                       first + "\", \"success\":true}"});
    // Another session does not see it, nor does a request without session, nor one naming an unknown session
    // (the type of an unknown name is "error").
    const std::string unknown = GUIDClass::randomFactory()->toString();
    for (const std::string& session : {second, std::string(), unknown}) {
        SCOPED_TRACE(session);
        request(OpCode::EVAL, "{\"serviceSessionId\":\"" + session + "\", \"script\":\"return typeof x\"}");
        replies = results();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].getString("result"), "error");
        EXPECT_EQ(replies[0].getString("serviceSessionId"), session);
    }
    // Requests without a known session run in fresh scopes: nothing stays.
    request(OpCode::EVAL, R"({"script":"y = 1"})");
    request(OpCode::EVAL, R"({"script":"return typeof y"})");
    EXPECT_EQ(results()[0].getString("result"), "error");
    EXPECT_EQ(OMAccessor(sampleService()->getOMScope()).stringify(), "{\"abc\":\"sampleValue\", \"def\":\"a\"}");

    // Closing: true once, then false; unknown and absent sessions false.
    struct Close {
        std::string payload;
        bool success;
    };
    const Close closes[] = {
        {"{\"serviceSessionId\":\"" + first + "\", \"clientSessionId\":\"" + client + "\"}", true},
        {"{\"serviceSessionId\":\"" + first + "\"}", false},
        {"{\"serviceSessionId\":\"" + unknown + "\"}", false},
        {"{}", false},
        {"\"not a map\"", false},
    };
    for (const Close& close : closes) {
        SCOPED_TRACE(close.payload);
        request(OpCode::CLOSE_SESSION, close.payload);
        replies = results();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].getBool("success"), close.success);
    }
    EXPECT_EQ(recorder->messages.back()->getPayloadStr(), "{\"success\":false}");
    // The closed session's scope is gone: its variables are not seen by a request naming it.
    request(OpCode::EVAL, "{\"serviceSessionId\":\"" + first + "\", \"script\":\"return typeof x\"}");
    EXPECT_EQ(results()[0].getString("result"), "error");
    // An openSession whose payload is no Map is still answered.
    EXPECT_TRUE(GUIDClass::isGUIDString(openSession("42")));
    EXPECT_FALSE(logged("ERROR"));
}

// A value crosses whole, with every container it holds, as deep as a copy may be (1000 levels below the answer's
// map), and the requester's reader takes it all. One nested deeper is answered at once with the error value and why,
// never with a copy cut short; one that holds a container twice, not inside itself, is whole. (A value that holds
// itself, which a script here would leave behind as the known leak, is answered by the program in
// RemoteValues_test.)
TEST_F(ServiceOMTest, AnAnswerCarriesTheWholeValueOrSaysWhyNot) {
    // Statements that each nest the value so far in at most 250 more Arrays (a parsed tree nests at most 400 levels).
    const auto nested = [](size_t levels) {
        std::string script = "v = 1";
        for (size_t done = 0; done < levels;) {
            const size_t step = std::min<size_t>(250, levels - done);
            script += "; v = " + QvlTesting::repeated("[", step) + "v" + QvlTesting::repeated("]", step);
            done += step;
        }
        return R"({"script":")" + script + R"(; v"})";
    };
    for (const size_t levels : {400, 900, 1000}) {
        SCOPED_TRACE(levels);
        ASSERT_EQ(request(OpCode::EVAL, nested(levels)).size(), 1u);
        const std::vector<OMAccessor> answers = results();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].getBool("success"));
        OMNodePtr node = answers[0].getOMNode("result");
        int depth = 0;
        while (node && node->getType() == OMType::Array && node->getSize() == 1) {
            node = (*node->asStoredNode()->getArray())[0];
            ++depth;
        }
        EXPECT_EQ(static_cast<size_t>(depth), levels);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->getType(), OMType::Int);
    }
    const struct {
        std::string label;
        std::string payload;
        std::string answer;
    } cases[] = {
        {"1001 levels", nested(1001),
         R"({"failure":"copy of containers nested deeper than 1000 levels", "result":error, "success":false})"},
        {"a container held twice", R"({"script":"a = [1.5]; {p: a, q: [a, a]}"})",
         R"({"result":{"p":[1.5], "q":[[1.5], [1.5]]}, "success":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(request(OpCode::EVAL, c.payload), std::vector<std::string> {c.answer});
    }
    EXPECT_FALSE(logged("deeper part is left out"));
}

// Requests without a script (no text, or no "script" entry), and script files that are none or empty, send nothing
// and log nothing.
TEST_F(ServiceOMTest, SilentCases) {
    const std::string folder = tempDir() + "folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = tempDir() + "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string label;
        OpCode opCode;
        std::string payload;
    };
    const Case cases[] = {
        {"Map without script", OpCode::EVAL, R"({"clientSequenceNr":1})"},
        {"Int payload", OpCode::EVAL, "42"},
        {"missing file", OpCode::EVAL_FILE, "\"" + tempDir() + "missing.qvs\""},
        {"folder", OpCode::EVAL_FILE, "\"" + folder + "\""},
        {"FIFO", OpCode::EVAL_FILE, "\"" + fifo + "\""},
        {"empty file", OpCode::EVAL_FILE, "\"" + writeFile("empty.qvs", "") + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        EXPECT_TRUE(request(c.opCode, c.payload).empty());
        EXPECT_EQ(recorder->messages.size(), 0u);
        EXPECT_TRUE(logLines().empty());
    }
}

// Once a termination signal has come, the coordinator ends before answering: a request it takes now starts no
// script and is not answered (its requester is told that the coordinator ended), and says nothing. Before the
// signal the same requests are answered.
TEST_F(ServiceOMTest, AfterATerminationSignalNoRequestIsAnswered) {
    const std::string ran = tempDir() + "ran";
    const std::string eval = R"({"clientSequenceNr":1, "script":"writeFile(')" + ran + R"(', 'x'); return 1"})";
    const std::string file = "\"" + writeFile("script.qvs", "return 2") + "\"";
    EXPECT_EQ(request(OpCode::EVAL, eval).size(), 1u);
    EXPECT_EQ(request(OpCode::EVAL_FILE, file).size(), 1u);
    EXPECT_EQ(request(OpCode::OPEN_SESSION, "{}").size(), 1u);
    ASSERT_EQ(std::remove(ran.c_str()), 0);

    ASSERT_TRUE(Platform::installTerminationSignals());
    ASSERT_EQ(::raise(SIGTERM), 0);
    // Taken, as the program takes it; the run now ends for it.
    ASSERT_EQ(Platform::takeTerminationSignal(), SIGTERM);
    clearLogLines();
    EXPECT_TRUE(request(OpCode::EVAL, eval).empty());
    EXPECT_TRUE(request(OpCode::EVAL_FILE, file).empty());
    EXPECT_TRUE(request(OpCode::OPEN_SESSION, "{}").empty());
    EXPECT_FALSE(std::filesystem::exists(ran)) << "a script started after the signal";
    EXPECT_FALSE(logged("ERROR"));
}

// A termination signal that comes in the middle of a request's handling, after the service has looked for one:
// the request ends unanswered and nothing is logged, as when it came before. The signal is raised while the
// service makes the request's scope, with the program's own handler of a pending signal in place: for
// openSession between the fields of its answer, for an eval after the parse of its script. Before, the next field
// set on the answer ran in a task that the signal aborted, and failed: three failed-check lines down to the
// coordinator's step ("outgoingMessageNodeAccessor.set(\"success\", true)", "receiver->receiveMessage(message)",
// "allOK"); an answer made whole after the signal went out.
struct SignalInRequestCase {
    const char* name;
    OpCode opCode;
    const char* payload;
};

void PrintTo(const SignalInRequestCase& c, std::ostream* os) { *os << c.name; }

class SignalInRequestTest : public ServiceOMTest, public ::testing::WithParamInterface<SignalInRequestCase> {
protected:
    void TearDown() override {
        Task::setPendingSignalHandler(nullptr);
        ServiceOMTest::TearDown();
    }
    // The coordinator's scope factory, and that factory with the signal raised after it made a scope.
    static inline std::shared_ptr<OMScope> (*sMakeScope)(const std::shared_ptr<OMScope>&, uint32_t) = nullptr;
    static std::shared_ptr<OMScope> makeScopeThenSignal(const std::shared_ptr<OMScope>& parent, uint32_t kind) {
        std::shared_ptr<OMScope> scope = sMakeScope(parent, kind);
        if (!Platform::hasReceivedTerminationSignal()) {
            EXPECT_EQ(::raise(SIGTERM), 0);
        }
        return scope;
    }
};

TEST_P(SignalInRequestTest, EndsUnansweredWithoutAWord) {
    const SignalInRequestCase& c = GetParam();
    EXPECT_EQ(request(c.opCode, c.payload).size(), 1u) << "answered without the signal";
    ASSERT_TRUE(Platform::installTerminationSignals());
    Task::setPendingSignalHandler(&InternalCoordinator::takePendingSignal);
    RuntimeContext::Hooks hooks = RuntimeContext::hooks();
    sMakeScope = hooks.scopeFactory;
    ASSERT_TRUE(sMakeScope);
    hooks.scopeFactory = &makeScopeThenSignal;
    RuntimeContext::installHooks(hooks);
    clearLogLines();
    const std::vector<std::string> answered = request(c.opCode, c.payload);
    hooks.scopeFactory = sMakeScope;
    RuntimeContext::installHooks(hooks);
    EXPECT_EQ(Platform::terminationSignalCount(), 1) << "the signal was not raised in the request";
    EXPECT_TRUE(answered.empty());
    std::string faults;
    for (const std::string& line : logLines()) {
        if (line.find("ERROR") != std::string::npos || line.find("WARNING") != std::string::npos) faults += line + "\n";
    }
    EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalInRequestTest,
    ::testing::Values(SignalInRequestCase{"openSession", OpCode::OPEN_SESSION, R"({"clientSessionId":"0123456789abcdef0123456789abcdef"})"},
                      SignalInRequestCase{"eval", OpCode::EVAL, R"({"clientSequenceNr":1, "script":"return 1"})"}),
    [](const ::testing::TestParamInfo<SignalInRequestCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceOMTest, OtherOpcodesAndDataRequests) {
    struct Case {
        std::string label;
        OpCode opCode;
        std::string payload;
        std::vector<std::string> logLines;
    };
    // Each is counted in the account of bad peer input, which logs the first of its kind.
    const Case cases[] = {
        {"ping", OpCode::PING, "{}", {"a message of kind ping from this process", "which the object-model service does not take"}},
        {"evalResult", OpCode::EVAL_RESULT, R"({"result":1})", {"which the object-model service does not take"}},
        {"dataRequest without callBackID", OpCode::DATA_REQUEST, R"({"data":"d"})", {"whose payload names no callback id"}},
        {"dataRequest without callback", OpCode::DATA_REQUEST, R"({"callBackID":"net.x.cb", "data":"d"})",
         {"which names the callback id \"net.x.cb\", not registered here, dropped"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        PeerFaultLog::resetForTests();
        EXPECT_TRUE(request(c.opCode, c.payload).empty());
        EXPECT_TRUE(recorder->messages.empty());
        for (const std::string& line : c.logLines) EXPECT_EQ(loggedCount(line), 1u) << line;
        EXPECT_EQ(logLines().size(), 1u);
        EXPECT_FALSE(logged("failed"));
    }
}

// Script requests are served for messages made in this process or brought by an authenticated peer only.
TEST_F(ServiceOMTest, OriginGate) {
    auto received = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(sampleService()->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "seen", received));
    struct Case {
        Message::Origin origin;
        bool served;
    };
    const Case cases[] = {
        {Message::Origin::IN_PROCESS, true},
        {Message::Origin::AUTHENTICATED_PEER, true},
        {Message::Origin::UNVERIFIED, false},
    };
    for (const Case& c : cases) {
        for (OpCode opCode : {OpCode::OPEN_SESSION, OpCode::CLOSE_SESSION, OpCode::EVAL, OpCode::EVAL_FILE,
                              OpCode::DATA_REQUEST}) {
            SCOPED_TRACE(static_cast<int>(c.origin) * 100 + static_cast<int>(opCode));
            const std::string file = writeFile("gate.qvs", "gateFile = 1");
            const std::string payload = opCode == OpCode::EVAL_FILE ? "{\"script\":\"" + file + "\"}"
                                                                    : R"({"script":"gate = 1", "callBackID":"cb"})";
            recorder->messages.clear();
            received->messages.clear();
            clearLogLines();
            send(kSample, opCode, payload, c.origin);
            drain();
            EXPECT_EQ(received->messages.size(), 1u);
            const bool refused = logged("script request refused: sender not authenticated");
            EXPECT_EQ(refused, !c.served);
            // Only the data request (no callback) and nothing of a refused request go unanswered.
            const bool answered = !answers(OpCode::EVAL_RESULT).empty();
            EXPECT_EQ(answered, c.served && opCode != OpCode::DATA_REQUEST);
            if (!c.served) {
                EXPECT_FALSE(logged("not registered here"));
            }
        }
    }
    // Nothing a refused request named was run.
    request(OpCode::EVAL, R"("return typeof gate")");
    EXPECT_EQ(results()[0].getString("result"), "error");
}

// Outside text: the service's answer or none, never a crash, and the tree unchanged.
TEST_F(ServiceOMTest, BadRequests) {
    std::string deep = "return ";
    for (int i = 0; i < 100000; ++i) deep += "(";
    deep += "1";
    std::string deepPayload;
    for (int i = 0; i < 100000; ++i) deepPayload += "[";
    // 1 MB of script text; a quarter of it under the sanitizers, where the parse is many times slower.
    const size_t bigSize = QvlTesting::stressSize(1 << 20, 1 << 18);
    const std::string big(bigSize, 'x');
    struct Case {
        std::string label;
        OpCode opCode;
        std::string payload;
        bool answered;
        std::string answer; // checked when not empty
    };
    const Case cases[] = {
        {"no payload", OpCode::EVAL, "", false, ""},
        {"payload that does not parse", OpCode::EVAL, "{unclosed: ", false, ""},
        {"Array payload", OpCode::EVAL, "[1, 2]", false, ""},
        // Text session ids without hexadecimal digits count as absent: nothing is echoed.
        {"session ids without hex digits", OpCode::EVAL,
         R"({"serviceSessionId":"zzz", "clientSessionId":"-", "script":"return 1"})", true,
         R"({"result":1, "success":true})"},
        {"session ids of other types", OpCode::OPEN_SESSION, R"({"serviceSessionId":5, "clientSessionId":[1]})", true,
         ""},
        {"unknown session closed", OpCode::CLOSE_SESSION,
         "{\"serviceSessionId\":\"" + GUIDClass::randomFactory()->toString() + "\"}", true, R"({"success":false})"},
        {"1 MB script", OpCode::EVAL, "{\"script\":\"return '" + big + "'.length\"}", true,
         "{\"result\":" + std::to_string(bigSize) + ", \"success\":true}"},
        {"script nested 100,000 deep", OpCode::EVAL, "{\"script\":\"" + deep + "\"}", true, ""},
        {"payload nested 100,000 deep", OpCode::EVAL, deepPayload, false, ""},
    };
    // The tree's members (a service that answers gets a GUID and is re-filed, so the order may change).
    auto members = [](const std::shared_ptr<Service_abstract>& service) {
        std::vector<std::shared_ptr<const IObject>> children = service->getChildren();
        std::sort(children.begin(), children.end());
        return children;
    };
    const auto childrenBefore = members(coordinator());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::string> got = request(c.opCode, c.payload);
        EXPECT_EQ(got.size(), c.answered ? 1u : 0u);
        if (!c.answer.empty() && !got.empty()) {
            EXPECT_EQ(got[0], c.answer);
        }
        // Dealt with in time linear in the payload: a request that went over its megabyte or its 100,000 levels
        // again for each of them would not end, and the suite's time-out would report it.
        EXPECT_EQ(members(coordinator()), childrenBefore);
        EXPECT_EQ(sampleService()->getChildren().size(), 0u);
    }
}

TEST_F(ServiceOMTest, FactoriesAndScriptHelpers) {
    std::shared_ptr<IObject> made = ServiceOM::factory();
    auto service = std::dynamic_pointer_cast<ServiceOM>(made);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->getName(), "default");
    EXPECT_EQ(service->getServiceName(), "net.quorvalen.service.objectmodel");
    EXPECT_EQ(coordinator()->getChildCountByName("default"), 2u);
    EXPECT_EQ(service->getOMScope()->getParentScope(), InternalCoordinator::getCoordinatorScope());
    auto named = std::dynamic_pointer_cast<ServiceOM>(ServiceOM::factoryFromNameOMScope("named", nullptr));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->getOMScope()->getParentScope(), InternalCoordinator::getCoordinatorScope());
    EXPECT_TRUE(named->ownsChild(nullptr) == false);

    std::shared_ptr<OMStored> parsed = named->parseScript("return 6 * 7");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(OMAccessor(named->evalScriptNode(parsed, named->getOMScope())).getInt(), 42);
    clearLogLines();
    // The requester's fault, told in the answer only.
    EXPECT_FALSE(named->parseScript("return (1"));
    EXPECT_TRUE(logLines().empty());
    std::shared_ptr<IOMNode> plain = OMStored::factory(int64_t(5));
    EXPECT_EQ(named->evalScriptNode(plain, named->getOMScope()), plain);
    EXPECT_FALSE(named->evalScriptNode(nullptr, named->getOMScope()));
    EXPECT_FALSE(named->evalScriptNode(plain, nullptr));
    auto scope = OMScope::factory();
    EXPECT_TRUE(named->setOMScope(scope));
    EXPECT_EQ(named->getOMScope(), scope);

    clearLogLines();
    EXPECT_FALSE(ServiceOM::registerDeregisterClass(static_cast<RegisterDeregister>(2)));
    EXPECT_TRUE(logged("no registerDeregister"));
    EXPECT_FALSE(ServiceOM::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::registerFactory( TYPENAME, ServiceOM::factory)' evaluates to false"));
    EXPECT_FALSE(Object::getFactory("ServiceOM").wrappedFactoryIsNull());
}

// A service has a plain factory only and is no data value: its type name read as data makes nothing (no service
// attached to the coordinator, no object left), where it once came back as a service that was written as DataNull.
TEST_F(ServiceOMTest, ItsTypeNameReadAsDataMakesNothing) {
    const uint64_t objectsBefore = Object::getObjectCount();
    Logger::setLogLevel(3);
    clearLogLines();
    bool wholeTextRead = false;
    EXPECT_FALSE(Data_abstract::deserializeFromStr("ServiceOM\n", nullptr, wholeTextRead));
    EXPECT_TRUE(wholeTextRead);
    EXPECT_TRUE(logged("wrapped deserialization factory for ServiceOM is null"));
    EXPECT_EQ(Object::getObjectCount(), objectsBefore);
}

} // namespace
} // namespace QvlServiceTesting

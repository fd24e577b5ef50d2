// The messaging and coordination self-test suites, each run through Test::run on a coordinator started in this
// process as the program starts it, and all of them in the program's self-test mode with the reflector launched
// for real; and the paths on which a suite fails leave nothing attached, no log service changed and no process.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "QvlAddress/QvlAddressTest.h"
#include "QvlChildProcess.h"
#include "QvlAddress/QvlInternalAddressTest.h"
#include "QvlAddress/QvlLocalResolvedAddressTest.h"
#include "QvlAddress/QvlLocalUnresolvedAddressTest.h"
#include "QvlAddress/QvlRemoteResolvedAddressTest.h"
#include "QvlAddress/QvlRemoteUnresolvedAddressTest.h"
#include "QvlCoordinator/CoordinatorTestHelpers.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlInternalCoordinatorTest.h"
#include "QvlCoordinator/QvlReflectorTestSession.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlCoordinator/QvlSiblingCoordinatorTest.h"
#include "QvlEvent/QvlEventTest.h"
#include "QvlEvent/QvlIEventListener.h"
#include "QvlEvent/QvlIEventSource.h"
#include "QvlMessage/QvlMessageTest.h"
#include "QvlService/QvlIService.h"
#include "QvlService/QvlServiceLog.h"
#include "QvlService/QvlServiceLogTest.h"
#include "QvlService/QvlServiceNull.h"
#include "QvlService/QvlServiceNullTest.h"
#include "QvlService/QvlServiceOMTest.h"
#include "QvlService/QvlServicePing.h"
#include "QvlService/QvlServicePingTest.h"
#include "QvlService/QvlServiceSampleForTests.h"
#include "QvlService/QvlServiceSampleForTestsTest.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlTest/QvlTest.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlProcess.h"

namespace {

using Qvl::ClassTest;
using Qvl::IObject;
using Qvl::IService;
using Qvl::InternalCoordinator;
// Inside a fixture, `Test` names GoogleTest's base.
using QvlSelfTest = Qvl::Test;

// A clock on which every reading is 2 µs after the one before: a wait of 1 µs is over before its first pass,
// however fast the machine.
struct SteppingClock {
    static int64_t readings;
    static Qvl::TaskClock::TimePoint now() {
        return std::chrono::steady_clock::now() + std::chrono::microseconds(2 * ++readings);
    }
    static void sleep(int64_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }
};
int64_t SteppingClock::readings = 0;

class MessagingSuiteRun : public QvlCoordinatorTesting::CoordinatorTest {
protected:
    void SetUp() override {
        CoordinatorTest::SetUp();
        fCoordinatorStarted = false;
    }
    void TearDown() override {
        // Nothing a suite launched is left running: the suites end the reflector themselves.
        EXPECT_EQ(Qvl::Process::endLaunchedProcesses(Qvl::ReflectorTestSession::END_GRACE_MICROSECONDS), 0u);
        if (fCoordinatorStarted) InternalCoordinator::removePidFile();
        Qvl::TaskClock::setSourceForTests({});
        CoordinatorTest::TearDown();
    }

    // The system configuration: the reflector's launch arguments (the built program under the reflector's name)
    // when `withReflector`, and further lines of the section [config].
    static void configure(bool withReflector, const std::string& configLines = "") {
        std::string text = "[config]\n" + configLines;
        if (withReflector) {
            text += std::string("[config.") + Qvl::ReflectorTestSession::REFLECTOR_COORDINATOR_NAME + "]\nappPath = \"" +
                    QVL_PROGRAM + "\", \"-n " + Qvl::ReflectorTestSession::REFLECTOR_COORDINATOR_NAME + "\"\n";
        }
        std::filesystem::create_directories(std::filesystem::path(InternalCoordinator::getSysConfigIniPath()).parent_path());
        writeSystemConfig(text);
        Qvl::Dirs::resetCacheForTests();
    }
    // Starts the coordinator as the program's entry does with "-t y -w 0", then makes what the run makes before
    // the self-tests: the coordinator scope and the log folder.
    void startCoordinator() {
        const char* argv[] = {"qvl", "-t", "y", "-w", "0"};
        ASSERT_TRUE(InternalCoordinator::init(5, argv));
        fCoordinatorStarted = true;
        ASSERT_TRUE(InternalCoordinator::getCoordinatorScope());
        Qvl::Dirs::getLogDirPath();
        clearLogLines();
    }
    static std::shared_ptr<InternalCoordinator> coordinator() { return InternalCoordinator::getInternalCoordinator(); }

    // The ERROR and WARN lines captured so far: a passing suite logs none (but those of the machine's limits).
    static std::vector<std::string> unexpectedComplaints() {
        std::vector<std::string> lines;
        for (const auto& line : logLines()) {
            if (QvlTesting::tellsOfTheMachine(line)) continue;
            if (line.find("ERROR") != std::string::npos || line.find("WARN") != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Whether the service has a child of that name.
    static bool hasChildNamed(const std::shared_ptr<const IService>& parent, const std::string& name) {
        for (const auto& childObj : parent->getChildren()) {
            const auto child = std::dynamic_pointer_cast<const IService>(childObj);
            if (child && child->getName() == name) return true;
        }
        return false;
    }
    // Whether the handler name is free on the event of the source: attaching it succeeds (and is undone).
    static bool isHandlerFree(const std::shared_ptr<IObject>& sourceObj, const std::string& eventName,
                              const std::string& handlerName, const std::shared_ptr<QvlSelfTest>& test) {
        const auto source = std::dynamic_pointer_cast<Qvl::IEventSource>(sourceObj);
        const auto listener = std::dynamic_pointer_cast<Qvl::IEventListener>(test);
        if (!source || !listener) return false;
        if (!source->attachDetachEventHandler(Qvl::AttachDetach::ATTACH, eventName, handlerName, listener)) return false;
        return source->attachDetachEventHandler(Qvl::AttachDetach::DETACH, eventName, handlerName);
    }

    // The processes running the reflector with this test's data folder (a reflector the program left behind);
    // each is killed, so that none outlives the test.
    std::vector<int> reflectorsOfThisTest() const {
        std::vector<int> found;
        const std::string dataFolder = "XDG_DATA_HOME=" + tempDir() + "data";
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // A process that ends between the open and the read reads as empty (a read of its files then fails).
            const std::string arguments = QvlTesting::fileText(entry.path() / "cmdline");
            if (arguments.find(Qvl::ReflectorTestSession::REFLECTOR_COORDINATOR_NAME) == std::string::npos) continue;
            const std::string environment = QvlTesting::fileText(entry.path() / "environ");
            if (environment.find(dataFolder + '\0') == std::string::npos) continue;
            found.push_back(std::stoi(name));
            ::kill(std::stoi(name), SIGKILL);
        }
        return found;
    }

    bool fCoordinatorStarted = false;
};

struct MessagingSuiteCase {
    const char* name;
    std::shared_ptr<QvlSelfTest> (*factory)();
    uint32_t reportBits;
};
void PrintTo(const MessagingSuiteCase& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kClassAndObject = QvlSelfTest::CLASS_TEST_BIT | QvlSelfTest::OBJECT_TEST_BIT;

// In table order. ServiceOMTest and SiblingCoordinatorTest need the reflector to answer, and a reflector
// answers only a coordinator that runs its own program (both sides compare the other's executable with their
// own), which the test program is not: they run in the program below.
const MessagingSuiteCase kInProcessSuites[] = {
    {"AddressTest", &Qvl::AddressTest::factory, QvlSelfTest::OTHER_TEST_BIT},
    {"EventTest", &Qvl::EventTest::factory, kClassAndObject},
    {"InternalAddressTest", &Qvl::InternalAddressTest::factory, kClassAndObject},
    {"InternalCoordinatorTest", &Qvl::InternalCoordinatorTest::factory, kClassAndObject},
    {"MessageTest", &Qvl::MessageTest::factory, kClassAndObject},
    {"LocalResolvedAddressTest", &Qvl::LocalResolvedAddressTest::factory, kClassAndObject},
    {"LocalUnresolvedAddressTest", &Qvl::LocalUnresolvedAddressTest::factory, kClassAndObject},
    {"ServiceLogTest", &Qvl::ServiceLogTest::factory, kClassAndObject},
    {"ServiceNullTest", &Qvl::ServiceNullTest::factory, kClassAndObject},
    {"ServicePingTest", &Qvl::ServicePingTest::factory, kClassAndObject},
    {"ServiceSampleForTestsTest", &Qvl::ServiceSampleForTestsTest::factory, kClassAndObject},
    {"RemoteResolvedAddressTest", &Qvl::RemoteResolvedAddressTest::factory, kClassAndObject},
    {"RemoteUnresolvedAddressTest", &Qvl::RemoteUnresolvedAddressTest::factory, kClassAndObject},
};

class MessagingSuitePasses : public MessagingSuiteRun, public ::testing::WithParamInterface<MessagingSuiteCase> {};

void expectCleanPass(const MessagingSuiteCase& c, const std::vector<std::string>& complaints, bool testFailedLogged) {
    std::shared_ptr<QvlSelfTest> suite = c.factory();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->getName(), c.name);
    EXPECT_EQ(suite->getTestType(), c.reportBits);
    EXPECT_FALSE(testFailedLogged);
    EXPECT_EQ(complaints, std::vector<std::string>{});
}

TEST_P(MessagingSuitePasses, InProcess) {
    configure(false);
    startCoordinator();
    const MessagingSuiteCase& c = GetParam();
    std::shared_ptr<QvlSelfTest> suite = c.factory();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite, c.factory());
    EXPECT_TRUE(suite->run());
    expectCleanPass(c, unexpectedComplaints(), logged("test failed"));
    // The class test is found under the tested class's name.
    if (auto classTest = std::dynamic_pointer_cast<ClassTest>(suite)) {
        EXPECT_EQ(ClassTest::getClassTest(classTest->getClassTypeName()), classTest);
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, MessagingSuitePasses, ::testing::ValuesIn(kInProcessSuites),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the checks can fail, and a failing suite leaves nothing behind ---

// A singleton service that is no longer the coordinator's child fails the singleton check.
TEST_F(MessagingSuiteRun, DetachedSingletonFailsTheSingletonCheck) {
    configure(false);
    startCoordinator();
    struct Case {
        const char* name;
        std::shared_ptr<IObject> (*singleton)();
        bool (*check)(const std::shared_ptr<const IObject>&);
    };
    const Case cases[] = {
        {"ServiceNull", &Qvl::ServiceNull::factory,
         [](const std::shared_ptr<const IObject>& obj) {
             return std::dynamic_pointer_cast<Qvl::ServiceNullTest>(Qvl::ServiceNullTest::factory())->objectTest_isSingleton(obj);
         }},
        {"ServicePing", &Qvl::ServicePing::factory,
         [](const std::shared_ptr<const IObject>& obj) {
             return std::dynamic_pointer_cast<Qvl::ServicePingTest>(Qvl::ServicePingTest::factory())->objectTest_isSingleton(obj);
         }},
        {"ServiceLog", &Qvl::ServiceLog::factory,
         [](const std::shared_ptr<const IObject>& obj) {
             return std::dynamic_pointer_cast<Qvl::ServiceLogTest>(Qvl::ServiceLogTest::factory())->objectTest_isSingleton(obj);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto service = std::dynamic_pointer_cast<IService>(c.singleton());
        ASSERT_TRUE(service);
        EXPECT_TRUE(c.check(service));
        ASSERT_TRUE(service->detachFromParent());
        clearLogLines();
        EXPECT_FALSE(c.check(service));
        EXPECT_TRUE(logged("SANITY_CHECK failed: 'internalCoordinator->ownsChild(serviceObj)' evaluates to false"));
        // Another service of the class is not the singleton either.
        const auto other = Qvl::ServiceSampleForTests::factoryFromParentName(coordinator(), "not.the.singleton");
        ASSERT_TRUE(other);
        EXPECT_FALSE(c.check(other));
        EXPECT_TRUE(logged("SANITY_CHECK failed: 'singleton.get() == serviceObj.get()' evaluates to false"));
        std::dynamic_pointer_cast<IService>(other)->detachFromParent();
    }
}

// A trace that cannot arrive in 1 µs (no pass runs before the time is up) fails the logging check, and the log service's outputs are as before.
TEST_F(MessagingSuiteRun, ServiceLogTestRestoresTheLogServiceWhenItFails) {
    configure(false, "testTimeoutMicroseconds = 1\n");
    startCoordinator();
    ASSERT_EQ(InternalCoordinator::getTestTimeoutMicroseconds(), 1);
    const auto serviceLog = std::dynamic_pointer_cast<Qvl::ServiceLog>(Qvl::ServiceLog::factory());
    ASSERT_TRUE(serviceLog);
    const auto before = std::make_shared<std::string>("kept");
    const std::string logFile = tempDir() + "service.log";
    ASSERT_TRUE(serviceLog->setLogString(before));
    ASSERT_TRUE(serviceLog->setLogFilePath(logFile));
    ASSERT_TRUE(serviceLog->setLogLevel(2));

    Qvl::TaskClock::setSourceForTests({&SteppingClock::now, &SteppingClock::sleep});
    EXPECT_FALSE(Qvl::ServiceLogTest::factory()->run());
    Qvl::TaskClock::setSourceForTests({});
    EXPECT_TRUE(logged("test failed ServiceLogTest"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'classTest_messageLogging()' evaluates to false"));
    EXPECT_EQ(serviceLog->getLogString(), before);
    EXPECT_EQ(serviceLog->getLogFilePath(), logFile);
    EXPECT_EQ(serviceLog->getLogLevel(), 2);
    EXPECT_FALSE(serviceLog->getLogToStdErr());
    // Nothing more was saved: the state pushed by the test has been taken off again.
    EXPECT_TRUE(serviceLog->popState() == false);
    // What arrives later goes to the restored outputs, at their level: a trace is below it.
    InternalCoordinator::runEventLoopUntilNoMoreSubTasks(QvlTesting::kHangDeadlineMicroseconds);
    EXPECT_EQ(*before, "kept");
}

// A test service tree of the internal address suite goes when a sub-test fails on the way: a "top" planted
// under the null service takes index 0, so that the first "subtest" path reaches nothing.
TEST_F(MessagingSuiteRun, InternalAddressTestReleasesItsTreeWhenItFails) {
    configure(false);
    startCoordinator();
    const auto serviceNull = std::dynamic_pointer_cast<IService>(Qvl::ServiceNull::factory());
    ASSERT_TRUE(serviceNull);
    const auto planted = Qvl::ServiceSampleForTests::factoryFromParentName(serviceNull, "top");
    ASSERT_TRUE(planted);
    const uint64_t objectsBefore = Qvl::Object::getObjectCount();
    EXPECT_FALSE(Qvl::InternalAddressTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'classTest_factoryFromIndices()' evaluates to false"));
    EXPECT_TRUE(logged("test failed InternalAddressTest"));
    EXPECT_EQ(serviceNull->getChildren().size(), 1u);
    EXPECT_EQ(Qvl::Object::getObjectCount(), objectsBefore);
    // Without it the suite passes again.
    std::dynamic_pointer_cast<IService>(planted)->detachFromParent();
    clearLogLines();
    EXPECT_TRUE(Qvl::InternalAddressTest::factory()->run());
    EXPECT_TRUE(serviceNull->getChildren().empty());
}

// The coordinator suite's message checks detach their handlers and take their test tree and dummy sibling
// away when an attach is refused on the way.
TEST_F(MessagingSuiteRun, InternalCoordinatorTestReleasesWhatItAttachedWhenItFails) {
    configure(false);
    startCoordinator();
    const auto suite = std::dynamic_pointer_cast<Qvl::InternalCoordinatorTest>(Qvl::InternalCoordinatorTest::factory());
    ASSERT_TRUE(suite);
    const auto source = std::dynamic_pointer_cast<Qvl::IEventSource>(coordinator());
    const auto listener = std::dynamic_pointer_cast<Qvl::IEventListener>(Qvl::SiblingCoordinatorTest::factory());
    ASSERT_TRUE(source && listener);
    struct Case {
        const char* eventName;
        const char* handlerName;
        bool (Qvl::InternalCoordinatorTest::*subTest)();
        const char* leftOverName;
        const char* otherEventName;  // the event the sub-test attached before the refused one
    };
    const Case cases[] = {
        {"messageReceived", "1_classTest_ping", &Qvl::InternalCoordinatorTest::classTest_ping, "top", nullptr},
        {"messageNotRelayed", "2_classTest_IPC", &Qvl::InternalCoordinatorTest::classTest_IPC,
         "net.quorvalen.coordinator.dummy", "messageRelayed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handlerName);
        // Someone else holds the handler name on the coordinator.
        ASSERT_TRUE(source->attachDetachEventHandler(Qvl::AttachDetach::ATTACH, c.eventName, c.handlerName, listener));
        clearLogLines();
        EXPECT_FALSE((suite.get()->*c.subTest)());
        EXPECT_TRUE(logged("evaluates to false"));
        EXPECT_FALSE(hasChildNamed(coordinator(), c.leftOverName));
        if (c.otherEventName) {
            EXPECT_TRUE(isHandlerFree(coordinator(), c.otherEventName, c.handlerName, suite));
        }
        EXPECT_TRUE(source->attachDetachEventHandler(Qvl::AttachDetach::DETACH, c.eventName, c.handlerName));
    }
    // With the names free again both pass.
    EXPECT_TRUE(suite->classTest_ping());
    EXPECT_TRUE(suite->classTest_IPC());
}

// Without launch arguments for the reflector its two suites fail after their waits, with their check lines;
// the others are not held up, and no process is left. (The test program is not the coordinator program: it
// never takes itself for the reflector.)
TEST_F(MessagingSuiteRun, ReflectorSuitesFailWithoutLaunchArguments) {
    configure(false, "testTimeoutMicroseconds = 300000\nquitReflectorEventLoopForTestsMicroseconds = 300000\n");
    startCoordinator();
    EXPECT_FALSE(Qvl::ServiceOMTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fValueReceived == \"sampleValue\"' evaluates to false"));
    EXPECT_TRUE(logged("test failed ServiceOMTest"));
    EXPECT_FALSE(Qvl::SiblingCoordinatorTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fPingReceived' evaluates to false"));
    EXPECT_TRUE(logged("test failed SiblingCoordinatorTest"));
    EXPECT_TRUE(Qvl::ServicePingTest::factory()->run());
}

// The self-test mode of the program, all suites and a reflector launched from the program itself: it exits 0
// with no failure line and no ERROR or WARN line (but those of the machine's limits), and leaves no reflector
// running.
// With a test time of 1 µs the suites that wait fail, the run exits 1 and again no reflector is left; a
// second run in the same folders with the default time passes.
TEST_F(MessagingSuiteRun, ProgramSelfTestsWithTheReflector) {
#ifdef QVL_SANITIZE
    // Three runs of every suite, two reflector launches each, take some 15 s here; the CTests qvl_self_tests and
    // qvl_self_tests_timeout run the same program in this build.
    GTEST_SKIP() << "runs in the ordinary build only";
#endif
    struct Case {
        const char* what;
        const char* configLines;
        int exitStatus;
        std::vector<std::string> failedTests;
    };
    const Case cases[] = {
        {"default times", "", 0, {}},
        {"1 us test time", "testTimeoutMicroseconds = 1\n", 1, {"SiblingCoordinatorTest", "ServiceOMTest"}},
        {"default times again", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(true, c.configLines);
        const std::string errPath = tempDir() + "stderr-" + std::to_string(&c - cases) + ".txt";
        QvlTesting::ChildProcess program;
        QvlTesting::ChildProcess::Options options;
        options.stderrPath = errPath;
        ASSERT_TRUE(program.spawn(QVL_PROGRAM, {"-t", "y", "-w", "0"}, options));
        ASSERT_TRUE(program.waitFor(QvlTesting::kHangDeadline));
        EXPECT_EQ(program.exitStatus(), c.exitStatus);
        std::ifstream errFile(errPath);
        std::vector<std::string> failedTests;
        std::vector<std::string> errors;
        for (std::string line; std::getline(errFile, line);) {
            const size_t failed = line.find("test failed ");
            if (failed != std::string::npos) failedTests.push_back(line.substr(failed + 12));
            if (QvlTesting::tellsOfTheMachine(line)) continue;
            if (line.find("ERROR") != std::string::npos || line.find("WARN") != std::string::npos) {
                errors.push_back(line);
            }
        }
        for (const std::string& name : c.failedTests) {
            EXPECT_NE(std::find(failedTests.begin(), failedTests.end(), name), failedTests.end()) << name;
        }
        if (c.exitStatus == 0) {
            EXPECT_EQ(failedTests, std::vector<std::string>{});
            EXPECT_EQ(errors, std::vector<std::string>{});
        }
        EXPECT_EQ(reflectorsOfThisTest(), std::vector<int>{});
    }
}

} // namespace

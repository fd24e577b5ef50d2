// The self-test framework: registration, the run of one test and of all of them, the report bits, the
// class-test registry and its use by the testing of live objects.
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataString.h"
#include "QvlObject/QvlObject.h"
#include "QvlTest/QvlBoilerplateClassTest.h"
#include "QvlTest/QvlBoilerplateTest.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlTest/QvlTest.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::ClassTest;
using Qvl::IObject;
// Inside a fixture, `Test` names GoogleTest's base.
using SelfTest = Qvl::Test;

// Both registries are static and outlive a single test, so this hook empties them in the fixture's
// SetUp and TearDown; otherwise a later runAll would run probes left behind. The bool exists only
// so that the registration happens during static initialisation.
const bool kTestRegistriesReset = QvlTesting::addResetHook([] {
    SelfTest::clearTestsForTests();
    ClassTest::clearClassTestsForTests();
});

const char* const kNoReport =
    "fTestType not set. Missing REPORT_OTHER_TEST, REPORT_CLASS_TEST or REPORT_OBJECT_TEST statement";
// runAll logs this line once, after the lines of the individual tests, so it comes last in each
// failing case.
const char* const kAllOK = "SANITY_CHECK failed: 'allOK' evaluates to false";
const char* const kSetup = "SANITY_CHECK failed: 'setup()' evaluates to false";
const char* const kTeardown = "SANITY_CHECK failed: 'teardown()' evaluates to false";

// What a probe test does when it runs.
struct Behaviour {
    // The defaults describe a passing test, so a case names only what departs from it and `{}` is
    // a plain passing probe.
    bool setupOK = true;
    bool body = true;
    bool reports = true;
    bool teardownOK = true;
    // Inside its body: 0 nothing, 1 runAll, 2 run the next registered probe.
    int nested = 0;
};

// Counts how often each stage is reached and plays out its Behaviour, so a test can tell a skipped
// stage from one that ran and failed.
class ProbeTest : public SelfTest {
public:
    ProbeTest(std::string name, Behaviour behaviour) : fName(std::move(name)), fBehaviour(behaviour) {}
    std::string getName() const override { return fName; }
    bool setup() override {
        ++fSetups;
        return fBehaviour.setupOK;
    }
    bool teardown() override {
        ++fTeardowns;
        return fBehaviour.teardownOK;
    }
    bool test() override {
        ++fBodies;
        // Sampled here because the flag is down again once the run is over.
        fRunningInBody = isRunning();
        // Without this the probe's type stays unset, which runAll reports with kNoReport even when
        // the body returns true.
        if (fBehaviour.reports) REPORT_OTHER_TEST;
        if (fBehaviour.nested == 1) fNestedResult = runAll();
        // The last probe has no successor, so its fNext is null and it makes no nested call.
        if (fBehaviour.nested == 2 && fNext) fNestedResult = fNext->run();
        return fBehaviour.body;
    }

    std::string fName;
    Behaviour fBehaviour;
    std::shared_ptr<SelfTest> fNext;
    int fSetups = 0;
    int fBodies = 0;
    int fTeardowns = 0;
    bool fRunningInBody = false;
    bool fNestedResult = false;
};

// A class test whose class-level checks return `result` and whose object checks record the objects seen.
class ProbeClassTest : public ClassTest {
public:
    // classTypeName is the key under which the registry finds the test; name only identifies it in
    // the log.
    ProbeClassTest(const std::string& classTypeName, std::string name, bool result = true)
        : ClassTest(classTypeName), fName(std::move(name)), fResult(result) {}
    std::string getName() const override { return fName; }
    bool classTest() override {
        REPORT_CLASS_TEST;
        ++fClassRuns;
        // While a test runs, the periodic testing of live objects stands aside.
        fLiveObjectsTested = Qvl::Object::testObjectsInIDToObjectMap();
        return fResult;
    }
    bool objectTest(const std::shared_ptr<const IObject>& obj) override {
        REPORT_OBJECT_TEST;
        // The raw pointer serves to compare addresses and does not keep the object alive, so the
        // caller must hold the object until it has compared.
        fSeen.push_back(obj.get());
        return true;
    }

    std::string fName;
    bool fResult;
    int fClassRuns = 0;
    bool fLiveObjectsTested = false;
    std::vector<const IObject*> fSeen;
};

class SelfTestFramework : public QvlTesting::Fixture {
protected:
    // True when the captured lines are exactly the given texts, one each, in that order.
    static ::testing::AssertionResult linesAre(const std::vector<std::string>& texts) {
        const auto& lines = logLines();
        // Comparing the counts first keeps lines[i] in range below, and makes an empty list of
        // texts mean that nothing at all was logged.
        bool same = lines.size() == texts.size();
        // A substring search, since a captured line also carries its time stamp.
        for (size_t i = 0; same && i < texts.size(); ++i) same = lines[i].find(texts[i]) != std::string::npos;
        if (same) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "log lines:";
        for (const auto& line : lines) failure << "\n  " << line;
        return failure;
    }
};

// --- runAll over a list of registered tests ---

struct RunAllCase {
    const char* title;
    std::vector<Behaviour> tests;
    bool expected;
    std::vector<std::string> lines;
    // Expected body runs by position: bodies[i] belongs to the probe named "t" followed by i.
    std::vector<int> bodies;
};

TEST_F(SelfTestFramework, RunAllRunsEveryTestOnceAndChecksTheReports) {
    // One fault can leave several lines. With setupOK = false, t0 logs kSetup, its body never
    // reports and so kNoReport follows, and runAll ends with kAllOK; there is no "test failed t0",
    // as the body did not run. t1 still runs, hence bodies {0, 1}.
    const RunAllCase cases[] = {
        {"no tests", {}, true, {}, {}},
        {"two passing", {{}, {}}, true, {}, {1, 1}},
        {"no report", {{.reports = false}, {}}, false, {kNoReport, kAllOK}, {1, 1}},
        {"failing body, later tests still run", {{.body = false}, {}}, false, {"test failed t0", kAllOK}, {1, 1}},
        {"failing body without report",
         {{.body = false, .reports = false}},
         false,
         {"test failed t0", kNoReport, kAllOK},
         {1}},
        {"failing setup skips body and teardown", {{.setupOK = false}, {}}, false, {kSetup, kNoReport, kAllOK}, {0, 1}},
        {"failing teardown", {{.teardownOK = false}, {}}, false, {kTeardown, kAllOK}, {1, 1}},
        {"runAll inside a body runs nothing", {{.nested = 1}, {}}, true, {}, {1, 1}},
        {"run inside a body runs nothing", {{.nested = 2}, {}}, true, {}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The cases share one fixture, whose reset ran only before the first of them. Without
        // this, probes of earlier cases would run again and add their lines and results to this
        // one.
        SelfTest::clearTestsForTests();
        clearLogLines();
        std::vector<std::shared_ptr<ProbeTest>> probes;
        for (size_t i = 0; i < c.tests.size(); ++i) {
            probes.push_back(std::make_shared<ProbeTest>("t" + std::to_string(i), c.tests[i]));
            // Links each probe to the one registered after it, so with nested = 2 the body of t0
            // calls run() on t1.
            if (i > 0) probes[i - 1]->fNext = probes[i];
            ASSERT_TRUE(SelfTest::registerTest(probes.back()));
        }
        EXPECT_EQ(SelfTest::runAll(), c.expected);
        EXPECT_TRUE(linesAre(c.lines));
        // Must stop the test on a mismatch, because the loop below indexes c.bodies by probe.
        ASSERT_EQ(probes.size(), c.bodies.size());
        for (size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(probes[i]->fBodies, c.bodies[i]) << probes[i]->fName;
            // In the nested cases this also shows that the inner call did not even reach setup: t1
            // is set up once, by the outer runAll.
            EXPECT_EQ(probes[i]->fSetups, 1) << probes[i]->fName;
            // Teardown follows a successful setup even when the body fails, and is left out when
            // setup fails.
            EXPECT_EQ(probes[i]->fTeardowns, c.tests[i].setupOK ? 1 : 0) << probes[i]->fName;
            if (probes[i]->fBodies > 0) {
                EXPECT_TRUE(probes[i]->fRunningInBody) << probes[i]->fName;
            }
        }
        // The nested runAll is refused, the nested run passes without running.
        if (!probes.empty() && c.tests[0].nested != 0) {
            EXPECT_EQ(probes[0]->fNestedResult, c.tests[0].nested == 2);
        }
        EXPECT_FALSE(SelfTest::isRunning());
    }
}

// run() works on a test that was never registered; the registry matters only to runAll.
TEST_F(SelfTestFramework, RunReturnsTheResultOfTheBody) {
    auto passing = std::make_shared<ProbeTest>("passing", Behaviour{});
    auto failing = std::make_shared<ProbeTest>("failing", Behaviour{.body = false});
    EXPECT_TRUE(passing->run());
    EXPECT_TRUE(linesAre({}));
    EXPECT_FALSE(failing->run());
    EXPECT_TRUE(linesAre({"test failed failing"}));
    EXPECT_EQ(failing->fTeardowns, 1);
    EXPECT_FALSE(SelfTest::isRunning());
    // Report bits accumulate and are never cleared.
    EXPECT_EQ(passing->getTestType(), SelfTest::OTHER_TEST_BIT);
}

// The list does not weed out duplicates: the same pointer registered twice is two entries, so one
// probe's body count reaches 2.
TEST_F(SelfTestFramework, ATestRegisteredTwiceRunsTwice) {
    auto probe = std::make_shared<ProbeTest>("twice", Behaviour{});
    ASSERT_TRUE(SelfTest::registerTest(probe));
    ASSERT_TRUE(SelfTest::registerTest(probe));
    EXPECT_TRUE(SelfTest::runAll());
    EXPECT_EQ(probe->fBodies, 2);
}

// --- registration and the class-test registry ---

TEST_F(SelfTestFramework, RegistrationRefusesEmptyTestsAndNames) {
    EXPECT_FALSE(SelfTest::registerTest(nullptr));
    EXPECT_TRUE(linesAre({"SANITY_CHECK failed: 'test' evaluates to false"}));

    clearLogLines();
    auto unnamed = std::make_shared<ProbeClassTest>("", "unnamed");
    EXPECT_FALSE(SelfTest::registerTest(unnamed));
    EXPECT_TRUE(linesAre({"classTypeName is empty"}));
    // An empty list counts as success, so the unrun body checked next is what shows that the
    // refused test was not kept.
    EXPECT_TRUE(SelfTest::runAll());  // nothing registered
    EXPECT_EQ(unnamed->fClassRuns, 0);

    clearLogLines();
    // registerClassTest returns nothing, so the log is the only sign of a refusal. For an empty
    // name its text differs from the one registerTest gives for the same test.
    ClassTest::registerClassTest(nullptr);
    ClassTest::registerClassTest(unnamed);
    EXPECT_TRUE(linesAre({"SANITY_CHECK failed: 'test' evaluates to false",
                          "SANITY_CHECK failed: '! classTypeName.empty()' evaluates to false"}));

    clearLogLines();
    // An empty name and an unknown one end alike, in a null result and one log line each.
    EXPECT_EQ(ClassTest::getClassTest(""), nullptr);
    EXPECT_EQ(ClassTest::getClassTest("NeverRegistered"), nullptr);
    EXPECT_TRUE(linesAre({"SANITY_CHECK failed: 'iter != fClassTests.end()' evaluates to false",
                          "SANITY_CHECK failed: 'iter != fClassTests.end()' evaluates to false"}));
}

// The two stores differ: the list for runAll keeps both tests, while the registry holds one test
// per class name and the later registration replaces the earlier.
TEST_F(SelfTestFramework, TwoClassTestsOfOneClassBothRunTheLaterIsFound) {
    auto first = std::make_shared<ProbeClassTest>("Shared", "first");
    auto second = std::make_shared<ProbeClassTest>("Shared", "second", false);
    ASSERT_TRUE(SelfTest::registerTest(first));
    ASSERT_TRUE(SelfTest::registerTest(second));
    EXPECT_EQ(ClassTest::getClassTest("Shared"), second);

    EXPECT_FALSE(SelfTest::runAll());
    EXPECT_EQ(first->fClassRuns, 1);
    EXPECT_EQ(second->fClassRuns, 1);
    // One failing class check is logged at three levels: the check itself, the run of that test,
    // then runAll. The passing first test adds nothing.
    EXPECT_TRUE(linesAre({"SANITY_CHECK failed: 'classTest()' evaluates to false", "test failed second", kAllOK}));
    // The class test ran its class checks only, not the object checks.
    EXPECT_EQ(first->getTestType(), SelfTest::CLASS_TEST_BIT);
}

TEST_F(SelfTestFramework, LiveObjectsAreTestedThroughTheRegisteredClassTest) {
    Qvl::InternalCoordinator::markStarted();
    // Registered under the type name of DataString, which is how the walk over live objects gets
    // from obj to this probe.
    auto classTest = std::make_shared<ProbeClassTest>(Qvl::DataString::TYPENAME, "DataStringProbe");
    ASSERT_TRUE(SelfTest::registerTest(classTest));
    auto obj = Qvl::DataString::factoryFromString("x");
    ASSERT_TRUE(obj);

    // Inside the test run the walk over live objects does nothing.
    EXPECT_TRUE(classTest->run());
    // The walk returns true although it tested nothing, so the empty fSeen is the real evidence
    // that it stood aside.
    EXPECT_TRUE(classTest->fLiveObjectsTested);
    EXPECT_TRUE(classTest->fSeen.empty());

    // Outside it, each object meets the class test of its class.
    EXPECT_TRUE(Qvl::Object::testObjectsInIDToObjectMap());
    // Comparing the whole vector demands exactly one visit to exactly this object; a second live
    // DataString would show up here.
    EXPECT_EQ(classTest->fSeen, std::vector<const IObject*>{obj.get()});
    // The class bit comes from the earlier run and the object bit from the walk, as bits add up on
    // one instance.
    EXPECT_EQ(classTest->getTestType(), SelfTest::CLASS_TEST_BIT | SelfTest::OBJECT_TEST_BIT);
    EXPECT_TRUE(linesAre({}));
}

TEST_F(SelfTestFramework, BoilerplateTestsPass) {
    auto plain = Qvl::BoilerplateTest::factory();
    // Each factory hands out one shared instance, so repeated calls compare equal.
    EXPECT_EQ(plain, Qvl::BoilerplateTest::factory());
    EXPECT_EQ(plain->getName(), "BoilerplateTest");
    auto classTest = Qvl::BoilerplateClassTest::factory();
    EXPECT_EQ(classTest, Qvl::BoilerplateClassTest::factory());
    EXPECT_EQ(classTest->getName(), "BoilerplateClassTest");

    ASSERT_TRUE(SelfTest::registerTest(plain));
    ASSERT_TRUE(SelfTest::registerTest(classTest));
    // The registry key is the class name "Boilerplate", not the test's own name.
    auto found = ClassTest::getClassTest("Boilerplate");
    EXPECT_EQ(found, classTest);
    EXPECT_TRUE(SelfTest::runAll());
    EXPECT_TRUE(linesAre({}));
    // Tests for the bit rather than for equality, because the shared instance outlives this test
    // and keeps bits set by other uses.
    EXPECT_TRUE(plain->getTestType() & SelfTest::OTHER_TEST_BIT);
    EXPECT_TRUE(classTest->getTestType() & SelfTest::CLASS_TEST_BIT);
    // The object checks report their own bit (on an instance of its own: the single instance's bits stay
    // what the run set).
    Qvl::BoilerplateClassTest sample;
    EXPECT_TRUE(sample.objectTest(Qvl::DataString::factoryFromString("y")));
    EXPECT_EQ(sample.getTestType(), SelfTest::OBJECT_TEST_BIT);
}

} // namespace

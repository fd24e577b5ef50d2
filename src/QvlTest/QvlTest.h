// The base of every self-test: the registration list, the run of one test and of all of them, and the
// report statements by which a test says what kind of checks it ran.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Report statements: each ORs one bit into the running test's fTestType. Placed at the start of an
// objectTest, a classTest, or the test of a plain test.
#define REPORT_OBJECT_TEST (fTestType |= ::Qvl::Test::OBJECT_TEST_BIT)
#define REPORT_CLASS_TEST (fTestType |= ::Qvl::Test::CLASS_TEST_BIT)
#define REPORT_OTHER_TEST (fTestType |= ::Qvl::Test::OTHER_TEST_BIT)

// A check of a test body whose failure logs a message of its own instead of its source text.
#define TEST_CHECK(cond, message) \
    if (!(cond)) QVL_CHECK_FAIL(logError, message)

class Test : public virtual std::enable_shared_from_this<Test> {
public:
    static constexpr uint32_t OBJECT_TEST_BIT = 1;
    static constexpr uint32_t CLASS_TEST_BIT = 2;
    static constexpr uint32_t OTHER_TEST_BIT = 4;

    // Preparation before the test body; the body and teardown run only when it returns true.
    virtual bool setup() { return true; }
    // Clean-up after the test body.
    virtual bool teardown() { return true; }
    virtual ~Test() = default;
    // The test's name: its class's TYPENAME.
    virtual std::string getName() const = 0;
    // Runs the test once and returns the result of its body. Inside a running test it runs nothing and
    // returns true.
    virtual bool run();
    // The test body; true when all its checks pass.
    virtual bool test() = 0;

    // The report bits set so far; never cleared.
    uint32_t getTestType() const { return fTestType; }

    // Appends the test to the registration list; a class test is also entered under its class type name.
    static bool registerTest(const std::shared_ptr<Test>& test);
    // True while a self-test run is in progress.
    static bool isRunning() { return fRunningTestCount != 0; }
    // Runs every registered test once, in registration order; false when one failed or never reported, or the
    // run was cut short.
    static bool runAll();
    // Cuts the self-test run short, for a termination signal that has come while a test runs: the test in
    // progress ends as its waits and tasks give way to the signal, and runAll runs no further test. What the
    // cut test logs from here on is dropped, since its failures are the signal's doing and not findings; the
    // log takes lines again once runAll has stopped. Does nothing while no test runs.
    static void cutShort();

    // The process-wide single instance of the test class T, created on the first call and kept until
    // program exit: the body of every test class's static factory().
    template <class T>
    static std::shared_ptr<Test> singleInstance() {
        static const std::shared_ptr<Test> instance = std::make_shared<T>();
        return instance;
    }

    // Test support: forgets every registered test.
    static void clearTestsForTests() { fTests.clear(); }

protected:
    // The bits of the report statements this test has run.
    uint32_t fTestType = 0;

    // The registered tests, in registration order.
    static std::vector<std::shared_ptr<Test>> fTests;
    // The number of test runs in progress.
    static int32_t fRunningTestCount;
    // Set by cutShort until runAll has stopped, with the log level it put aside.
    static bool fCutShort;
    static int32_t fLogLevelBeforeCut;
};

} // namespace Qvl

// The registration list and the runs of the self-tests.
#include "QvlTest/QvlTest.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlTest/QvlClassTest.h"

namespace Qvl {

std::vector<std::shared_ptr<Test>> Test::fTests;
int32_t Test::fRunningTestCount = 0;
bool Test::fCutShort = false;
int32_t Test::fLogLevelBeforeCut = 0;

bool Test::registerTest(const std::shared_ptr<Test>& test) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(test);
    if (auto classTest = std::dynamic_pointer_cast<ClassTest>(test)) {
        if (classTest->getClassTypeName().empty()) {
            LOG_ERROR("classTypeName is empty");
            QVL_LEAVE
        }
        ClassTest::registerClassTest(classTest);
    }
    fTests.push_back(test);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool Test::run() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    // A test body that starts another test's run does not run it.
    if (fRunningTestCount != 0) {
        retVal = true;
        QVL_LEAVE
    }
    SANITY_CHECK(setup());
    ++fRunningTestCount;
    const bool testOK = test();
    --fRunningTestCount;
    if (!testOK) LOG_ERROR("test failed " + getName());
    SANITY_CHECK(teardown());
    retVal = testOK;
    QVL_BLOCK_END
    return retVal;
}

bool Test::runAll() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    if (fRunningTestCount != 0) QVL_LEAVE
    bool allOK = true;
    // Walks a copy: a test body may not change the list, but a registration during the run must not
    // invalidate the walk either.
    const std::vector<std::shared_ptr<Test>> tests = fTests;
    for (const auto& test : tests) {
        const bool testOK = test->run();
        // Cut short: the result of the test in progress is the signal's doing, and no further test runs.
        if (fCutShort) break;
        allOK = testOK && allOK;
        if (test->fTestType == 0) {
            LOG_ERROR("fTestType not set. Missing REPORT_OTHER_TEST, REPORT_CLASS_TEST or REPORT_OBJECT_TEST "
                      "statement");
            allOK = false;
        }
    }
    if (fCutShort) {
        fCutShort = false;
        Logger::setLogLevel(fLogLevelBeforeCut);
        QVL_LEAVE
    }
    SANITY_CHECK(allOK);
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void Test::cutShort() {
    if (fRunningTestCount == 0 || fCutShort) return;
    fCutShort = true;
    fLogLevelBeforeCut = Logger::getLogLevel();
    Logger::setLogLevel(0);
}

} // namespace Qvl

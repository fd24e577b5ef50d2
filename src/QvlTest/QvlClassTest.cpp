// The registry of class tests.
#include "QvlTest/QvlClassTest.h"

#include "QvlLogger/QvlCheck.h"

namespace Qvl {

// Keeps one class test per class type name in a static map, which registerClassTest fills and
// getClassTest reads, and makes classTest the body that a run of the test executes.
std::unordered_map<std::string, std::shared_ptr<ClassTest>> ClassTest::fClassTests;

void ClassTest::registerClassTest(const std::shared_ptr<ClassTest>& test) {
    QVL_BLOCK_BEGIN
    SANITY_CHECK(test);
    const std::string classTypeName = test->getClassTypeName();
    SANITY_CHECK(! classTypeName.empty());
    fClassTests[classTypeName] = test;
    QVL_BLOCK_END
}

std::shared_ptr<ClassTest> ClassTest::getClassTest(const std::string& classTypeName) {
    std::shared_ptr<ClassTest> retVal;
    QVL_BLOCK_BEGIN
    auto iter = fClassTests.find(classTypeName);
    // Looking up with find, unlike operator[], adds no empty entry for an unknown name; retVal
    // then stays null.
    SANITY_CHECK(iter != fClassTests.end());
    retVal = iter->second;
    QVL_BLOCK_END
    return retVal;
}

bool ClassTest::test() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(classTest());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

void ClassTest::clearClassTestsForTests() { fClassTests.clear(); }

} // namespace Qvl

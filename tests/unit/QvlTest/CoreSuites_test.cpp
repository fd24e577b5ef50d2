// The self-test suites of the core values and utilities run the way the self-test mode runs them, with the
// coordinator object present; and the object-test bases and suites do fail on objects that break them.
#include <filesystem>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataNullTest.h"
#include "QvlData/QvlDataString.h"
#include "QvlData/QvlDataStringTest.h"
#include "QvlObject/QvlGUIDTest.h"
#include "QvlPath/QvlDataOMTest.h"
#include "QvlSerializer/QvlSimpleSerializerTest.h"
#include "QvlTest/QvlBoilerplateClassTest.h"
#include "QvlTest/QvlBoilerplateTest.h"
#include "QvlTest/QvlClassTest.h"
#include "QvlTest/QvlTest.h"
#include "QvlUtils/QvlIniTest.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlDirsTest.h"
#include "QvlUtils/QvlUtilsTest.h"

namespace {

using Qvl::ClassTest;
using Qvl::IObject;
// Inside a fixture, `Test` names GoogleTest's base.
using QvlSelfTest = Qvl::Test;

// A fixture with the object classes registered and the coordinator object made, as start-up leaves them
// before the self-tests run.
class CoreSuiteRun : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(Qvl::InternalCoordinator::registerObjectClasses());
        fCoordinator = Qvl::InternalCoordinator::factory();
        ASSERT_TRUE(fCoordinator);
        clearLogLines();
    }
    void TearDown() override {
        fCoordinator.reset();
        Fixture::TearDown();
    }
    // The lines at error or warning level captured so far.
    static std::vector<std::string> complaints() {
        std::vector<std::string> lines;
        for (const auto& line : logLines())
            if (line.find("ERROR") != std::string::npos || line.find("WARN") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::shared_ptr<IObject> fCoordinator;
};

struct SuiteCase {
    const char* name;
    std::shared_ptr<QvlSelfTest> (*factory)();
    uint32_t reportBits;
};
void PrintTo(const SuiteCase& c, std::ostream* os) { *os << c.name; }

const SuiteCase kCoreSuites[] = {
    {"BoilerplateTest", &Qvl::BoilerplateTest::factory, QvlSelfTest::OTHER_TEST_BIT},
    {"BoilerplateClassTest", &Qvl::BoilerplateClassTest::factory, QvlSelfTest::CLASS_TEST_BIT},
    {"DataNullTest", &Qvl::DataNullTest::factory, QvlSelfTest::CLASS_TEST_BIT | QvlSelfTest::OBJECT_TEST_BIT},
    {"DataOMTest", &Qvl::DataOMTest::factory, QvlSelfTest::CLASS_TEST_BIT | QvlSelfTest::OBJECT_TEST_BIT},
    {"DataStringTest", &Qvl::DataStringTest::factory, QvlSelfTest::CLASS_TEST_BIT | QvlSelfTest::OBJECT_TEST_BIT},
    {"DirsTest", &Qvl::DirsTest::factory, QvlSelfTest::OTHER_TEST_BIT},
    {"GUIDTest", &Qvl::GUIDTest::factory, QvlSelfTest::OTHER_TEST_BIT},
    {"IniTest", &Qvl::IniTest::factory, QvlSelfTest::OTHER_TEST_BIT},
    {"SimpleSerializerTest", &Qvl::SimpleSerializerTest::factory,
     QvlSelfTest::CLASS_TEST_BIT | QvlSelfTest::OBJECT_TEST_BIT},
    {"UtilsTest", &Qvl::UtilsTest::factory, QvlSelfTest::OTHER_TEST_BIT},
};

class CoreSuitePasses : public CoreSuiteRun, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(CoreSuitePasses, RunsCleanly) {
    const SuiteCase& c = GetParam();
    std::shared_ptr<QvlSelfTest> suite = c.factory();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite, c.factory());
    EXPECT_EQ(suite->getName(), c.name);
    ASSERT_TRUE(QvlSelfTest::registerTest(suite));
    EXPECT_TRUE(suite->run());
    EXPECT_EQ(suite->getTestType(), c.reportBits);
    EXPECT_FALSE(logged("test failed"));
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Suites, CoreSuitePasses, ::testing::ValuesIn(kCoreSuites),
                         [](const auto& info) { return std::string(info.param.name); });

// All of them in one run, in the order of the start-up table.
TEST_F(CoreSuiteRun, RunAllInTableOrder) {
    for (const auto& c : kCoreSuites) ASSERT_TRUE(QvlSelfTest::registerTest(c.factory())) << c.name;
    EXPECT_TRUE(QvlSelfTest::runAll());
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

// A class test is found under the tested class's type name once registered.
TEST_F(CoreSuiteRun, ClassTestsAreFoundByTheTestedClass) {
    const struct {
        std::shared_ptr<QvlSelfTest> (*factory)();
        const char* classTypeName;
    } classSuites[] = {{&Qvl::DataNullTest::factory, "DataNull"},
                       {&Qvl::DataOMTest::factory, "DataOM"},
                       {&Qvl::DataStringTest::factory, "DataString"},
                       {&Qvl::SimpleSerializerTest::factory, "SimpleSerializer"}};
    for (const auto& c : classSuites) {
        ASSERT_TRUE(QvlSelfTest::registerTest(c.factory()));
        EXPECT_EQ(ClassTest::getClassTest(c.classTypeName), c.factory()) << c.classTypeName;
    }
    // Live values of those classes pass their class tests.
    Qvl::InternalCoordinator::markStarted();
    auto text = Qvl::DataString::factoryFromString("live");
    auto null = Qvl::DataNull::factory();
    EXPECT_TRUE(text->test());
    EXPECT_TRUE(null->test());
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

// --- the checks fail on objects that break them ---

std::shared_ptr<ClassTest> classSuite(std::shared_ptr<QvlSelfTest> (*factory)()) {
    return std::dynamic_pointer_cast<ClassTest>(factory());
}

TEST_F(CoreSuiteRun, DataNullChecksRefuseOtherValues) {
    auto suite = classSuite(&Qvl::DataNullTest::factory);
    ASSERT_TRUE(suite);
    EXPECT_FALSE(suite->objectTest(Qvl::DataString::factoryFromString("x")));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'dynamic_cast<const DataNull*>(dataNull.get())' evaluates to false"));

    // A null value that is no longer the singleton.
    clearLogLines();
    std::shared_ptr<IObject> former = Qvl::DataNull::factory();
    Qvl::DataNull::resetForTests();
    EXPECT_FALSE(suite->objectTest(former));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'singleton.get() == dataNullObj.get()' evaluates to false"));
}

TEST_F(CoreSuiteRun, SerializerChecksRefuseOtherObjects) {
    auto suite = classSuite(&Qvl::SimpleSerializerTest::factory);
    ASSERT_TRUE(suite);
    EXPECT_FALSE(suite->objectTest(Qvl::DataString::factoryFromString("x")));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'serializer' evaluates to false"));
}

// A leftover scratch tree is removed and the suite passes; a symbolic link planted at the scratch path
// fails the removal check and leaves its target alone.
TEST_F(CoreSuiteRun, DirsTestScratchFolder) {
    namespace fs = std::filesystem;
    const std::string scratch = Qvl::Dirs::getTmpPath() + "dummyDir_123";
    writeFile("tmp/dummyDir_123/dummyDir_456/left.txt", "x");
    writeFile("tmp/dummyDir_123/other/deeper/file", "y");
    EXPECT_TRUE(Qvl::DirsTest::factory()->run());
    EXPECT_FALSE(fs::exists(scratch));

    clearLogLines();
    const std::string target = writeFile("elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(fs::path(target).parent_path(), scratch);
    EXPECT_FALSE(Qvl::DirsTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Dirs::rmDir(dummyDir, DirRecurse::RECURSE)' evaluates to false"));
    EXPECT_TRUE(logged("test failed DirsTest"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(scratch));
}

} // namespace

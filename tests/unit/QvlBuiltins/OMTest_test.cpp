// The object-model self-test run as the self-test mode runs it, and its release-script runner over folders
// of real script files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlNode/QvlOMFileSystemTest.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlTestDeadline.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::OMTest;

// A self-test suite and the fixture state the coordinator's start-up would have made for it.
class SelfTestSuiteTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // Start-up makes the coordinator, its scope and the log folder before any test runs.
        ASSERT_TRUE(Qvl::InternalCoordinator::factory());
        ASSERT_TRUE(Qvl::InternalCoordinator::getCoordinatorScope());
        ASSERT_TRUE(Qvl::Dirs::mkDir(Qvl::Dirs::getUserDataPath() + "net.quorvalen/Logs/", Qvl::DirRecurse::RECURSE));
    }

    // The captured ERROR lines.
    static std::vector<std::string> errorLines() {
        std::vector<std::string> lines;
        for (const std::string& line : logLines()) {
            if (line.find("ERROR") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
};

struct SuiteCase {
    const char* name;
    std::shared_ptr<Qvl::Test> (*factory)();
};

class SelfTestSuitesPass : public SelfTestSuiteTest, public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(SelfTestSuitesPass, RunsCleanThroughTheFramework) {
    const std::shared_ptr<Qvl::Test> suite = GetParam().factory();
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->getName(), GetParam().name);
    EXPECT_TRUE(suite->run());
    EXPECT_NE(suite->getTestType(), 0u);
    EXPECT_FALSE(logged("test failed"));
    EXPECT_EQ(errorLines(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Suites, SelfTestSuitesPass,
                         ::testing::Values(SuiteCase{"OMTest", &OMTest::factory},
                                           SuiteCase{"OMFileSystemTest", &Qvl::OMFileSystemTest::factory}),
                         [](const ::testing::TestParamInfo<SuiteCase>& info) { return std::string(info.param.name); });

// A check that does not hold fails the suite with its own line and the framework's: without HOME the
// script's home folder and the test's own reading cannot agree.
TEST_F(SelfTestSuiteTest, AFailedCheckFailsTheSuite) {
    ASSERT_TRUE(Qvl::Platform::unsetEnv("HOME"));
    EXPECT_FALSE(OMTest::factory()->run());
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! err && home' evaluates to false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'test_parser()' evaluates to false"));
    EXPECT_TRUE(logged("test failed OMTest"));
}

// The repository's release scripts are found the way an installation finds them (from a build tree: in the
// source tree), and all pass.
TEST_F(SelfTestSuiteTest, TheRepositoryReleaseScriptsPass) {
    const std::string folder = std::string(QVL_SOURCE_DIR) + "/CurrentRelease/SampleScripts/ReleaseTestScripts/";
    ASSERT_TRUE(Qvl::Dirs::dirExists(folder));
    const std::vector<std::string> names = Qvl::Dirs::scanDir(folder);
    EXPECT_NE(std::find(names.begin(), names.end(), "mustFail.qvs"), names.end());
    EXPECT_GE(names.size(), 7u);
    const std::shared_ptr<OMTest> suite = std::dynamic_pointer_cast<OMTest>(OMTest::factory());
    ASSERT_TRUE(suite);
    // Notes show each script that ran.
    Qvl::Logger::setLogLevel(3);
    EXPECT_TRUE(suite->test_scripts());
    for (const std::string& name : names) EXPECT_TRUE(logged("running test script " + name)) << name;
    EXPECT_EQ(errorLines(), std::vector<std::string>());
    // What the scripts wrote has gone with their scratch folder.
    EXPECT_EQ(Qvl::Dirs::scanDir(Qvl::Dirs::getTmpPath()), std::vector<std::string>());
}

// A folder of scripts, the verdict, a text the log must show (empty: no ERROR line at all), and the time each
// script gets: one that must not run out is as long as half the hang deadline.
struct RunnerCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool expected;
    std::vector<std::string> logs;
    int64_t timeoutMicroseconds = QvlTesting::kHangDeadlineMicroseconds / 2;
};

TEST_F(SelfTestSuiteTest, RunnerJudgesEachScriptByItsResult) {
    const RunnerCase cases[] = {
        {"success", {{"a.qvs", "return 'success';"}}, true, {}},
        {"another text is reported, the others still run",
         {{"a.qvs", "return 'first';"}, {"b.qvs", "return 'second';"}},
         false,
         {"script a.qvs failed: first", "script b.qvs failed: second"}},
        {"mustFail returning mustFail", {{"mustFail.qvs", "return 'mustFail';"}}, true, {}},
        {"mustFail returning success",
         {{"mustFail.qvs", "return 'success';"}},
         false,
         {"SANITY_CHECK failed: 'resultStr == \"mustFail\"' evaluates to false"}},
        {"an Int result", {{"a.qvs", "return 1;"}}, false,
         {"SANITY_CHECK failed: 'result->getType() == OMType::String' evaluates to false"}},
        {"a parse error", {{"a.qvs", "return 'unclosed;"}}, false,
         {"SANITY_CHECK failed: 'result' evaluates to false"}},
        {"an endless loop", {{"a.qvs", "while (true) { x = 1; }\nreturn 'success';"}}, false,
         {"SANITY_CHECK failed: '! evalScript->isTimedOut()' evaluates to false"}, 300000},
        {"an upper-case extension runs", {{"A.QVS", "return 'upper';"}}, false, {"script A.QVS failed: upper"}},
        {"MustFail.qvs is an ordinary script", {{"MustFail.qvs", "return 'mustFail';"}}, false,
         {"script MustFail.qvs failed: mustFail"}},
        {"other files are skipped", {{"notes.txt", "return 'nope"}, {"a.qvs.bak", "x"}, {"qvs", "x"}}, true, {}},
        // Each script finds a scratch folder in the temporary folder; it is gone after the run, whatever the
        // scripts returned.
        {"files in the scratch folder",
         {{"a.qvs", "writeFile(testScratchDir + 'a.txt', 'x');\n"
                    "if (readFile(testScratchDir + 'a.txt') != 'x') { return 'not read back'; }\n"
                    "if (parentPath(testScratchDir) != sysInfo().TMP_DIR) { return 'elsewhere'; }\n"
                    "return 'success';"},
          {"b.qvs", "writeFile(testScratchDir + 'b.txt', 'x'); return 'success';"}},
         true, {}},
        {"a file left by a failing script", {{"a.qvs", "writeFile(testScratchDir + 'a.txt', 'x'); return 'no';"}},
         false, {"script a.qvs failed: no"}},
        {"a folder named like a script", {{"x.qvs/inner.txt", "x"}}, false,
         {"SANITY_CHECK failed: 'Dirs::fileExists(testScriptPath)' evaluates to false"}},
    };
    int index = 0;
    for (const RunnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = tempDir() + "scripts" + std::to_string(index++) + "/";
        for (const auto& [name, text] : c.files) writeFile(folder.substr(tempDir().size()) + name, text);
        clearLogLines();
        EXPECT_EQ(OMTest::runTestScripts(folder, c.timeoutMicroseconds), c.expected);
        for (const std::string& text : c.logs) EXPECT_TRUE(logged(text)) << text;
        if (c.logs.empty()) {
            EXPECT_EQ(errorLines(), std::vector<std::string>());
        }
        EXPECT_EQ(Qvl::Dirs::scanDir(Qvl::Dirs::getTmpPath()), std::vector<std::string>());
    }
}

TEST_F(SelfTestSuiteTest, RunnerPassesWithoutAFolder) {
    EXPECT_TRUE(OMTest::runTestScripts(tempDir() + "missing/", 300000));
    EXPECT_EQ(errorLines(), std::vector<std::string>());
}

} // namespace

// Script files: running a file in a scope, relative paths, the scope's script file stack during and after
// the run (also when the run is abandoned), missing and unparsable files, and return values.
#include <filesystem>
#include <memory>
#include <string>

#include "QvlExpression/QvlEvalScriptTask.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlTask/TaskTestHelpers.h"
#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;
using Qvl::EvalScriptTask;
using Qvl::HandleReturnValue;
using QvlTaskTesting::TestTask;

class ScriptFiles : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        QvlTaskTesting::ManualClock::install();
    }
    void TearDown() override {
        if (!fSavedDir.empty()) std::filesystem::current_path(fSavedDir);
        ScriptTest::TearDown();
    }
    OMNodePtr runFile(const std::string& path, HandleReturnValue handling = HandleReturnValue::UNWRAP) {
        return EvalScriptTask::call(OMStored::undefinedFactory(), fScope, path, handling);
    }
    // Makes the test's folder the working folder until the test ends.
    void workInTempDir() {
        fSavedDir = std::filesystem::current_path().string();
        std::filesystem::current_path(tempDir());
    }
    // A task that runs the script file in the test's scope, one step per slice of budget 0.
    std::shared_ptr<TestTask> fileTask(const std::string& path, OMNodePtr& result, int64_t timeout) {
        return TestTask::create(
            [this, path, &result](const QvlTaskTesting::TaskPtr& self, TestTask&) {
                OMStored::evalScript_yielding(self, result, fScope, path, HandleReturnValue::UNWRAP);
            },
            timeout);
    }

    std::string fSavedDir;
};

const char* const kLongScript = "i = 0; while (i < 1000) { i = i + 1; } i";

TEST_F(ScriptFiles, RunsAFileInTheScope) {
    const std::string path = writeFile("lib/a.qvs", "x = 40\n// the value of the script\nx + 2\n");
    const OMNodePtr value = runFile(path);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getInt(), 42);
    ASSERT_TRUE(var("x"));
    EXPECT_EQ(var("x")->getInt(), 40);
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), "");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(ScriptFiles, ARelativePathIsTakenFromTheWorkingFolderAndStackedInFull) {
    writeFile("lib/long.qvs", kLongScript);
    workInTempDir();
    fScope->pushScriptFilePath(tempDir() + "outer.qvs");
    OMNodePtr result;
    auto task = fileTask("lib/long.qvs", result, Qvl::Task::NO_TIMEOUT);
    task->runTimeslice(0);
    ASSERT_FALSE(task->isTaskCompleted());
    // While the file runs, the scope names it by its full path.
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), tempDir() + "lib/long.qvs");
    task->runToCompletion();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getInt(), 1000);
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), tempDir() + "outer.qvs");
    EXPECT_TRUE(fScope->popScriptFilePath());
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), "");
}

TEST_F(ScriptFiles, NestedFilesWithRelativePaths) {
    // evalScript takes a relative path from the working folder; readFile takes one from the folder of the
    // running script, which the scope's script file stack names.
    writeFile("main.qvs",
              "outer = scriptFilePath()\n"
              "inner = evalScript('lib/inner.qvs')\n"
              "[outer, inner, scriptFilePath(), readFile('data.txt')]\n");
    writeFile("data.txt", "main data");
    writeFile("lib/inner.qvs", "[scriptFilePath(), readFile('data.txt')]\n");
    writeFile("lib/data.txt", "lib data");
    workInTempDir();
    const std::string main = "\"" + tempDir() + "main.qvs\"";
    const std::string inner = "\"" + tempDir() + "lib/inner.qvs\"";
    const std::string expected = "[" + main + ", [" + inner + ", \"lib data\"], " + main + ", \"main data\"]";
    const OMNodePtr value = runFile("main.qvs");
    ASSERT_TRUE(value);
    EXPECT_EQ(Qvl::OMAccessor(value).stringify(), expected);
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), "");
    EXPECT_TRUE(scriptErrors().empty());
}

TEST_F(ScriptFiles, AnAbandonedRunPopsItsPathOnce) {
    const std::string path = writeFile("long.qvs", kLongScript);
    fScope->pushScriptFilePath(tempDir() + "outer.qvs");
    {
        // The task times out in the middle of the run.
        OMNodePtr result;
        auto task = fileTask(path, result, 1000);
        task->runTimeslice(0);
        EXPECT_EQ(fScope->getCurrentScriptFilePath(), path);
        QvlTaskTesting::ManualClock::advance(2000);
        task->runTimeslice(0);
        EXPECT_TRUE(task->isTimedOut());
        EXPECT_EQ(task->frameCount(), 0u);
        EXPECT_EQ(fScope->getCurrentScriptFilePath(), tempDir() + "outer.qvs");
    }
    {
        // The task is dropped while the run is suspended.
        OMNodePtr result;
        auto task = fileTask(path, result, Qvl::Task::NO_TIMEOUT);
        task->runTimeslice(0);
        EXPECT_EQ(fScope->getCurrentScriptFilePath(), path);
        Qvl::Task::deregisterTask(task->getTaskId());
        task.reset();
        EXPECT_EQ(fScope->getCurrentScriptFilePath(), tempDir() + "outer.qvs");
    }
    // Only the two runs' own paths were popped.
    EXPECT_TRUE(fScope->popScriptFilePath());
    EXPECT_FALSE(logged("popScriptFilePath"));
}

TEST_F(ScriptFiles, FilesThatCannotBeRun) {
    const std::string folder = tempDir() + "folder";
    writeFile("folder/inside.qvs", "1");
    const std::string broken = writeFile("broken.qvs", "a = 1\nb = (2\n");
    struct Case {
        std::string path;
        std::string logText;
    } cases[] = {
        {tempDir() + "missing.qvs", "does not exist: " + tempDir() + "missing.qvs"},
        {folder, "cannot read " + folder + ": it is a folder"},
        // A file that does not parse is its writer's fault, told with the parser's reason, not a failed check.
        {broken, "script did not run: " + broken + ": unexpected end of inputStream"},
    };
    for (const auto& c : cases) {
        clearLogLines();
        EXPECT_FALSE(runFile(c.path)) << c.path;
        EXPECT_TRUE(logged(c.logText)) << c.path;
        EXPECT_FALSE(logged("SANITY_CHECK")) << c.path;
        EXPECT_EQ(fScope->getCurrentScriptFilePath(), "") << c.path;
    }
    EXPECT_FALSE(var("a"));  // the broken file was not run
}

TEST_F(ScriptFiles, AReturnEndsTheFile) {
    const std::string path = writeFile("ret.qvs", "a = 1\nif (a) return a + 3\na = 100\n");
    const OMNodePtr unwrapped = runFile(path);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(unwrapped->getInt(), 4);
    EXPECT_EQ(var("a")->getInt(), 1);
    const OMNodePtr wrapped = runFile(path, HandleReturnValue::KEEP_WRAPPED);
    ASSERT_TRUE(wrapped);
    EXPECT_TRUE(wrapped->isWrappedReturnValue());
    EXPECT_EQ(wrapped->unwrapReturnValue()->getInt(), 4);
}

} // namespace

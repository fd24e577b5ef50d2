// The release-script sub-test of the object-model test: every qvs file of the release test-script folder
// runs as a script file does in normal use, each in a scope of its own, and returns the text it is judged by;
// what the scripts write goes in a scratch folder that the run removes.
#include <string>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlExpression/QvlEvalScriptTask.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The release scripts: a folder of the "CurrentRelease" tree beside the program.
const char* const RELEASE_TEST_SCRIPTS_FOLDER = "SampleScripts/ReleaseTestScripts/";
// The one script that must return another text than "success": it shows that a failure is seen.
const char* const MUST_FAIL_SCRIPT = "mustFail.qvs";
// The name under which a script finds the folder its files go in.
const char* const SCRATCH_FOLDER_NAME = "testScratchDir";

// The scripts' scratch folder in the temporary folder: new and private to this user, so that no other run and
// no other user's entry of the same name is touched, and removed with everything in it when the run is over,
// since the language has no way to remove a file.
class ScratchFolder {
public:
    ScratchFolder() {
        if (Platform::makeUniqueDirectory(Dirs::getTmpPath() + "quorvalen-release-tests-", fPath)) {
            fPath = Dirs::addTrailingSeparator(fPath);
        }
    }
    ~ScratchFolder() {
        if (!fPath.empty()) Dirs::rmDir(fPath, DirRecurse::RECURSE);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Empty when the folder could not be made.
    const std::string& path() const { return fPath; }

private:
    std::string fPath;
};

} // namespace

bool OMTest::test_scripts() {
    bool retVal = true;
    QVL_BLOCK_BEGIN
        // An installation without the release scripts has nothing to run.
        const std::string base = Dirs::resolvePartialFilePath("CurrentRelease", DirRecurse::RECURSE,
                                                              Dirs::PATH_SEPARATOR);
        if (base.empty() || !Dirs::dirExists(base)) QVL_LEAVE
        retVal = runTestScripts(base + RELEASE_TEST_SCRIPTS_FOLDER, RuntimeContext::settings().testTimeoutMicroseconds);
    QVL_BLOCK_END
    return retVal;
}

bool OMTest::runTestScripts(const std::string& folderPath, int64_t timeoutMicroseconds) {
    bool retVal = false;
    bool allSucceeded = true;
    QVL_BLOCK_BEGIN
        if (!Dirs::dirExists(folderPath)) {
            retVal = true;
            QVL_LEAVE
        }
        const ScratchFolder scratchFolder;
        SANITY_CHECK(! scratchFolder.path().empty());
        // Listing order, unsorted: the scripts do not depend on each other.
        for (const std::string& name : Dirs::scanDir(folderPath)) {
            if (Utils::toLower(Dirs::getFileNameExtension(name)) != "qvs") continue;
            LOG_NOTE(Utils::stringFormat("running test script %s", name.c_str()));
            const std::string testScriptPath = folderPath + name;
            SANITY_CHECK(Dirs::fileExists(testScriptPath));
            // The scripts run for the coordinator object, made here when nothing made it before.
            const std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
            if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)
            const OMScopePtr coordinatorScope = RuntimeContext::getCoordinatorScope();
            SANITY_CHECK(coordinatorScope);
            const OMScopePtr scope = RuntimeContext::scopeFactory(coordinatorScope, 1);
            SANITY_CHECK(scope);
            SANITY_CHECK(scope->bindOwnEntry(SCRATCH_FOLDER_NAME, OMStored::factory(scratchFolder.path())));
            const std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
            const std::shared_ptr<Task> evalScript =
                EvalScriptTask::factory(node, scope, testScriptPath, HandleReturnValue::UNWRAP);
            SANITY_CHECK(evalScript);
            // A script that never ends must not hang the self-test: it runs under the test time-out.
            evalScript->setTimeoutMicroseconds(timeoutMicroseconds);
            SANITY_CHECK(evalScript->runToCompletion());
            SANITY_CHECK(! evalScript->isTimedOut());
            const OMNodePtr result = evalScript->getResult();
            SANITY_CHECK(result);
            SANITY_CHECK(result->getType() == OMType::String);
            const std::string resultStr = result->getString();
            if (name == MUST_FAIL_SCRIPT) {
                SANITY_CHECK(resultStr == "mustFail");
            } else if (resultStr != "success") {
                LOG_ERROR(Utils::stringFormat("script %s failed: %s\n", name.c_str(), resultStr.c_str()));
                allSucceeded = false;
            }
        }
        QVL_LEAVE_IF_LEFT
        retVal = allSucceeded;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

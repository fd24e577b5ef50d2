// Helpers for the tests of remote scripts, data requests and intake inside one process: the coordinator with
// its "scriptResults" handler attached (as start-up attaches it), scripts started as tasks, and passes of the
// coordinator's work until a condition holds.
#pragma once
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "../QvlService/ServiceTestHelpers.h"
#include "QvlChildProcess.h"
#include "QvlTestDeadline.h"
#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlCoordinator/QvlPidFile.h"
#include "QvlCoordinator/QvlSiblingCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"

namespace QvlRemoteTesting {

using namespace QvlServiceTesting;

class RemoteTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(coordinator()->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "scriptResults",
                                                            coordinator()));
        OMNode::setLogScriptError(true);
        OMNode::setScriptErrorLogFile(tempDir() + "script-errors.log");
        scope = InternalCoordinator::createCoordinatorScope();
    }
    void TearDown() override {
        OMNode::setLogScriptError(false);
        OMNode::setScriptErrorLogFile("");
        scope.reset();
        ServiceTest::TearDown();
    }

    // The script parsed and started as a task in the test's scope; its value is the task's result.
    std::shared_ptr<Task> start(const std::string& text) {
        std::shared_ptr<OMStored> program = OMStored::undefinedFactory();
        EXPECT_TRUE(ParseTask::call(program, text)) << text;
        std::shared_ptr<Task> task = EvalTask::factory(program, scope, HandleReturnValue::UNWRAP);
        EXPECT_TRUE(task);
        if (task) Task::startTask(task);
        return task;
    }
    // One pass of the coordinator's work: the sibling scans, the queue relayed, the service tree's slice, the
    // tasks' slices.
    static void pass() {
        SiblingCoordinator::scanForSiblings();
        coordinator()->processMessageQueues();
        ServiceTimesliceTask::call(coordinator());
        int64_t budget = 10000;
        Task::runActiveTasks(budget);
    }
    // Passes until the condition holds or the time is up; whether it held.
    static bool driveUntil(const std::function<bool()>& done,
                           int64_t milliseconds = QvlTesting::kHangDeadline.count()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pass();
            if (done()) return true;
        }
        return done();
    }
    // Runs the script until its task has completed; its value, empty when its last statement gave none (the
    // evaluation then hands back the statement itself).
    OMNodePtr run(const std::string& text, int64_t milliseconds = QvlTesting::kHangDeadline.count()) {
        std::shared_ptr<Task> task = start(text);
        if (!task) return nullptr;
        EXPECT_TRUE(driveUntil([&task] { return task->isTaskCompleted(); }, milliseconds)) << text;
        OMNodePtr value = task->getResult();
        if (value && value->getType() == OMType::Expression) return nullptr;
        return value;
    }
    // A stand-in for the process of the coordinator of that name: a fork of this test that claims its pid file as a
    // coordinator does (its own id, the file held locked and open for the run) and waits; true once the file counts
    // for it.
    static bool startPidFileHolder(QvlTesting::ChildProcess& process, const std::string& name) {
        const std::string folder = InternalCoordinator::getSessionDataFolderPath();
        const std::string pidFile = SiblingCoordinator::getPidFilePath(name);
        const bool forked = process.fork([folder, pidFile] {
            PidFile own;
            int64_t holder = 0;
            std::string fault;
            if (own.claim(folder, pidFile, holder, fault) != PidFile::Claim::CLAIMED) return 1;
            for (;;) ::pause();
            return 0;
        });
        return forked && QvlTesting::waitUntil(QvlTesting::kHangDeadline, [&process, &name] {
                   return SiblingCoordinator::getProcessId(name) == static_cast<uint32_t>(process.pid());
               });
    }
    // The variable's value in the test's scope as JSON-like text.
    std::string variable(const std::string& name) const { return OMAccessor(scope).stringify(name); }
    // The content of the script error log.
    std::string scriptErrors() const {
        std::ifstream in(tempDir() + "script-errors.log", std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    OMScopePtr scope;
};

} // namespace QvlRemoteTesting

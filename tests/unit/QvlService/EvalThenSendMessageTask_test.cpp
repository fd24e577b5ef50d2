// The evaluation task of served scripts: the answer it queues when it completes, and the search for it from
// the tasks it starts.
#include <signal.h>

#include "QvlExpression/QvlEvalTask.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPlatform/QvlPlatformSignals.h"
#include "QvlService/QvlEvalThenSendMessageTask.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

[[maybe_unused]] const bool kSignalsResetForAnswers =
    QvlTesting::addResetHook(&Platform::resetTerminationSignalsForTests);

class EvalThenSendMessageTaskTest : public ServiceTest {
protected:
    static std::shared_ptr<OMStored> parsed(const std::string& script) {
        std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
        EXPECT_TRUE(ParseTask::call(node, script));
        return node;
    }
};

TEST_F(EvalThenSendMessageTaskTest, AnswerKeys) {
    GUIDClass* serviceSession = GUIDClass::factoryFromString("11111111222233334444555555555555");
    GUIDClass* clientSession = GUIDClass::factoryFromString("aaaaaaaabbbbccccddddeeeeeeeeeeee");
    struct Case {
        std::string label;
        std::string script;
        int64_t serviceSequence;
        int64_t clientSequence;
        GUIDClass* serviceSessionGUID;
        GUIDClass* clientSessionGUID;
        std::string answer;
    };
    const Case cases[] = {
        {"nothing but the result", "return 'r'", 0, 0, nullptr, nullptr, R"({"result":"r", "success":true})"},
        {"every key", "return 2", 3, 4, serviceSession, clientSession,
         R"({"clientSequenceNr":4, "clientSessionId":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "result":2, )"
         R"("serviceSequenceNr":3, "serviceSessionId":"11111111-2222-3333-4444-555555555555", "success":true})"},
        {"negative numbers count", "return 0", -1, -2, nullptr, nullptr,
         R"({"clientSequenceNr":-2, "result":0, "serviceSequenceNr":-1, "success":true})"},
    };
    auto scope = OMScope::factory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        recorder->messages.clear();
        std::shared_ptr<Task> task = EvalThenSendMessageTask::factory(
            parsed(c.script), scope, coordinator(), coordinator()->getAddressObj(), c.serviceSequence, c.clientSequence,
            c.serviceSessionGUID, c.clientSessionGUID, OpCode::EVAL_RESULT, HandleReturnValue::UNWRAP);
        ASSERT_TRUE(task);
        EXPECT_EQ(std::dynamic_pointer_cast<EvalThenSendMessageTask>(task)->getDestinationAddressObj()->typeName(),
                  "LocalResolvedAddress");
        ASSERT_TRUE(Task::startTask(task));
        drain();
        EXPECT_TRUE(task->isTaskCompleted());
        EXPECT_EQ(answers(OpCode::EVAL_RESULT), std::vector<std::string>{c.answer});
    }
    clearLogLines();
    EXPECT_FALSE(EvalThenSendMessageTask::factory(nullptr, scope, coordinator(), coordinator()->getAddressObj(), 0, 0,
                                                  nullptr, nullptr, OpCode::EVAL_RESULT, HandleReturnValue::UNWRAP));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'wrapped_this' evaluates to false"));
}

// A coordinator that a termination signal ends ends before answering: the served script that completes after the
// signal (here one that ran to its end; one the signal aborted alike) queues no answer, which would tell its
// requester of a script without a value.
TEST_F(EvalThenSendMessageTaskTest, NoAnswerOnceATerminationSignalCame) {
    auto scope = OMScope::factory();
    std::shared_ptr<Task> task =
        EvalThenSendMessageTask::factory(parsed("return 1"), scope, coordinator(), coordinator()->getAddressObj(), 0, 4,
                                         nullptr, nullptr, OpCode::EVAL_RESULT, HandleReturnValue::UNWRAP);
    ASSERT_TRUE(task);
    ASSERT_TRUE(Platform::installTerminationSignals());
    ASSERT_EQ(::raise(SIGTERM), 0);
    // Taken, as the program takes it; the run now ends for it.
    ASSERT_EQ(Platform::takeTerminationSignal(), SIGTERM);
    recorder->messages.clear();
    clearLogLines();
    ASSERT_TRUE(Task::startTask(task));
    drain();
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(answers(OpCode::EVAL_RESULT).empty());
    EXPECT_FALSE(logged("ERROR"));
}

// The tasks a served script starts find it; others do not.
TEST_F(EvalThenSendMessageTaskTest, FoundFromItsFamily) {
    auto scope = OMScope::factory();
    std::shared_ptr<Task> evalThenSend = EvalThenSendMessageTask::factory(
        parsed("return 1"), scope, coordinator(), coordinator()->getAddressObj(), 0, 0, nullptr, nullptr,
        OpCode::EVAL_RESULT, HandleReturnValue::UNWRAP);
    std::shared_ptr<Task> child = EvalTask::factory(parsed("return 2"), scope, HandleReturnValue::UNWRAP);
    evalThenSend->registerChildTask(child);
    EXPECT_EQ(child->findSelfOrAncestor<EvalThenSendMessageTask>(), evalThenSend);
    EXPECT_EQ(evalThenSend->findSelfOrAncestor<EvalThenSendMessageTask>(), evalThenSend);
    std::shared_ptr<Task> stranger = EvalTask::factory(parsed("return 3"), scope, HandleReturnValue::UNWRAP);
    EXPECT_FALSE(stranger->findSelfOrAncestor<EvalThenSendMessageTask>());
}

} // namespace
} // namespace QvlServiceTesting

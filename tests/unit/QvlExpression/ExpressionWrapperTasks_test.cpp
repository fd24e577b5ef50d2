// The synchronous wrapper tasks of expressions: each runs one resumable call to completion inside its `call`
// and leaves no task behind.
#include "QvlExpression/QvlExpressionGetterTask.h"
#include "QvlExpression/QvlExpressionSetterTask.h"
#include "QvlNode/OMNodeTestHelpers.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

class ExpressionWrapperTasksTest : public NodeTest {};

TEST_F(ExpressionWrapperTasksTest, ExpressionGetterPassesAccessTypeAndPhase) {
    const auto expression = std::make_shared<FakeExpression>("x", 2);
    expression->value = makeInt(42);
    EXPECT_EQ(ExpressionGetterTask::call(expression, OMScopePtr()), expression->value);
    EXPECT_EQ(expression->seenAccessType, AccessType::GET);
    EXPECT_EQ(expression->seenPhase, ScriptPhase::RUN);
    EXPECT_EQ(ExpressionGetterTask::call(expression, AccessType::GET_CREATE, OMScopePtr(), ScriptPhase::PARSE),
              expression->value);
    EXPECT_EQ(expression->seenAccessType, AccessType::GET_CREATE);
    EXPECT_EQ(expression->seenPhase, ScriptPhase::PARSE);
    // An expression that yields nothing gives an empty handle.
    expression->value.reset();
    EXPECT_FALSE(ExpressionGetterTask::call(expression, OMScopePtr()));
}

TEST_F(ExpressionWrapperTasksTest, MissingExpressionMakesNoTask) {
    const uint64_t before = nextTaskId();
    EXPECT_FALSE(ExpressionGetterTask::call(nullptr, OMScopePtr()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'wrapped_this' evaluates to false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'task' evaluates to false"));
    OMNodePtr value;
    EXPECT_FALSE(ExpressionSetterTask::factory(nullptr, value, OMScopePtr(), ScriptPhase::RUN));
    EXPECT_EQ(nextTaskId(), before + 1);  // no task was made between the two probes
}

TEST_F(ExpressionWrapperTasksTest, ExpressionSetterAssignsThroughTheExpression) {
    const auto expression = std::make_shared<FakeExpression>("x", 2);
    OMNodePtr value = makeInt(3);
    const std::shared_ptr<Task> task = ExpressionSetterTask::factory(expression, value, OMScopePtr(), ScriptPhase::RUN);
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->runToCompletion());
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(expression->assigned, value);
    EXPECT_FALSE(Task::getTaskById(task->getTaskId()));
}

} // namespace
} // namespace QvlNodeTesting

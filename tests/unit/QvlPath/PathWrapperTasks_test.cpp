// The synchronous wrapper tasks of the accessor's path operations: each runs one path access to completion
// inside its `call`, returns its outcome and leaves no task behind.
#include "PathTestHelpers.h"
#include "QvlPath/QvlAccessOMNodeReadOnlyTask.h"
#include "QvlPath/QvlAccessOMNodeTask.h"
#include "QvlPath/QvlGetterTask.h"
#include "QvlPath/QvlSetterTask.h"

namespace QvlPathTesting {
namespace {

using namespace Qvl;

class PathWrapperTasksTest : public NodeTest {};

TEST_F(PathWrapperTasksTest, EachWrapperReturnsItsOperationsOutcome) {
    const StoredPtr document = mainDocument();
    OMAccessor accessor(document);
    const OMNodePtr val1 = document->getOMNode("main")->getOMNode("val1");
    const uint64_t before = nextTaskId();

    OMNodePtr result;
    EXPECT_TRUE(AccessOMNodeReadOnlyTask::call(accessor, "main/val1", result, OM_REF_SELECTOR_FIRST_MATCH));
    EXPECT_EQ(result, val1);
    result.reset();
    EXPECT_FALSE(AccessOMNodeReadOnlyTask::call(accessor, "main/$?^v.*$", result, OM_REF_SELECTOR_FIRST_MATCH));
    EXPECT_FALSE(result);

    result.reset();
    EXPECT_TRUE(
        AccessOMNodeTask::call(accessor, AccessType::GET_CREATE, "main/new", result, OM_REF_SELECTOR_FIRST_MATCH));
    EXPECT_EQ(result, document->getOMNode("main")->getOMNode("new"));
    result = makeInt(5);
    EXPECT_TRUE(AccessOMNodeTask::call(accessor, AccessType::SET, "main/new", result, OM_REF_SELECTOR_ARRAY));
    EXPECT_EQ(document->getOMNode("main")->getOMNode("new")->getInt(), 5);
    ASSERT_EQ(result->getType(), OMType::Array);

    const OMNodePtr read = GetterTask::call(accessor, "main/*^v.*1$", OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getSize(), 2u);
    EXPECT_FALSE(GetterTask::call(accessor, "main/!", OM_REF_SELECTOR_FIRST_MATCH));

    OMNodePtr value = makeString("s");
    EXPECT_TRUE(SetterTask::call(accessor, "other/val5[3]", value));
    EXPECT_EQ(document->getOMNode("other")->getOMNode("val5")->getOMNode(size_t{3})->getString(), "s");
    value = makeString("t");
    EXPECT_FALSE(SetterTask::call(accessor, "main/3", value));

    // An accessor without a node: the getter and setter give it a Map; the read-only access leaves it empty.
    OMAccessor empty;
    result.reset();
    EXPECT_FALSE(AccessOMNodeReadOnlyTask::call(empty, "a", result, OM_REF_SELECTOR_FIRST_MATCH));
    EXPECT_FALSE(empty.getOMNode());
    const OMNodePtr none = GetterTask::call(empty, "a", OM_REF_SELECTOR_FIRST_MATCH);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->getType(), OMType::Undefined);
    EXPECT_EQ(empty.getType(), OMType::Map);

    EXPECT_TRUE(noneRegistered(before, nextTaskId()));
}

} // namespace
} // namespace QvlPathTesting

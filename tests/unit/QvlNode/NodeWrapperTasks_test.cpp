// The synchronous wrapper tasks of the node operations: each runs one resumable call to completion inside its
// `call` and leaves no task behind.
#include "OMNodeTestHelpers.h"
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByAttrTask.h"
#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByIdxTask.h"
#include "QvlNode/QvlAccessOMNodeResolvedByAttrTask.h"
#include "QvlNode/QvlAccessOMNodeResolvedByIdxTask.h"
#include "QvlNode/QvlSetAndAccessTask.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

// Runs the access and set wrapper tasks on small stored Maps and Arrays and compares what they
// return with what the containers then hold. Reads are also run in parallel through the node's own
// synchronous method, which has to agree with the task in success and in result node. Each test
// builds its own nodes, and results are compared by handle, so a copy in place of the stored node
// would fail.
class NodeWrapperTasksTest : public NodeTest {};

TEST_F(NodeWrapperTasksTest, NodeAccessTasksReturnTheAccessResult) {
    const StoredPtr map = makeMap({{"a", makeInt(1)}});
    const StoredPtr array = makeArray({makeInt(10), makeInt(11)});
    // Task ids taken before and after the calls bound the range in which no task may still be
    // registered.
    const uint64_t before = nextTaskId();

    OMNodePtr result;
    EXPECT_TRUE(AccessOMNodeReadOnlyResolvedByAttrTask::call(*map, OMScopePtr(), OMArgList(), "a", result));
    EXPECT_EQ(result, map->getMap()->at("a"));
    EXPECT_FALSE(AccessOMNodeReadOnlyResolvedByAttrTask::call(*map, OMScopePtr(), OMArgList(), "b", result));
    EXPECT_TRUE(AccessOMNodeReadOnlyResolvedByIdxTask::call(*array, OMScopePtr(), OMArgList(), 1, result));
    EXPECT_EQ(result->getInt(), 11);
    // The Array has two elements, so index 2 is one past the end. A read-only access fails there
    // and does not extend the Array.
    EXPECT_FALSE(AccessOMNodeReadOnlyResolvedByIdxTask::call(*array, OMScopePtr(), OMArgList(), 2, result));

    OMNodePtr created;
    EXPECT_TRUE(
        AccessOMNodeResolvedByAttrTask::call(*map, OMScopePtr(), OMArgList(), AccessType::GET_CREATE, "b", created));
    EXPECT_EQ(map->getMap()->at("b"), created);
    OMNodePtr appended;
    // Index 3 lies beyond the two elements, so creating it also fills the gap at index 2 and the
    // size becomes 4.
    EXPECT_TRUE(
        AccessOMNodeResolvedByIdxTask::call(*array, OMScopePtr(), OMArgList(), AccessType::GET_CREATE, 3, appended));
    EXPECT_EQ(array->getSize(), 4u);
    EXPECT_EQ(array->getArray()->at(3), appended);

    EXPECT_TRUE(noneRegistered(before, nextTaskId()));
    EXPECT_TRUE(logLines().empty());
}

// A plain stored node answers synchronous reads without a task; the answers must be the task's.
TEST_F(NodeWrapperTasksTest, DirectReadsOfStoredNodesAnswerAsTheTask) {
    const StoredPtr array = makeArray({makeInt(10), makeInt(11), makeInt(12)});
    const StoredPtr map = makeMap({{"a", makeInt(1)}, {"", makeInt(2)}});
    const std::vector<OMNodePtr> nodes = {array, map, makeInt(3), OMStored::arrayFactory()};
    // A null argument list and an empty one both mean a read without arguments, so both have to
    // give the same answers.
    const OMArgList argLists[] = {OMArgList(), std::make_shared<OMArray>()};
    const char* keys[] = {"0", "2", "02", "3", "-1", "x", "", "a", "b"};
    for (const OMNodePtr& node : nodes) {
        for (const OMArgList& args : argLists) {
            for (const char* key : keys) {
                // Both handles start on the same node. After a failed read they still have to
                // match, whether the read leaves the result alone or clears it.
                OMNodePtr direct = makeInt(-1);
                OMNodePtr byTask = direct;
                const bool directSuccess = node->accessOMNodeReadOnlyResolved(OMScopePtr(), args, key, direct);
                const bool taskSuccess =
                    AccessOMNodeReadOnlyResolvedByAttrTask::call(*node, OMScopePtr(), args, key, byTask);
                EXPECT_EQ(directSuccess, taskSuccess) << node->toString() << " " << key;
                EXPECT_EQ(direct, byTask) << node->toString() << " " << key;
            }
            // On the three-element Array these are the first, the last and one past the end; the
            // cast of -1 gives the largest size_t.
            for (size_t index : {size_t{0}, size_t{2}, size_t{3}, static_cast<size_t>(-1)}) {
                OMNodePtr direct = makeInt(-1);
                OMNodePtr byTask = direct;
                const bool directSuccess = node->accessOMNodeReadOnlyResolved(OMScopePtr(), args, index, direct);
                const bool taskSuccess =
                    AccessOMNodeReadOnlyResolvedByIdxTask::call(*node, OMScopePtr(), args, index, byTask);
                EXPECT_EQ(directSuccess, taskSuccess) << node->toString() << " " << index;
                EXPECT_EQ(direct, byTask) << node->toString() << " " << index;
            }
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(NodeWrapperTasksTest, SetAndAccessInItsThreeForms) {
    const StoredPtr map = OMStored::mapFactory();
    const StoredPtr child = makeInt(1);
    OMNodePtr value = child;
    EXPECT_TRUE(SetAndAccessTask::call(*map, "k", value));
    // The given node itself goes into the Map, so the handle is unchanged and no copy is made.
    EXPECT_EQ(value, child);
    EXPECT_EQ(map->getMap()->at("k"), child);

    const StoredPtr array = OMStored::arrayFactory();
    value = makeString("e");
    EXPECT_TRUE(SetAndAccessTask::call(*array, size_t{1}, value));
    EXPECT_EQ(array->getArray()->at(1), value);

    const StoredPtr node = makeInt(5);
    value = makeString("new");
    EXPECT_TRUE(SetAndAccessTask::call(*node, value));
    // Without a key the node takes over the value, and the handle is redirected from the given
    // text node to the node that was set.
    EXPECT_EQ(value, node);
    EXPECT_EQ(node->getString(), "new");

    // A failed store reports false.
    value = makeInt(2);
    EXPECT_FALSE(SetAndAccessTask::call(*PlainNode::create(OMType::Map), "k", value));
}

} // namespace
} // namespace QvlNodeTesting

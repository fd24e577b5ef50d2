// The default resumable set operations: set_yielding stores a copy, setAndAccess_yielding stores a node (or
// sets the node's own value) and hands back what now stands in its place.
#include "OMNodeTestHelpers.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

// Runs the base class's resumable setters inside a CallTask and checks both the handles they give
// back and the containers they changed. Calls on stored nodes are qualified with OMNode::, which
// bypasses virtual dispatch and so tests the default version whatever OMStored overrides. The
// output variables live outside the lambdas, because a suspended call is resumed by entering the
// body again. Flags and handles often start with the opposite of the expected outcome, so an
// operation that writes nothing is noticed.
class OMNodeSetTest : public NodeTest {};

// Budgets under which every operation runs: to completion, and one step per slice.
constexpr int64_t BUDGETS[] = {-2, 0};

TEST_F(OMNodeSetTest, SetStoresACopyAndReturnsTheStoredChild) {
    // Containers are built anew for each budget, so the sliced run cannot pass on what the first
    // run stored.
    for (int64_t budget : BUDGETS) {
        const StoredPtr map = OMStored::mapFactory();
        const StoredPtr array = OMStored::arrayFactory();
        const StoredPtr value = makeString("v");
        OMNodePtr byKey;
        OMNodePtr byIndex;
        CallTask::run([&](const TaskPtr& task) { map->OMNode::set_yielding(task, byKey, "k", value); }, budget);
        CallTask::run([&](const TaskPtr& task) { array->OMNode::set_yielding(task, byIndex, size_t{1}, value); },
                      budget);
        ASSERT_TRUE(byKey);
        ASSERT_TRUE(byIndex);
        EXPECT_NE(byKey, value);
        EXPECT_NE(byIndex, value);
        EXPECT_EQ(map->getMap()->at("k"), byKey);
        EXPECT_EQ(array->getArray()->at(1), byIndex);
        EXPECT_EQ(array->getSize(), 2u);
        // Changing the source after the store shows that the children are independent: both still
        // read "v".
        value->set("changed");
        EXPECT_EQ(byKey->getString(), "v");
        EXPECT_EQ(byIndex->getString(), "v");
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeSetTest, StoringAContainerIntoItselfFails) {
    const StoredPtr map = makeMap({{"a", makeInt(1)}});
    // The result starts non-empty, so finding it empty afterwards means that the refusal cleared
    // it.
    OMNodePtr result = makeInt(0);
    CallTask::run([&](const TaskPtr& task) { map->OMNode::set_yielding(task, result, "self", map); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'this != fromOMNode.get()' evaluates to false"));
    EXPECT_EQ(map->getSize(), 1u);

    clearLogLines();
    bool success = true;
    OMNodePtr value = map;
    CallTask::run([&](const TaskPtr& task) { map->OMNode::setAndAccess_yielding(task, success, size_t{0}, value); });
    EXPECT_FALSE(success);
    // On refusal the caller's handle still names the node it passed in.
    EXPECT_EQ(value, map);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'this != fromOMNode.get()' evaluates to false"));
}

TEST_F(OMNodeSetTest, NodeWithoutChildAccessCannotStore) {
    // The node reports type Map but has no way to store children, so the reported type alone is
    // not enough for a store to work.
    const auto plain = PlainNode::create(OMType::Map);
    OMNodePtr byKey;
    OMNodePtr byIndex;
    CallTask::run([&](const TaskPtr& task) { plain->set_yielding(task, byKey, "k", makeInt(1)); });
    CallTask::run([&](const TaskPtr& task) { plain->set_yielding(task, byIndex, size_t{0}, makeInt(1)); });
    // Copying works and the store after it fails, once per call. A non-empty result from
    // set_yielding is thus no proof that the child was stored.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'success' evaluates to false"), 2u);
    // What was not stored is the copy, never the value node.
    ASSERT_TRUE(byKey);
    EXPECT_EQ(byKey->getInt(), 1);

    bool keySuccess = true;
    bool indexSuccess = true;
    OMNodePtr value = makeInt(2);
    CallTask::run([&](const TaskPtr& task) { plain->setAndAccess_yielding(task, keySuccess, "k", value); });
    CallTask::run([&](const TaskPtr& task) { plain->setAndAccess_yielding(task, indexSuccess, size_t{0}, value); });
    EXPECT_FALSE(keySuccess);
    EXPECT_FALSE(indexSuccess);
}

TEST_F(OMNodeSetTest, EmptyValueIsRefused) {
    const StoredPtr map = OMStored::mapFactory();
    bool success = true;
    OMNodePtr value;
    CallTask::run([&](const TaskPtr& task) { map->OMNode::setAndAccess_yielding(task, success, "k", value); });
    EXPECT_FALSE(success);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fromOMNode' evaluates to false"));
    clearLogLines();
    OMNodePtr result;
    // The index form meets the same check as the key form above, and the map stays empty after
    // both.
    CallTask::run([&](const TaskPtr& task) { map->OMNode::set_yielding(task, result, size_t{0}, OMNodePtr()); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fromOMNode' evaluates to false"));
    EXPECT_EQ(map->getSize(), 0u);
}

TEST_F(OMNodeSetTest, ValueFormSetsTheNodeItself) {
    const StoredPtr node = makeInt(1);
    const StoredPtr source = makeArray({makeInt(2)});
    OMNodePtr value = source;
    bool success = false;
    CallTask::run([&](const TaskPtr& task) { node->OMNode::setAndAccess_yielding(task, success, value); });
    EXPECT_TRUE(success);
    // The handle passed in named the source; it now names the node that took the value, which has
    // turned from an Int into an Array.
    EXPECT_EQ(value, node);
    EXPECT_EQ(node->toString(), "[2]");

    // From itself: failure without a message.
    value = node;
    // The flag is still true from the first call; setting it again keeps this step independent of
    // that one.
    success = true;
    CallTask::run([&](const TaskPtr& task) { node->OMNode::setAndAccess_yielding(task, success, value); });
    EXPECT_FALSE(success);
    EXPECT_TRUE(logLines().empty());

    // The result is what the copy reports: a node that cannot hold values fails.
    const auto plain = PlainNode::create();
    value = makeInt(3);
    success = true;
    CallTask::run([&](const TaskPtr& task) { plain->setAndAccess_yielding(task, success, value); });
    EXPECT_FALSE(success);
}

} // namespace
} // namespace QvlNodeTesting

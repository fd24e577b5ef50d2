// The child iterator of stored nodes: order, keys and indices, read permission, postfix step and the
// snapshot that keeps a walk valid while the container changes.
#include <memory>
#include <string>
#include <vector>

#include "OMStoredTestHelpers.h"
#include "QvlNode/QvlOMStoredNodeIterator.h"

namespace {

using namespace QvlStoredTesting;
using Qvl::IOMNode;
using Qvl::OMStoredNodeIterator;

// Walks the children of stored nodes and checks what each step yields: key, index, child handle
// and end state. Most walks take the iterator from getNodeIterator(), which returns a pointer, so
// it is stepped with ++(*it) and read with **it; the postfix test builds one directly. Arrays give
// both an index and the same number as key, Maps only a key. The constant is the index reported
// where there is none.
constexpr size_t kNoIndex = static_cast<size_t>(-1);

class OMStoredNodeIteratorTest : public StoredTest {};

TEST_F(OMStoredNodeIteratorTest, NodesWithoutChildrenAreAtTheEndAtOnce) {
    struct Case {
        const char* name;
        StoredPtr node;
    } cases[] = {
        {"empty array", OMStored::arrayFactory()}, {"empty map", OMStored::mapFactory()},
        {"string", OMStored::factory("abc")},      {"int", OMStored::factory(int64_t{12})},
        {"undefined", OMStored::undefinedFactory()},
    };
    for (const auto& c : cases) {
        // Scalars return an iterator too, already at its end, so callers can loop over any of
        // these nodes without asking for the type first.
        const auto it = c.node->getNodeIterator();
        ASSERT_TRUE(it) << c.name;
        EXPECT_TRUE(it->atEnd()) << c.name;
        // Reading at the end gives a null handle.
        EXPECT_FALSE(**it) << c.name;
        if (c.node->getType() != OMType::Array) {
            EXPECT_EQ(it->getIndex(), kNoIndex) << c.name;
            EXPECT_EQ(it->getKey(), "") << c.name;
        }
    }
}

TEST_F(OMStoredNodeIteratorTest, ArrayIsWalkedInIndexOrderOverTheStoredChildren) {
    const StoredPtr array = intArray({10, 20, 30});
    std::vector<std::string> keys;
    std::vector<size_t> indices;
    std::vector<const IOMNode*> children;
    for (auto it = array->getNodeIterator(); !it->atEnd(); ++(*it)) {
        keys.push_back(it->getKey());
        indices.push_back(it->getIndex());
        children.push_back((**it).get());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(indices, (std::vector<size_t>{0, 1, 2}));
    ASSERT_EQ(children.size(), 3u);
    // The walk hands out the stored nodes themselves, not copies, so a change made through it
    // reaches the container.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(children[i], (*array->getArray())[i].get());
}

TEST_F(OMStoredNodeIteratorTest, MapIsWalkedInKeyOrderWithoutIndices) {
    const StoredPtr map = OMStored::mapFactory();
    for (const char* key : {"b", "a", "C"}) map->getMap()->emplace(key, OMStored::factory(key));
    std::vector<std::string> keys;
    for (auto it = map->getNodeIterator(); !it->atEnd(); ++(*it)) {
        keys.push_back(it->getKey());
        EXPECT_EQ(it->getIndex(), kNoIndex);
        EXPECT_EQ((**it).get(), map->getMap()->at(it->getKey()).get());
    }
    // Keys come in byte order, not in the order of insertion: "C" (67) sorts before "a" (97).
    EXPECT_EQ(keys, (std::vector<std::string>{"C", "a", "b"}));
}

TEST_F(OMStoredNodeIteratorTest, UnreadableMapEntryIsSeenAsAnErrorNode) {
    const StoredPtr map = OMStored::mapFactory();
    map->getMap()->emplace("hidden", OMStored::factory(int64_t{1}));
    map->getMap()->emplace("open", OMStored::factory(int64_t{2}));
    ASSERT_TRUE(map->setAttrPermissions("hidden", OMStored::PERMISSION_WRITE));
    std::vector<OMType> types;
    // The entry without read permission is replaced, not skipped: "hidden" sorts first and still
    // takes up a step, so the number of steps matches the size of the map.
    for (auto it = map->getNodeIterator(); !it->atEnd(); ++(*it)) types.push_back((**it)->getType());
    EXPECT_EQ(types, (std::vector<OMType>{OMType::Error, OMType::Int}));
    // The stored child itself is untouched.
    EXPECT_EQ(map->getMap()->at("hidden")->getInt(), 1);
}

TEST_F(OMStoredNodeIteratorTest, PostfixStepReturnsTheOldPosition) {
    const StoredPtr array = intArray({10, 20});
    OMStoredNodeIterator it(array);
    // The returned copy keeps position 0 while the original moves on to 1; the two then step
    // independently.
    const OMStoredNodeIterator before = it++;
    EXPECT_EQ(before.getKey(), "0");
    EXPECT_EQ(before.getIndex(), 0u);
    EXPECT_EQ((*before)->getInt(), 10);
    EXPECT_EQ(it.getIndex(), 1u);
    EXPECT_EQ((*it)->getInt(), 20);
    ++it;
    EXPECT_TRUE(it.atEnd());
    ++it;  // stepping past the end stays there
    EXPECT_TRUE(it.atEnd());
    EXPECT_FALSE(before.atEnd());
}

// A walk that is suspended while other code changes the container goes on over the children it started
// with, instead of following a vector or map that has been reallocated or cut down.
TEST_F(OMStoredNodeIteratorTest, WalkSurvivesChangesOfTheContainer) {
    const StoredPtr array = intArray({1, 2, 3});
    auto it = array->getNodeIterator();
    // Index 0 is consumed before the container changes, so 2 and 3 are what remains of the
    // original three.
    ++(*it);
    // A hundred pushes make the vector outgrow its storage; the erase then shifts the elements,
    // and setUndefined() takes the container away from the node.
    for (int i = 0; i < 100; ++i) array->push(OMStored::factory(int64_t{100 + i}));
    ASSERT_TRUE(array->erase(size_t{0}));
    ASSERT_TRUE(array->setUndefined());
    std::vector<int64_t> seen;
    for (; !it->atEnd(); ++(*it)) seen.push_back((**it)->getInt());
    EXPECT_EQ(seen, (std::vector<int64_t>{2, 3}));

    const StoredPtr map = OMStored::mapFactory();
    map->getMap()->emplace("a", OMStored::factory(int64_t{1}));
    map->getMap()->emplace("b", OMStored::factory(int64_t{2}));
    // This walk has not been stepped yet, so both entries are still due although the map is empty
    // by the time they are read.
    auto mapIt = map->getNodeIterator();
    ASSERT_TRUE(map->erase("a"));
    ASSERT_TRUE(map->erase("b"));
    std::vector<std::string> keys;
    // Reading the value as well shows that the iterator keeps the erased children alive, not only
    // their keys.
    for (; !mapIt->atEnd(); ++(*mapIt)) keys.push_back(mapIt->getKey() + "=" + std::to_string((**mapIt)->getInt()));
    EXPECT_EQ(keys, (std::vector<std::string>{"a=1", "b=2"}));
}

} // namespace

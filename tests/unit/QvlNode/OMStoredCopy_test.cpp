// Deep copy and cloning of stored nodes: nest levels, data-structure copies, shared expressions, GUIDs,
// permissions, the data-structure flag, sources of other classes, and walks stopped by a container that
// holds itself or by nesting deeper than the limit.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FakeNodes.h"
#include "OMStoredTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlObject/QvlGUID.h"

namespace {

using namespace QvlStoredTesting;
using Qvl::IOMNode;
using Qvl::OMArgList;

// Builds small trees of stored nodes, copies them through clone(), cloneFactory() or setTo(), and
// then compares payloads, container pointers and node identities of source and copy. Whether a
// container is shared or copied shows in two ways: its pointer is compared, or the copy is changed
// and the source read again. Refused or stopped copies are checked by the lines they log as well
// as by their result, so the tests that count lines depend on what ran before them. The constant
// is the largest nest level there is, used to ask for a copy of the whole tree.
constexpr size_t kAllLevels = std::numeric_limits<size_t>::max();

// Passes a null handle on as null, so that a clone that failed is reported by the ASSERT_TRUE
// after it instead of being dereferenced here.
StoredPtr asStored(const OMNodePtr& node) { return node ? node->getOMStoredPtr() : nullptr; }

class OMStoredCopyTest : public StoredTest {};

TEST_F(OMStoredCopyTest, CopyOfItselfChangesNothing) {
    const StoredPtr array = intArray({1, 2});
    // Source and target are one node here. Resetting the target before reading the source would
    // lose both elements, so the call has to succeed with the content intact.
    EXPECT_TRUE(array->setTo(*array, kAllLevels));
    EXPECT_EQ(intsOf(*array), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(logLines().empty());
}

// [1, [2]] cloned at the three kinds of level; then the clone's top and nested Arrays grow.
TEST_F(OMStoredCopyTest, NestLevelSaysHowManyContainerLevelsAreCopied) {
    // The level counts down by one per container. At level 1 the top Array gets a container of its
    // own, but its children are copied at level 0, so the nested Array still shares its elements
    // with the source.
    struct Case {
        size_t level;
        bool topShared;
        bool nestedShared;
    } cases[] = {{0, true, true}, {1, false, true}, {kAllLevels, false, false}};
    for (const auto& c : cases) {
        const StoredPtr nested = intArray({2});
        const StoredPtr source = intArray({1});
        source->push(nested);
        const StoredPtr clone = asStored(source->clone(c.level));
        ASSERT_TRUE(clone) << c.level;
        ASSERT_EQ(clone->getSize(), 2u) << c.level;
        clone->push(OMStored::factory(int64_t{3}));
        // The push before this one appended at the end, so index 1 is still the nested Array,
        // whichever container the clone uses.
        asStored((*clone->getArray())[1])->push(OMStored::factory(int64_t{4}));
        // A shared container shows the clone's push in the source too. At level 0 the source grows
        // from 2 to 3 and the nested Array from 1 to 2; at level 1 only the nested Array grows;
        // with all levels neither does.
        EXPECT_EQ(source->getSize(), c.topShared ? 3u : 2u) << c.level;
        EXPECT_EQ(nested->getSize(), c.nestedShared ? 2u : 1u) << c.level;
        EXPECT_EQ((*clone->getArray())[0]->getInt(), 1) << c.level;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredCopyTest, MapIsSharedAtLevelZeroAndCopiedBelow) {
    const StoredPtr source = OMStored::mapFactory();
    source->getMap()->emplace("a", OMStored::factory(int64_t{1}));
    const StoredPtr shallow = OMStored::cloneFactory(*source, 0);
    const StoredPtr deep = OMStored::cloneFactory(OMNodePtr(source), 1);
    // This compares the containers themselves, not their entries: at level 0 both nodes work on
    // one map.
    EXPECT_EQ(shallow->getMap(), source->getMap());
    EXPECT_NE(deep->getMap(), source->getMap());
    // One level is enough to give the copy child nodes of its own, not just a second map pointing
    // to the same children.
    EXPECT_NE(raw(deep->getMap()->at("a")), raw(source->getMap()->at("a")));
    EXPECT_EQ(deep->getMap()->at("a")->getInt(), 1);
    // A null source gives a null result and a failed check in the log, unlike a source of unknown
    // type, for which a node is still returned.
    EXPECT_FALSE(OMStored::cloneFactory(OMNodePtr(), 0));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fromOMNode' evaluates to false"));
}

TEST_F(OMStoredCopyTest, DataStructureIsCopiedChildByChildAndLinkedToTheCopy) {
    const StoredPtr source = OMStored::mapFactory();
    source->getMap()->emplace("a", OMStored::factory(int64_t{1}));
    source->getMap()->emplace("b", intArray({2, 3}));
    ASSERT_TRUE(source->setIsDataStructure(true));
    // Level 0 would share the map of a plain node. The data-structure flag overrides that, because
    // a child names a single parent and so cannot be linked to source and copy at once.
    const StoredPtr clone = OMStored::cloneFactory(*source, 0);
    ASSERT_EQ(clone->getMapKeys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(clone->getMap(), source->getMap());
    EXPECT_TRUE(clone->isDataStructure());
    for (const std::string key : {"a", "b"}) {
        const OMNodePtr child = clone->getMap()->at(key);
        EXPECT_NE(raw(child), raw(source->getMap()->at(key))) << key;
        EXPECT_EQ(raw(child->getDataStructureParent()), raw(clone)) << key;
        EXPECT_EQ(child->getDataStructureKey(), key) << key;
    }
    // The nested Array of a data structure is copied too, with its elements linked to it.
    const StoredPtr nested = asStored(clone->getMap()->at("b"));
    EXPECT_NE(nested->getArray(), asStored(source->getMap()->at("b"))->getArray());
    EXPECT_EQ(intsOf(*nested), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(raw((*nested->getArray())[1]->getDataStructureParent()), raw(nested));
}

TEST_F(OMStoredCopyTest, ScalarsAreCopiedByValue) {
    Qvl::GUIDClass* guid = Qvl::GUIDClass::factoryFromValue({7, 8});
    const StoredPtr guidNode = OMStored::undefinedFactory();
    guidNode->setGUID(guid);
    struct Case {
        const char* name;
        StoredPtr source;
    } cases[] = {
        {"undefined", OMStored::undefinedFactory()}, {"null", OMStored::nullFactory()},
        {"bool", OMStored::factory(true)},           {"date", OMStored::dateFactory(-5)},
        {"int", OMStored::factory(int64_t{-42})},    {"float", OMStored::factory(1.5)},
        {"string", OMStored::factory("abc")},        {"error", OMStored::errorFactory()},
        {"nan", OMStored::nanFactory()},             {"guid", guidNode},
    };
    // Every getter is called on every type, not only the one that fits the payload, so the copy
    // must also give the same answer as its source where a getter does not match the type.
    for (const auto& c : cases) {
        const StoredPtr clone = asStored(c.source->clone(0));
        ASSERT_TRUE(clone) << c.name;
        EXPECT_NE(raw(clone), raw(c.source)) << c.name;
        EXPECT_EQ(clone->getType(), c.source->getType()) << c.name;
        EXPECT_EQ(clone->getBool(), c.source->getBool()) << c.name;
        EXPECT_EQ(clone->getDate(), c.source->getDate()) << c.name;
        EXPECT_EQ(clone->getInt(), c.source->getInt()) << c.name;
        EXPECT_EQ(clone->getFloat(), c.source->getFloat()) << c.name;
        EXPECT_EQ(clone->getString(), c.source->getString()) << c.name;
        // Changing the copy leaves the source alone.
        ASSERT_TRUE(clone->set(int64_t{999})) << c.name;
        // No source was built with 999, so reading it here would mean that the copy still shares
        // its payload with the source.
        EXPECT_NE(c.source->getInt(), 999) << c.name;
    }
    // GUIDs are interned: the copy holds the very same GUID object.
    const StoredPtr guidCopy = OMStored::cloneFactory(*guidNode, 0);
    EXPECT_EQ(guidCopy->getType(), OMType::GUID);
    EXPECT_EQ(guidCopy->getGUID(), guid);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredCopyTest, ExpressionsAndSignaturesAreShared) {
    const auto body = std::make_shared<FakeExpression>("a + b");
    const auto signature = Qvl::FunctionSignature::factory();
    const StoredPtr function = OMStored::factory(signature, body);
    // The cast to the base pointer type selects the factory that makes an Expression node; the
    // call above it, with a signature and a body, makes a Function node.
    const StoredPtr expression = OMStored::factory(std::shared_ptr<Qvl::OMExpression>(body));
    // Even the highest level does not reach into expressions: nest levels count containers, and
    // body and signature are passed on by pointer.
    const OMNodePtr functionCopy = function->clone(kAllLevels);
    const OMNodePtr expressionCopy = expression->clone(kAllLevels);
    EXPECT_EQ(functionCopy->getType(), OMType::Function);
    EXPECT_EQ(functionCopy->getExpression().get(), body.get());
    EXPECT_EQ(functionCopy->getFunctionSignature().get(), signature.get());
    EXPECT_EQ(expressionCopy->getType(), OMType::Expression);
    EXPECT_EQ(expressionCopy->getExpression().get(), body.get());
}

TEST_F(OMStoredCopyTest, DeepMapCopyLeavesOutKeysWithoutWritePermission) {
    const StoredPtr source = OMStored::mapFactory();
    source->getMap()->emplace("open", OMStored::factory(int64_t{1}));
    source->getMap()->emplace("fixed", OMStored::factory(int64_t{2}));
    ASSERT_TRUE(source->setAttrPermissions("fixed", OMStored::PERMISSION_READ));
    // The copy takes over the permission table as well, and its own entry for "fixed" then refuses
    // the insertion. That is why the key is missing and one line is logged, while its permission
    // can still be read from the copy.
    const StoredPtr copy = OMStored::cloneFactory(*source, 1);
    EXPECT_EQ(copy->getMapKeys(), (std::vector<std::string>{"open"}));
    EXPECT_EQ(loggedCount("not permitted -- need PERMISSION_WRITE"), 1u);
    EXPECT_EQ(copy->getAttrPermissions("fixed"), OMStored::PERMISSION_READ);
    EXPECT_EQ(copy->getAttrPermissions("open"), OMStored::PERMISSION_ALL);
    // An entry without read permission is copied as the Error node the walk sees in its place.
    ASSERT_TRUE(source->setAttrPermissions("open", OMStored::PERMISSION_WRITE));
    const StoredPtr second = OMStored::cloneFactory(*source, 1);
    EXPECT_EQ(second->getMap()->at("open")->getType(), OMType::Error);
}

TEST_F(OMStoredCopyTest, CopyTakesTheDataStructureFlagOfItsSource) {
    const StoredPtr structure = OMStored::factory(int64_t{1});
    ASSERT_TRUE(structure->setIsDataStructure(true));
    const StoredPtr plain = OMStored::factory(int64_t{2});
    // The flag is overwritten along with the value, not merged: it is set on a plain target here
    // and cleared on a flagged one below.
    ASSERT_TRUE(plain->setTo(*structure, 0));
    EXPECT_TRUE(plain->isDataStructure());
    const StoredPtr other = OMStored::factory(int64_t{3});
    ASSERT_TRUE(structure->setTo(*other, 0));
    EXPECT_FALSE(structure->isDataStructure());
    EXPECT_EQ(structure->getInt(), 3);
}

TEST_F(OMStoredCopyTest, ContainerOfAnotherClassIsNeverShared) {
    const StoredPtr element = OMStored::factory(int64_t{5});
    // This list is an IOMNode but not a stored node, so the target has to walk its children and
    // build its own Array, even at level 0.
    const auto list = std::make_shared<ListNode>(std::vector<OMNodePtr>{element});
    const StoredPtr target = OMStored::undefinedFactory();
    ASSERT_TRUE(target->setAttrPermissions("kept", 1));
    ASSERT_TRUE(target->setTo(*list, 0));
    EXPECT_EQ(intsOf(*target), (std::vector<int64_t>{5}));
    EXPECT_NE(raw((*target->getArray())[0]), raw(element));
    EXPECT_EQ(target->getAttrPermissions("kept"), 1u);  // only a stored source brings its table

    const auto broken = std::make_shared<ListNode>(std::vector<OMNodePtr>{element, nullptr});
    // The null element stops the walk after its own check has logged the failure. The caller gets
    // false, and the general 'success' check must not report the same failure a second time.
    EXPECT_FALSE(target->setTo(*broken, 0));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '*(*arrayIterator)' evaluates to false"));
    EXPECT_FALSE(logged("SANITY_CHECK failed: 'success' evaluates to false"));
}

TEST_F(OMStoredCopyTest, UnknownTypeIsNotCopied) {
    const StrangeTypeNode strange;
    const StoredPtr copy = OMStored::cloneFactory(strange, 0);
    // The result is a node that stayed Undefined, not null, so callers cannot detect this failure
    // by testing the pointer.
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getType(), OMType::Undefined);
    EXPECT_TRUE(logged("unexpected type"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'success' evaluates to false"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'retVal->setTo(fromOMNode, cloneNestLevel)' evaluates to false"));
}

// a = a[0] where only a holds a[0]: the source must outlive the reset of its own container.
TEST_F(OMStoredCopyTest, CopyFromAChildOfTheTargetItself) {
    const StoredPtr outer = OMStored::arrayFactory();
    outer->push(intArray({1, 2}));
    // A plain reference does not keep the nested node alive; only the container of the outer Array
    // owns it. It must not be used again after setTo() has replaced that container.
    const IOMNode& inner = *(*outer->getArray())[0];
    ASSERT_TRUE(outer->setTo(inner, kAllLevels));
    EXPECT_EQ(intsOf(*outer), (std::vector<int64_t>{1, 2}));
    const StoredPtr map = OMStored::mapFactory();
    map->getMap()->emplace("k", OMStored::factory("v"));
    // The same hazard through set(), with a Map that turns into a String while its only entry is
    // being read.
    ASSERT_TRUE(map->set(*map->getMap()->at("k")));
    EXPECT_EQ(map->getString(), "v");
}

TEST_F(OMStoredCopyTest, ContainerHoldingItselfIsCopiedOnceAndStops) {
    const StoredPtr array = intArray({1});
    array->push(array);
    array->push(array);
    const StoredPtr map = OMStored::mapFactory();
    map->getMap()->emplace("self", map);
    for (size_t level : {size_t{2}, kAllLevels}) {
        // The lines are counted per level, so those of the previous round have to go first.
        clearLogLines();
        const StoredPtr arrayCopy = OMStored::cloneFactory(*array, level);
        ASSERT_EQ(arrayCopy->getSize(), 3u) << level;
        EXPECT_EQ((*arrayCopy->getArray())[0]->getInt(), 1) << level;
        // The element is still there, so size and positions match the source, but it is left
        // Undefined where the walk would enter a container already being copied.
        EXPECT_EQ((*arrayCopy->getArray())[1]->getType(), OMType::Undefined) << level;
        EXPECT_EQ((*arrayCopy->getArray())[2]->getType(), OMType::Undefined) << level;
        const StoredPtr mapCopy = OMStored::cloneFactory(*map, level);
        EXPECT_EQ(mapCopy->getMap()->at("self")->getType(), OMType::Undefined) << level;
        // Two lines come from the two self references in the Array and one from the Map entry.
        EXPECT_EQ(loggedCount("copy stopped: the container holds itself"), 3u) << level;
    }
    // At level 1 the children are copied at level 0, which shares their containers: nothing to stop.
    clearLogLines();
    const StoredPtr shallow = OMStored::cloneFactory(*array, 1);
    EXPECT_EQ((*shallow->getArray())[1]->getOMStoredPtr()->getArray(), array->getArray());
    EXPECT_TRUE(logLines().empty());
    // Break the cycles so that the nodes are released.
    array->setUndefined();
    map->setUndefined();
}

// A copy of containers nested deeper than the limit is not made with its deeper part cut off: the copy is
// an Error, told by one line in the script error log, without a failed check. At the limit it is whole.
TEST_F(OMStoredCopyTest, NestingDeeperThanTheLimitFailsTheCopy) {
    struct Case {
        size_t depth;
        bool whole;
    };
    // 1000 and 1001 mark the two sides of the limit; the larger depths check that the outcome
    // stays the same far beyond it.
    const Case cases[] = {{1000, true}, {1001, false}, {1200, false}, {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const StoredPtr root = OMStored::arrayFactory();
        StoredPtr current = root;
        // The root is the first level, so the loop starts at 1 and adds depth - 1 Arrays: 999 of
        // them for a depth of 1000. The innermost one stays empty.
        for (size_t level = 1; level < c.depth; ++level) {
            const StoredPtr next = OMStored::arrayFactory();
            current->push(next);
            current = next;
        }
        // The script error log grows over all cases, so only the lines after this mark belong to
        // the current copy.
        const size_t before = scriptErrors().size();
        const StoredPtr copy = OMStored::cloneFactory(*root, kAllLevels);
        ASSERT_TRUE(copy);
        std::vector<std::string> lines = scriptErrors();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(lines, c.whole ? std::vector<std::string>()
                                 : std::vector<std::string>{"copy of containers nested deeper than 1000 levels"});
        if (!c.whole) {
            EXPECT_EQ(copy->getType(), OMType::Error);
            continue;
        }
        size_t depth = 0;
        // Goes down by the only child of each Array and ends at the innermost one, whose size is
        // 0. Counting in a loop avoids recursion over a thousand levels.
        for (OMNodePtr node = copy; node; ++depth) {
            ASSERT_EQ(node->getType(), OMType::Array) << depth;
            node = node->getSize() == 1 ? **node->getNodeIterator() : nullptr;
        }
        EXPECT_EQ(depth, c.depth);
    }
    EXPECT_EQ(loggedCount("SANITY_CHECK failed"), 0u);
    // The message belongs in the script error log alone and must not show up among the ordinary
    // log lines.
    EXPECT_EQ(loggedCount("nested deeper"), 0u);
}

} // namespace

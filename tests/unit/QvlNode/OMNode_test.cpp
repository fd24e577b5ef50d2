// Structure of the default node: child access and its defaults, child lookups, data-structure links and
// selectors, and the script error log.
#include <cstdio>

#include "OMNodeTestHelpers.h"
#include "QvlTask/QvlYielding.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

// Checks how nodes find their children and how a container ties its children to itself as one data
// structure. Linking starts with setIsDataStructure on a root and runs down through the levels;
// afterwards a child can name its parent, its index or key, and its path from the root. These
// places are remembered but searched for again once the child has moved. A child that already
// belongs to another structure is replaced by a copy, so the order in which two structures are
// linked decides which keeps the original. The script error log is switched by static calls, state
// that all nodes share.
class OMNodeTest : public NodeTest {};

TEST_F(OMNodeTest, ContainsByIndexAndByKey) {
    const StoredPtr array = makeArray({makeInt(1), makeInt(2), makeInt(3)});
    const StoredPtr map = makeMap({{"a", makeInt(1)}, {"0", makeInt(2)}});
    struct Case {
        OMNodePtr node;
        size_t index;
        bool expected;
    };
    // Index 3 is one past the end. The map holds the key "0", yet index 0 is not found in it: an
    // index is not turned into a key.
    const Case byIndex[] = {{array, 0, true}, {array, 2, true}, {array, 3, false},
                            {map, 0, false},  {map, 1, false},  {makeInt(1), 0, false}};
    for (const Case& c : byIndex) EXPECT_EQ(c.node->contains(c.index), c.expected) << c.index;
    EXPECT_TRUE(map->contains("a"));
    EXPECT_TRUE(map->contains("0"));
    EXPECT_FALSE(map->contains("b"));
    // The check by key does not turn "0" into an index, although a read access by the key "1" does
    // reach an array element, as the test of read-only access shows.
    EXPECT_FALSE(array->contains("0"));
}

TEST_F(OMNodeTest, MissingChildIsAnErrorNodeAndAScriptError) {
    // Has to come before the first miss, because messages logged while the script error log is off
    // are dropped.
    enableScriptErrorLog();
    const StoredPtr map = makeMap({{"a", makeInt(1)}});
    EXPECT_EQ(OMNodePtr(map)->getType("missing"), OMType::Error);
    EXPECT_EQ(OMNodePtr(map)->getType("a"), OMType::Int);
    const OMNodePtr missing = map->getOMNode("missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->getType(), OMType::Error);
    const StoredPtr array = makeArray({makeString("x")});
    EXPECT_EQ(array->getOMNode(size_t{0})->getString(), "x");
    EXPECT_EQ(array->getOMNode(size_t{4})->getType(), OMType::Error);
    EXPECT_EQ(OMNodePtr(array)->getType(size_t{0}), OMType::String);
    // One line for each miss, in call order: getType("missing"), getOMNode("missing") and index 4.
    // The successful lookups between them add nothing.
    EXPECT_EQ(scriptErrorLog(),
              "access to attr missing failed\naccess to attr missing failed\naccess to idx 4 failed\n");
    // Failed lookups are the script's errors and go to their own log; the program's log stays
    // empty.
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeTest, NodeWithoutChildrenAnswersEveryAccessWithAnErrorOrNothing) {
    const auto plain = PlainNode::create(OMType::Int);
    struct Case {
        AccessType accessType;
        bool resultIsError;  // else the result handle is left as it was
    };
    // The return value is false in all rows. GET and GET_CREATE still put an Error node into the
    // result, while SET and an unknown access type do not touch it, so a caller must go by the
    // return value and not by the handle being set.
    const Case cases[] = {{AccessType::GET, true}, {AccessType::GET_CREATE, true}, {AccessType::SET, false},
                          {static_cast<AccessType>(9), false}};
    for (const Case& c : cases) {
        // The result handles start out filled, because with empty ones "left as it was" could not
        // be told from "reset".
        const OMNodePtr given = makeInt(7);
        OMNodePtr byKey = given;
        OMNodePtr byIndex = given;
        EXPECT_FALSE(plain->accessOMNodeResolved(OMScopePtr(), OMArgList(), c.accessType, "k", byKey));
        EXPECT_FALSE(plain->accessOMNodeResolved(OMScopePtr(), OMArgList(), c.accessType, size_t{0}, byIndex));
        for (const OMNodePtr& result : {byKey, byIndex}) {
            ASSERT_TRUE(result);
            if (c.resultIsError) {
                EXPECT_EQ(result->getType(), OMType::Error);
            } else {
                EXPECT_EQ(result, given);
            }
        }
    }
    OMNodePtr result;
    // The read-only form behaves like GET: false, with an Error node in the result.
    EXPECT_FALSE(plain->accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), "k", result));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->getType(), OMType::Error);
    EXPECT_FALSE(plain->contains("k"));
    EXPECT_EQ(plain->getOMNode(size_t{3})->getType(), OMType::Error);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeTest, ReadOnlyUnresolvedAccessRefusesArgumentLists) {
    const StoredPtr array = makeArray({makeInt(1), makeInt(2)});
    // One list is empty and one has an element. Both are refused, so the check is on the presence
    // of a list, not on its size; no arguments means an empty handle.
    for (const OMArgList& args : {std::make_shared<OMArray>(), std::make_shared<OMArray>(1, makeInt(0))}) {
        clearLogLines();
        const OMNodePtr untouched = makeInt(9);
        OMNodePtr result = untouched;
        // Starts as true, so that the false below must have been written by the call.
        bool success = true;
        CallTask::run([&](const TaskPtr& task) {
            array->accessOMNodeReadOnlyUnresolved_yielding(task, success, OMScopePtr(), args, "1", result);
        });
        EXPECT_FALSE(success);
        EXPECT_EQ(result, untouched);
        EXPECT_TRUE(logged("SANITY_CHECK failed: '! unresolvedArgumentList' evaluates to false"));
    }
    // Without arguments it reads, by key and by index, also resumed step by step.
    for (int64_t budget : {int64_t{-2}, int64_t{0}}) {
        // Handles and flags are captured by reference and written when the task gets there, so
        // they have to outlive the whole run.
        OMNodePtr byKey;
        OMNodePtr byIndex;
        bool keySuccess = false;
        bool indexSuccess = false;
        CallTask::run(
            [&](const TaskPtr& task) {
                array->accessOMNodeReadOnlyUnresolved_yielding(task, keySuccess, OMScopePtr(), OMArgList(), "1",
                                                                byKey);
            },
            budget);
        CallTask::run(
            [&](const TaskPtr& task) {
                array->accessOMNodeReadOnlyUnresolved_yielding(task, indexSuccess, OMScopePtr(), OMArgList(),
                                                                size_t{0}, byIndex);
            },
            budget);
        EXPECT_TRUE(keySuccess);
        EXPECT_TRUE(indexSuccess);
        // The key "1" reached the element at index 1, and as the very node the array holds, not a
        // copy.
        EXPECT_EQ(byKey, array->getArray()->at(1));
        EXPECT_EQ(byIndex, array->getArray()->at(0));
    }
}

TEST_F(OMNodeTest, UnresolvedAccessWithoutArgumentsGoesToTheResolvedAccess) {
    const StoredPtr map = OMStored::mapFactory();
    OMNodePtr created;
    bool success = false;
    // run returns the number of slices the task took. Budget 0 forces it to pause, so the check
    // for more than one slice proves that the access was really interrupted and resumed.
    const int slices = CallTask::run(
        [&](const TaskPtr& task) {
            map->accessOMNodeUnresolved_yielding(task, success, OMScopePtr(), OMArgList(), AccessType::GET_CREATE,
                                                 "k", created);
        },
        0);
    EXPECT_GT(slices, 1);
    EXPECT_TRUE(success);
    ASSERT_TRUE(created);
    // GET_CREATE stores the new child in the map and hands out that same node, so writing to the
    // result changes the map.
    EXPECT_EQ(map->getMap()->at("k"), created);
}

TEST_F(OMNodeTest, DataStructureIndexFollowsTheChildWhenItMoves) {
    enableScriptErrorLog();
    const StoredPtr a = makeInt(1);
    const StoredPtr b = makeInt(2);
    const StoredPtr c = makeInt(3);
    const StoredPtr array = makeArray({a, b, c});
    // Linking gives each child its parent and its place; c starts at index 2.
    ASSERT_TRUE(array->setIsDataStructure(true));
    EXPECT_EQ(c->getDataStructureParent(), array);
    EXPECT_EQ(c->getDataStructureIdx(), 2u);
    EXPECT_EQ(c->getDataStructureKey(), "2");
    // Two removals at the front shift c from index 2 to 0 without c being told.
    array->erase(size_t{0});
    array->erase(size_t{0});
    // The remembered index 2 is tried first and fails, since one element is left, and then c is
    // found at 0. That miss accounts for the single line in the script error log; the key lookup
    // after it adds none, so the new index has been kept.
    EXPECT_EQ(c->getDataStructureIdx(), 0u);
    EXPECT_EQ(c->getDataStructureKey(), "0");
    EXPECT_EQ(scriptErrorLog(), "access to idx 2 failed\n");
    // Removed from its Array: no index, and the link is dropped.
    EXPECT_EQ(a->getDataStructureIdx(), static_cast<size_t>(-1));
    EXPECT_FALSE(a->getDataStructureParent());
    EXPECT_EQ(a->getDataStructureKey(), "");
}

TEST_F(OMNodeTest, DataStructureKeyInAMap) {
    // Short keys, keys at and past the length the node caches, and long ones: each is found the same way.
    struct Case {
        std::string key;
        std::string movedTo;
    } cases[] = {
        {"k", "m"},
        {"fourteen-chars", "fourteen-other"},
        {"fifteen-chars-x", "fifteen-chars-y"},
        {std::string(40, 'a'), std::string(41, 'b')},
        {"short", std::string(30, 'c')},
    };
    for (const Case& c : cases) {
        const StoredPtr child = makeInt(1);
        const StoredPtr other = makeInt(2);
        // The sibling's key is the child's key plus one character. A comparison that stopped at a
        // cached front part would mix up pairs such as "fifteen-chars-x" and "fifteen-chars-x2".
        const StoredPtr map = makeMap({{c.key, child}, {c.key + "2", other}});
        ASSERT_TRUE(map->setIsDataStructure(true));
        EXPECT_EQ(child->getDataStructureKey(), c.key);
        // The second question may be answered from what the first one remembered and must give the
        // same key.
        EXPECT_EQ(child->getDataStructureKey(), c.key) << "asked again";
        EXPECT_EQ(other->getDataStructureKey(), c.key + "2");
        // A child of a Map has no index; the largest size_t stands for that.
        EXPECT_EQ(child->getDataStructureIdx(), static_cast<size_t>(-1));
        // Moved to another key: found again by the walk.
        map->getMap()->erase(c.key);
        (*map->getMap())[c.movedTo] = child;
        // The entry was moved in the underlying map directly, so the child had no notice of it and
        // still remembers the old key.
        EXPECT_EQ(child->getDataStructureKey(), c.movedTo);
        EXPECT_EQ(other->getDataStructureKey(), c.key + "2");
        map->getMap()->erase(c.movedTo);
        // Once the walk finds the child under no key, the answer is an empty key and the parent
        // link is gone, as with the Array.
        EXPECT_EQ(child->getDataStructureKey(), "");
        EXPECT_FALSE(child->getDataStructureParent());
    }
}

TEST_F(OMNodeTest, LinkingKeepsTheFirstKeyOfTheSameParent) {
    const StoredPtr parent = OMStored::mapFactory();
    const StoredPtr child = makeInt(1);
    (*parent->getMap())["first"] = child;
    (*parent->getMap())["second"] = child;
    ASSERT_TRUE(child->setDataStructureParent(parent, "first"));
    EXPECT_TRUE(child->isDataStructure());
    // Linking again to the same parent succeeds but changes nothing as long as the first key still
    // leads to the child.
    ASSERT_TRUE(child->setDataStructureParent(parent, "second"));
    EXPECT_EQ(child->getDataStructureKey(), "first");
    // An empty parent unlinks.
    ASSERT_TRUE(child->setDataStructureParent(OMNodePtr(), "x"));
    EXPECT_FALSE(child->isDataStructure());
    EXPECT_FALSE(child->getDataStructureParent());
}

TEST_F(OMNodeTest, LinkingCopiesAChildThatBelongsToAnotherStructure) {
    const StoredPtr shared = makeArray({makeInt(5)});
    const StoredPtr other = makeMap({{"x", shared}});
    // Linked first, so it owns the shared array. Linking the other map first would leave the copy
    // on this side.
    ASSERT_TRUE(other->setIsDataStructure(true));
    ASSERT_EQ(shared->getDataStructureParent(), other);

    const StoredPtr mine = makeMap({{"y", shared}, {"z", makeInt(1)}});
    ASSERT_TRUE(mine->setIsDataStructure(true));
    // Read from the map after linking, because the entry now holds a different node; the handle
    // named shared still points to the original.
    const OMNodePtr copy = mine->getMap()->at("y");
    EXPECT_NE(copy, shared);
    EXPECT_EQ(copy->toString(), "[5]");
    EXPECT_EQ(copy->getDataStructureParent(), mine);
    EXPECT_EQ(copy->getDataStructureKey(), "y");
    // The copy is deep, and its own child is linked to it.
    const OMNodePtr copiedElement = copy->getOMNode(size_t{0});
    EXPECT_NE(copiedElement, shared->getArray()->at(0));
    EXPECT_EQ(copiedElement->getDataStructureParent(), copy);
    // The other structure keeps its own child.
    EXPECT_EQ(other->getMap()->at("x"), shared);
    EXPECT_EQ(shared->getDataStructureParent(), other);
}

TEST_F(OMNodeTest, UnlinkingReachesEveryLevel) {
    const StoredPtr leaf = makeInt(1);
    const StoredPtr inner = makeArray({leaf});
    const StoredPtr root = makeMap({{"inner", inner}});
    ASSERT_TRUE(root->setIsDataStructure(true));
    EXPECT_TRUE(leaf->isDataStructure());
    // Called on the root alone; the loop checks that the call went down two levels.
    ASSERT_TRUE(root->setIsDataStructure(false));
    for (const StoredPtr& node : {inner, leaf}) {
        EXPECT_FALSE(node->isDataStructure());
        EXPECT_FALSE(node->getDataStructureParent());
    }
}

// The linking reads the container's own children while it replaces some of them with copies: every child
// after a replaced one is still linked, in an Array and in a Map, and a Map child that may not be read is
// left unlinked.
TEST_F(OMNodeTest, LinkingGoesOnPastReplacedChildrenAndSkipsUnreadableOnes) {
    const StoredPtr sharedFirst = makeArray({makeInt(5)});
    const StoredPtr sharedMiddle = makeMap({{"v", makeInt(6)}});
    const StoredPtr other = makeMap({{"first", sharedFirst}, {"middle", sharedMiddle}});
    // Makes both shared nodes belong to this structure, so that the containers below have to copy
    // them.
    ASSERT_TRUE(other->setIsDataStructure(true));

    const StoredPtr hidden = makeInt(7);
    const StoredPtr last = makeString("z");
    // The nodes to be copied sit at "a" and "c" with other children behind each, so a walk that
    // lost its place on replacing an entry would miss "b" or "e".
    const StoredPtr map = makeMap({{"a", sharedFirst}, {"b", makeInt(1)}, {"c", sharedMiddle}, {"d", hidden},
                                   {"e", last}});
    // Permissions of 0 take away reading too, which puts "d" out of reach of the linking.
    ASSERT_TRUE(map->setAttrPermissions("d", 0));
    const StoredPtr afterCopy = makeInt(2);
    const StoredPtr array = makeArray({sharedMiddle, afterCopy, sharedFirst});
    ASSERT_TRUE(map->setIsDataStructure(true));
    ASSERT_TRUE(array->setIsDataStructure(true));

    for (const char* key : {"a", "c"}) {
        const OMNodePtr copy = map->getMap()->at(key);
        EXPECT_NE(copy, key[0] == 'a' ? OMNodePtr(sharedFirst) : OMNodePtr(sharedMiddle)) << key;
        EXPECT_EQ(copy->getDataStructureParent(), map) << key;
        EXPECT_EQ(copy->getDataStructureKey(), key);
    }
    EXPECT_EQ(map->getMap()->at("b")->getDataStructureParent(), map);
    EXPECT_EQ(last->getDataStructureParent(), map);
    EXPECT_EQ(last->getDataStructureKey(), "e");
    // The unreadable child is neither replaced nor linked: the map still holds the same node, and
    // that node has no parent.
    EXPECT_EQ(map->getMap()->at("d"), hidden);
    EXPECT_FALSE(hidden->getDataStructureParent());

    // Here the first and the last element are replaced, with an unshared one between them that
    // keeps its node.
    EXPECT_NE(array->getArray()->at(0), sharedMiddle);
    EXPECT_EQ(array->getArray()->at(0)->getDataStructureParent(), array);
    EXPECT_EQ(afterCopy->getDataStructureParent(), array);
    EXPECT_EQ(afterCopy->getDataStructureKey(), "1");
    EXPECT_NE(array->getArray()->at(2), sharedFirst);
    EXPECT_EQ(array->getArray()->at(2)->getDataStructureKey(), "2");
    // The other structure keeps its own children.
    EXPECT_EQ(sharedFirst->getDataStructureParent(), other);
    EXPECT_EQ(sharedMiddle->getDataStructureParent(), other);

    // Unlinking leaves the unreadable child alone too, and unlinks the rest.
    ASSERT_TRUE(map->setIsDataStructure(false));
    EXPECT_FALSE(last->getDataStructureParent());
    EXPECT_FALSE(map->getMap()->at("a")->getDataStructureParent());
}

TEST_F(OMNodeTest, SelectorIsThePathFromTheRoot) {
    const StoredPtr target = makeInt(2);
    const StoredPtr val5 = makeArray({makeInt(1), target});
    const StoredPtr other = makeMap({{"val5", val5}});
    const StoredPtr root = makeMap({{"other", other}, {"main", makeInt(0)}});
    ASSERT_TRUE(root->setIsDataStructure(true));
    // The path is put together from each node's key in its parent: index 1 in val5, val5 in other,
    // other in the root. The root adds no part of its own.
    EXPECT_EQ(target->getSelector(), "/other/val5/1");
    EXPECT_EQ(other->getSelector(), "/other");
    EXPECT_EQ(root->getSelector(), "");
    // A node in no structure gives an empty selector just like a root does, so an empty one does
    // not tell them apart.
    EXPECT_EQ(makeInt(1)->getSelector(), "");
}

TEST_F(OMNodeTest, ClearUnlinksAndMakesUndefined) {
    const StoredPtr child = makeString("x");
    const StoredPtr map = makeMap({{"k", child}});
    ASSERT_TRUE(map->setIsDataStructure(true));
    // Clears the value and the link together: the child no longer counts as part of the map's data
    // structure.
    EXPECT_TRUE(child->clear());
    EXPECT_EQ(child->getType(), OMType::Undefined);
    EXPECT_FALSE(child->isDataStructure());
    EXPECT_FALSE(child->getDataStructureParent());
    EXPECT_EQ(child->getDataStructureKey(), "");
    // True even when the node cannot be made Undefined.
    EXPECT_TRUE(PlainNode::create(OMType::Int)->clear());
}

TEST_F(OMNodeTest, DefaultsOfANodeWithoutChildren) {
    // Reports the type Array but has no storage. The defaults go by what the class implements, not
    // by the type it reports.
    const auto plain = PlainNode::create(OMType::Array);
    EXPECT_EQ(plain->getSize(), 0u);
    EXPECT_FALSE(plain->push(makeInt(1)));
    EXPECT_FALSE(plain->erase("k"));
    EXPECT_FALSE(plain->erase(size_t{0}));
    // These iterators belong to no container; a node without children treats them as already at
    // the end.
    EXPECT_TRUE(plain->atEnd(OMArray::const_iterator()));
    EXPECT_TRUE(plain->atEnd(OMMap::const_iterator()));
    EXPECT_EQ(PlainNode::create()->getType(), OMType::Undefined);

    // clone gives an empty handle while pop below gives an Undefined node. Both log a line, but
    // only the result of clone has to be tested for null.
    EXPECT_FALSE(plain->clone(0));
    EXPECT_TRUE(logged("should be overridden"));
    const OMNodePtr popped = plain->pop();
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->getType(), OMType::Undefined);
    EXPECT_TRUE(logged("unimplemented pop()"));
}

TEST_F(OMNodeTest, LinkingAContainerThatHoldsItselfEnds) {
    const StoredPtr array = makeArray({makeInt(1)});
    // The array is now its own second element, so a walk that simply followed children would never
    // end.
    array->push(array);
    EXPECT_TRUE(array->setIsDataStructure(true));
    EXPECT_TRUE(array->getArray()->at(0)->isDataStructure());
    EXPECT_TRUE(array->setIsDataStructure(false));
    EXPECT_EQ(array->getSelector(), "");
    // Breaks the cycle: as long as the array holds a handle to itself, its reference count cannot
    // reach zero.
    array->getArray()->clear();
}

// A tree deeper than the walk limit is linked down to the limit, without a line: no walk of a path goes deeper.
TEST_F(OMNodeTest, LinkingStopsAtTheWalkLimit) {
    // chain[n] lies n levels below the front, with 1010 arrays nested in all. Level 999 must be
    // linked and level 1005 must not, so the limit lies between the two.
    std::vector<StoredPtr> chain{OMStored::arrayFactory()};
    for (int level = 1; level < 1010; ++level) {
        chain.push_back(OMStored::arrayFactory());
        chain[chain.size() - 2]->push(chain.back());
    }
    EXPECT_TRUE(chain.front()->setIsDataStructure(true));
    EXPECT_TRUE(logLines().empty());
    EXPECT_TRUE(chain[999]->isDataStructure());
    EXPECT_FALSE(chain[1005]->getDataStructureParent());
    // Emptied from the top while chain still holds each array, so no release has to run down
    // through a thousand nested levels.
    for (const StoredPtr& level : chain) level->getArray()->clear();
}

// --- script error log -------------------------------------------------------------------------------

TEST_F(OMNodeTest, ScriptErrorLogIsOffUntilSwitchedOn) {
    // Setting a file does not switch the log on. The test counts on starting with the log off.
    OMNode::setScriptErrorLogFile(logPath());
    EXPECT_FALSE(OMNode::getLogScriptError());
    OMNode::logScriptError("ignored");
    // The dropped message did not even create the file.
    EXPECT_EQ(std::fopen(logPath().c_str(), "r"), nullptr);
    EXPECT_EQ(OMNode::getScriptErrorLogFile(), logPath());
}

TEST_F(OMNodeTest, ScriptErrorLogAppendsOneLinePerMessage) {
    // Text already in the file shows that messages are appended and that the file is not started
    // afresh.
    writeFile("script-errors.log", "before\n");
    enableScriptErrorLog();
    EXPECT_TRUE(OMNode::getLogScriptError());
    OMNode::logScriptError("first");
    OMNode::logScriptError("second\n");
    OMNode::logScriptError("third");
    // A line end is added to each message even if it brings its own, so "second\n" is followed by
    // an empty line.
    EXPECT_EQ(scriptErrorLog(), "before\nfirst\nsecond\n\nthird\n");
}

TEST_F(OMNodeTest, ScriptErrorLogInAMissingFolderDropsTheMessage) {
    OMNode::setLogScriptError(true);
    // The folder does not exist and is not created, so the file cannot be opened; the message is
    // lost without a line in the program's log.
    OMNode::setScriptErrorLogFile(tempDir() + "missing/errors.log");
    OMNode::logScriptError("lost");
    EXPECT_EQ(std::fopen((tempDir() + "missing/errors.log").c_str(), "r"), nullptr);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeTest, ScriptErrorLogWithoutAFileGoesToStandardError) {
    OMNode::setLogScriptError(true);
    // The capture has to start before the message is written. Standard error gets the same added
    // line end as a file.
    testing::internal::CaptureStderr();
    OMNode::logScriptError("to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

} // namespace
} // namespace QvlNodeTesting

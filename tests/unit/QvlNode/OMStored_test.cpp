// The stored value node: factories, typed getters and setters, the hold on a GUID, containers, key order,
// permissions, rewrapping, the live-node count and the release of deep trees.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FakeNodes.h"
#include "OMNodeTestHelpers.h"
#include "OMStoredTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlObject/QvlGUID.h"

namespace {

using namespace QvlStoredTesting;
using Qvl::FunctionSignature;
using Qvl::GUIDClass;
using Qvl::GUIDValue;
using Qvl::IOMNode;
using Qvl::OMArgList;
using Qvl::OMArray;
using Qvl::OMMap;

// Covers one node class through its public calls: a factory makes a node, setters change its type
// and value, and getters read it back. Two further checks run alongside. The log lines show
// whether a call was silently tolerated or reported as a failed check, and the count of nodes made
// since set-up shows whether nodes are released. Tests that expect no complaint therefore end by
// requiring an empty log, and a getter that starts to log on a type mismatch will fail many of
// them at once.
class OMStoredTest : public StoredTest {};

TEST_F(OMStoredTest, NewNodeIsUndefinedWithZeroValues) {
    const StoredPtr node = OMStored::undefinedFactory();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getType(), OMType::Undefined);
    EXPECT_EQ(node->getSize(), 0u);
    EXPECT_EQ(node->getString(), "");
    EXPECT_EQ(node->getInt(), 0);
    EXPECT_EQ(node->getFloat(), 0.0);
    EXPECT_FALSE(node->getBool());
    // A node of another type gives a null pointer here, while a GUID node that was given no GUID
    // returns the null GUID object. Callers can tell the two apart.
    EXPECT_EQ(node->getGUID(), nullptr);
    EXPECT_FALSE(node->getExpression());
    EXPECT_FALSE(node->getFunctionSignature());
    EXPECT_TRUE(node->getMapKeys().empty());
    // The node hands out an owning pointer to itself, so the address must match; a copy would fail
    // here.
    EXPECT_EQ(node->getOMStoredPtr().get(), node.get());
    EXPECT_TRUE(logLines().empty());
}

// Every factory against every typed getter: the payload shows only through the getter of its own type.
TEST_F(OMStoredTest, FactoriesGiveTheirTypeAndGettersGiveZeroOnMismatch) {
    // Both objects are shared by the table rows and the loop, because the loop compares addresses:
    // a factory has to keep the very object it was given, not a copy of it.
    const auto signature = FunctionSignature::factory();
    const auto body = std::make_shared<FakeExpression>("x + 1");
    // Each row lists what every getter must return, so a zero or empty text mostly stands for "not
    // this type". Getters do not convert: the Int -7 reads 0.0 through getFloat, and the Float 3.0
    // stays a Float and reads 0 through getInt. A NaN double given to the factory becomes the type
    // NaN, whose getFloat is 0.0 and not a NaN.
    struct Case {
        const char* name;
        StoredPtr node;
        OMType type;
        bool b;
        int64_t i;
        double f;
        int64_t d;
        std::string s;
        size_t size;
    } cases[] = {
        {"undefined", OMStored::undefinedFactory(), OMType::Undefined, false, 0, 0.0, 0, "", 0},
        {"null", OMStored::nullFactory(), OMType::Null, false, 0, 0.0, 0, "", 0},
        {"nan", OMStored::nanFactory(), OMType::NaN, false, 0, 0.0, 0, "", 0},
        {"error", OMStored::errorFactory(), OMType::Error, false, 0, 0.0, 0, "", 0},
        {"array", OMStored::arrayFactory(), OMType::Array, false, 0, 0.0, 0, "", 0},
        {"map", OMStored::mapFactory(), OMType::Map, false, 0, 0.0, 0, "", 0},
        {"date", OMStored::dateFactory(42), OMType::Date, false, 0, 0.0, 42, "", 0},
        {"string", OMStored::factory(std::string("abc")), OMType::String, false, 0, 0.0, 0, "abc", 0},
        {"chars", OMStored::factory("xyz"), OMType::String, false, 0, 0.0, 0, "xyz", 0},
        {"int", OMStored::factory(int64_t{-7}), OMType::Int, false, -7, 0.0, 0, "", 0},
        {"float", OMStored::factory(2.5), OMType::Float, false, 0, 2.5, 0, "", 0},
        {"integral float", OMStored::factory(3.0), OMType::Float, false, 0, 3.0, 0, "", 0},
        {"bool", OMStored::factory(true), OMType::Bool, true, 0, 0.0, 0, "", 0},
        {"float NaN", OMStored::factory(std::nan("")), OMType::NaN, false, 0, 0.0, 0, "", 0},
        {"vector", OMStored::factory(OMArgList(new OMArray{OMStored::nullFactory()})), OMType::Array, false, 0, 0.0,
         0, "", 1},
        {"map handle", OMStored::factory(std::make_shared<OMMap>(OMMap{{"k", OMStored::nullFactory()}})),
         OMType::Map, false, 0, 0.0, 0, "", 1},
        {"function", OMStored::factory(signature, body), OMType::Function, false, 0, 0.0, 0, "", 0},
        {"expression", OMStored::factory(std::shared_ptr<Qvl::OMExpression>(body)), OMType::Expression, false, 0,
         0.0, 0, "", 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.node) << c.name;
        EXPECT_EQ(c.node->getType(), c.type) << c.name;
        EXPECT_EQ(c.node->getBool(), c.b) << c.name;
        EXPECT_EQ(c.node->getInt(), c.i) << c.name;
        EXPECT_EQ(c.node->getFloat(), c.f) << c.name;
        EXPECT_EQ(c.node->getDate(), c.d) << c.name;
        EXPECT_EQ(c.node->getString(), c.s) << c.name;
        EXPECT_EQ(c.node->getSize(), c.size) << c.name;
        // Function and Expression both keep their body in the place getExpression reads, so the
        // body alone does not tell them apart; only a Function also has a signature.
        const bool holdsBody = c.type == OMType::Function || c.type == OMType::Expression;
        EXPECT_EQ(c.node->getExpression().get(), holdsBody ? body.get() : nullptr) << c.name;
        EXPECT_EQ(c.node->getFunctionSignature().get(), c.type == OMType::Function ? signature.get() : nullptr)
            << c.name;
        // On a mismatch the container getters return an empty handle, not an empty container, so a
        // caller must test the handle before using it.
        EXPECT_EQ(c.node->getArray() != nullptr, c.type == OMType::Array) << c.name;
        EXPECT_EQ(c.node->getMap() != nullptr, c.type == OMType::Map) << c.name;
    }
    // Asking for the wrong type is ordinary use and must stay silent.
    EXPECT_TRUE(logLines().empty());
}

// The setter differs from the factory here: factory(NaN) gives a node of type NaN, while set(NaN)
// gives a Float whose value is NaN. Code that looks only at the type misses the second form, so
// both have to be handled.
TEST_F(OMStoredTest, SetNaNOnANodeStoresAFloat) {
    const StoredPtr node = OMStored::undefinedFactory();
    EXPECT_TRUE(node->set(std::nan("")));
    EXPECT_EQ(node->getType(), OMType::Float);
    EXPECT_TRUE(std::isnan(node->getFloat()));
}

// Takes one node through String, Array, Int, Map and GUID in turn, so that each step could expose
// something left by the one before.
TEST_F(OMStoredTest, EverySetterReplacesTheWholePreviousValue) {
    const StoredPtr node = OMStored::factory(std::string("text"));
    ASSERT_TRUE(node->setEmptyArray());
    ASSERT_TRUE(node->push(OMStored::factory(int64_t{1})));
    ASSERT_TRUE(node->set(int64_t{5}));
    // No payload of an earlier type survives: size, text and container handles are gone.
    EXPECT_EQ(node->getSize(), 0u);
    EXPECT_FALSE(node->getArray());
    ASSERT_TRUE(node->setEmptyMap());
    // The 5 set before must not show through the new Map.
    EXPECT_EQ(node->getInt(), 0);
    EXPECT_TRUE(node->setGUID(nullptr));
    EXPECT_EQ(node->getType(), OMType::GUID);
    EXPECT_FALSE(node->getMap());
    EXPECT_EQ(node->getSize(), 0u);
    // A GUID node without a GUID holds the null GUID object.
    EXPECT_EQ(node->getGUID(), GUIDClass::factoryFromValue(GUIDValue{}));
    // Comparing raw pointers is enough, since GUIDs are interned: one value has one object.
    GUIDClass* guid = GUIDClass::factoryFromValue(GUIDValue{1, 2});
    EXPECT_TRUE(node->setGUID(guid));
    EXPECT_EQ(node->getGUID(), guid);
    EXPECT_TRUE(logLines().empty());
}

// A GUID node holds its GUID while it has it: set again, the hold stays one; a copy holds its own; another value
// or the node's end gives it back.
TEST_F(OMStoredTest, AGUIDNodeHoldsItsGUIDWhileItHasIt) {
    // Hold counts of the first GUID, relative to the start: +1 when set, still +1 when set again,
    // +2 with the copy, +1 once the node takes the other GUID, and back to 0 when the copy goes.
    // The other GUID goes from 1 to 0 when the node becomes an Int. A missed release would keep a
    // GUID interned for good, and one release too many could free it under a node that still
    // points to it.
    GUIDClass* guid = GUIDClass::factoryFromValue(GUIDValue{0x6D, 0x1D});
    GUIDClass* other = GUIDClass::factoryFromValue(GUIDValue{0x6D, 0x2D});
    const uint32_t before = guid->getHoldCount();
    StoredPtr node = OMStored::undefinedFactory();
    ASSERT_TRUE(node->setGUID(guid));
    EXPECT_EQ(guid->getHoldCount(), before + 1);
    ASSERT_TRUE(node->setGUID(guid));
    EXPECT_EQ(guid->getHoldCount(), before + 1);
    StoredPtr copy = OMStored::cloneFactory(*node, 0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getGUID(), guid);
    EXPECT_EQ(guid->getHoldCount(), before + 2);
    ASSERT_TRUE(node->setGUID(other));
    EXPECT_EQ(guid->getHoldCount(), before + 1);
    // This count is absolute, not relative, so nothing else in the test program may keep a hold on
    // this value.
    EXPECT_EQ(other->getHoldCount(), 1u);
    ASSERT_TRUE(node->set(int64_t{7}));
    EXPECT_EQ(other->getHoldCount(), 0u);
    copy.reset();
    EXPECT_EQ(guid->getHoldCount(), before);
    EXPECT_TRUE(logLines().empty());
}

// A setter has to check its argument before it clears the node. In the other order a refused call
// would return false and still lose the old value; here the Int 5 must survive three refusals.
TEST_F(OMStoredTest, NullContainerIsRefusedBeforeTheReset) {
    const StoredPtr node = OMStored::factory(int64_t{5});
    EXPECT_FALSE(node->set(OMArgList()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'array' evaluates to false"));
    EXPECT_FALSE(node->set(std::shared_ptr<OMMap>()));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'map' evaluates to false"));
    // The cast selects the overload for C strings. A null pointer is refused and does not become
    // an empty text.
    EXPECT_FALSE(node->set(static_cast<const char*>(nullptr)));
    EXPECT_EQ(node->getType(), OMType::Int);
    EXPECT_EQ(node->getInt(), 5);
}

// The argument may refer to the handle inside the node itself. A setter that cleared the node
// before taking its own hold on the container would then read an emptied handle, or free the
// container it is about to store.
TEST_F(OMStoredTest, SettingANodeFromItsOwnPayloadKeepsThePayload) {
    const StoredPtr array = intArray({1, 2});
    const OMArgList& own = array->getArray();
    EXPECT_TRUE(array->set(own));
    EXPECT_EQ(intsOf(*array), (std::vector<int64_t>{1, 2}));
    const StoredPtr map = OMStored::mapFactory();
    // The same case for a Map, with the node's own handle passed straight back in.
    EXPECT_TRUE(map->set(map->getMap()));
    EXPECT_EQ(map->getType(), OMType::Map);
    EXPECT_TRUE(logLines().empty());
}

// Setting from a node returns a handle to the target, not to the source. With the node as its own
// source, clearing first would lose the 3.
TEST_F(OMStoredTest, SetFromNodeHandlesSelfAndEmptyHandle) {
    const StoredPtr node = OMStored::factory(int64_t{3});
    EXPECT_EQ(node->set(*node).get(), static_cast<IOMNode*>(node.get()));
    EXPECT_EQ(node->getInt(), 3);
    // An empty node handle is a valid argument and makes the node Undefined, unlike an empty array
    // or map handle, which is refused and leaves the node as it was.
    EXPECT_EQ(node->set(OMNodePtr()).get(), static_cast<IOMNode*>(node.get()));
    EXPECT_EQ(node->getType(), OMType::Undefined);
}

TEST_F(OMStoredTest, ExpressionIsOnlyVisibleWhileTheTypeSaysSo) {
    const StoredPtr node = OMStored::undefinedFactory();
    ASSERT_TRUE(node->set(std::shared_ptr<Qvl::OMExpression>(std::make_shared<FakeExpression>("a"))));
    ASSERT_TRUE(node->getExpression());
    ASSERT_TRUE(node->setNull());
    EXPECT_FALSE(node->getExpression());
    // The getter looks at the type first, so a Null node gives an empty handle without reaching
    // the check on the expression.
    EXPECT_TRUE(logLines().empty());
    // An Expression node without an expression is reported when the expression is asked for.
    ASSERT_TRUE(node->set(std::shared_ptr<Qvl::OMExpression>()));
    EXPECT_FALSE(node->getExpression());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fExpression' evaluates to false"));
}

// The array stores the handle it is given and makes no copy, so a change made through the caller's
// handle also shows in the array.
TEST_F(OMStoredTest, PushSharesAndPopReturnsTheSameNode) {
    const StoredPtr array = OMStored::arrayFactory();
    const StoredPtr child = OMStored::factory(int64_t{10});
    EXPECT_TRUE(array->push(child));
    EXPECT_EQ(array->getSize(), 1u);
    EXPECT_EQ(array->pop().get(), static_cast<IOMNode*>(child.get()));
    EXPECT_EQ(array->getSize(), 0u);

    // Popping where there is nothing to pop still returns a usable handle, to an Undefined node,
    // so callers need no null test. Neither node may change: the Int stays an Int and the array
    // stays an empty array.
    struct Case {
        const char* name;
        StoredPtr node;
    } cases[] = {{"empty array", OMStored::arrayFactory()}, {"int", OMStored::factory(int64_t{4})}};
    for (const auto& c : cases) {
        const OMType before = c.node->getType();
        const OMNodePtr popped = c.node->pop();
        ASSERT_TRUE(popped) << c.name;
        EXPECT_EQ(popped->getType(), OMType::Undefined) << c.name;
        EXPECT_EQ(c.node->getType(), before) << c.name;
        EXPECT_EQ(c.node->getSize(), 0u) << c.name;
    }
    // A push to a node that is not an Array returns false without logging, and the node is not
    // turned into an Array.
    EXPECT_FALSE(OMStored::factory(int64_t{4})->push(child));
    EXPECT_FALSE(OMStored::mapFactory()->push(child));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredTest, SizeCountsOnlyContainerChildren) {
    // getMap returns the node's live container, so entries added through it count in the node's
    // size at once.
    const StoredPtr map = OMStored::mapFactory();
    map->getMap()->emplace("a", OMStored::nullFactory());
    map->getMap()->emplace("b", OMStored::nullFactory());
    // The text has four characters, yet its size is 0: getSize is not a text length.
    EXPECT_EQ(OMStored::factory(std::string("four"))->getSize(), 0u);
    EXPECT_EQ(intArray({1, 2, 3})->getSize(), 3u);
    EXPECT_EQ(map->getSize(), 2u);
}

// Upper case sorts before lower case, as 'Z' is 0x5A and 'a' is 0x61, and a prefix comes before
// the longer key, so "apple" precedes "apple2".
TEST_F(OMStoredTest, MapKeysComeInByteOrder) {
    const StoredPtr map = OMStored::mapFactory();
    for (const char* key : {"pear", "apple", "Zoo", "apple2"}) map->getMap()->emplace(key, OMStored::nullFactory());
    EXPECT_EQ(map->getMapKeys(), (std::vector<std::string>{"Zoo", "apple", "apple2", "pear"}));
    EXPECT_TRUE(intArray({1})->getMapKeys().empty());
}

// An attribute without an entry reads as 7, the full set, so granting 7 reads the same as never
// having set anything.
TEST_F(OMStoredTest, PermissionTableNeverHoldsTheFullSet) {
    const StoredPtr map = OMStored::mapFactory();
    EXPECT_EQ(map->getAttrPermissions("a"), 7u);
    EXPECT_TRUE(map->setAttrPermissions("a", 7));
    EXPECT_EQ(map->getAttrPermissions("a"), 7u);
    EXPECT_TRUE(map->setAttrPermissions("a", 5));
    EXPECT_EQ(map->getAttrPermissions("a"), 5u);
    EXPECT_EQ(map->getAttrPermissions("b"), 7u);
    // Zero is a real setting and not a sign of absence. A lookup that took 0 for "no entry" would
    // return 7 here and grant everything.
    EXPECT_TRUE(map->setAttrPermissions("a", 0));
    EXPECT_EQ(map->getAttrPermissions("a"), 0u);
    EXPECT_TRUE(map->setAttrPermissions("a", 7));
    EXPECT_EQ(map->getAttrPermissions("a"), 7u);
    // The table is independent of the value.
    ASSERT_TRUE(map->setAttrPermissions("c", 1));
    ASSERT_TRUE(map->set(int64_t{1}));
    EXPECT_EQ(map->getAttrPermissions("c"), 1u);
}

// The permission table and a Function's signature are kept apart from the common payload: each is there only
// once set, and neither disturbs the other when the node changes type.
TEST_F(OMStoredTest, PermissionTableAndSignatureAreMadeOnlyWhenSet) {
    const StoredPtr function = QvlNodeTesting::makeFunction("f", {"a", "b"}, "a + b");
    ASSERT_TRUE(function->getFunctionSignature());
    // The list is copied out first, so that the later comparison would notice if making the
    // permission table disturbed the signature.
    const std::vector<std::string> parameters = function->getFunctionSignature()->getParameterList();
    EXPECT_FALSE(function->hasAttrPermissionTable());
    EXPECT_FALSE(OMStored::mapFactory()->hasAttrPermissionTable());
    EXPECT_FALSE(OMStored::factory(int64_t{3})->getFunctionSignature());
    ASSERT_TRUE(function->setAttrPermissions("x", OMStored::PERMISSION_READ));
    EXPECT_TRUE(function->hasAttrPermissionTable());
    ASSERT_TRUE(function->getFunctionSignature());
    EXPECT_EQ(function->getFunctionSignature()->getParameterList(), parameters);
    // Another type drops the signature and keeps the table.
    ASSERT_TRUE(function->set(int64_t{1}));
    EXPECT_FALSE(function->getFunctionSignature());
    EXPECT_EQ(function->getAttrPermissions("x"), OMStored::PERMISSION_READ);
    // A node that had a signature and no table has none after it changes type.
    const StoredPtr other = QvlNodeTesting::makeFunction("g", {}, "1");
    ASSERT_TRUE(other->set(std::string("text")));
    EXPECT_FALSE(other->getFunctionSignature());
    // Dropping the signature must not create a table as a side effect; without one, every
    // attribute still reads as fully permitted.
    EXPECT_FALSE(other->hasAttrPermissionTable());
    EXPECT_EQ(other->getAttrPermissions("x"), OMStored::PERMISSION_ALL);
}

TEST_F(OMStoredTest, RewrapKeepsStoredNodesAndCopiesOthers) {
    const StoredPtr stored = OMStored::factory(int64_t{1});
    // The casts select the const and non-const overloads. For a stored node both return that same
    // node, so writes through the result reach the original.
    EXPECT_EQ(OMStored::rewrapFactory(static_cast<IOMNode&>(*stored)).get(), stored.get());
    EXPECT_EQ(OMStored::rewrapFactory(static_cast<const IOMNode&>(*stored)).get(), stored.get());

    const auto plain = std::make_shared<PlainIntNode>(9);
    const StoredPtr rewrapped = OMStored::rewrapFactory(static_cast<IOMNode&>(*plain));
    const std::shared_ptr<const OMStored> constRewrapped = OMStored::rewrapFactory(static_cast<const IOMNode&>(*plain));
    ASSERT_TRUE(rewrapped);
    ASSERT_TRUE(constRewrapped);
    EXPECT_EQ(rewrapped->getType(), OMType::Int);
    EXPECT_EQ(rewrapped->getInt(), 9);
    EXPECT_EQ(constRewrapped->getInt(), 9);
    // Each call on a foreign node makes its own copy, so the two results are separate nodes and a
    // change to one does not reach the other.
    EXPECT_NE(static_cast<const void*>(rewrapped.get()), static_cast<const void*>(constRewrapped.get()));
}

TEST_F(OMStoredTest, CountFollowsLiveNodes) {
    {
        const StoredPtr a = OMStored::undefinedFactory();
        const StoredPtr b = OMStored::factory(int64_t{2});
        const StoredPtr c = intArray({1, 2});
        // Five nodes: a, b, the array and its two Int children. The handles live in an inner block
        // so that the count after it can show all five released.
        EXPECT_EQ(nodesMadeSinceSetUp(), 5);
    }
    EXPECT_EQ(nodesMadeSinceSetUp(), 0);
}

TEST_F(OMStoredTest, ResetReleasesOnlyThisNodesHoldOnASharedMap) {
    const StoredPtr first = OMStored::mapFactory();
    first->getMap()->emplace("k", OMStored::factory(int64_t{1}));
    // The second node takes the same map handle, not a copy of the entries. If the reset emptied
    // the map in place of dropping its own handle, the key "k" would vanish from the second node
    // too.
    const StoredPtr second = OMStored::factory(first->getMap());
    ASSERT_TRUE(first->setUndefined());
    EXPECT_EQ(first->getType(), OMType::Undefined);
    EXPECT_EQ(first->getSize(), 0u);
    EXPECT_EQ(second->getMapKeys(), (std::vector<std::string>{"k"}));
}

// Releasing the root of a very deep tree must not recurse once per level (a release that did would overflow
// the stack well before the smaller depth of the sanitizer build, whose frames are larger).
TEST_F(OMStoredTest, DeepTreesAreReleasedWithoutDeepRecursion) {
    constexpr int kDepth = static_cast<int>(QvlTesting::stressSize(300000, 50000));
    // With a depth of 300000 the kept level is 150000. The containers made at levels 150000 to
    // 299999 survive the block, which is 150000 nodes, and the leaf makes 150001. With 50000 the
    // numbers are 25000 and 25001.
    constexpr int kKeptLevel = kDepth / 2;
    StoredPtr kept;
    {
        StoredPtr current = OMStored::arrayFactory();
        // This handle keeps the whole chain alive while it is built. When the block ends the upper
        // half is released in one go, and that release has to stop at the container still held by
        // `kept`.
        const StoredPtr root = current;
        for (int level = 0; level < kDepth; ++level) {
            // Arrays and Maps alternate down the chain.
            const StoredPtr next = (level % 2) ? OMStored::arrayFactory() : OMStored::mapFactory();
            if (current->getType() == OMType::Map) current->getMap()->emplace("k", next);
            else current->push(next);
            if (level == kKeptLevel) kept = next;
            current = next;
        }
        // Odd levels make Arrays and both depths are even, so the last container is an Array and
        // can take the leaf by push. An odd depth would end on a Map, which refuses a push.
        ASSERT_EQ(current->getType(), OMType::Array);
        current->push(OMStored::factory(int64_t{1}));
    }
    // The part still held elsewhere survives whole: the kept container, those below it and the leaf.
    EXPECT_EQ(nodesMadeSinceSetUp(), kDepth - kKeptLevel + 1);
    int depth = 0;
    // Each container has exactly one child, so the first item of the iterator leads down the
    // chain, and the leaf ends the walk with size 0. Moving `node` on drops its hold on the
    // parent, which stays alive through `kept`.
    for (OMNodePtr node = kept; node->getSize() > 0; ++depth) node = **node->getNodeIterator();
    EXPECT_EQ(depth, kDepth - kKeptLevel);
    // Releases the lower half, itself a deep tree, this time from a Map at the top.
    kept.reset();
    EXPECT_EQ(nodesMadeSinceSetUp(), 0);
}

} // namespace

// The accessor: getter defaults over missing nodes and children, setters that create the missing node, the
// texts logged when a node refuses a value, storing copies and nodes, child access, equality and hash.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlAccessOMNodeReadOnlyByAttrTask.h"
#include "QvlPath/QvlAccessOMNodeReadOnlyByIdxTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::AccessType;
using Qvl::IOMNode;
using Qvl::OMAccessor;
using Qvl::OMFloat;
using Qvl::OMInt;
using Qvl::OMNodePtr;
using Qvl::OMScope;
using Qvl::OMStored;
using Qvl::OMType;

// A node that holds no value and refuses every setter (the default node's behaviour).
class RefusingNode : public Qvl::OMNode {
public:
    // The only override here, so every setter and typed getter is the one inherited from OMNode;
    // RefusalsLogTheRefusedCall relies on the setters returning false.
    std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override { return {}; }
};

// Adds no state of its own; logLines, logged, loggedCount and clearLogLines come from the shared
// fixture.
class OMAccessorTest : public QvlTesting::Fixture {};

// Every getter's default, by index, by key and on the node itself, over an accessor without a node, over a
// Map without the key and over an Array without the index; nothing is logged except getAsBits on the node.
TEST_F(OMAccessorTest, GetterDefaults) {
    // Expected where a numeric read has no node to read. It can't be compared with ==, because NaN
    // is unequal to itself, hence the helper below.
    const double nan = std::nan("");
    struct Case {
        const char* getter;
        // All results are cast to double, so getters returning bool, integers, floats or an enum
        // fit in one table. Getters returning strings, GUIDs and nodes can't be cast and are
        // checked after the loop.
        std::function<double(const OMAccessor&, size_t)> byIdx;
        std::function<double(const OMAccessor&, const std::string&)> byKey;
        std::function<double(const OMAccessor&)> onNode;
        double idxDefault, keyDefault, nodeDefault;
    };
// The method name is written into three lambdas because the index, key and no-argument forms are
// separate overloads. The stringized name also labels the trace and is compared with "getAsBits"
// in the loop below.
#define QVL_GETTER_CASE(name, idxD, keyD, nodeD)                                                           \
    Case {                                                                                                 \
        #name, [](const OMAccessor& a, size_t i) { return static_cast<double>(a.name(i)); },               \
            [](const OMAccessor& a, const std::string& k) { return static_cast<double>(a.name(k)); },      \
            [](const OMAccessor& a) { return static_cast<double>(a.name()); }, idxD, keyD, nodeD           \
    }
    // The numbers are the defaults by index, by key and on the node. They can differ for one
    // getter: getAsNum gives 0 for a missing child but NaN for a missing node, and getAsBits gives
    // -1 by index but 0 by key. getAsBits must stay last, since its log line is looked for after
    // the loop.
    const std::vector<Case> cases = {
        QVL_GETTER_CASE(getAsBool, 0, 0, 0),   QVL_GETTER_CASE(getAsNum, 0, 0, nan),
        QVL_GETTER_CASE(getBool, 0, 0, 0),     QVL_GETTER_CASE(getDate, 0, 0, 0),
        QVL_GETTER_CASE(getFloat, 0, 0, 0),    QVL_GETTER_CASE(getInt, 0, 0, 0),
        QVL_GETTER_CASE(getSize, 0, 0, 0),     QVL_GETTER_CASE(getType, 1, 1, 1),
        QVL_GETTER_CASE(getAsBits, -1, 0, -1),
    };
#undef QVL_GETTER_CASE
    // Treats two NaNs as equal; any other pair must match exactly, which suits defaults that are
    // whole numbers.
    const auto same = [](double expected, double actual) {
        return std::isnan(expected) ? std::isnan(actual) : expected == actual;
    };
    const OMAccessor empty;
    const OMAccessor map(OMStored::mapFactory());
    const OMAccessor array(OMStored::arrayFactory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.getter);
        // Index 99 is past the end of the empty Array and key "missing" is absent from the Map, so
        // all three accessors take the default path in both forms.
        for (const OMAccessor* accessor : {&empty, &map, &array}) {
            EXPECT_TRUE(same(c.idxDefault, c.byIdx(*accessor, 99)));
            EXPECT_TRUE(same(c.keyDefault, c.byKey(*accessor, "missing")));
        }
        // Lines logged up to here are dropped, so the count below belongs to the read on the node
        // itself.
        clearLogLines();
        EXPECT_TRUE(same(c.nodeDefault, c.onNode(empty)));
        EXPECT_EQ(logLines().size(), std::string(c.getter) == "getAsBits" ? 1u : 0u);
    }
    // Still present because getAsBits was the last case and nothing has cleared the log since. A
    // case added behind it would wipe this line.
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fOMNode' evaluates to false"));
    for (const OMAccessor* accessor : {&empty, &map, &array}) {
        EXPECT_EQ(accessor->getString(3), "");
        EXPECT_EQ(accessor->getString("missing"), "");
        EXPECT_EQ(accessor->getAsString("missing"), "");
        EXPECT_EQ(accessor->getGUID("missing"), nullptr);
        EXPECT_FALSE(accessor->getOMNode(4));
        EXPECT_FALSE(accessor->getOMNode("missing"));
    }
    EXPECT_EQ(empty.getString(), "");
    EXPECT_EQ(empty.getGUID(), nullptr);
    EXPECT_FALSE(empty.getOMNode());
    EXPECT_TRUE(empty.getMapKeys().empty());
    // Without a node the hash is a fixed constant, pinned here so that a change to it is noticed.
    EXPECT_EQ(empty.hash(), 1122323u);
}

TEST_F(OMAccessorTest, GettersReadTheChildOrTheNode) {
    const Qvl::GUIDClass* guid = Qvl::GUIDClass::randomFactory();
    const auto guidNode = OMStored::undefinedFactory();
    ASSERT_TRUE(guidNode->setGUID(guid));
    OMAccessor accessor;
    ASSERT_TRUE(accessor.set("i", OMInt{-7}));
    ASSERT_TRUE(accessor.set("f", 2.5));
    ASSERT_TRUE(accessor.set("b", true));
    ASSERT_TRUE(accessor.set("s", "text"));
    // Dates and GUIDs go in as ready nodes through the node overload, unlike the plain values
    // above.
    ASSERT_TRUE(accessor.set(std::string("d"), OMStored::dateFactory(86400)));
    ASSERT_TRUE(accessor.set(std::string("g"), guidNode));
    EXPECT_EQ(accessor.getInt("i"), -7);
    EXPECT_EQ(accessor.getAsBits("i"), -7);
    EXPECT_EQ(accessor.getFloat("f"), 2.5);
    // The getAs forms do convert: true reads as 1.0 here, while getInt on a Float below gives only
    // its default.
    EXPECT_EQ(accessor.getAsNum("b"), 1.0);
    EXPECT_TRUE(accessor.getBool("b"));
    EXPECT_EQ(accessor.getString("s"), "text");
    // Size counts the children of a container, so the four-character string has size 0.
    EXPECT_EQ(accessor.getSize("s"), 0u);
    EXPECT_EQ(accessor.getDate("d"), 86400);
    EXPECT_EQ(accessor.getGUID("g"), guid);
    // Typed getters never convert.
    EXPECT_EQ(accessor.getInt("f"), 0);
    EXPECT_EQ(accessor.getString("i"), "");
    EXPECT_EQ(accessor.getType(), OMType::Map);
    EXPECT_EQ(accessor.getSize(), 6u);
    // Keys come back sorted, not in the order they were set (i, f, b, s, d, g).
    EXPECT_EQ(accessor.getMapKeys(), (std::vector<std::string>{"b", "d", "f", "g", "i", "s"}));
    // A key is one key, never a path.
    EXPECT_TRUE(accessor.set("main/val98[1]/vvv/www[2]/ttt", "literal"));
    EXPECT_EQ(accessor.getString("main/val98[1]/vvv/www[2]/ttt"), "literal");
    // Had the key been split at its slashes, a child "main" would now exist; its type shows that
    // none was made.
    EXPECT_EQ(accessor.getType("main"), OMType::Undefined);
}

// Setters on an accessor without a node make the node their form needs.
TEST_F(OMAccessorTest, SettersCreateTheMissingNode) {
    OMAccessor byKey;
    EXPECT_TRUE(byKey.set("b1", true));
    EXPECT_EQ(byKey.getType(), OMType::Map);
    EXPECT_EQ(byKey.getSize(), 1u);
    EXPECT_TRUE(byKey.getBool("b1"));

    OMAccessor byIdx;
    // Setting index 3 on nothing makes an Array just long enough, so its size is 4 and indexes 0
    // to 2 are filled with Undefined nodes.
    EXPECT_TRUE(byIdx.set(3, OMInt{12}));
    EXPECT_EQ(byIdx.getType(), OMType::Array);
    EXPECT_EQ(byIdx.getSize(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(byIdx.getType(i), OMType::Undefined);
    EXPECT_EQ(byIdx.getInt(3), 12);

    OMAccessor onNode;
    // With a single argument the text is the value of the node, not a key, so the result is a
    // String and not a Map.
    EXPECT_TRUE(onNode.set("xxt"));
    EXPECT_EQ(onNode.getType(), OMType::String);
    EXPECT_EQ(onNode.getString(), "xxt");

    OMAccessor literal;
    // In C++ a string literal converts to bool in preference to std::string, so without an
    // overload of its own it could be stored as true. The type check below guards against that.
    EXPECT_TRUE(literal.set("s1", "abc"));
    EXPECT_EQ(literal.getType("s1"), OMType::String);
    EXPECT_EQ(literal.getString("s1"), "abc");

    struct Case {
        const char* what;
        std::function<bool(OMAccessor&)> set;
        OMType type;
    };
    const std::vector<Case> cases = {
        {"setEmptyArray", [](OMAccessor& a) { return a.setEmptyArray(); }, OMType::Array},
        {"setEmptyMap", [](OMAccessor& a) { return a.setEmptyMap(); }, OMType::Map},
        {"setError", [](OMAccessor& a) { return a.setError(); }, OMType::Error},
        {"setNaN", [](OMAccessor& a) { return a.setNaN(); }, OMType::NaN},
        {"setNull", [](OMAccessor& a) { return a.setNull(); }, OMType::Null},
        {"setUndefined", [](OMAccessor& a) { return a.setUndefined(); }, OMType::Undefined},
        {"set(double)", [](OMAccessor& a) { return a.set(1.0); }, OMType::Float},
        {"set(OMInt)", [](OMAccessor& a) { return a.set(OMInt{1}); }, OMType::Int},
        {"set(bool)", [](OMAccessor& a) { return a.set(false); }, OMType::Bool},
        {"set(string)", [](OMAccessor& a) { return a.set(std::string("s")); }, OMType::String},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new accessor for each case, so that the setter has to create the node and can't reuse
        // one left by the case before.
        OMAccessor accessor;
        EXPECT_TRUE(c.set(accessor));
        EXPECT_EQ(accessor.getType(), c.type);
    }
}

TEST_F(OMAccessorTest, ContainerSettersOnChildren) {
    OMAccessor accessor(OMStored::arrayFactory());
    // Index 8 on an empty Array grows it to 9 elements, and the new child at that index is itself
    // an empty Array.
    EXPECT_TRUE(accessor.setEmptyArray(8));
    EXPECT_EQ(accessor.getType(8), OMType::Array);
    EXPECT_EQ(accessor.getSize(8), 0u);
    EXPECT_EQ(accessor.getSize(), 9u);
    EXPECT_TRUE(accessor.setEmptyMap(2));
    EXPECT_EQ(accessor.getType(2), OMType::Map);
    // An existing node is never replaced: a set by key on an Array stores at an index for a digit key only.
    EXPECT_TRUE(accessor.set("3", "three"));
    EXPECT_EQ(accessor.getString(3), "three");
    EXPECT_FALSE(accessor.set("x", "no"));
    EXPECT_EQ(accessor.getType(), OMType::Array);
    // A scalar node has no children to set.
    OMAccessor scalar(OMStored::factory(int64_t{1}));
    EXPECT_FALSE(scalar.set("k", true));
    EXPECT_FALSE(scalar.set(0, true));
    // The two refused sets have left the value untouched.
    EXPECT_EQ(scalar.getInt(), 1);
}

// A node that refuses a value: the texts logged name the refusing call, on the node and on a child.
TEST_F(OMAccessorTest, RefusalsLogTheRefusedCall) {
    struct Case {
        const char* text;  // the checked call, with `fOMNode` replaced by `omNode` for a child
        std::function<bool(OMAccessor&)> onNode;
        std::function<bool(OMAccessor&)> onChild;
    };
    // The first column is the source text of the checked expression, argument names included,
    // because the failure message quotes it. Renaming such an argument in the accessor changes the
    // message and fails this test.
    const std::vector<Case> cases = {
        {"set(str)", [](OMAccessor& a) { return a.set("x"); }, [](OMAccessor& a) { return a.set("k", "x"); }},
        {"set(str)", [](OMAccessor& a) { return a.set(std::string("x")); },
         [](OMAccessor& a) { return a.set("k", std::string("x")); }},
        {"set(d)", [](OMAccessor& a) { return a.set(1.5); }, [](OMAccessor& a) { return a.set("k", 1.5); }},
        {"set(i)", [](OMAccessor& a) { return a.set(OMInt{1}); }, [](OMAccessor& a) { return a.set("k", OMInt{1}); }},
        {"set(b)", [](OMAccessor& a) { return a.set(true); }, [](OMAccessor& a) { return a.set("k", true); }},
        {"setEmptyArray()", [](OMAccessor& a) { return a.setEmptyArray(); },
         [](OMAccessor& a) { return a.setEmptyArray("k"); }},
        {"setEmptyMap()", [](OMAccessor& a) { return a.setEmptyMap(); }, [](OMAccessor& a) { return a.setEmptyMap("k"); }},
        {"setError()", [](OMAccessor& a) { return a.setError(); }, [](OMAccessor& a) { return a.setError("k"); }},
        {"setNaN()", [](OMAccessor& a) { return a.setNaN(); }, [](OMAccessor& a) { return a.setNaN("k"); }},
        {"setNull()", [](OMAccessor& a) { return a.setNull(); }, [](OMAccessor& a) { return a.setNull("k"); }},
        {"setUndefined()", [](OMAccessor& a) { return a.setUndefined(); },
         [](OMAccessor& a) { return a.setUndefined("k"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The accessor starts with a node, so no setter creates a fresh one that would accept the
        // value.
        OMAccessor onNode(std::make_shared<RefusingNode>());
        clearLogLines();
        EXPECT_FALSE(c.onNode(onNode));
        EXPECT_TRUE(logged(std::string("SANITY_CHECK failed: 'fOMNode->") + c.text + "' evaluates to false"));

        // The parent is an ordinary Map, so finding the child "k" succeeds and the refusal can
        // come only from the child's own setter.
        const auto map = OMStored::mapFactory();
        ASSERT_TRUE(map->getMap());
        (*map->getMap())["k"] = std::make_shared<RefusingNode>();
        OMAccessor onChild(map);
        clearLogLines();
        EXPECT_FALSE(c.onChild(onChild));
        EXPECT_TRUE(logged(std::string("SANITY_CHECK failed: 'omNode->") + c.text + "' evaluates to false"));
        // One refusal gives exactly one line; the enclosing Map adds none.
        EXPECT_EQ(logLines().size(), 1u);
    }
}

TEST_F(OMAccessorTest, CopyingAndStoringNodeSetters) {
    OMAccessor accessor;
    const OMNodePtr source = OMStored::factory(int64_t{1});
    EXPECT_TRUE(accessor.set(0, source));  // const handle: a copy
    // Changing the source after the set tells a copy from a shared node: the stored child must
    // still read 1 although the source is now 2.
    ASSERT_TRUE(source->set(int64_t{2}));
    EXPECT_EQ(accessor.getInt(0), 1);
    EXPECT_NE(accessor.getOMNode(0), source);
    // The source itself was never put into the Array, so it has gained no parent.
    EXPECT_FALSE(source->getDataStructureParent());

    OMNodePtr stored = OMStored::factory(int64_t{3});
    // A second handle to the same node, because the setter takes the first by non-const reference
    // and could change where it points.
    const OMNodePtr given = stored;
    EXPECT_TRUE(accessor.set(1, stored));  // handle by reference: the node itself
    EXPECT_EQ(stored, given);
    EXPECT_EQ(accessor.getOMNode(1), given);
    ASSERT_TRUE(given->set(int64_t{4}));
    EXPECT_EQ(accessor.getInt(1), 4);

    OMAccessor byKey;
    // The source is a const handle, so this too stores a copy. It reads 2 because the source was
    // changed above.
    EXPECT_TRUE(byKey.set(std::string("k"), source));
    EXPECT_EQ(byKey.getType(), OMType::Map);
    EXPECT_EQ(byKey.getInt("k"), 2);
    EXPECT_NE(byKey.getOMNode("k"), source);
    OMNodePtr empty;
    EXPECT_TRUE(byKey.set(std::string("k"), empty));  // an empty handle keeps the child and hands it back
    EXPECT_EQ(empty, byKey.getOMNode("k"));
    OMNodePtr fresh;
    // With no child under the key, an empty handle makes the setter create an Undefined child and
    // return it through the handle.
    EXPECT_TRUE(byKey.set(std::string("new"), fresh));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->getType(), OMType::Undefined);

    // Re-pointing shares the node and keeps nothing of the old one.
    EXPECT_TRUE(accessor.set(given));
    EXPECT_EQ(accessor.getOMNode(), given);
    // An empty handle is a valid argument: the set succeeds and leaves the accessor without a
    // node.
    EXPECT_TRUE(accessor.set(OMNodePtr()));
    EXPECT_FALSE(accessor.getOMNode());
}

TEST_F(OMAccessorTest, ChildAccess) {
    OMAccessor empty;
    OMNodePtr result;
    // GET creates nothing: the access fails and the accessor still has no node, whereas SET below
    // gives it one even though the access fails too.
    EXPECT_FALSE(empty.accessOMNode(AccessType::GET, "k", result));
    EXPECT_FALSE(empty.getOMNode());
    // SET gives the accessor an Undefined node, which has no children to create.
    EXPECT_FALSE(empty.accessOMNode(AccessType::SET, "k", result));
    ASSERT_TRUE(empty.getOMNode());
    EXPECT_EQ(empty.getType(), OMType::Undefined);
    EXPECT_FALSE(result);

    OMAccessor map(OMStored::mapFactory());
    EXPECT_TRUE(map.accessOMNode(AccessType::GET_CREATE, "k", result));
    ASSERT_TRUE(result);
    OMNodePtr again;
    EXPECT_TRUE(map.accessOMNode(AccessType::GET, "k", again));
    EXPECT_EQ(again, result);
    EXPECT_TRUE(map.accessOMNodeReadOnly("k", again));
    EXPECT_EQ(again, result);
    // The Map holds only "k", so index 0 finds nothing. The handle still pointed to the child of
    // "k" and must be emptied on failure, so a caller can't go on with a stale node.
    EXPECT_FALSE(map.accessOMNodeReadOnly(0, again));
    EXPECT_FALSE(again);

    OMAccessor array(OMStored::arrayFactory());
    EXPECT_TRUE(array.accessOMNode(AccessType::GET_CREATE, 2, result));
    EXPECT_EQ(array.getSize(), 3u);
    // A value outside the access types the accessor handles must fail and be logged, even though
    // index 0 exists in the Array.
    EXPECT_FALSE(array.accessOMNode(static_cast<AccessType>(7), 0, result));
    EXPECT_TRUE(logged("unexpected accessType"));

    // With an argument list every child access of a stored node fails.
    map.setAccessorArgumentList(std::make_shared<Qvl::OMArray>());
    // "k" is still in the Map, as the reads above show, so it is the argument list alone that
    // makes this fail.
    EXPECT_FALSE(map.accessOMNodeReadOnly("k", again));
    EXPECT_EQ(map.getType("k"), OMType::Undefined);
}

// Plain stored nodes answer the synchronous reads without a task; every node kind and case must give what
// the task-run access gives, and the cases that log still log.
TEST_F(OMAccessorTest, SynchronousReadsMatchTheTaskRunAccess) {
    const auto map = OMStored::mapFactory();
    (*map->getMap())["k"] = OMStored::factory(int64_t{1});
    (*map->getMap())["1"] = OMStored::factory(int64_t{2});
    const auto array = OMStored::arrayFactory();
    array->push(OMStored::factory(int64_t{3}));
    array->push(OMStored::factory(int64_t{4}));
    // "k" lives only in the outer scope, so reading it through the inner one has to go up to the
    // parent.
    const auto outer = OMScope::factory(Qvl::OMScopePtr(), 1);
    (*outer->getMap())["k"] = OMStored::factory(int64_t{5});
    const auto scope = OMScope::factory(outer, 2);
    const std::vector<OMNodePtr> nodes = {map, array, scope, OMStored::factory(int64_t{6}), OMNodePtr()};
    // Besides present and absent keys, these cover the edges where a key might be taken for an
    // index: "1" is a key of the Map and also an index of the Array, "01" has a leading zero, and
    // "" is empty.
    const std::vector<std::string> keys = {"k", "1", "01", "missing", "x", ""};
    const std::vector<size_t> indexes = {0, 1, 2, 99};
    for (size_t n = 0; n < nodes.size(); ++n) {
        for (const bool withArgs : {false, true}) {
            OMAccessor accessor(nodes[n]);
            if (withArgs) accessor.setAccessorArgumentList(std::make_shared<Qvl::OMArray>());
            for (const std::string& key : keys) {
                SCOPED_TRACE("node " + std::to_string(n) + " key '" + key + "'" + (withArgs ? " args" : ""));
                // Each handle starts with its own Undefined node. If either access failed without
                // writing its handle, the two would still differ, so the comparison below also
                // checks what is left behind on failure.
                OMNodePtr direct = OMStored::undefinedFactory();
                OMNodePtr viaTask = OMStored::undefinedFactory();
                EXPECT_EQ(accessor.accessOMNodeReadOnly(key, direct),
                          Qvl::AccessOMNodeReadOnlyByAttrTask::call(accessor, key, viaTask));
                EXPECT_EQ(direct, viaTask);
            }
            for (const size_t idx : indexes) {
                SCOPED_TRACE("node " + std::to_string(n) + " index " + std::to_string(idx));
                OMNodePtr direct = OMStored::undefinedFactory();
                OMNodePtr viaTask = OMStored::undefinedFactory();
                EXPECT_EQ(accessor.accessOMNodeReadOnly(idx, direct),
                          Qvl::AccessOMNodeReadOnlyByIdxTask::call(accessor, idx, viaTask));
                EXPECT_EQ(direct, viaTask);
            }
        }
    }
    // Agreement alone would also hold if both ways were wrong, so two results are pinned: "1"
    // reads index 1 of the Array, and "k" comes from the outer scope.
    EXPECT_EQ(OMAccessor(array).getInt("1"), 4);
    EXPECT_EQ(OMAccessor(scope).getInt("k"), 5);

    // An empty child handle is a fault the stored node reports.
    (*map->getMap())["hole"] = OMNodePtr();
    // Pushed straight into the underlying container to get an empty handle in; it lands at index
    // 2, behind the values 3 and 4.
    array->getArray()->push_back(OMNodePtr());
    clearLogLines();
    EXPECT_EQ(OMAccessor(map).getType("hole"), OMType::Undefined);
    EXPECT_EQ(OMAccessor(array).getType(2), OMType::Undefined);
    // One line for the Map and one for the Array; both reads still return the usual Undefined.
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'omNode' evaluates to false"), 2u);
}

TEST_F(OMAccessorTest, EqualityByIdentityAndHash) {
    const OMNodePtr node = OMStored::mapFactory();
    // Two separate accessors over one node are equal, because the node they point to is what is
    // compared.
    EXPECT_TRUE(OMAccessor(node) == OMAccessor(node));
    EXPECT_TRUE(OMAccessor() == OMAccessor());
    EXPECT_FALSE(OMAccessor(node) == OMAccessor());
    EXPECT_FALSE(OMAccessor() == OMAccessor(node));

    // Equal trees hash equally, whatever order they were built in.
    OMAccessor a;
    ASSERT_TRUE(a.set("x", OMInt{1}));
    ASSERT_TRUE(a.set("y", "two"));
    ASSERT_TRUE(a.setEmptyArray("z"));
    OMAccessor b;
    ASSERT_TRUE(b.setEmptyArray("z"));
    ASSERT_TRUE(b.set("y", "two"));
    ASSERT_TRUE(b.set("x", OMInt{1}));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), a.getOMNode()->hash());
    // Changing one leaf from 1 to 2 has to reach the hash of the whole tree.
    ASSERT_TRUE(b.set("x", OMInt{2}));
    EXPECT_NE(a.hash(), b.hash());
}

TEST_F(OMAccessorTest, CompareNodesByString) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // A prefix sorts before the longer string, and equal strings are not less, as a strict
    // ordering requires. Upper case Z (0x5A) comes before a (0x61). Bytes compare as unsigned:
    // 0x7F is 127 and 0xC3 is 195, while as a signed char 0xC3 would be -61 and the order would
    // turn round.
    const Case cases[] = {{"a", "b", true}, {"b", "a", false}, {"ab", "abc", true}, {"abc", "ab", false},
                          {"", "a", true},  {"a", "a", false}, {"Z", "a", true},    {"\x7f", "\xc3", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(Qvl::compareNodesByString(OMStored::factory(c.a), OMStored::factory(c.b)), c.less)
            << c.a << " < " << c.b;
    }
}

} // namespace

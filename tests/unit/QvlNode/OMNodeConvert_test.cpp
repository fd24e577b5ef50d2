// Conversions of the default node (truth value, number, bit pattern, text value, identifier) and its
// value and node-to-node setters, over stored nodes and a node of its own class.
#include <cmath>
#include <limits>

#include "OMNodeTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlObject/QvlGUID.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

// Feeds nodes of each type through the conversions and setters and compares the results with
// tables of expected values. Most rows are stored nodes from the shared builders, while PlainNode
// shows what the base class answers when a node has no storage. A refused operation shows in its
// return value and, where a check guards it, in a logged line, so tests of quiet paths end by
// asking for an empty log. NaN serves in the tables as a marker as well as an input, which is why
// loops test for it before comparing.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class OMNodeConvertTest : public NodeTest {};

TEST_F(OMNodeConvertTest, TruthValueOfEveryType) {
    struct Case {
        OMNodePtr node;
        bool expected;
    };
    // The index is the type code less one: 0 Undefined, 1 Null, 3 Date, 7 Array, 8 Map, 9
    // Expression, 10 Error, 11 Function, 12 NaN, 13 GUID.
    const std::vector<StoredPtr> every = oneOfEveryType();
    // Truth does not follow the number: the date 0 in every[3] and the empty containers in
    // every[7] and every[8] are true. A Float holding NaN is true, yet the node of type NaN is
    // false. Text is false just when empty, so "0" and "false" are true.
    const Case cases[] = {
        {every[0], false},           {every[1], false},          {makeBool(true), true},
        {makeBool(false), false},    {every[3], true},           {makeInt(0), false},
        {makeInt(-3), true},         {makeFloat(0.0), false},    {makeFloat(-0.0), false},
        {makeFloat(NaN), true},      {makeFloat(0.25), true},    {makeString(""), false},
        {makeString("0"), true},     {makeString("false"), true}, {every[7], true},
        {every[8], true},            {every[9], true},           {every[10], false},
        {every[11], true},           {every[12], false},         {every[13], true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->getAsBool(), c.expected) << c.node->toString();
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeConvertTest, NumberOfEveryType) {
    struct Case {
        OMNodePtr node;
        double expected;  // NaN: the result must be NaN
    };
    const std::vector<StoredPtr> every = oneOfEveryType();
    // A Date counts as its seconds. Null gives NaN and not 0, and so do containers, even empty
    // ones.
    const Case cases[] = {
        {every[0], NaN},  {every[1], NaN},       {makeBool(true), 1.0}, {makeBool(false), 0.0},
        {OMStored::dateFactory(86400), 86400.0}, {makeInt(-7), -7.0},   {makeFloat(2.5), 2.5},
        {every[7], NaN},  {every[8], NaN},       {every[9], NaN},       {every[10], NaN},
        {every[11], NaN}, {every[12], NaN},      {every[13], NaN},
    };
    for (const Case& c : cases) {
        const double value = c.node->getAsNum();
        // NaN compares unequal to itself, so EXPECT_EQ would fail on a correct result; the marker
        // has to be caught here first.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value)) << c.node->toString();
        } else {
            EXPECT_EQ(value, c.expected) << c.node->toString();
        }
    }
}

TEST_F(OMNodeConvertTest, NumberOfText) {
    struct Case {
        const char* text;
        double expected;
    };
    // Leading white space is skipped and reading stops at the first character that cannot continue
    // the number, so " 12abc" gives 12. A 0x prefix switches to hexadecimal, 0x1F being 16 + 15 =
    // 31. Text without a number gives NaN, and "0x" alone does too instead of falling back to its
    // leading 0.
    const Case cases[] = {
        {" 12abc", 12.0}, {"0x1F", 31.0}, {"-1.5e1", -15.0}, {".5", 0.5}, {"\t\r\n 7", 7.0},
        {"", NaN},        {"abc", NaN},   {"-", NaN},        {"0x", NaN}, {"2.5", 2.5},
    };
    for (const Case& c : cases) {
        const double value = makeString(c.text)->getAsNum();
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value)) << c.text;
        } else {
            EXPECT_EQ(value, c.expected) << c.text;
        }
    }
}

TEST_F(OMNodeConvertTest, BitPatternIsTheIntegralValueOrMinusOne) {
    struct Case {
        OMNodePtr node;
        int64_t expected;
    };
    // The conversion goes through a double and accepts whole numbers from -2^63 up to but not
    // including 2^63. A result of -1 is therefore ambiguous: 3.5 gives it as a failure, while a
    // node holding -1 would give it as its value.
    const Case cases[] = {
        {makeFloat(3.0), 3},
        {makeFloat(3.5), -1},
        {makeFloat(NaN), -1},
        {makeFloat(-2.0), -2},
        {makeString("7"), 7},
        {makeFloat(std::numeric_limits<double>::infinity()), -1},
        // Outside the int64 range there is no bit pattern; the lowest value itself is in range.
        {makeFloat(1e19), -1},
        {makeFloat(9223372036854775808.0), -1},
        {makeFloat(-9223372036854775808.0), std::numeric_limits<int64_t>::min()},
        {makeInt(std::numeric_limits<int64_t>::max()), -1},  // converts to 2^63 as a double
        {OMStored::nullFactory(), -1},
        {makeBool(true), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->getAsBits(), c.expected) << c.node->toString();
}

TEST_F(OMNodeConvertTest, TextValueOfEveryType) {
    struct Case {
        OMNodePtr node;
        std::string expected;
    };
    // Strings appear without quotes or escapes here, unlike in the display text. Arrays join their
    // children with bare commas and nested arrays add no brackets, so [1, "a", [2, 3]] becomes
    // 1,a,2,3. An empty child array adds no text but keeps its comma, hence ",1". Maps fall back
    // to the display form, with sorted keys and quoted strings.
    const Case cases[] = {
        {OMStored::undefinedFactory(), "undefined"},
        {OMStored::nullFactory(), "null"},
        {makeBool(false), "false"},
        {OMStored::dateFactory(0), "Thu Jan  1 00:00:00 1970"},
        {makeInt(-42), "-42"},
        {makeInt(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {makeFloat(1.5), "1.500000"},
        {makeFloat(-0.25), "-0.250000"},
        {makeFloat(1e20), "100000000000000000000.000000"},
        {makeFloat(NaN), "NaN"},
        {makeString("a \"b\""), "a \"b\""},
        {makeArray({makeInt(1), makeString("a"), makeArray({makeInt(2), makeInt(3)})}), "1,a,2,3"},
        {OMStored::arrayFactory(), ""},
        {makeArray({OMStored::arrayFactory(), makeInt(1)}), ",1"},
        {makeMap({{"b", makeInt(2)}, {"a", makeString("x")}}), "{ \"a\": \"x\", \"b\": 2 }"},
        {makeExpressionNode("a + 1"), "a + 1"},
        {OMStored::errorFactory(), "error"},
        {makeFunction("", {"a", "b"}, "return a"), "function(a, b){return a}"},
        {makeFunction("add", {"a", "b"}, "a+b"), "function add(a, b){a+b}"},
        {makeFunction("", {}, "1"), "function(){1}"},
        {OMStored::nanFactory(), "NaN"},
        {oneOfEveryType()[13], "01234567-89AB-CDEF-0123-456789ABCDEF"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->getAsString(), c.expected);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeConvertTest, IdentifierOfValuesIsEmpty) {
    for (const OMNodePtr& node : {OMNodePtr(OMStored::mapFactory()), OMNodePtr(makeInt(1)),
                                  OMNodePtr(makeString("a"))}) {
        EXPECT_EQ(node->getAsIdentifier(), "");
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeConvertTest, NodeWithoutValuesHasZeroGettersAndRefusesSetters) {
    // PlainNode overrides just the type, the text and the iterator, so the other getters and all
    // the setters tried here are the base class's own.
    const auto node = PlainNode::create();
    EXPECT_FALSE(node->getBool());
    EXPECT_EQ(node->getInt(), 0);
    EXPECT_EQ(node->getDate(), 0);
    EXPECT_EQ(node->getFloat(), 0.0);
    EXPECT_EQ(node->getString(), "");
    EXPECT_FALSE(node->getExpression());
    EXPECT_FALSE(node->getFunctionSignature());
    EXPECT_FALSE(node->getOMStoredPtr());
    EXPECT_TRUE(node->getMapKeys().empty());
    EXPECT_EQ(node->getFunctionName(), "");
    EXPECT_EQ(node->getGUID(), nullptr);
    // The setters run in turn while this array is filled, so the type check after the loop covers
    // the state left by all of them.
    const bool refused[] = {node->set(int64_t{1}), node->set(1.5),          node->set(true),
                            node->set("x"),        node->set(std::string()), node->setDate(1),
                            node->setEmptyArray(), node->setEmptyMap(),     node->setError(),
                            node->setNaN(),        node->setNull(),         node->setUndefined(),
                            node->set(OMArgList()), node->set(std::shared_ptr<OMMap>())};
    for (bool result : refused) EXPECT_FALSE(result);
    EXPECT_EQ(node->getType(), OMType::Undefined);
    // setTo succeeds only from the node itself.
    EXPECT_TRUE(node->setTo(*node, 0));
    EXPECT_FALSE(node->setTo(*makeInt(1), 0));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMNodeConvertTest, GUIDOfANodeWhoseTextIsAGUID) {
    const auto node = PlainNode::create(OMType::String, "{0123456789abcdef0123456789ABCDEF}");
    // The base class builds the GUID from the node's text, accepting braces and either letter
    // case. Both sides are plain pointers, so equality also requires that equal GUIDs share one
    // object.
    EXPECT_EQ(node->getGUID(), GUIDClass::factoryFromString("0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(PlainNode::create(OMType::String, "0123")->getGUID(), nullptr);
}

TEST_F(OMNodeConvertTest, FunctionNameComesFromTheSignature) {
    EXPECT_EQ(makeFunction("add", {"a"}, "a")->getFunctionName(), "add");
    EXPECT_EQ(makeFunction("", {"a"}, "a")->getFunctionName(), "");
    // The name is the first entry of the parameter list, and makeFunction adds it even when empty.
    // This signature has no entries at all, so the getter logs its check and falls back to empty
    // text.
    const StoredPtr noName = OMStored::factory(FunctionSignature::factory(),
                                               std::make_shared<FakeExpression>("x", 8));
    EXPECT_EQ(noName->getFunctionName(), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'paramList.size() >= 1' evaluates to false"));
}

TEST_F(OMNodeConvertTest, SetNumMakesIntFloatOrNaN) {
    struct Case {
        double value;
        OMType type;
    };
    // Whole numbers within int64 become Int, including exactly -2^63. 1e19 is whole but lies above
    // 2^63, about 9.22e18, so it stays a Float, as infinity does.
    const Case cases[] = {
        {2.0, OMType::Int},   {-0.0, OMType::Int},  {2.5, OMType::Float},
        {NaN, OMType::NaN},   {1e19, OMType::Float}, {-9223372036854775808.0, OMType::Int},
        {std::numeric_limits<double>::infinity(), OMType::Float},
    };
    for (const Case& c : cases) {
        const StoredPtr node = OMStored::undefinedFactory();
        EXPECT_TRUE(node->setNum(c.value));
        EXPECT_EQ(node->getType(), c.type) << c.value;
    }
    const StoredPtr two = OMStored::undefinedFactory();
    two->setNum(2.0);
    EXPECT_EQ(two->getInt(), 2);
    const StoredPtr negativeZero = OMStored::undefinedFactory();
    negativeZero->setNum(-0.0);
    // An Int has no signed zero, so the sign of -0.0 is lost here.
    EXPECT_EQ(negativeZero->getInt(), 0);
}

TEST_F(OMNodeConvertTest, SetNumOnANodeWithoutValuesFailsWithItsCheck) {
    struct Case {
        double value;
        const char* text;
    };
    // Each row takes a different branch of setNum, and the logged text names the inner setter that
    // refused.
    const Case cases[] = {
        {NaN, "SANITY_CHECK failed: 'setNaN()' evaluates to false"},
        {2.0, "SANITY_CHECK failed: 'set(iVal)' evaluates to false"},
        {2.5, "SANITY_CHECK failed: 'set(d)' evaluates to false"},
    };
    for (const Case& c : cases) {
        clearLogLines();
        EXPECT_FALSE(PlainNode::create()->setNum(c.value));
        EXPECT_TRUE(logged(c.text)) << c.text;
    }
}

TEST_F(OMNodeConvertTest, SetFromANode) {
    const StoredPtr node = makeInt(3);
    // From an empty handle: Undefined, and still a handle to the node.
    EXPECT_EQ(node->set(OMNodePtr()), node);
    EXPECT_EQ(node->getType(), OMType::Undefined);
    // From itself: nothing changes.
    node->set(int64_t{4});
    EXPECT_EQ(node->set(OMNodePtr(node)), node);
    EXPECT_EQ(node->set(static_cast<const IOMNode&>(*node)), node);
    EXPECT_EQ(node->getInt(), 4);
    // From another node: its value.
    EXPECT_EQ(node->set(OMNodePtr(makeString("s"))), node);
    // The node was an Int until now: copying replaces the type along with the value.
    EXPECT_EQ(node->getString(), "s");
    // A node that cannot hold values fails with an empty handle.
    const auto plain = PlainNode::create();
    EXPECT_FALSE(plain->set(OMNodePtr(makeInt(1))));
    EXPECT_FALSE(plain->set(static_cast<const IOMNode&>(*makeInt(1))));
}

TEST_F(OMNodeConvertTest, SetSyncStoresTheNodeItself) {
    const StoredPtr map = OMStored::mapFactory();
    const StoredPtr child = makeInt(1);
    OMNodePtr value = child;
    EXPECT_EQ(map->setSync("k", value), child);
    // The map holds the very same node, so later changes to child show through the map.
    EXPECT_EQ(map->getMap()->at("k"), child);

    const StoredPtr array = OMStored::arrayFactory();
    OMNodePtr element = makeString("e");
    const OMNodePtr stored = array->setSync(size_t{2}, element);
    ASSERT_TRUE(stored);
    // Storing at index 2 of an empty array grows it to three entries, filling 0 and 1.
    EXPECT_EQ(array->getSize(), 3u);
    EXPECT_EQ(array->getArray()->at(2), stored);
}

TEST_F(OMNodeConvertTest, SetSyncToClonedStoresACopy) {
    const StoredPtr map = OMStored::mapFactory();
    const StoredPtr source = makeInt(1);
    const OMNodePtr stored = map->setSyncToCloned("k", source);
    ASSERT_TRUE(stored);
    EXPECT_NE(stored, source);
    // The source changes between the two stores: the map keeps the 1 it copied earlier, and the
    // array's copy below picks up the 2.
    source->set(int64_t{2});
    EXPECT_EQ(map->getMap()->at("k")->getInt(), 1);

    const StoredPtr array = OMStored::arrayFactory();
    const OMNodePtr element = array->setSyncToCloned(size_t{0}, source);
    ASSERT_TRUE(element);
    EXPECT_NE(element, source);
    EXPECT_EQ(element->getInt(), 2);
}

TEST_F(OMNodeConvertTest, SetSyncOfANodeIntoItselfFails) {
    const StoredPtr map = OMStored::mapFactory();
    OMNodePtr self = map;
    // Nodes are held by shared pointers, so a container inside itself would keep itself alive. All
    // four forms refuse before changing the map, the cloning ones too, although a copy would make
    // no loop.
    EXPECT_FALSE(map->setSync("k", self));
    EXPECT_FALSE(map->setSync(size_t{0}, self));
    EXPECT_FALSE(map->setSyncToCloned("k", self));
    EXPECT_FALSE(map->setSyncToCloned(size_t{0}, self));
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'this != fromOMNode.get()' evaluates to false"), 4u);
    EXPECT_EQ(map->getSize(), 0u);
}

} // namespace
} // namespace QvlNodeTesting

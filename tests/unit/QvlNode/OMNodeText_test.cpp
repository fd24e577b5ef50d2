// Display text and hash of the default node over every type, and the walks over containers that hold
// themselves or nest deeper than the walk limit.
#include <cmath>
#include <cstring>
#include <limits>

#include "OMNodeTestHelpers.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlUtils/QvlHash.h"

namespace QvlNodeTesting {
namespace {

using namespace Qvl;

// Compares the display text and hash of nodes with exact expected values, then takes the same
// walks through containers with loops and through very deep nesting. The walks must end in both
// cases, putting a placeholder in the text and a line in the log. Exact hashes pin down how a
// container combines its children: arrays by position, maps by key. Tests that build loops empty
// the containers at the end, because shared pointers alone would not free them.
class OMNodeTextTest : public NodeTest {};

TEST_F(OMNodeTextTest, DisplayTextOfEveryType) {
    struct Case {
        OMNodePtr node;
        std::string expected;
    };
    // Strings are quoted and escaped at every depth, and floats have six decimals. Maps put a
    // space inside each brace, so an empty one shows two spaces. Dates are written in UTC: 86400
    // seconds before 1970 is midnight on December 31, 1969.
    const Case cases[] = {
        {OMStored::undefinedFactory(), "undefined"},
        {OMStored::nullFactory(), "null"},
        {makeBool(true), "true"},
        {OMStored::dateFactory(0), "Thu Jan  1 00:00:00 1970"},
        {OMStored::dateFactory(1700000000), "Tue Nov 14 22:13:20 2023"},
        {OMStored::dateFactory(-86400), "Wed Dec 31 00:00:00 1969"},
        {makeInt(-42), "-42"},
        {makeFloat(0.1), "0.100000"},
        {makeFloat(2.5), "2.500000"},
        {makeFloat(1e20), "100000000000000000000.000000"},
        {makeString("a\"b"), "\"a\\\"b\""},
        {makeString("line\n"), "\"line\\n\""},
        {OMStored::arrayFactory(), "[]"},
        {makeArray({makeInt(1), makeString("x"), makeArray({})}), "[1, \"x\", []]"},
        {OMStored::mapFactory(), "{  }"},
        {makeMap({{"b", makeInt(2)}, {"a", makeInt(1)}}), "{ \"a\": 1, \"b\": 2 }"},
        {makeMap({{"k", makeMap({{"n", OMStored::nullFactory()}})}}), "{ \"k\": { \"n\": null } }"},
        {makeExpressionNode("a + 1"), "a + 1"},
        {OMStored::errorFactory(), "error"},
        {makeFunction("add", {"a", "b"}, "a+b"), "function add(a, b){a+b}"},
        {makeFunction("", {}, "1"), "function(){1}"},
        {OMStored::nanFactory(), "NaN"},
        {oneOfEveryType()[13], "01234567-89AB-CDEF-0123-456789ABCDEF"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->toString(), c.expected);
    EXPECT_TRUE(logLines().empty());
}

// The node's display text beside the accessor's text and the JSON-like text of the same values.
TEST_F(OMNodeTextTest, ThreeTextFormsSideBySide) {
    struct Case {
        OMNodePtr node;
        std::string display;
        std::string accessorText;
        std::string json;
    };
    const Case cases[] = {
        {makeMap({{"b", makeString("x")}, {"a", makeInt(1)}}), "{ \"a\": 1, \"b\": \"x\" }", "{ a: 1,b: x }",
         "{\"a\":1, \"b\":\"x\"}"},
        {OMStored::arrayFactory(), "[]", "[  ]", "[]"},
        {makeString("s"), "\"s\"", "s", "\"s\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.node->toString(), c.display);
        EXPECT_EQ(OMAccessor(c.node).toString(), c.accessorText);
        EXPECT_EQ(OMAccessor(c.node).stringify(), c.json);
    }
}

// A Float that holds NaN, with the sign bit set or not (the C library's square root of a negative number sets it),
// is "NaN" in every text: the display text, the text value, the accessor's text and the data text.
TEST_F(OMNodeTextTest, FloatNaNIsNaNInEveryText) {
    // Being volatile, the value is unknown at compile time, so the square root is computed at run
    // time and carries the sign bit the library gives it.
    volatile double negative = -1.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double value : {nan, -nan, std::sqrt(negative)}) {
        const StoredPtr node = makeFloat(value);
        // Guards the point of the test: a node of type NaN would print "NaN" as well, without
        // touching the formatting of floats.
        ASSERT_EQ(node->getType(), OMType::Float);
        EXPECT_EQ(node->toString(), "NaN");
        EXPECT_EQ(node->getAsString(), "NaN");
        EXPECT_EQ(OMAccessor(node).toString(), "NaN");
        EXPECT_EQ(OMAccessor(node).stringify(), "NaN");
        const StoredPtr inArray = makeArray({makeFloat(value)});
        EXPECT_EQ(inArray->toString(), "[NaN]");
        EXPECT_EQ(inArray->getAsString(), "NaN");
        EXPECT_EQ(OMAccessor(inArray).toString(), "[ NaN ]");
    }
}

TEST_F(OMNodeTextTest, DateBeyondTheCalendarGivesAnEmptyText) {
    // The largest int64 count of seconds lies about 292 billion years ahead, more than the int
    // year field of tm can hold, so gmtime_r fails and the text stays empty.
    EXPECT_EQ(OMStored::dateFactory(std::numeric_limits<int64_t>::max())->toString(), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'nullptr != Platform::gmtime_r(&date, &tm)' evaluates to false"));
    // A year beyond four digits is written in full.
    EXPECT_EQ(OMStored::dateFactory(253402300800)->toString(), "Sat Jan  1 00:00:00 10000");
}

TEST_F(OMNodeTextTest, MapOfANodeOfItsOwnClassIsReadByKeyInKeyOrder) {
    // A Map view that is not a stored node: its keys come from its iterator in any order.
    class MapView : public PlainNode {
    public:
        explicit MapView(StoredPtr backing) : PlainNode(OMType::Map), fBacking(std::move(backing)) {}
        std::shared_ptr<IOMNodeIterator> getNodeIterator() const override { return fBacking->getNodeIterator(); }
        void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                   const OMArgList& args, const std::string& attribute,
                                                   OMNodePtr& result) const override {
            // Reading by key goes to the backing map, while the view's own getMap() stays the base
            // class's. The text must therefore come from the iterator's keys and one read per key.
            fBacking->accessOMNodeReadOnlyResolved_yielding(task, success, scope, args, attribute, result);
        }

    private:
        StoredPtr fBacking;
    };
    const auto view = std::make_shared<MapView>(makeMap({{"z", makeInt(26)}, {"a", makeString("first")}}));
    EXPECT_EQ(view->toString(), "{ \"a\": \"first\", \"z\": 26 }");
}

uint64_t fnvOfDouble(double value) {
    uint64_t bits = 0;
    // Copies the bit pattern itself; converting the double to an integer would turn 1.5 into 1,
    // and reading it through a cast pointer would break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    return fnv1a64(bits);
}

TEST_F(OMNodeTextTest, HashOfEveryType) {
    struct Case {
        OMNodePtr node;
        uint64_t expected;
    };
    const GUIDClass* guid = GUIDClass::factoryFromString("0123456789ABCDEF0123456789ABCDEF");
    // An array starts from 9997 and XORs in hash(index) + hash(child) for each child, so position
    // counts although XOR ignores order. A map starts from 9996 and uses hash(key) + hash(value).
    // -0.0 has other bits than 0.0 but must hash alike. A Date and an Int of 5 share a hash, so
    // equal hashes do not imply equal types. A function adds its name's hash to that of its body;
    // its parameters do not enter.
    const Case cases[] = {
        {OMStored::undefinedFactory(), 9999},
        {OMStored::nullFactory(), 9998},
        {makeBool(true), 12345},
        {makeBool(false), 98765},
        {OMStored::dateFactory(5), fnv1a64(uint64_t{5})},
        {makeInt(5), fnv1a64(uint64_t{5})},
        {makeInt(-1), fnv1a64(~uint64_t{0})},
        {makeFloat(1.5), fnvOfDouble(1.5)},
        {makeFloat(0.0), fnv1a64(uint64_t{0})},
        {makeFloat(-0.0), fnv1a64(uint64_t{0})},
        // FNV-1a of the single byte 'a'.
        {makeString("a"), 0xaf63dc4c8601ec8cULL},
        {OMStored::arrayFactory(), 9997},
        {makeArray({makeInt(5)}), 9997 ^ (fnv1a64(uint64_t{0}) + fnv1a64(uint64_t{5}))},
        {makeArray({makeInt(5), OMStored::nullFactory()}),
         9997 ^ (fnv1a64(uint64_t{0}) + fnv1a64(uint64_t{5})) ^ (fnv1a64(uint64_t{1}) + 9998)},
        {OMStored::mapFactory(), 9996},
        {makeMap({{"k", makeBool(true)}}), 9996 ^ (fnv1a64(std::string("k")) + 12345)},
        {makeExpressionNode("x"), 4711 + 12121},
        {OMStored::errorFactory(), 1232532227},
        {makeFunction("add", {"a"}, "a"), 4711 + 81871 + fnv1a64(std::string("add"))},
        {OMStored::nanFactory(), 8998},
        {oneOfEveryType()[13], guid->hash()},
    };
    for (const Case& c : cases) EXPECT_EQ(c.node->hash(), c.expected) << c.node->toString();
    // Both halves of this GUID are the same, so their XOR is 0, and that is what the GUID row
    // above expects.
    EXPECT_EQ(guid->hash(), 0x0123456789ABCDEFULL ^ 0x0123456789ABCDEFULL);
}

TEST_F(OMNodeTextTest, MapHashDoesNotDependOnOrderAndSeesNestedValues) {
    const StoredPtr first = makeMap({{"a", makeInt(1)}, {"b", makeString("x")}});
    const StoredPtr second = makeMap({{"b", makeString("x")}, {"a", makeInt(1)}});
    EXPECT_EQ(first->hash(), second->hash());
    EXPECT_NE(first->hash(), makeMap({{"a", makeInt(2)}, {"b", makeString("x")}})->hash());
    // The arrays differ just in a value two levels down, so the hash has to descend into children.
    EXPECT_NE(makeArray({makeArray({makeInt(1)})})->hash(), makeArray({makeArray({makeInt(2)})})->hash());
}

TEST_F(OMNodeTextTest, AContainerThatHoldsItselfEndsTheWalk) {
    const StoredPtr array = makeArray({makeInt(1)});
    // push stores the array itself, without the check that makes setSync refuse this, which is how
    // the loop comes about.
    array->push(array);
    const StoredPtr map = makeMap({{"a", makeInt(1)}});
    (*map->getMap())["self"] = map;

    EXPECT_EQ(array->toString(), "[1, [...]]");
    EXPECT_EQ(map->toString(), "{ \"a\": 1, \"self\": {...} }");
    EXPECT_EQ(array->getAsString(), "1,");
    // Where the walk meets the array again, it counts as an empty one: index 1 contributes hash(1)
    // + 9997. The map below does the same with 9996 under "self".
    EXPECT_EQ(array->hash(), 9997 ^ (fnv1a64(uint64_t{0}) + fnv1a64(uint64_t{1})) ^ (fnv1a64(uint64_t{1}) + 9997));
    EXPECT_EQ(map->hash(), 9996 ^ (fnv1a64(std::string("a")) + fnv1a64(uint64_t{1})) ^
                               (fnv1a64(std::string("self")) + 9996));
    EXPECT_TRUE(logged("container holds itself"));

    // Two containers holding each other, and a container held twice (not a loop) is written twice.
    const StoredPtr outer = OMStored::arrayFactory();
    const StoredPtr inner = makeArray({outer});
    outer->push(inner);
    // The brackets are outer, then inner, then the placeholder where outer turns up again.
    EXPECT_EQ(outer->toString(), "[[[...]]]");
    const StoredPtr shared = makeArray({makeInt(7)});
    // What counts as a loop is a container met inside itself, not one seen before, so a shared
    // child is written in full both times.
    EXPECT_EQ(makeArray({shared, shared})->toString(), "[[7], [7]]");

    // Break the loops so that the nodes can go.
    array->getArray()->clear();
    map->getMap()->clear();
    outer->getArray()->clear();
}

TEST_F(OMNodeTextTest, NestingBeyondTheWalkLimitIsLeftOut) {
    // The chain keeps every level alive, so that dropping the tree never recurses through 1005 levels.
    std::vector<StoredPtr> chain{OMStored::arrayFactory()};
    for (int level = 1; level < 1005; ++level) {
        chain.push_back(OMStored::arrayFactory());
        // The new level goes into the one before it, which is now second from the end. With the
        // root counted as the first level, the loop makes 1005, five past the limit.
        chain[chain.size() - 2]->push(chain.back());
    }
    const StoredPtr& root = chain.front();
    const std::string text = root->toString();
    // 1000 levels are written; the 1001st is the placeholder.
    EXPECT_EQ(text.substr(0, 1000), std::string(1000, '['));
    EXPECT_EQ(text.substr(1000, 5), "[...]");
    EXPECT_TRUE(logged("node tree nested deeper than 1000 levels"));
    clearLogLines();
    // Past the limit the hash must still end and give the same value each time.
    EXPECT_EQ(root->hash(), root->hash());
    // Nested arrays add no brackets to the text value, and a single child adds no comma, so 1000
    // levels leave nothing.
    EXPECT_EQ(root->getAsString(), "");
    EXPECT_TRUE(logged("node tree nested deeper than 1000 levels"));
    for (const StoredPtr& level : chain) level->getArray()->clear();
}

} // namespace
} // namespace QvlNodeTesting

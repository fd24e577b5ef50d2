// DataOM: the wire form through the node's JSON-like text, building from text, equality, hash, display text
// and the release of the node.
#include <memory>
#include <sstream>
#include <string>

#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataString.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlObject.h"
#include "QvlPath/QvlDataOM.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl;

class DataOMTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataOM::registerDeregisterClass(RegisterDeregister::REGISTER));
    }
    void TearDown() override {
        EXPECT_TRUE(DataOM::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        Fixture::TearDown();
    }

    static std::shared_ptr<DataOM> make(const OMNodePtr& node) {
        return std::dynamic_pointer_cast<DataOM>(DataOM::factory(node));
    }
    static std::shared_ptr<OMStored> map(const std::string& key, const OMNodePtr& value) {
        auto node = OMStored::mapFactory();
        OMAccessor(node).set(key, value);
        return node;
    }
};

bool sameObject(const IObject& a, const IObject& b) { return a == b; }

TEST_F(DataOMTest, TheNodeTravelsAsItsJSONText) {
    auto node = OMStored::mapFactory();
    OMAccessor accessor(node);
    accessor.set("a", int64_t(123));
    accessor.set("b", std::string("x"));
    accessor.set("list", OMStored::arrayFactory());
    auto original = make(node);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->getJSONStr(), "{\"a\":123, \"b\":\"x\", \"list\":[]}");

    auto copy = std::dynamic_pointer_cast<DataOM>(Data_abstract::deserializeFromStr(
        Data_abstract::serializeToStr(original)));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->getID(), original->getID());
    OMAccessor read(copy->getOMNode());
    EXPECT_EQ(read.getOMNode("a")->getInt(), 123);
    EXPECT_EQ(read.getOMNode("b")->getString(), "x");
    EXPECT_EQ(read.getOMNode("list")->getType(), OMType::Array);
    EXPECT_TRUE(sameObject(*copy, *original));
    EXPECT_EQ(copy->hash(), original->hash());

    // Without a node the content is "null", which reads back as the node the parser makes of it.
    auto empty = make(nullptr);
    EXPECT_EQ(empty->getJSONStr(), "");
    EXPECT_EQ(Data_abstract::serializeToStr(empty), "DataOM\nnull\n");
    auto emptyCopy = std::dynamic_pointer_cast<DataOM>(Data_abstract::deserializeFromStr("DataOM\nnull\n"));
    ASSERT_TRUE(emptyCopy);
    ASSERT_TRUE(emptyCopy->getOMNode());
    EXPECT_EQ(emptyCopy->getOMNode()->getType(), OMType::Null);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DataOMTest, BuildingFromText) {
    auto data = std::dynamic_pointer_cast<DataOM>(DataOM::factoryFromJSONStr("{\"a\": 123, \"b\": \"x\"}"));
    ASSERT_TRUE(data);
    OMAccessor read(data->getOMNode());
    EXPECT_EQ(read.getOMNode("a")->getInt(), 123);
    EXPECT_EQ(read.getOMNode("b")->getString(), "x");

    auto list = std::dynamic_pointer_cast<DataOM>(DataOM::factoryFromJSONStr("[1, 2.5, \"t\", null, true]"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->getJSONStr(), "[1, 2.500000, \"t\", null, true]");

    EXPECT_FALSE(DataOM::factoryFromJSONStr("{\"a\": "));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'ParseTask::call(omNode, jsonString)' evaluates to false"));

    // Text that does not parse fails the deserialization too, and the object keeps its node.
    clearLogLines();
    auto kept = OMStored::factory(int64_t(7));
    auto target = make(kept);
    auto serializer = SimpleSerializer::factory();
    std::istringstream in("[1,\n");
    ASSERT_TRUE(std::dynamic_pointer_cast<ISerializer>(serializer)->startDeserialize(&in));
    EXPECT_FALSE(target->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializer));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'ParseTask::call(omNode, jsonString)' evaluates to false"));
    EXPECT_EQ(target->getOMNode(), kept);
}

TEST_F(DataOMTest, Equality) {
    auto seven = OMStored::factory(int64_t(7));
    auto noNode = make(nullptr);
    auto noNode2 = make(nullptr);
    auto sevenA = make(seven);
    auto sevenB = make(seven);
    auto sevenCopy = make(OMStored::factory(int64_t(7)));
    auto eight = make(OMStored::factory(int64_t(8)));
    auto mapA = make(map("k", OMStored::factory("v")));
    auto mapB = make(map("k", OMStored::factory("v")));
    auto text = DataString::factoryFromString("7");
    struct Case {
        const char* name;
        std::shared_ptr<IObject> a, b;
        bool equal;
    } cases[] = {
        {"both without node", noNode, noNode2, true},
        {"itself", eight, eight, true},
        {"the same node", sevenA, sevenB, true},
        {"equal values", sevenA, sevenCopy, true},
        {"equal maps", mapA, mapB, true},
        {"different values", sevenA, eight, false},
        {"one without node", noNode, sevenA, false},
        {"node and none", sevenA, noNode, false},
        {"another data class", sevenA, text, false},
    };
    for (const auto& c : cases) EXPECT_EQ(sameObject(*c.a, *c.b), c.equal) << c.name;
}

TEST_F(DataOMTest, HashAndDisplayText) {
    // FNV-1a-64 of "DataOM" XOR the constant hash of an accessor without a node.
    EXPECT_EQ(make(nullptr)->hash(), 3699085487093203674ULL);
    auto a = make(OMStored::factory("abc"));
    auto b = make(OMStored::factory("abc"));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(a->hash(), make(OMStored::factory("abd"))->hash());

    EXPECT_EQ(make(nullptr)->toString(), "DataOM OM = nullptr");
    EXPECT_EQ(make(OMStored::factory("say \"hi\""))->toString(), "DataOM OM = \"say \\\"hi\\\"\"");
}

TEST_F(DataOMTest, ReleasingTheObjectReleasesItsNode) {
    auto node = OMStored::factory(int64_t(1));
    auto data = DataOM::factory(node);
    EXPECT_EQ(node.use_count(), 2);
    data.reset();
    EXPECT_EQ(node.use_count(), 1);
}

// A program whose operand is an assignment, a comma list or a conditional is written with that operand in
// parentheses, and one whose operand is a block with its braces (and in parentheses where the expression goes on
// after it), so that the text reads back as the same program and writes again to the same text; without them
// some read as another program and some not at all.
TEST_F(DataOMTest, ProgramsWithGroupedOperandsReadBackAsWritten) {
    struct Case {
        const char* program;
        const char* written;
    } cases[] = {
        {"a ? (b, c) : d", "a ? (b, c) : d"},
        {"a ? b : (c = d)", "a ? b : (c = d)"},
        {"(a ? b : c) ? d : e", "(a ? b : c) ? d : e"},
        {"!(a = b)", "! (a = b)"},
        {"-(a, b)", "-(a, b)"},
        {"typeof (a = b)", "typeof (a = b)"},
        {"c && (a = b)", "c && (a = b)"},
        {"(a = b) + 1", "((a = b) + 1)"},
        {"x = (a, b)", "x = (a, b)"},
        {"x = y = z", "x = y = z"},
        {"f(a ? (b, c) : d)", "f(a ? (b, c) : d)"},
        {"a + {a; b}", "(a + ({a; b}))"},
        {"!{a; b}", "! ({a; b})"},
        {"f({a; b}, (c, d))", "f({a; b}, (c, d))"},
        {"y[{a; b}]", "y[{a; b}]"},
        {"x = [1, {a; b}, (c, d)]", "x = [1, {a; b}, (c, d)]"},
        {"d[3..length]", "d[(3).length]"},
        {"Y{\"a\":[{\"b\"x,y}]}", "[(({\\\"b\\\"; x}), y)]"},
        {"x = (a, {b; c})", "x = (a, ({b; c}))"},
        {"x = c * ({a; b}) - d", "x = c * ({a; b}) - d"},
        {"x = ({a; b}), y", "x = ({a; b}), y"},
        {"{a; (b, c)}", "{a; (b, c)}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const auto read = std::dynamic_pointer_cast<DataOM>(DataOM::factoryFromJSONStr(c.program));
        ASSERT_TRUE(read);
        const std::string written = Data_abstract::serializeToStr(read);
        EXPECT_NE(written.find(c.written), std::string::npos) << written;
        bool wholeTextRead = false;
        const auto again = Data_abstract::deserializeFromStr(written, nullptr, wholeTextRead);
        ASSERT_TRUE(again);
        EXPECT_TRUE(wholeTextRead);
        EXPECT_EQ(Data_abstract::serializeToStr(again), written);
    }
}

} // namespace

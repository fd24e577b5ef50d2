// DataOM: the wire form through the node's JSON-like text, building from text, equality, hash, display text
// and the release of the node; programs written by the script and data writers read back as the same programs.
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataString.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValueCall.h"
#include "QvlExpression/QvlOMExpressionLValueIndex.h"
#include "QvlExpression/QvlOMExpressionLValueIndexByExpression.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlObject.h"
#include "QvlParser/QvlParseTask.h"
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

// A form with one operand place or more, each written "@": the generator puts an operand in brackets there.
struct Form {
    const char* name;
    const char* text;
};

// The operand forms: every value operator, the assignment, the comma list, the conditional, the unary
// operators, the increments, calls, members, elements by number and by key, and plain names and numbers.
const Form OPERANDS[] = {
    {"name", "a"},
    {"number", "2"},
    {"negative number", "-2"},
    {"string", "'s'"},
    {"*", "a * b"},
    {"/", "a / b"},
    {"+", "a + b"},
    {"-", "a - b"},
    {"<", "a < b"},
    {"<=", "a <= b"},
    {">", "a > b"},
    {">=", "a >= b"},
    {"==", "a == b"},
    {"===", "a === b"},
    {"!==", "a !== b"},
    {"!=", "a != b"},
    {"&", "a & b"},
    {"^", "a ^ b"},
    {"|", "a | b"},
    {"&&", "a && b"},
    {"||", "a || b"},
    {"=", "a = b"},
    {",", "a, b"},
    {"?:", "a ? b : c"},
    {"unary -", "-a"},
    {"unary +", "+a"},
    {"!", "!a"},
    {"~", "~a"},
    {"typeof", "typeof a"},
    {"prefix --", "--a"},
    {"prefix ++", "++a"},
    {"postfix --", "a--"},
    {"postfix ++", "a++"},
    {"call", "f(a, b)"},
    {"member", "a.b"},
    {"element", "a[1]"},
    {"element by key", "a[b]"},
    {"member call", "a.f(b)"},
    {"array", "[a, b]"},
    {"map", "{k: a}"},
};

// The forms an operand is put into, "@" marking each place.
const Form OUTER[] = {
    {"*", "@ * @"},
    {"/", "@ / @"},
    {"+", "@ + @"},
    {"-", "@ - @"},
    {"<", "@ < @"},
    {"<=", "@ <= @"},
    {">", "@ > @"},
    {">=", "@ >= @"},
    {"==", "@ == @"},
    {"===", "@ === @"},
    {"!==", "@ !== @"},
    {"!=", "@ != @"},
    {"&", "@ & @"},
    {"^", "@ ^ @"},
    {"|", "@ | @"},
    {"&&", "@ && @"},
    {"||", "@ || @"},
    {"= value", "x = @"},
    {", first", "@, x"},
    {", last", "x, @"},
    {"?: condition", "@ ? x : y"},
    {"?: first", "x ? @ : y"},
    {"?: second", "x ? y : @"},
    {"unary -", "-@"},
    {"unary +", "+@"},
    {"!", "!@"},
    {"~", "~@"},
    {"typeof", "typeof @"},
    {"callee", "@(x, y)"},
    {"argument", "f(@, y)"},
    {"member of", "@.m"},
    {"element of", "@[1]"},
    {"element by key of", "@[k]"},
    {"key", "x[@]"},
    {"member call of", "@.f(x)"},
    {"array element", "[@, x]"},
    {"map value", "{k: @}"},
    {"assigned member", "@.m = 1"},
    {"assigned element", "@[1] = 1"},
    {"incremented member", "@.m++"},
    {"decremented element", "--@[1]"},
};

// The form with every "@" replaced by the operand in parentheses.
std::string fill(const std::string& form, const std::string& operand) {
    std::string text;
    for (const char c : form) {
        if (c == '@') {
            text += '(';
            text += operand;
            text += ')';
        } else {
            text += c;
        }
    }
    return text;
}

std::shared_ptr<OMStored> parse(const std::string& text) {
    std::shared_ptr<OMStored> node = OMStored::undefinedFactory();
    if (!ParseTask::call(node, text)) return nullptr;
    return node;
}

// The tree of a node written with every operand in brackets and every operator named by its code, so that
// two trees have the same shape exactly when they are the same program.
std::string shape(const OMNodePtr& node);

std::string shapes(const OMArgList& list) {
    if (!list) return "-";
    std::string text = "(";
    for (const OMNodePtr& operand : *list) text += shape(operand) + ",";
    return text + ")";
}

std::string lValueShape(const OMExpressionLValue& lValue, const std::string& own) {
    return "L" + std::to_string(lValue.getExpressionType()) + "<" + shape(lValue.getParent()) + ">" + own +
           shapes(lValue.getUnresolvedArgumentList());
}

std::string shape(const OMNodePtr& node) {
    if (!node) return "null";
    const OMType type = node->getType();
    if (type == OMType::Array || type == OMType::Map) {
        std::string text = type == OMType::Array ? "A[" : "M[";
        if (const std::shared_ptr<IOMNodeIterator> iterator = node->getNodeIterator()) {
            for (; !iterator->atEnd(); ++(*iterator)) {
                if (type == OMType::Map) text += iterator->getKey() + ":";
                text += shape(*(*iterator)) + ",";
            }
        }
        return text + "]";
    }
    if (type != OMType::Expression) return "V" + std::to_string(static_cast<int>(type)) + ":" + node->toString();
    const std::shared_ptr<OMExpression> expression = node->getExpression();
    const OMExpression* const e = expression.get();
    if (const auto* binary = dynamic_cast<const OMExpressionBinary*>(e)) {
        return "B" + std::to_string(static_cast<int>(binary->getBinOp())) + "(" + shape(binary->getNode1()) + "," +
               shape(binary->getNode2()) + ")";
    }
    if (const auto* sequence = dynamic_cast<const OMExpressionSequence*>(e)) {
        std::string text = "S" + std::to_string(static_cast<int>(sequence->getBinOp())) + "(";
        for (size_t i = 0; i < sequence->getNodeCount(); ++i) text += shape(sequence->getNode(i)) + ",";
        return text + ")";
    }
    if (const auto* unary = dynamic_cast<const OMExpressionUnary*>(e)) {
        return "U" + std::to_string(static_cast<int>(unary->getUnOp())) + "(" + shape(unary->getNode()) + ")";
    }
    if (const auto* ternary = dynamic_cast<const OMExpressionTernary*>(e)) {
        return "T" + std::to_string(static_cast<int>(ternary->getTernOp())) + "(" + shape(ternary->getNode1()) +
               "," + shape(ternary->getNode2()) + "," + shape(ternary->getNode3()) + ")";
    }
    if (const auto* keyword = dynamic_cast<const OMExpressionKeyword*>(e)) {
        return "K" + std::to_string(static_cast<int>(keyword->getToken()));
    }
    if (const auto* name = dynamic_cast<const OMExpressionLValueStr*>(e)) {
        return lValueShape(*name, "'" + name->getIdentifier() + "'");
    }
    if (const auto* index = dynamic_cast<const OMExpressionLValueIndex*>(e)) {
        return lValueShape(*index, "#" + std::to_string(index->getIndex()));
    }
    if (const auto* byKey = dynamic_cast<const OMExpressionLValueIndexByExpression*>(e)) {
        return lValueShape(*byKey, "[" + shape(byKey->getIndexExpression()) + "]");
    }
    if (const auto* token = dynamic_cast<const OMExpressionLValueToken*>(e)) {
        return lValueShape(*token, "T" + std::to_string(static_cast<int>(token->getToken())));
    }
    if (const auto* call = dynamic_cast<const OMExpressionLValueCall*>(e)) return lValueShape(*call, "call");
    return "?" + node->toString();
}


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
    EXPECT_EQ(list->getJSONStr(), "[1, 2.5, \"t\", null, true]");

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

// Programs of three levels and more: chains of one operator, operators of neighbouring levels, conditionals
// in conditionals, prefix operators on prefix operators, links on calls and calls on links.
const char* const DEEPER[] = {
    "a - (b - c)", "(a - b) - c", "a - b + c", "(a - b) + c", "a + (b - c) + d", "a + (b + c) + d",
    "(a + b) * c", "a * (b + c) * d", "a / (b * c)", "(a / b) * c", "a < (b < c)", "a && (b || c)",
    "(a || b) && c", "x = (y = z)", "x = y = (a, b)", "x = (a ? b : c)", "f(a)(b)(c)", "(f)(a)(b)",
    "a.b.c(d).e", "(a.b)(c)", "a.f(b).g(c)", "(a.f)(b)", "x.y = a.f(b)", "--a.b[c]", "(a, b)(c)",
    "[(a, b), c]", "-(-(-a))", "!(!a)", "- -a", "+(-a)", "-(+a)", "~(-a)", "typeof typeof a",
    "-(typeof a)", "(a ? b : c) ? d : e", "a ? b : c ? d : e", "a ? (b ? c : d) : e", "!(a = b)(+  -c, d)",
    "(-a)(b).c", "(a++).f(b)", "-(a++)", "(--a)[1]", "-(2)[1]", "((a + b) - c) * d", "(a * b) + (c * d)",
    "a + b + (c, d)", "{a; b}.c", "f({a; b})(c)",
};

class ProgramTexts {
public:
    size_t shapes = 0;
    std::vector<std::string> scriptFailures;
    std::vector<std::string> dataFailures;

    // Parses the source and checks that both writers' texts read again as the same program.
    void check(const std::string& what, const std::string& source) {
        const std::shared_ptr<OMStored> program = parse(source);
        // A shape the language does not take (an operand that is no l-value where one must be) is no case.
        if (!program) return;
        ++shapes;
        // The script writer: the program's text.
        const std::string written = program->toString();
        const std::shared_ptr<OMStored> again = parse(written);
        if (!again || shape(again) != shape(program)) {
            scriptFailures.push_back(what + ": " + source + " -> " + written);
        }
        // The data writer: the program as a data value, written and read again.
        const std::string dataText = Data_abstract::serializeToStr(DataOM::factory(program));
        bool whole = false;
        const auto dataAgain =
            std::dynamic_pointer_cast<DataOM>(Data_abstract::deserializeFromStr(dataText, nullptr, whole));
        if (!dataAgain || !whole || shape(dataAgain->getOMNode()) != shape(program)) {
            dataFailures.push_back(what + ": " + source + " -> " + dataText);
        }
    }
};

// The text of a parsed program reads again as the same program: a generated table of shapes (every operator
// and operand form around every other, at each operand place, and deeper programs) is parsed from a text that
// brackets every operand, printed by the script writer and by the data writer, and read again.
TEST_F(DataOMTest, EveryOperandInEveryPlaceReadsBackAsTheSameProgram) {
    ProgramTexts texts;
    for (const Form& outer : OUTER) {
        for (const Form& operand : OPERANDS) {
            texts.check(std::string(operand.name) + " in " + outer.name, fill(outer.text, operand.text));
        }
    }
    for (const char* program : DEEPER) texts.check("deeper", program);
    EXPECT_GT(texts.shapes, 1600u);
    for (const std::string& failure : texts.scriptFailures) ADD_FAILURE() << "script writer: " << failure;
    for (const std::string& failure : texts.dataFailures) ADD_FAILURE() << "data writer: " << failure;
    RecordProperty("shapes", static_cast<int>(texts.shapes));
    clearLogLines();
}

// Data texts that nest programs up to the parser's cap and past it, in every place a program stands as data (the
// whole value, an element, an entry, inside containers, braced or bare), in shapes whose written text nests as deep
// as the text read (an assignment chain written `{a = ... = a}`) or twice as deep (an if's branch written in
// braces): each text either does not read, or reads and writes a text that reads again, and that text written
// again reads too. (A chain of 399 assignments read, and its written text passed the cap.)
TEST_F(DataOMTest, EveryDataTextThatReadsWritesATextThatReadsAgain) {
    using QvlTesting::repeated;
    struct Shape {
        const char* name;
        const char* open;
        const char* middle;
        const char* close;
    };
    // Each list in the order of what it adds; under the sanitizers, where a parse this deep costs many times as much,
    // the first ones of each: the assignment chains (the shape the fault was found in) and the if chains (written twice
    // as deep) among them, right at the cap and at half of it, bare, in an Array and in a Map.
    const Shape shapes[] = {
        {"assignments", "a = ", "a", ""},           {"ifs", "if (a) ", "b = 1", ""},
        {"sums", "a + (", "a", ")"},                {"blocks", "{", "a = b", "}"},
        {"arrays", "[", "a + b", "]"},              {"conditionals", "a ? ", "b", " : c"},
        {"prefixOperators", "!", "a", ""},          {"parentheses", "(", "a + b", ")"},
        {"maps", "{\"k\": ", "a + b", "}"},        {"calls", "f(", "a", ")"},
        {"elements", "a[", "1", "]"},               {"functionBody", "function() { return ", "a", " }"},
    };
    const std::pair<const char*, const char*> places[] = {
        {"", ""}, {"[", "]"}, {"{\"k\": ", "}"}, {"[[", "]]"}, {"{", "}"}, {"x = ", ""}, {"[1, ", "]"}};
    // Around the cap, and around half of it (where a text that writes twice as deep reaches it).
    const size_t cap = OMStored::MAX_PARSE_NEST_LEVEL;
    const size_t depths[] = {cap - 1, cap / 2, cap, cap / 2 + 1, cap - 2, cap / 2 - 1,
                             cap + 1, cap - 3, cap / 2 - 2, cap / 2 + 2, cap - 4, cap / 2 - 3};
    const size_t shapeCount = QvlTesting::stressSize(std::size(shapes), 6);
    const size_t placeCount = QvlTesting::stressSize(std::size(places), 3);
    const size_t depthCount = QvlTesting::stressSize(std::size(depths), 2);
    size_t read = 0;
    size_t refused = 0;
    for (const Shape& shape : std::span(shapes, shapeCount)) {
        for (const auto& [before, after] : std::span(places, placeCount)) {
            for (const size_t depth : std::span(depths, depthCount)) {
                const std::string text = "DataOM\n" + std::string(before) + repeated(shape.open, depth) + shape.middle +
                                         repeated(shape.close, depth) + after + "\n";
                bool whole = false;
                const std::shared_ptr<IObject> value = Data_abstract::deserializeFromStr(text, nullptr, whole);
                if (!value || !whole) {
                    ++refused;
                    continue;
                }
                ++read;
                const std::string written = Data_abstract::serializeToStr(value);
                bool againWhole = false;
                const std::shared_ptr<IObject> again = Data_abstract::deserializeFromStr(written, nullptr, againWhole);
                EXPECT_TRUE(again && againWhole) << shape.name << " x" << depth << " in " << before << "..." << after;
                if (!again) continue;
                bool thirdWhole = false;
                EXPECT_TRUE(Data_abstract::deserializeFromStr(Data_abstract::serializeToStr(again), nullptr, thirdWhole) &&
                            thirdWhole)
                    << shape.name << " x" << depth << " in " << before << "..." << after;
            }
        }
    }
    // The table reaches past the cap from both sides: texts that read, and texts that are refused.
    EXPECT_GT(read, 0u);
    EXPECT_GT(refused, 0u);
    clearLogLines();
}

} // namespace

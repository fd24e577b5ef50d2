// The accessor's text forms: stringify and toString over every type, nested containers, escapes, the index
// and key forms, the node's own display text beside them, and containers that hold themselves or nest deeper
// than a walk may go.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlGUID.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::OMAccessor;
using Qvl::OMInt;
using Qvl::OMNodePtr;
using Qvl::OMStored;

// An expression that only prints itself; enough for the text forms of Expression and Function nodes.
class PrintedExpression : public Qvl::OMExpression {
public:
    explicit PrintedExpression(std::string text) : fText(std::move(text)) {}
    void get_yielding(const Qvl::TaskPtr&, OMNodePtr& result, Qvl::AccessType, const Qvl::OMScopePtr&,
                      Qvl::ScriptPhase) const override {
        result.reset();
    }
    bool scanForLocalVariables(const std::shared_ptr<Qvl::FunctionSignature>&, bool&) const override { return true; }
    void set_yielding(const Qvl::TaskPtr&, bool& success, OMNodePtr&, const Qvl::OMScopePtr&,
                      Qvl::ScriptPhase) override {
        success = false;
    }
    uint32_t getExpressionType() const override { return 8; }
    uint64_t hash() const override { return 1; }
    std::string toString() const override { return fText; }
    bool operator==(const OMExpression& other) const override { return toString() == other.toString(); }
    bool operator<(const OMExpression& other) const override { return toString() < other.toString(); }

private:
    std::string fText;
};

class OMAccessorTextTest : public QvlTesting::Fixture {
protected:
    static OMNodePtr map(const std::vector<std::pair<std::string, OMNodePtr>>& entries) {
        const auto node = OMStored::mapFactory();
        for (const auto& [key, value] : entries) (*node->getMap())[key] = value;
        return node;
    }
    static OMNodePtr array(const std::vector<OMNodePtr>& elements) {
        const auto node = OMStored::arrayFactory();
        for (const OMNodePtr& element : elements) node->push(element);
        return node;
    }
    static OMNodePtr integer(int64_t value) { return OMStored::factory(value); }
    static OMNodePtr text(const std::string& value) { return OMStored::factory(value); }
    static OMNodePtr ofType(bool (Qvl::IOMNode::*setter)()) {
        const auto node = OMStored::undefinedFactory();
        ((*node).*setter)();
        return node;
    }
};

TEST_F(OMAccessorTextTest, FormsByType) {
    const Qvl::GUIDClass* guid = Qvl::GUIDClass::factoryFromString("0123456789abcdef0123456789ABCDEF");
    const auto guidNode = OMStored::undefinedFactory();
    ASSERT_TRUE(guidNode->setGUID(guid));
    const auto signature = Qvl::FunctionSignature::factory();
    signature->addParameter("add");
    signature->addParameter("a");
    signature->addParameter("b");
    const auto body = std::make_shared<PrintedExpression>("a + b");

    struct Case {
        const char* what;
        OMNodePtr node;
        const char* stringified;
        const char* readable;
    };
    const std::vector<Case> cases = {
        {"no node", OMNodePtr(), "undefined", "undefined"},
        {"undefined", OMStored::undefinedFactory(), "undefined", "undefined"},
        {"null", ofType(&Qvl::IOMNode::setNull), "null", "null"},
        {"bools", array({OMStored::factory(true), OMStored::factory(false)}), "[true, false]", "[ true, false ]"},
        {"date", OMStored::dateFactory(0), "0", "Thu Jan  1 00:00:00 1970"},
        {"negative date", OMStored::dateFactory(-86400), "-86400", "Wed Dec 31 00:00:00 1969"},
        {"int", integer(12), "12", "12"},
        {"negative int", integer(-42), "-42", "-42"},
        // The JSON-like form is data: the Float reads back as itself (a whole one stays a Float).
        {"float", OMStored::factory(111.0), "111.000000000000001", "111.000000"},
        {"negative float", OMStored::factory(-0.5), "-0.5", "-0.500000"},
        {"string", text("xyz"), "\"xyz\"", "xyz"},
        {"escapes", text("\"\\\n"), "\"\\\"\\\\\\n\"", "\"\\\n"},
        {"utf-8", text("\xE2\x86\x92"), "\"\\xE2\\x86\\x92\"", "\xE2\x86\x92"},
        {"empty map", OMStored::mapFactory(), "{}", "{  }"},
        {"empty array", OMStored::arrayFactory(), "[]", "[  ]"},
        {"map", map({{"b1", OMStored::factory(true)}}), "{\"b1\":true}", "{ b1: true }"},
        {"map entries", map({{"b", text("x")}, {"a", integer(1)}}), "{\"a\":1, \"b\":\"x\"}", "{ a: 1,b: x }"},
        {"array", array({integer(1), ofType(&Qvl::IOMNode::setNull), text("x")}), "[1, null, \"x\"]",
         "[ 1, null, x ]"},
        {"keys quoted", map({{"a\"b", integer(1)}}), "{\"a\\\"b\":1}", "{ a\"b: 1 }"},
        {"values that are no JSON",
         map({{"e", ofType(&Qvl::IOMNode::setError)}, {"n", ofType(&Qvl::IOMNode::setNaN)},
              {"u1", OMStored::undefinedFactory()}}),
         "{\"e\":error, \"n\":NaN, \"u1\":undefined}", "{ e: error,n: NaN,u1: undefined }"},
        {"nested", map({{"l", array({integer(1), map({{"k", array({})}})})}}), "{\"l\":[1, {\"k\":[]}]}",
         "{ l: [ 1, { k: [  ] } ] }"},
        {"guid", guidNode, "01234567-89AB-CDEF-0123-456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF"},
        {"expression", OMStored::factory(std::shared_ptr<Qvl::OMExpression>(body)), "{a + b}", "a + b"},
        {"function", OMStored::factory(signature, body), "function add(a, b){a + b}", "function add(a, b){a + b}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OMAccessor accessor(c.node);
        EXPECT_EQ(accessor.stringify(), c.stringified);
        EXPECT_EQ(accessor.toString(), c.readable);
    }
    EXPECT_TRUE(logLines().empty());
}

// The type name as the operator typeof gives it; without a node, "error".
TEST_F(OMAccessorTextTest, TypeOfByType) {
    const auto guidNode = OMStored::undefinedFactory();
    ASSERT_TRUE(guidNode->setGUID(Qvl::GUIDClass::factoryFromString("0123456789abcdef0123456789ABCDEF")));
    const auto body = std::make_shared<PrintedExpression>("a + b");
    struct Case {
        OMNodePtr node;
        const char* type;
    };
    const std::vector<Case> cases = {
        {OMNodePtr(), "error"},
        {OMStored::undefinedFactory(), "undefined"},
        {ofType(&Qvl::IOMNode::setNull), "object"},
        {OMStored::factory(true), "boolean"},
        {OMStored::dateFactory(0), "object"},
        {integer(1), "number"},
        {OMStored::factory(1.5), "number"},
        {ofType(&Qvl::IOMNode::setNaN), "number"},
        {text("x"), "string"},
        {array({}), "object"},
        {map({}), "object"},
        {OMStored::factory(std::shared_ptr<Qvl::OMExpression>(body)), "expression"},
        {ofType(&Qvl::IOMNode::setError), "error"},
        {OMStored::factory(Qvl::FunctionSignature::factory(), body), "function"},
        {guidNode, "GUID"},
    };
    for (const Case& c : cases) EXPECT_EQ(OMAccessor(c.node).typeOf(), c.type) << c.type;
    EXPECT_TRUE(logLines().empty());
}

// The node's display text, the accessor's readable text and the JSON-like text of one Map.
TEST_F(OMAccessorTextTest, ThreeFormsSideBySide) {
    const OMNodePtr node = map({{"b", text("x")}, {"a", integer(1)}});
    const OMAccessor accessor(node);
    EXPECT_EQ(node->toString(), "{ \"a\": 1, \"b\": \"x\" }");
    EXPECT_EQ(accessor.toString(), "{ a: 1,b: x }");
    EXPECT_EQ(accessor.stringify(), "{\"a\":1, \"b\":\"x\"}");
}

TEST_F(OMAccessorTextTest, IndexAndKeyForms) {
    const OMAccessor accessor(map({{"s", text("xyz")}, {"l", array({integer(1), text("q")})}}));
    EXPECT_EQ(accessor.stringify("s"), "\"xyz\"");
    EXPECT_EQ(accessor.toString("s"), "xyz");
    EXPECT_EQ(accessor.stringify("l"), "[1, \"q\"]");
    EXPECT_EQ(accessor.toString("l"), "[ 1, q ]");
    EXPECT_EQ(accessor.stringify("missing"), "");
    EXPECT_EQ(accessor.toString("missing"), "");
    EXPECT_EQ(accessor.stringify(0), "");
    const OMAccessor list(array({integer(1), text("q")}));
    EXPECT_EQ(list.stringify(1), "\"q\"");
    EXPECT_EQ(list.toString(1), "q");
    EXPECT_EQ(list.stringify(2), "");
    EXPECT_TRUE(logLines().empty());
}

// A node that says it is a GUID but has no GUID object (stored nodes always have one) writes an empty text
// in its place and logs; the rest is written.
TEST_F(OMAccessorTextTest, GUIDWithoutObject) {
    class EmptyGUIDNode : public Qvl::OMNode {
    public:
        std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override { return {}; }
        Qvl::OMType getType() const override { return Qvl::OMType::GUID; }
    };
    const OMAccessor accessor(array({integer(1), std::make_shared<EmptyGUIDNode>(), integer(2)}));
    EXPECT_EQ(accessor.stringify(), "[1, , 2]");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'guid' evaluates to false"));
    clearLogLines();
    EXPECT_EQ(accessor.toString(), "[ 1, , 2 ]");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'guid' evaluates to false"));
}

// A container that holds itself, directly or further down, is written once; its repetition stands as a
// missing value (null in the JSON-like text, left out of the readable one), and the stop is logged.
TEST_F(OMAccessorTextTest, ContainersHoldingThemselves) {
    const auto self = OMStored::mapFactory();
    (*self->getMap())["a"] = integer(1);
    (*self->getMap())["self"] = self;
    const auto list = OMStored::arrayFactory();
    list->push(integer(1));
    list->push(list);
    list->push(self);
    const auto outer = OMStored::mapFactory();
    const auto inner = OMStored::arrayFactory();
    (*outer->getMap())["in"] = inner;
    inner->push(outer);
    inner->push(outer);

    struct Case {
        const char* what;
        OMNodePtr node;
        const char* stringified;
        const char* readable;
    };
    const Case cases[] = {
        {"map holding itself", self, "{\"a\":1, \"self\":null}", "{ a: 1 }"},
        {"array holding itself and the map", list, "[1, null, {\"a\":1, \"self\":null}]", "[ 1, { a: 1 } ]"},
        {"cycle through two containers, twice", outer, "{\"in\":[null, null]}", "{ in: [  ] }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearLogLines();
        const OMAccessor accessor(c.node);
        EXPECT_EQ(accessor.stringify(), c.stringified);
        EXPECT_EQ(accessor.toString(), c.readable);
        EXPECT_TRUE(logged("container holds itself"));
        // As data that must read back as the value, such a text is no whole one; that is told, not logged.
        clearLogLines();
        std::string whole;
        EXPECT_EQ(accessor.stringifyWhole(whole, Qvl::OMNode::MAX_WALK_DEPTH), OMAccessor::WholeText::HOLDS_ITSELF);
        EXPECT_TRUE(logLines().empty());
    }
    // A container held twice, not inside itself, is whole.
    const auto twice = OMStored::arrayFactory();
    twice->push(inner);
    twice->push(inner);
    inner->getArray()->clear();
    inner->push(integer(2));
    std::string whole;
    EXPECT_EQ(OMAccessor(twice).stringifyWhole(whole, Qvl::OMNode::MAX_WALK_DEPTH), OMAccessor::WholeText::WHOLE);
    EXPECT_EQ(whole, "[[2], [2]]");
    // Break the cycles so that the nodes can go.
    self->getMap()->clear();
    list->getArray()->clear();
    inner->getArray()->clear();
}

TEST_F(OMAccessorTextTest, NestingDeeperThanAWalkMayGo) {
    OMNodePtr root = array({});
    OMNodePtr innermost = root;
    for (int depth = 1; depth < 1500; ++depth) {
        OMNodePtr next = array({});
        innermost->push(next);
        innermost = next;
    }
    const std::string stringified = OMAccessor(root).stringify();
    EXPECT_TRUE(logged("nested deeper than 1000"));
    // 1000 arrays are written; the 1001st stands as null.
    EXPECT_EQ(stringified, std::string(1000, '[') + "null" + std::string(1000, ']'));
    // As data that must read back whole, the text of the 1500 levels is too deep for 1000 and for 1499 levels, and
    // whole for 1500; nothing is logged.
    clearLogLines();
    std::string whole;
    for (const size_t levels : {size_t{1000}, size_t{1499}}) {
        EXPECT_EQ(OMAccessor(root).stringifyWhole(whole, levels), OMAccessor::WholeText::TOO_DEEP) << levels;
    }
    EXPECT_EQ(OMAccessor(root).stringifyWhole(whole, 1500), OMAccessor::WholeText::WHOLE);
    EXPECT_EQ(whole, std::string(1500, '[') + std::string(1500, ']'));
    EXPECT_TRUE(logLines().empty());
    clearLogLines();
    const std::string readable = OMAccessor(root).toString();
    EXPECT_TRUE(logged("nested deeper than 1000"));
    EXPECT_EQ(readable.size(), 1000u * 4u);  // "[ " and " ]" per level; the innermost written is "[  ]"
}

} // namespace

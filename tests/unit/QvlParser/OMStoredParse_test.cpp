// The parser core and its operators: precedence and associativity of the reduction, prefix, postfix and
// compound forms, where an expression ends (line ends, missing operands, partial values), the parses that
// must fail, resumption over a stream that pauses before every character, and the nesting cap.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ParserTestHelpers.h"
#include "QvlStream/QvlScriptLexer.h"

namespace {

using namespace QvlParserTesting;
using Qvl::OMStored;

struct OperatorCase {
    const char* text;
    const char* shape;
};

// Every binary operator value is a precedence level of its own; only '=' groups to the right.
const OperatorCase kPrecedence[] = {
    {"1 + 2 * 3", "7"},
    {"(1 + 2) * 3", "9"},
    {"(1+2)*3", "9"},
    {"10 - 4 + 3", "3"},
    {"8 / 4 * 2", "1"},
    {"a - b + c", "(- a (+ b c))"},
    {"a / b * c", "(/ a (* b c))"},
    {"a != b == c", "(!= a (== b c))"},
    {"a - b - c", "(- (- a b) c)"},
    {"a = b = c", "(= a (= b c))"},
    {"x = a + b * c", "(= x (+ a (* b c)))"},
    {"a || b && c", "(|| a (&& b c))"},
    {"a & b | c ^ d", "(| (& a b) (^ c d))"},
    {"a < b == c >= d", "(== (< a b) (>= c d))"},
    {"a === b !== c", "(!== (=== a b) c)"},
    {"a <= b", "(<= a b)"},
    {"a > b", "(> a b)"},
    {"x = a > b ? 1 : 2", "(= x (?: (> a b) 1 2))"},
    {"a ? b : c ? d : e", "(?: a b (?: c d e))"},
    {"a + b + c", "(+ a b c)"},
    {"a, b, c", "(, a b c)"},
    {"a = 1, b = 2", "(, (= a 1) (= b 2))"},
};

// Prefix operators apply innermost first and bind tighter than any binary operator; a postfix operator
// re-wraps the whole operand last pushed.
const OperatorCase kUnary[] = {
    {"-true", "-1"},
    {"-false", "0"},
    {"++true", "2"},
    {"++false", "1"},
    {"-+true", "-1"},
    {"'a' + typeof -1.2", "\"anumber\""},
    {"-!x", "(neg (! x))"},
    {"!!x", "(! (! x))"},
    {"~~x", "(~ (~ x))"},
    {"typeof x", "(typeof x)"},
    {"-a++", "((neg a)++)"},
    {"a--", "(a--)"},
    {"--a", "(--a)"},
    {"b[1]++", "(b[1]++)"},
    {"++b.x", "(++b.x)"},
    {"-a.b", "(neg a.b)"},
    {"+a", "(pos a)"},
    {"a + -b", "(+ a (neg b))"},
};

// a op= b is a = (copy of a) op b, with the operator not grouped with the whole right-hand side.
const OperatorCase kCompound[] = {
    {"a += 2", "(= a (+ a 2))"},
    {"a -= 1", "(= a (- a 1))"},
    {"a *= b + c", "(= a (+ (* a b) c))"},
    {"a /= 2", "(= a (/ a 2))"},
    {"a ^= 3", "(= a (^ a 3))"},
    {"a &&= b", "(= a (&& a b))"},
    {"a ||= b", "(= a (|| a b))"},
    {"x = a += 1", "(= x (= a (+ a 1)))"},
};

void expectOperatorShapes(const OperatorCase* begin, const OperatorCase* end) {
    for (const OperatorCase* c = begin; c != end; ++c) {
        const Parsed parsed = parse(c->text);
        EXPECT_TRUE(parsed.success) << c->text;
        EXPECT_EQ(parsed.shape(), c->shape) << c->text;
        EXPECT_EQ(parsed.rest(), "") << c->text;
    }
}

TEST_F(ParserTest, OperatorsGroupByTheirOwnPrecedenceLevels) {
    expectOperatorShapes(std::begin(kPrecedence), std::end(kPrecedence));
}

// The printed text of a parsed expression parses back to the same tree: the grouping that the operators' own
// levels would not give keeps its parentheses.
TEST_F(ParserTest, PrintedOperatorsParseBackToTheSameTree) {
    const char* const grouped[] = {
        "a - (b - c)", "(a - b) * c + a / (b / c)", "a / (b * c)", "(a + b) * c", "a * (b - c) - d",
        "(a || b) && c", "a && (b || c)", "(a == b) != c", "a - b - (c + d * e)", "(a < b) < c", "x = (a - b) - (c - d)",
        "a[(b - c) * d]", "-(a - b) * c",
        // Blocks and lists: a block as an operand is put in parentheses (its '}' would end the expression), and
        // a list after the first operand of a list keeps its brackets.
        "x = (({a; b}), c)", "x = (a, {b; c})", "x = [(({\"b\"; x}), y)]", "x = {\"a\": [(({b; c}), d)]}",
        "x = ({a; b}) + c", "x = c * ({a; b}) - d", "x = ({a; b}) ? c : d", "x = ({a; b})++", "x = (a, (b, c))",
        "x = {a; {b; c}}", "x = {a; (b, c)}", "x = {a, {b; c}, d}", "x = ({a; b}), y", "x = -({a; b}) + c",
        "while ({a; b}) {c}", "do {c} while ({a; b})", "if ({a; b}) {c} else {d}",
        // A conditional as the first option keeps its parentheses.
        "x = a ? (b ? c : d) : e", "x = a ? b : c ? d : e",
    };
    std::vector<const char*> texts(std::begin(grouped), std::end(grouped));
    for (const OperatorCase& c : kPrecedence) texts.push_back(c.text);
    for (const OperatorCase& c : kCompound) texts.push_back(c.text);
    for (const OperatorCase& c : kUnary) texts.push_back(c.text);
    for (const char* text : texts) {
        const Parsed parsed = parse(text);
        ASSERT_TRUE(parsed.success) << text;
        const std::string printed = parsed.node->toString();
        const Parsed again = parse(printed);
        EXPECT_TRUE(again.success) << text << " printed as " << printed;
        EXPECT_EQ(again.shape(), parsed.shape()) << text << " printed as " << printed;
    }
}

TEST_F(ParserTest, PrefixAndPostfixOperators) { expectOperatorShapes(std::begin(kUnary), std::end(kUnary)); }

TEST_F(ParserTest, CompoundAssignments) { expectOperatorShapes(std::begin(kCompound), std::end(kCompound)); }

TEST_F(ParserTest, CompoundAssignmentCopiesTheLeftOperandNode) {
    const Parsed parsed = parse("a += 2");
    ASSERT_EQ(parsed.type(), OMType::Expression);
    auto assignment = std::dynamic_pointer_cast<Qvl::OMExpressionBinary>(parsed.node->getExpression());
    ASSERT_TRUE(assignment);
    auto sum = std::dynamic_pointer_cast<Qvl::OMExpressionSequence>(assignment->getNode2()->getExpression());
    ASSERT_TRUE(sum);
    // The copy reads the same variable, but is a node of its own: storing into it cannot touch the target.
    EXPECT_NE(sum->getNode(0).get(), assignment->getNode1().get());
    EXPECT_EQ(sum->getNode(0)->getExpression(), assignment->getNode1()->getExpression());
}

// A number literal is the double nearest to its text, on every road of the parse (an operand, an array element or
// a map value taken at hand, one read by a nested parse), and a whole one that fits in 64 bits is that Int. A sign
// right before it is part of it: "-1e-400" is the Float -0.0, as parseFloat reads that text.
TEST_F(ParserTest, ANumberLiteralIsTheNearestDoubleToItsText) {
    const struct {
        const char* literal;
        OMType type;
        double value;  // Int and Float alike, compared bit for bit
    } kNumbers[] = {
        {"0.3", OMType::Float, 0.3},
        {"0.7", OMType::Float, 0.7},
        {"-0.3", OMType::Float, -0.3},
        {"2.3", OMType::Float, 2.3},
        {"0.100000", OMType::Float, 0.1},
        {"0.30000000000000004", OMType::Float, 0.30000000000000004},
        {"100000000000000000000.000000", OMType::Float, 1e20},
        {"1e-10", OMType::Float, 1e-10},
        {"1e999", OMType::Float, std::numeric_limits<double>::infinity()},
        {"-1e999", OMType::Float, -std::numeric_limits<double>::infinity()},
        {"1e-400", OMType::Float, 0.0},
        {"-1e-400", OMType::Float, -0.0},
        {"1.00000000000000001", OMType::Float, 1.0},
        {"-1.00000000000000001", OMType::Float, -1.0},
        {"123456789012345678", OMType::Int, 123456789012345678.0},
        {"9223372036854775807", OMType::Int, 9223372036854775807.0},
        {"-9223372036854775808", OMType::Int, -9223372036854775808.0},
        {"-0", OMType::Int, 0.0},
        {"-0x10", OMType::Int, -16.0},
        {"2.0", OMType::Int, 2.0},
    };
    const auto bits = [](double value) {
        uint64_t out = 0;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    for (const auto& c : kNumbers) {
        const std::string literal = c.literal;
        // An operand; an element and a map value at hand; the same nested deeper than the parse takes at hand.
        const std::string texts[] = {"x = " + literal, "[" + literal + "]", "{\"a\": " + literal + "}",
                                     std::string(40, '[') + literal + std::string(40, ']')};
        for (const std::string& text : texts) {
            const Parsed parsed = parse(text);
            ASSERT_TRUE(parsed.success) << text;
            OMNodePtr number = parsed.node;
            if (auto assignment = std::dynamic_pointer_cast<Qvl::OMExpressionBinary>(number->getExpression())) {
                number = assignment->getNode2();
            }
            while (number && (number->getType() == OMType::Array || number->getType() == OMType::Map)) {
                number = number->getType() == OMType::Array ? (*number->asStoredNode()->getArray())[0] : number->getOMNode("a");
            }
            ASSERT_TRUE(number) << text;
            ASSERT_EQ(number->getType(), c.type) << text;
            const double value =
                c.type == OMType::Int ? static_cast<double>(number->getInt()) : number->getFloat();
            EXPECT_EQ(bits(value), bits(c.value)) << text;
        }
    }
}

struct EndCase {
    const char* text;
    const char* shape;
    const char* rest;
};

// Where an expression ends, and what it leaves unread.
const EndCase kEnds[] = {
    {"", "undefined", ""},
    {"  \t ", "undefined", ""},
    {"a = ", "(= a undefined)", ""},
    {"a\n+ b", "a", "\n+ b"},
    {"(a\n+ b)", "(+ a b)", ""},
    {"1 +\n2", "3", ""},
    {"f\n(x)", "f", "\n(x)"},
    {"\nx", "undefined", "\nx"},
    {"a =\nb", "(= a b)", ""},
    {"a\n.b", "a", "\n.b"},
    {"x\r\ny", "x", "\r\ny"},
    {"!\nx", "undefined", "\nx"},  // no operand yet: the line end ends the statement, the '!' has nothing to apply to
    {"a % b", "a", "% b"},
    {"a b", "a", "b"},
    {"a; b", "a", "; b"},
    {";; a", "a", ""},
    {"{a; b}  c", "(; a b)", "c"},
    {"if (a) b\n\nc", "(if a b undefined)", "c"},
};

TEST_F(ParserTest, WhereAnExpressionEnds) {
    for (const EndCase& c : kEnds) {
        const Parsed parsed = parse(c.text);
        EXPECT_TRUE(parsed.success) << c.text;
        EXPECT_EQ(parsed.shape(), c.shape) << c.text;
        EXPECT_EQ(parsed.rest(), c.rest) << c.text;
    }
}

// A line comment takes its line end along and leaves nothing behind: for every character that can begin the next
// line, the parser reads on as after a blank, and where that parse works, the lexical rule by which the statement
// splitter keeps a statement open over the comment says what the parser does.
TEST_F(ParserTest, AfterALineCommentTheParserReadsOnWhereTheLexicalRuleSays) {
    for (int c = 0x21; c < 0x7f; ++c) {
        const std::string next = std::string(1, static_cast<char>(c)) + " b";
        const Parsed parsed = parse("a // note\n" + next);
        // The comment stands where a blank may: the parse reads the next line as it reads what follows a blank.
        const Parsed overABlank = parse("a " + next);
        const std::string rest = parsed.rest();
        EXPECT_EQ(parsed.success, overABlank.success) << static_cast<char>(c);
        EXPECT_EQ(parsed.shape(), overABlank.shape()) << static_cast<char>(c);
        EXPECT_EQ(rest, overABlank.rest()) << static_cast<char>(c);
        if (!parsed.success) continue;
        const bool readOn = rest.rfind(next, 0) != 0;
        EXPECT_EQ(Qvl::ScriptRules::goesOnAfterLineComment(c) || c == '/', readOn)
            << "'" << static_cast<char>(c) << "': the parser left \"" << rest << "\"";
    }
}

struct TypeCase {
    ParseType type;
    const char* text;
    const char* shape;
    const char* rest;
};

// The parse types differ in how they treat ',' and ';'.
const TypeCase kTypes[] = {
    {ParseType::STATEMENT, "a, b", "(, a b)", ""},
    {ParseType::FOR_CLAUSE, "a, b", "(, a b)", ""},
    {ParseType::COMMA_LIST, "a, b", "(, a b)", ""},
    {ParseType::ARGUMENT, "a, b", "a", ", b"},
    {ParseType::ARRAY_ELEMENT, "a, b", "a", ", b"},
    {ParseType::ENCLOSED, "a, b", "a", ", b"},
    {ParseType::STATEMENT, "a; b", "a", "; b"},
    {ParseType::BRANCH, "a; b", "a", "b"},
    {ParseType::FOR_BODY, "a; b", "a", "b"},
    {ParseType::RETURN_VALUE, "a; b", "a", "b"},
    {ParseType::BRANCH, ";b", "undefined", "b"},
    {ParseType::ARGUMENT, ",, a", "a", ""},
    {ParseType::FIRST_OPTION, "a : b", "a", ": b"},
    {ParseType::FIRST_OPTION, "f(x): b", "f(x)", ": b"},
    {ParseType::BLOCK_START, "{}", "undefined", ""},
    {ParseType::STATEMENT, "{}", "{  }", ""},
    {ParseType::ENCLOSED, "var x", "var", "x"},
    {ParseType::STATEMENT, "var x = 1", "(; var (= x 1))", ""},
    {ParseType::STATEMENT, "var;", "(; var undefined)", ""},
    {ParseType::FOR_CLAUSE, "var i = 0", "(; var (= i 0))", ""},
    {ParseType::ARGUMENT, "var i", "var", "i"},
    {ParseType::ATTRIBUTE_VALUE, "a, b", "a", ", b"},
    {ParseType::PARAMETER, "a, b", "a", ", b"},
    {ParseType::BRANCH, "a, b", "a", ", b"},
    {ParseType::FOR_BODY, "a, b", "a", ", b"},
    {ParseType::BLOCK_START, "a, b", "a", ", b"},
    {ParseType::ENCLOSED, "a; b", "a", "; b"},
    {ParseType::FOR_CLAUSE, "a; b", "a", "; b"},
    {ParseType::BLOCK_START, "a; b", "a", "; b"},
    {ParseType::FOR_BODY, ";b", "undefined", "b"},
    {ParseType::RETURN_VALUE, ";b", "undefined", "b"},
    {ParseType::ENCLOSED, ";; a", "a", ""},
    // Where an operand is expected after an operand, ',' ends the expression unread, and so does the bracket
    // the expression stands in.
    {ParseType::STATEMENT, "a = , b", "(= a undefined)", ", b"},
    {ParseType::FOR_CLAUSE, "a - , b", "(- a undefined)", ", b"},
    {ParseType::STATEMENT, "(a + ) b", "(+ a undefined)", "b"},
    {ParseType::STATEMENT, "f(a * ) b", "f((* a undefined))", "b"},
    {ParseType::FIRST_OPTION, "a ? b : c", "(?: a b c)", ""},
};

TEST_F(ParserTest, ParseTypesDecideWhereAnExpressionStops) {
    for (const TypeCase& c : kTypes) {
        const Parsed parsed = parse(c.text, c.type);
        EXPECT_TRUE(parsed.success) << c.text << " as " << static_cast<int>(c.type);
        EXPECT_EQ(parsed.shape(), c.shape) << c.text << " as " << static_cast<int>(c.type);
        EXPECT_EQ(parsed.rest(), c.rest) << c.text << " as " << static_cast<int>(c.type);
    }
}

// A parse that reports an error fails, whatever the stacks hold: no part of what it read is stored.
TEST_F(ParserTest, AnErrorAfterACompleteOperandFailsTheParse) {
    for (ParseType type : {ParseType::FIRST_OPTION, ParseType::RETURN_VALUE}) {
        clearLogLines();
        const Parsed parsed = parse("a, b", type);
        EXPECT_FALSE(parsed.success);
        EXPECT_TRUE(logged("unexpected parseType"));
    }
    const FailCase kBalanced[] = {
        {"a ! b", "unexpected character after !"},
        {"a ==", "unexpected end of inputStream"},
        {"a =", "unexpected end of inputStream"},
        {"a ? ]", "invalid first value"},
        {"c ? a, b : d", "invalid first value"},
    };
    for (const FailCase& c : kBalanced) expectFailure(c);
}

// A closing bracket ends an expression only where it closes the bracket the expression stands in: one that closes
// nothing, or a bracket of another kind, fails the statement, and the parse reads on to the statement's end (the
// line end at the top level, the bracket's own closer within one).
const struct CloserCase {
    const char* text;
    const char* message;
    const char* rest;
} kCloserFailures[] = {
    {"a)", "unexpected closing bracket", ""},
    {"a   ] b\nc", "unexpected closing bracket", "\nc"},
    {"a + ) b", "unexpected closing bracket", ""},
    {"x = 5}", "unexpected closing bracket", ""},
    {"(a]", "unexpected closing bracket", ""},
    {"f(a]) + 1\nc", "unexpected closing bracket", "\nc"},
    {"[a)] + 1\nc", "unexpected closing bracket", "\nc"},
    {"{a: 1)} + 1\nc", "unexpected closing bracket", "\nc"},
    {"a[1}] + 1\nc", "unexpected closing bracket", "\nc"},
    {"{ a )\n b }\nc", "unexpected closing bracket", "\nc"},
    {"function f(a] ) {}\nc", "unexpected closing bracket", "\nc"},
    // One of another kind does not close the bracket open: the statement goes on to the bracket's own closer.
    {"f(a}\nc\n) + 1\nd", "unexpected closing bracket", "\nd"},
    // Within an enclosing bracket that it closes, the enclosing statement goes on after it: an if looks on for
    // its else, a for header for the body, the statement ending where the grammar ends it.
    {"if (1) { f(\"A\" }\nc", "unexpected closing bracket", "c"},
    {"if (1) { f(\"A\"\n}\nelse { b }\nc", "unexpected closing bracket", "c"},
    {"while (0) { x = (1 + 2\n}\nc", "unexpected closing bracket", "c"},
    {"for (i = 0; i < 1; i = i + 1] ) x\nc", "unexpected closing bracket", "c"},
};

TEST_F(ParserTest, AClosingBracketClosesOnlyItsOwnKind) {
    for (const CloserCase& c : kCloserFailures) {
        const Parsed parsed = expectFailure({c.text, c.message});
        EXPECT_EQ(parsed.rest(), c.rest) << c.text;
    }
}

const FailCase kOperatorFailures[] = {
    {"7 = a", ""},
    {"a ==== 8", "unexpected character"},
    {"a &= b", "unexpected character"},
    {"a < = b", "unexpected character"},
    {"# x", "unexpected character"},
    {"/x", "unexpected character"},
    {"1 += 2", ""},
    {"[1 2]", "unexpected character expecting , or ] in array"},
};

TEST_F(ParserTest, ParsesThatFailLeaveTheNodeUndefined) {
    for (const FailCase& c : kOperatorFailures) EXPECT_EQ(expectFailure(c).type(), OMType::Undefined) << c.text;
}

// "a +" at the end of the input is an addition of Undefined, which folds to NaN: a valid value.
TEST_F(ParserTest, AMissingLastOperandIsUndefined) {
    const Parsed parsed = parse("1 +");
    EXPECT_TRUE(parsed.success);
    EXPECT_EQ(parsed.type(), OMType::NaN);
}

TEST_F(ParserTest, AFailedParseLeavesANodeWithAValueUnchangedWhenTheStacksDoNotBalance) {
    auto node = ParseNode::make();
    node->set(static_cast<int64_t>(42));
    auto stream = Qvl::InputStreamString::factory("a ==== 8");
    bool success = true;
    QvlStoredTesting::runInTask([&](const Qvl::TaskPtr& task) {
        node->parseExpression_yielding(task, success, stream, 0, ParseType::STATEMENT);
    });
    EXPECT_FALSE(success);
    EXPECT_EQ(node->getType(), OMType::Int);
    EXPECT_EQ(node->getInt(), 42);
}

// The parse over a stream that has no data before each character, read by a task that waits for input, and
// the parse in slices of no time at all, give the same value and leave the same text as the parse of the
// whole text.
TEST_F(ParserTest, AResumedParseGivesTheSameTree) {
    const char* texts[] = {
        "x = a + b * c - d / e",
        "function f(a, b) { var c = a; return c + b }",
        "for (i = 0; i < 3; i++) { s = s + i; t[i] = 'x' }",
        "if (a > 1) { b } else c ? d : e",
        "do { x++ } while (x < 3)",
        "{ \"k\": [1, 2, {a: 'x\\ty'}], m: { n: NaN } }",
        "<<EOT\nline1\nEOT\n",
        "a.b.c(x, 'y')[i] = v // comment\n",
        "{ %x: 1 }",
        "8 /* c */ / 2",
        "a ? b ? c : d : e",
        "while (n) n = n - 1; rest",
        "a\n+ b",
        "f(1,\n2) +\n3\nnext",
    };
    for (const char* text : texts) {
        const Parsed whole = parse(text);
        const Parsed trickled = parseTrickling(text);
        const Parsed sliced = parseStream(Qvl::InputStreamString::factory(text), ParseType::STATEMENT, false, 0);
        EXPECT_EQ(trickled.success, whole.success) << text;
        EXPECT_EQ(trickled.shape(), whole.shape()) << text;
        EXPECT_EQ(trickled.stream->getPos(), whole.stream->getPos()) << text;  // stopped at the same character
        EXPECT_EQ(sliced.success, whole.success) << text;
        EXPECT_EQ(sliced.shape(), whole.shape()) << text;
        EXPECT_EQ(sliced.rest(), whole.rest()) << text;
        EXPECT_GT(sliced.slices, whole.slices) << text;
        EXPECT_GE(std::static_pointer_cast<TricklingStream>(trickled.stream)->noDataAnswers(), 2u) << text;
    }
}

using QvlTesting::repeated;

struct DepthCase {
    const char* open;
    const char* middle;
    const char* close;
};

// Brackets, braces, parentheses, nested statements, prefix and postfix operators and name chains nest up to
// the cap.
const DepthCase kDepths[] = {
    {"(", "1", ")"},
    {"[", "1", "]"},
    {"{a: ", "1", "}"},
    {"f(", "1", ")"},
    {"!", "x", ""},
    {"- ", "x", ""},
    {"if (1) ", "1", ""},
    {"", "x", ".a"},
    {"", "x", "[0]"},
    {"", "[1]", "[0]"},
    {"", "a", "++ "},
};

// Whether the script error log gained "nesting too deep" since it held `before` lines.
bool nestingTooDeepSince(const std::vector<std::string>& errors, size_t before) {
    return std::find(errors.begin() + static_cast<std::ptrdiff_t>(std::min(before, errors.size())), errors.end(),
                     "nesting too deep") != errors.end();
}

// One test per form: each parses twice at the depth cap, which takes seconds under the sanitizers.
class ParserNestingTest : public ParserTest, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ParserNestingTest, NestingIsCapped) {
    const size_t cap = OMStored::MAX_PARSE_NEST_LEVEL;
    const DepthCase& c = GetParam();
    const std::string within = repeated(c.open, cap - 2) + c.middle + repeated(c.close, cap - 2);
    size_t before = scriptErrors().size();
    const Parsed ok = parse(within);
    EXPECT_TRUE(ok.success) << c.open << c.middle << c.close;
    EXPECT_FALSE(nestingTooDeepSince(scriptErrors(), before)) << c.open << c.middle << c.close;
    const std::string beyond = repeated(c.open, cap + 1) + c.middle + repeated(c.close, cap + 1);
    before = scriptErrors().size();
    const Parsed refused = parse(beyond);
    EXPECT_FALSE(refused.success) << c.open << c.middle << c.close;
    EXPECT_TRUE(nestingTooDeepSince(scriptErrors(), before)) << c.open << c.middle << c.close;
}

INSTANTIATE_TEST_SUITE_P(Forms, ParserNestingTest, ::testing::ValuesIn(kDepths));

TEST_F(ParserTest, VeryDeepInputEndsWithAnError) {
    for (const char* open : {"(", "[", "{", "{a: ", "f(", "!", "-", "~", "x.", "if (1) ", "while (1) "}) {
        const size_t before = scriptErrors().size();
        const Parsed parsed = parse(repeated(open, 100000));
        EXPECT_FALSE(parsed.success) << open;
        EXPECT_TRUE(nestingTooDeepSince(scriptErrors(), before)) << open;
    }
}

// A string stream that notes the deepest machine stack address from which it was read.
class StackProbeStream : public Qvl::InputStreamString {
public:
    explicit StackProbeStream(std::string text) : InputStreamString(std::move(text)) {}
    int getChar() override {
        const char* const frame = static_cast<const char*>(__builtin_frame_address(0));
        if (!fDeepest || frame < fDeepest) fDeepest = frame;
        return InputStreamString::getChar();
    }
    const char* fDeepest = nullptr;
};

// The machine stack a parse nested up to the cap uses, per kind of nesting, also in the sanitizer build:
// the cap must leave most of the usual 8 MiB stack to the rest of the program.
TEST_F(ParserTest, NestingUpToTheCapStaysWithinTheStackBudget) {
    const size_t levels = OMStored::MAX_PARSE_NEST_LEVEL - 2;
    std::ptrdiff_t deepest = 0;
    for (const DepthCase& c : kDepths) {
        const auto stream = std::make_shared<StackProbeStream>(repeated(c.open, levels) + c.middle +
                                                               repeated(c.close, levels));
        const char* const top = static_cast<const char*>(__builtin_frame_address(0));
        const Parsed parsed = parseStream(stream);
        ASSERT_TRUE(parsed.success) << c.open << c.middle << c.close;
        ASSERT_TRUE(stream->fDeepest);
        const std::ptrdiff_t bytes = top - stream->fDeepest;
        std::printf("nesting %s%s%s %zu levels: %td bytes of stack, %td a level\n", c.open, c.middle, c.close,
                    levels, bytes, bytes / static_cast<std::ptrdiff_t>(levels));
        deepest = std::max(deepest, bytes);
    }
    EXPECT_LT(deepest, 4 * 1024 * 1024);
}

} // namespace

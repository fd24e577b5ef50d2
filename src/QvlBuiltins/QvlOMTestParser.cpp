// The parser sub-test of the object-model test: literal texts folded while parsing, rejected texts, then
// statement lists evaluated in one scope and read back through an accessor and by path.
#include <cmath>
#include <cstdint>
#include <string>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlBuiltins/QvlOMTestCheck.h"
#include "QvlExpression/QvlExpressionGetterTask.h"
#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlAccessOMNodeTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformEnv.h"

namespace Qvl {

namespace {

// The locals every case shares, in the order they are made; as members they are released newest first.
struct ParserLocals {
    // Undefined until the first parse. Each parse case writes here, and some cases rely on what
    // the one before them left in it.
    std::shared_ptr<OMStored> testNode = OMStored::undefinedFactory();
    std::shared_ptr<OMStored> testNode2 = OMStored::undefinedFactory();
    // Made on a null node. runFirstEvaluationCase points it at the scope, and a case that moves it
    // elsewhere has to set it back, because checkEvaluated reads variables through it.
    OMAccessor accessor{OMNodePtr()};
    // The expression of the latest statement list. It outlives its evaluation, so a case can
    // evaluate it again without another parse.
    std::shared_ptr<OMExpression> expression;
    // Null until runFirstEvaluationCase makes it. evaluate uses it without a test, so that case
    // must come before any other evaluation.
    OMScopePtr scope;
    OMNodePtr result;
    OMNodePtr aNode;
    // Filled by readPathNine. With the first-match selector it is checked as the matched node
    // itself, an Int, not as a list.
    OMNodePtr matchList;
};

// What a parse case expects of the node.
enum class ParsedAs { BoolTrue, BoolFalse, Int, String, Array, Map, NaN, Expression, MustFail, MustFailUndefined,
                      EqualsTestNode };

// A text parsed into testNode (into testNode2 for EqualsTestNode, compared with what testNode holds), and the
// value the parse must leave: the number of Int, Array and Map, the text of String.
struct ParseCase {
    const char* script;
    ParsedAs expected;
    // Compared for Int, Array and Map only; the other rows carry 0 as a filler.
    int64_t number;
    // A String row must give a text, since checkParsedNode compares with it and joins it into the
    // log text; the other rows leave it null.
    const char* text;
};

// The order of rows matters in two places. The EqualsTestNode row is compared with the map that
// the row just before it left in testNode, and the last row must be the bare name a, which
// runExpressionIdentityCase expects to find there. Several rows fix precedence: 1 + 2 * 3 gives 7
// where the bracketed form gives 9, and "a" + typeof -1.2 gives "anumber" because typeof takes its
// operand before the + joins the texts. Signs and increments turn booleans into numbers, so ++true
// is 1 + 1 = 2.
constexpr ParseCase PARSER_LITERAL_CASES[] = {
    {"true", ParsedAs::BoolTrue, 0, nullptr},
    {"!true", ParsedAs::BoolFalse, 0, nullptr},
    {"!!true", ParsedAs::BoolTrue, 0, nullptr},
    {"!!!true", ParsedAs::BoolFalse, 0, nullptr},
    {"!((! (!true)))", ParsedAs::BoolFalse, 0, nullptr},
    {"false", ParsedAs::BoolFalse, 0, nullptr},
    {"!false", ParsedAs::BoolTrue, 0, nullptr},
    {"!!false", ParsedAs::BoolFalse, 0, nullptr},
    {"!!!false", ParsedAs::BoolTrue, 0, nullptr},
    {"!((! (!false)))", ParsedAs::BoolTrue, 0, nullptr},
    {"[1,2,3]", ParsedAs::Array, 3, nullptr},
    {"![1,2,3]", ParsedAs::BoolFalse, 0, nullptr},
    {"{'a':'b','c':'d'}", ParsedAs::Map, 2, nullptr},
    {"{\"c\":\"d\", a:\"b\"}", ParsedAs::EqualsTestNode, 0, nullptr},
    {"!{'a':'b','c':'d'}", ParsedAs::BoolFalse, 0, nullptr},
    // Signs, increments, arithmetic and typeof on literals.
    {"-true", ParsedAs::Int, -1, nullptr},
    {"-false", ParsedAs::Int, 0, nullptr},
    {"-+true", ParsedAs::Int, -1, nullptr},
    {"-+false", ParsedAs::Int, 0, nullptr},
    {"+-true", ParsedAs::Int, -1, nullptr},
    {"+-false", ParsedAs::Int, 0, nullptr},
    {"++true", ParsedAs::Int, 2, nullptr},
    {"++false", ParsedAs::Int, 1, nullptr},
    {"--true", ParsedAs::Int, 0, nullptr},
    {"--false", ParsedAs::Int, -1, nullptr},
    {"true + true", ParsedAs::Int, 2, nullptr},
    {"1 + 2 * 3", ParsedAs::Int, 7, nullptr},
    {"(1 + 2) * 3", ParsedAs::Int, 9, nullptr},
    {"(1+2)*3", ParsedAs::Int, 9, nullptr},
    {"typeof \"abc\"", ParsedAs::String, 0, "string"},
    {"typeof true", ParsedAs::String, 0, "boolean"},
    {"typeof !true", ParsedAs::String, 0, "boolean"},
    {"typeof !1", ParsedAs::String, 0, "boolean"},
    {"typeof -1", ParsedAs::String, 0, "number"},
    {"typeof -1.2", ParsedAs::String, 0, "number"},
    {"\"a\" + typeof -1.2", ParsedAs::String, 0, "anumber"},
    // Division by zero, a bare name, an unclosed quote and the comparisons.
    {"1/0", ParsedAs::NaN, 0, nullptr},
    {"a", ParsedAs::Expression, 0, nullptr},
    {"! {a:'b',c:'d'}", ParsedAs::BoolFalse, 0, nullptr},
    {"! {a:'b',c:'d)", ParsedAs::MustFail, 0, nullptr},
    {"1 < 2", ParsedAs::BoolTrue, 0, nullptr},
    {"1 <= 2", ParsedAs::BoolTrue, 0, nullptr},
    {"1 > 2", ParsedAs::BoolFalse, 0, nullptr},
    {"1 >= 2", ParsedAs::BoolFalse, 0, nullptr},
    {"1 == 2", ParsedAs::BoolFalse, 0, nullptr},
    {"1 != 2", ParsedAs::BoolTrue, 0, nullptr},
    {"3 < 2", ParsedAs::BoolFalse, 0, nullptr},
    {"3 <= 2", ParsedAs::BoolFalse, 0, nullptr},
    {"3 > 2", ParsedAs::BoolTrue, 0, nullptr},
    {"3 >= 2", ParsedAs::BoolTrue, 0, nullptr},
    {"3 == 2", ParsedAs::BoolFalse, 0, nullptr},
    {"3 != 2", ParsedAs::BoolTrue, 0, nullptr},
    {"3 < 3", ParsedAs::BoolFalse, 0, nullptr},
    {"3 <= 3", ParsedAs::BoolTrue, 0, nullptr},
    {"3 > 3", ParsedAs::BoolFalse, 0, nullptr},
    {"3 >= 3", ParsedAs::BoolTrue, 0, nullptr},
    {"3 == 3", ParsedAs::BoolTrue, 0, nullptr},
    {"3 != 3", ParsedAs::BoolFalse, 0, nullptr},
    {"a", ParsedAs::Expression, 0, nullptr},
};

// Left sides that cannot be assigned, and a run of '=' that is no operator: each parse fails and leaves the
// node Undefined.
constexpr ParseCase PARSER_REJECTED_CASES[] = {
    {"7 = a", ParsedAs::MustFailUndefined, 0, nullptr},
    {"{} = 7", ParsedAs::MustFailUndefined, 0, nullptr},
    {"[1] = 7", ParsedAs::MustFailUndefined, 0, nullptr},
    {"[a] = 7", ParsedAs::MustFailUndefined, 0, nullptr},
    {"[1] = a", ParsedAs::MustFailUndefined, 0, nullptr},
    {"a ==== 8", ParsedAs::MustFailUndefined, 0, nullptr},
};

// The type check and value check of a node under the name the log texts give it.
bool checkParsedNode(const OMTestCheck& check, const IOMNode& node, const std::string& name, const ParseCase& c) {
    // The start of every type check's log text; for the name testNode and a true literal the whole
    // reads testNode->getType() == OMType::Bool.
    const std::string type = name + "->getType() == OMType::";
    switch (c.expected) {
    case ParsedAs::BoolTrue:
        // In this and the following cases the type is checked first, and && keeps the value from
        // being read from a node of another type.
        return check(node.getType() == OMType::Bool, type + "Bool") && check(node.getBool(), name + "->getBool()");
    case ParsedAs::BoolFalse:
        return check(node.getType() == OMType::Bool, type + "Bool") &&
               check(!node.getBool(), "! " + name + "->getBool()");
    case ParsedAs::Int:
        return check(node.getType() == OMType::Int, type + "Int") &&
               check(node.getInt() == c.number, name + "->getInt() == " + std::to_string(c.number));
    case ParsedAs::String:
        return check(node.getType() == OMType::String, type + "String") &&
               check(node.getString() == c.text, name + "->getString() == \"" + c.text + "\"");
    case ParsedAs::Array:
        // The size is cast to the signed type of the expected number so that both sides compare
        // alike; [1,2,3] must give 3.
        return check(node.getType() == OMType::Array, type + "Array") &&
               check(static_cast<int64_t>(node.getSize()) == c.number,
                     name + "->getSize() == " + std::to_string(c.number));
    case ParsedAs::Map:
        return check(node.getType() == OMType::Map, type + "Map") &&
               check(static_cast<int64_t>(node.getSize()) == c.number,
                     name + "->getSize() == " + std::to_string(c.number));
    case ParsedAs::NaN:
        return check(node.getType() == OMType::NaN, type + "NaN");
    case ParsedAs::Expression:
        return check(node.getType() == OMType::Expression, type + "Expression");
    case ParsedAs::MustFailUndefined:
        return check(node.getType() == OMType::Undefined, type + "Undefined");
    // After a plain MustFail the content of the node is left open, so nothing is checked here.
    // EqualsTestNode is settled in runParseCase and does not get this far; it is listed so that
    // the switch names every enumerator.
    case ParsedAs::MustFail:
    case ParsedAs::EqualsTestNode:
        return true;
    }
    return true;
}

// Parses one row and judges first the outcome of the parse, then the node it left. Equality rows
// take a path of their own because they must not overwrite testNode.
bool runParseCase(const OMTestCheck& check, ParserLocals& l, const ParseCase& c) {
    if (c.expected == ParsedAs::EqualsTestNode) {
        // The two maps differ in key order and in quoting: 'a' and 'c' in single quotes against
        // "c" and a bare a. They must still compare equal.
        return check(ParseTask::call(l.testNode2, c.script), OMTestCheck::parseCallText("testNode2", c.script)) &&
               check(l.testNode2->cmpOp_EQ(*l.testNode, NodeReuse::NO_REUSE), "testNode2->cmpOp_EQ(*testNode)");
    }
    const std::string parseText = OMTestCheck::parseCallText("testNode", c.script);
    // For the rejected texts success and failure swap places: the check passes when the parse
    // returns false, and the log text gets a leading "! " to match.
    if (c.expected == ParsedAs::MustFail || c.expected == ParsedAs::MustFailUndefined) {
        if (!check(!ParseTask::call(l.testNode, c.script), "! " + parseText)) return false;
    } else if (!check(ParseTask::call(l.testNode, c.script), parseText)) {
        return false;
    }
    // Also reached after an expected failure, which is how MustFailUndefined gets its check that
    // the node is Undefined.
    return checkParsedNode(check, *l.testNode, "testNode", c);
}

// Taking the table by reference lets the compiler deduce N, so rows can be added without keeping a
// count. The first failing row ends the run, since later rows may depend on it.
template <size_t N>
bool runParseCases(const OMTestCheck& check, ParserLocals& l, const ParseCase (&cases)[N]) {
    for (const ParseCase& c : cases) {
        if (!runParseCase(check, l, c)) return false;
    }
    return true;
}

// A second parse of the same name compares equal to the first; its expression is the one later cases
// replace.
bool runExpressionIdentityCase(const OMTestCheck& check, ParserLocals& l) {
    // Goes into testNode2 because testNode still holds the a from the last literal row, the other
    // side of the comparison.
    if (!check(ParseTask::call(l.testNode2, "a"), "ParseTask::call(testNode2, \"a\")")) return false;
    if (!check(l.testNode2->getType() == OMType::Expression, "testNode2->getType() == OMType::Expression")) {
        return false;
    }
    if (!check(l.testNode->cmpOp_EQ(*l.testNode2, NodeReuse::NO_REUSE), "testNode->cmpOp_EQ(*testNode2)")) {
        return false;
    }
    l.expression = l.testNode->getExpression();
    return check(l.expression != nullptr, "expression");
}

// What an evaluation must give: the result's type or value, and up to three variables read back.
enum class ResultIs { Unchecked, TypeInt, TypeError, Int, Text };
// Selects the accessor call for a read: getInt, getString, or getAsNum with a test for NaN.
enum class ReadAs { Int, Text, NaN };

struct VariableRead {
    // A null name marks the end of the reads.
    const char* name;
    ReadAs kind;
    OMInt number;
    const char* text;
};

// Kept apart from the script so that one expression can be judged twice against different
// expectations, as runMissingVariableCase does.
struct Evaluated {
    ResultIs result;
    OMInt resultInt;
    const char* resultText;
    // Entries a row does not give are zero-initialized, so their name is null and checkEvaluated
    // stops there. A row with three reads has no end mark and is ended by the array bound.
    VariableRead reads[3];
};

// A statement list parsed, evaluated in the emptied scope and checked; `parseText` is the log text of the
// parse check where the source quotes the script in pieces (empty: the script quoted as one literal).
struct EvaluationCase {
    const char* script;
    // Null selects the default text. An empty string would not, because parseStatements tests the
    // pointer and not the length.
    const char* parseText;
    Evaluated expected;
};

// Parses a statement list into testNode and takes its expression.
bool parseStatements(const OMTestCheck& check, ParserLocals& l, const char* script, const char* parseText) {
    const std::string text = parseText ? std::string(parseText) : OMTestCheck::parseCallText("testNode", script);
    if (!check(ParseTask::call(l.testNode, script), text)) return false;
    // Statements work on variables and so are not folded to a value as literals are; the node must
    // hold an expression before one is taken from it.
    if (!check(l.testNode->getType() == OMType::Expression, "testNode->getType() == OMType::Expression")) {
        return false;
    }
    l.expression = l.testNode->getExpression();
    return check(l.expression != nullptr, "expression");
}

// Parses into testNode and evaluates in the emptied scope into result.
bool evaluate(const OMTestCheck& check, ParserLocals& l, const char* script, const char* parseText) {
    if (!parseStatements(check, l, script, parseText)) return false;
    // Variables of earlier cases must not leak into this one. The last sharing case, for example,
    // leaves x in the scope, and the missing-variable case right after it needs x to be absent.
    // The scope object stays the same, so the accessor set on it remains usable.
    if (!check(l.scope->setEmptyMap(), "scope->setEmptyMap()")) return false;
    // A null result is not reported here; checkEvaluated does that, unless the case is marked
    // Unchecked.
    l.result = ExpressionGetterTask::call(l.expression, l.scope);
    return true;
}

// Judges the result of the latest evaluation and then the variables it left. The variables are
// read through the accessor, so it must stand on the scope when this is called.
bool checkEvaluated(const OMTestCheck& check, ParserLocals& l, const Evaluated& e) {
    // Any check on the result first needs a result.
    if (e.result != ResultIs::Unchecked && !check(l.result != nullptr, "result")) return false;
    switch (e.result) {
    case ResultIs::Unchecked:
        break;
    case ResultIs::TypeInt:
    // TypeInt and Int share the type check, and only Int goes on to compare the value.
    case ResultIs::Int:
        if (!check(l.result->getType() == OMType::Int, "result->getType() == OMType::Int")) return false;
        if (e.result == ResultIs::Int &&
            !check(l.result->getInt() == e.resultInt, "result->getInt() == " + std::to_string(e.resultInt))) {
            return false;
        }
        break;
    case ResultIs::TypeError:
        if (!check(l.result->getType() == OMType::Error, "result->getType() == OMType::Error")) return false;
        break;
    // Only the text is compared, with no type check before it; resultText must be given for such a
    // row.
    case ResultIs::Text:
        if (!check(l.result->getString() == e.resultText,
                   std::string("result->getString() == \"") + e.resultText + "\"")) {
            return false;
        }
        break;
    }
    for (const VariableRead& read : e.reads) {
        // The first unnamed entry ends the list, so a row may not leave a gap between its reads.
        if (!read.name) break;
        const std::string key = std::string("(\"") + read.name + "\")";
        bool passed = false;
        switch (read.kind) {
        case ReadAs::Int:
            passed = check(l.accessor.getInt(read.name) == read.number,
                           "accessor.getInt" + key + " == " + std::to_string(read.number));
            break;
        case ReadAs::Text:
            passed = check(l.accessor.getString(read.name) == read.text,
                           "accessor.getString" + key + " == \"" + read.text + "\"");
            break;
        case ReadAs::NaN:
            // NaN is unequal to everything, itself included, so an == comparison could not pass
            // here.
            passed = check(std::isnan(l.accessor.getAsNum(read.name)), "std::isnan(accessor.getAsNum" + key + ")");
            break;
        }
        if (!passed) return false;
    }
    return true;
}

// The && keeps the checks from running on the result of an earlier case when the parse or the
// emptying of the scope fails.
bool runEvaluationCase(const OMTestCheck& check, ParserLocals& l, const EvaluationCase& c) {
    return evaluate(check, l, c.script, c.parseText) && checkEvaluated(check, l, c.expected);
}

// These three helpers fill the fields their kind does not use with 0 or null, so that a table row
// states only what is compared.
constexpr VariableRead readInt(const char* name, OMInt number) { return {name, ReadAs::Int, number, nullptr}; }
constexpr VariableRead readText(const char* name, const char* text) { return {name, ReadAs::Text, 0, text}; }
constexpr VariableRead readNaN(const char* name) { return {name, ReadAs::NaN, 0, nullptr}; }

// The result of a list is the value of its last statement: 'x' in the first row. In the second, b
// is 12 * 12 = 144 and c is 12 + 144 * 144 = 20748, so the product must be taken before the sum.
constexpr EvaluationCase PARSER_ASSIGNMENT_CASES[] = {
    {"a = 12; b = 'x'", nullptr, {ResultIs::Text, 0, "x", {readInt("a", 12), readText("b", "x")}}},
    {"a = 12; b = a*a; c = a + b*b", nullptr,
     {ResultIs::Int, 20748, nullptr, {readInt("a", 12), readInt("b", 144), readInt("c", 20748)}}},
};

// Run again right after the rejected texts, to show that failed parses do not disturb a later
// parse into the same node. It is picked by index, so the order of the table above matters.
constexpr EvaluationCase PARSER_REPEATED_ASSIGNMENT_CASE = PARSER_ASSIGNMENT_CASES[1];

// Numbers are assigned by value: after ++a, b is still 12. Maps and arrays are shared: a.x = 2 is
// seen through b, so ++b.x gives 3, where a copy would have given 2, and b[1]++ turns 99 into 100,
// where a copy would have given 8. In the loop a is set to 12 anew in each of the three rounds, so
// it ends at 13 and not higher.
constexpr EvaluationCase PARSER_SHARING_CASES[] = {
    {"a = 12; b = a; ++a", nullptr, {ResultIs::TypeInt, 0, nullptr, {readInt("a", 13), readInt("b", 12)}}},
    {"a = {x: 1}; b = a; a.x = 2; ++b.x; c = b.x", nullptr, {ResultIs::TypeInt, 0, nullptr, {readInt("c", 3)}}},
    {"a = [5, 6, 7]; b = a; a[1] = 99; b[1]++; c = b[1]", nullptr,
     {ResultIs::TypeInt, 0, nullptr, {readInt("c", 100)}}},
    {"x = 3; while (x) { a = 12; ++a; --x; } a", nullptr, {ResultIs::TypeInt, 0, nullptr, {readInt("a", 13)}}},
};

// x is not in the scope, so a*x is an Error, and so is c, which is computed from b. Both read as
// NaN, while a keeps its 12.
constexpr EvaluationCase PARSER_MISSING_VARIABLE_CASE = {
    "a = 12; b = a*x; c = a + b*b", nullptr,
    {ResultIs::TypeError, 0, nullptr, {readInt("a", 12), readNaN("b"), readNaN("c")}}};

// The same expression with x set to 111: b is 12 * 111 = 1332 and c is 12 + 1332 * 1332 = 1774236.
constexpr Evaluated PARSER_MISSING_VARIABLE_DEFINED = {
    ResultIs::Int, 1774236, nullptr, {readInt("a", 12), readInt("b", 1332), readInt("c", 1774236)}};

// A call stands on the left side here. The scope has just been emptied, so the assignment has to
// create a and not merely change it.
constexpr EvaluationCase PARSER_REFERENCE_ASSIGNMENT_CASE = {
    "reference(\"a\") = 1212", nullptr, {ResultIs::Unchecked, 0, nullptr, {readInt("a", 1212)}}};

// Adjacent literals are joined without a space or line break, so each statement needs its own
// semicolon. The log text repeats the pieces as they are quoted here and must be changed along
// with the script. The length row gives 5 + 2 = 7.
constexpr EvaluationCase PARSER_MEMBER_CASES[] = {
    {"a = { x : 1, y : 2, z: { x : 3, y : 4 } };"
     "b = a.x;",
     "ParseTask::call(testNode, \"a = { x : 1, y : 2, z: { x : 3, y : 4 } };\" \"b = a.x;\" )",
     {ResultIs::Unchecked, 0, nullptr, {readInt("b", 1)}}},
    {"a = [1, 2, 3];"
     "b = a.length;",
     "ParseTask::call(testNode, \"a = [1, 2, 3];\" \"b = a.length;\" )",
     {ResultIs::Unchecked, 0, nullptr, {readInt("b", 3)}}},
    {"a = 'abcde';"
     "b = a.length + 2;",
     "ParseTask::call(testNode, \"a = 'abcde';\" \"b = a.length + 2;\" )",
     {ResultIs::Unchecked, 0, nullptr, {readInt("b", 7)}}},
    {"a = 'abcd';"
     "b = a.toUpperCase();",
     "ParseTask::call(testNode, \"a = 'abcd';\" \"b = a.toUpperCase();\" )",
     {ResultIs::Unchecked, 0, nullptr, {readText("b", "ABCD")}}},
};

// h is set to an empty text first, so it exists even when none of the flags holds. No reads are
// listed because the expected value is known only at run time; runEnvironmentCase compares it.
constexpr EvaluationCase PARSER_ENVIRONMENT_CASE = {
    "s = sysInfo();"
    "h = '';"
    "if (s.isMac) {"
    "h = getEnv('HOME');"
    "}"
    "else if (s.isLinux) {"
    "h = getEnv('HOME');"
    "}"
    "else if (s.isWindows) {"
    "h = getEnv('USERPROFILE');"
    "}",
    "ParseTask::call(testNode, \"s = sysInfo();\" \"h = '';\" \"if (s.isMac) {\" \"h = getEnv('HOME');\" \"}\" "
    "\"else if (s.isLinux) {\" \"h = getEnv('HOME');\" \"}\" \"else if (s.isWindows) {\" "
    "\"h = getEnv('USERPROFILE');\" \"}\" )",
    {ResultIs::Unchecked, 0, nullptr, {}}};

// The second argument of substr is a length: (1,2) on 'abcde' gives "bc", where an end index would
// give "b". In the next row b is replaced by an element of its own array. The paths start at the
// scope for the bare reference call and at a for a.reference, and selectarray yields an array even
// for one match, hence the [0].
constexpr EvaluationCase PARSER_BUILTIN_CASES[] = {
    {"a = 'abcde';"
     "b = a.substr(1,2);",
     "ParseTask::call(testNode, \"a = 'abcde';\" \"b = a.substr(1,2);\" )",
     {ResultIs::Unchecked, 0, nullptr, {readText("b", "bc")}}},
    {"b=[1,2];"
     "b=b[1];",
     "ParseTask::call( testNode, \"b=[1,2];\" \"b=b[1];\")",
     {ResultIs::Unchecked, 0, nullptr, {readInt("b", 2)}}},
    {"a = { x : 1, y : 2, z : { x : 3, y : 4 } };"
     "b = reference('a/x', 'selectfirst');",
     "ParseTask::call(testNode, \"a = { x : 1, y : 2, z : { x : 3, y : 4 } };\" "
     "\"b = reference('a/x', 'selectfirst');\" )",
     {ResultIs::Unchecked, 0, nullptr, {readInt("b", 1)}}},
    {"a = { x : 1, y : 2, z : { x : 3, y : 4 } };"
     "b = a.reference('z/x', 'selectarray')[0];",
     "ParseTask::call( testNode, \"a = { x : 1, y : 2, z : { x : 3, y : 4 } };\" "
     "\"b = a.reference('z/x', 'selectarray')[0];\")",
     {ResultIs::Unchecked, 0, nullptr, {readInt("b", 3)}}},
};

// The values of x start as 1, 3 and 8, so a 9 can only come from the assignment. b is read in the
// same script after it and must already see the new value. The checks are in
// runPatternAssignmentCase.
constexpr EvaluationCase PARSER_PATTERN_ASSIGNMENT_CASE = {
    "a = { x : 1, y : 2, z : { x : 3, y : 4, p : { x : 8 } } };"
    "a.reference('*.+/x') = 9;"
    "b = a.z.x;",
    "ParseTask::call( testNode, \"a = { x : 1, y : 2, z : { x : 3, y : 4, p : { x : 8 } } };\" "
    "\"a.reference('*.+/x') = 9;\" \"b = a.z.x;\")",
    {ResultIs::Unchecked, 0, nullptr, {}}};

template <size_t N>
bool runEvaluationCases(const OMTestCheck& check, ParserLocals& l, const EvaluationCase (&cases)[N]) {
    for (const EvaluationCase& c : cases) {
        if (!runEvaluationCase(check, l, c)) return false;
    }
    return true;
}

// The first evaluation makes the scope, evaluates twice with the scope emptied in between, and points the
// accessor at the scope for every later read.
bool runFirstEvaluationCase(const OMTestCheck& check, ParserLocals& l) {
    // The list ends in a semicolon and a space, which the parser must accept. Parsing needs no
    // scope; one is made only for the evaluation.
    if (!parseStatements(check, l, "a = 12; b = 14; ", nullptr)) return false;
    l.scope = OMScope::factory();
    if (!check(l.scope != nullptr, "scope")) return false;
    l.result = ExpressionGetterTask::call(l.expression, l.scope);
    if (!check(l.result != nullptr, "result")) return false;
    // Without this the second evaluation would find a and b already set, and the reads below could
    // pass on values left by the first.
    if (!check(l.scope->setEmptyMap(), "scope->setEmptyMap()")) return false;
    l.result = ExpressionGetterTask::call(l.expression, l.scope);
    return check(l.accessor.set(l.scope), "accessor.set(scope)") &&
           check(l.accessor.getInt("a") == 12, "accessor.getInt(\"a\") == 12") &&
           check(l.accessor.getInt("b") == 14, "accessor.getInt(\"b\") == 14") &&
           check(l.scope->setEmptyMap(), "scope->setEmptyMap()");
}

// A variable the scope lacks makes Errors of what uses it; once it is set, the same expression evaluates to
// numbers.
bool runMissingVariableCase(const OMTestCheck& check, ParserLocals& l) {
    if (!runEvaluationCase(check, l, PARSER_MISSING_VARIABLE_CASE)) return false;
    // The result itself is read first, an Error seen as NaN. Then the order counts: the scope is
    // emptied before x is set, or x would be lost again, and the accessor returns to the scope
    // before the set, or x would not land there.
    if (!check(l.accessor.set(l.result), "accessor.set(result)") ||
        !check(std::isnan(l.accessor.getAsNum()), "std::isnan(accessor.getAsNum())") ||
        !check(l.scope->setEmptyMap(), "scope->setEmptyMap()") ||
        !check(l.accessor.set(l.scope), "accessor.set(scope)") ||
        !check(l.accessor.set("x", (OMInt)111), "accessor.set(\"x\", (OMInt) 111)")) {
        return false;
    }
    // Called directly, because evaluate would empty the scope and take x away again.
    l.result = ExpressionGetterTask::call(l.expression, l.scope);
    return checkEvaluated(check, l, PARSER_MISSING_VARIABLE_DEFINED);
}

// The script picks the home folder's variable by the platform flags of sysInfo; on this platform that is
// HOME, which the test reads itself.
bool runEnvironmentCase(const OMTestCheck& check, ParserLocals& l) {
    if (!runEvaluationCase(check, l, PARSER_ENVIRONMENT_CASE)) return false;
    std::string home;
    const bool err = !Platform::getEnv("HOME", home);
    // The script's h must equal what the test reads itself; an environment without HOME fails the
    // case at the first check.
    return check(!err, "! err && home") &&
           check(l.accessor.getString("h") == home, "accessor.getString(\"h\") == home");
}

// One path read from the accessor's node: the node the path names must be the Int 9.
bool readPathNine(const OMTestCheck& check, ParserLocals& l, const char* path) {
    // Built for each path so that a failure names the path it happened on.
    const std::string callText = std::string("AccessOMNodeTask::call( accessor, AccessType::GET, \"") + path +
                                 "\", matchList, ReferenceType::OM_REF_SELECTOR_FIRST_MATCH)";
    // The path starts at the node the accessor stands on: the same x is "x" while that is a, and
    // "a/x" while it is the scope.
    return check(AccessOMNodeTask::call(l.accessor, AccessType::GET, path, l.matchList,
                                        ReferenceType::OM_REF_SELECTOR_FIRST_MATCH),
                 callText) &&
           check(l.matchList != nullptr, "matchList") &&
           check(l.matchList->getType() == OMType::Int, "matchList->getType() == OMType::Int") &&
           check(l.matchList->getInt() == 9, "matchList->getInt() == 9");
}

// A pattern assignment reaches every x below a; the values are read back from a and from the scope.
bool runPatternAssignmentCase(const OMTestCheck& check, ParserLocals& l) {
    if (!runEvaluationCase(check, l, PARSER_PATTERN_ASSIGNMENT_CASE)) return false;
    // Fetched while the accessor still stands on the scope; the next checks move it to this node.
    l.aNode = l.accessor.getOMNode("a");
    if (!check(l.aNode != nullptr, "aNode") ||
        !check(l.aNode->getType() == OMType::Map, "aNode->getType() == OMType::Map") ||
        !check(l.accessor.set(l.aNode), "accessor.set(aNode)") ||
        !check(l.accessor.getInt("x") == 9, "accessor.getInt(\"x\") == 9")) {
        return false;
    }
    if (!readPathNine(check, l, "x") || !readPathNine(check, l, "z/x")) return false;
    // Back to the scope, both for the reads below and for any case that is later added after this
    // one.
    if (!check(l.accessor.set(l.scope), "accessor.set(scope)") ||
        !check(l.accessor.getInt("b") == 9, "accessor.getInt(\"b\") == 9")) {
        return false;
    }
    // b holds the value copied out by the script; the other paths are the x nodes at each depth,
    // down to the one that was 8.
    for (const char* path : {"b", "a/x", "a/z/x", "a/z/p/x"}) {
        if (!readPathNine(check, l, path)) return false;
    }
    return true;
}

// Every case in order; the locals are released when this returns, before the caller counts stored nodes.
bool runParserCases(const OMTestCheck& check) {
    ParserLocals l;
    // The chain stops at the first failure, and its order carries state: the literal cases leave a
    // in testNode for the identity case, and the first evaluation makes the scope and places the
    // accessor that all later evaluations use.
    return runParseCases(check, l, PARSER_LITERAL_CASES) && runExpressionIdentityCase(check, l) &&
           runFirstEvaluationCase(check, l) && runEvaluationCases(check, l, PARSER_ASSIGNMENT_CASES) &&
           runParseCases(check, l, PARSER_REJECTED_CASES) &&
           runEvaluationCase(check, l, PARSER_REPEATED_ASSIGNMENT_CASE) &&
           runEvaluationCases(check, l, PARSER_SHARING_CASES) && runMissingVariableCase(check, l) &&
           runEvaluationCase(check, l, PARSER_REFERENCE_ASSIGNMENT_CASE) &&
           runEvaluationCases(check, l, PARSER_MEMBER_CASES) && runEnvironmentCase(check, l) &&
           runEvaluationCases(check, l, PARSER_BUILTIN_CASES) && runPatternAssignmentCase(check, l);
}

} // namespace

bool OMTest::test_parser() {
    bool retVal = false;
    const OMTestCheck check(__FILE__, QVL_SIGNATURE);
    // The count of stored nodes is taken before any local exists and compared after runParserCases
    // has released them all, so a node still held somewhere shows as a difference.
    QVL_BLOCK_BEGIN
        const int64_t curOMStoredCount = OMStored::getOMStoredCount();
        // A failed case leaves at once with retVal still false; the count is compared only after a
        // full pass.
        if (!runParserCases(check)) QVL_LEAVE
        SANITY_CHECK(OMStored::getOMStoredCount() == curOMStoredCount);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

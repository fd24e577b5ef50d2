// Parsing literals: strings and their escapes, here-documents, arrays, maps against brace scopes, and
// comments.
#include <string>

#include "ParserTestHelpers.h"

namespace {

using namespace QvlParserTesting;

struct TextCase {
    const char* source;
    std::string value;
};

const TextCase kStrings[] = {
    {"'a\\tb'", "a\tb"},
    {"'it\\'s'", "it's"},
    {"\"it's\"", "it's"},
    {"'say \"hi\"'", "say \"hi\""},
    {"'\\x41\\u00e9'", "A\xC3\xA9"},
    {"'\\u2192'", "\xE2\x86\x92"},
    {"'B\\x00a'", std::string("B\0a", 3)},
    {"'\\0101'", "A"},
    {"'\\x4z'", "\\x4z"},
    {"'ab\\x4'", "ab\\x4"},
    {"'\\0q'", "\\0q"},
    {"'a\\\\tb'", "a\\tb"},
    {"'\\/\\q'", "/q"},
    {"'line\nbreak\r\n'", "line\nbreak\r\n"},
    {"'a//b/*c*/'", "a//b/*c*/"},
    {"''", ""},
    {"'\\n\\r\\b\\f\\v'", "\n\r\b\f\v"},
};

TEST_F(ParserTest, StringLiteralsDecodeTheirEscapesOnce) {
    for (const TextCase& c : kStrings) {
        const Parsed parsed = parse(c.source);
        EXPECT_TRUE(parsed.success) << c.source;
        ASSERT_EQ(parsed.type(), OMType::String) << c.source;
        EXPECT_EQ(parsed.node->getString(), c.value) << c.source;
    }
}

const TextCase kHereDocuments[] = {
    {"<<EOT\nline1\nline2\nEOT", "line1\nline2"},
    {"<<EOT\r\nline1\r\nline2\r\nEOT", "line1\r\nline2\r"},
    {"<< EOT \t\nbody\nEOT\n", "body"},
    {"<<EOT\nEOTX\nEOT", "EOTX"},
    {"<<EOT\nEOT\nEOT", "EOT"},
    {"<<EOT\na\n  EOT\nEOT", "a\n  EOT"},
    {"<<EOT\nEO\nEOT", "EO"},
    {"<<EOT\n\nEOT", ""},
    {"<<EOT\n\n\nx\n\nEOT", "\n\nx\n"},
    {"<<E1\n'q' \\n // c\nE1", "'q' \\n // c"},
};

TEST_F(ParserTest, HereDocumentsKeepTheirBodyAsItIs) {
    for (const TextCase& c : kHereDocuments) {
        const Parsed parsed = parse(c.source);
        EXPECT_TRUE(parsed.success) << c.source;
        ASSERT_EQ(parsed.type(), OMType::String) << c.source;
        EXPECT_EQ(parsed.node->getString(), c.value) << c.source;
    }
}

TEST_F(ParserTest, AHereDocumentEndsRightAfterItsName) {
    const Parsed parsed = parse("<<EOT\nx\nEOT; y");
    EXPECT_EQ(parsed.node->getString(), "x");
    EXPECT_EQ(parsed.rest(), "; y");
    const Parsed sum = parse("<<EOT\nx\nEOT + 'y'");
    EXPECT_EQ(sum.node->getString(), "xy");
}

const FailCase kLiteralFailures[] = {
    {"'abc", "unexpected end of inputStream"},
    {"'abc\\", "unexpected end of inputStream"},
    {"\"abc", "unexpected end of inputStream"},
    {"\"abc\\", "unexpected end of inputStream"},
    {"x = 'abc", "unexpected end of inputStream"},
    {"{\"ab", "unexpected end of inputStream"},
    {"{'ab\\", "unexpected end of inputStream"},
    {"<x", "unexpected character"},
    {"<< 1x\nbody\n1x", ""},
    {"<<EOT x\nbody\nEOT", ""},
    // The input ends in the here-document: after its name, or in its body.
    {"<<EOT", "unexpected end of inputStream"},
    {"<<EOT\n", "unexpected end of inputStream"},
    {"<<EOT\nline1\nEO", "unexpected end of inputStream"},
    {"x = <<EOT\r\nline1\r\n", "unexpected end of inputStream"},
    {"[1 2]", "unexpected character expecting , or ] in array"},
    {"[1,", "unexpected end of inputStream"},
    {"[1, #]", "parse error in array"},
    {"{a: 1 b: 2}", "unexpected character expecting , or }"},
    {"{1: 2}", "invalid character while expecting attribute name"},
    {"{#: 1}", "invalid character while expecting attribute name"},
    {"{a-: 1}", "invalid character in attribute name"},
    {"{a: #}", "parse error in object"},
    {"{a ) }", "unexpected closing bracket"},
};

TEST_F(ParserTest, MalformedLiteralsFail) {
    for (const FailCase& c : kLiteralFailures) expectFailure(c);
}

TEST_F(ParserTest, ByteZeroInsideAStringEndsIt) {
    const Parsed parsed = parse(std::string("'a\0b'", 5));
    EXPECT_FALSE(parsed.success);
    EXPECT_EQ(scriptErrors().back(), "unexpected end of string in quoted string");
}

// A byte 0 right after a '{' (a block, an if's block, a function body, a map literal, braces as an operand) is a
// syntax error with its reason, as wherever an operand or a statement is expected: no failed check in the program
// log.
TEST_F(ParserTest, AByteZeroAfterABraceIsASyntaxError) {
    const std::string zero(1, '\0');
    const std::string forms[] = {"{" + zero + "}", "if (1) {" + zero + " y = 2 }", "f = function() {" + zero + "}",
                                 "x = {" + zero + "\"a\": 1}", "x = 1 + {" + zero + " 2}"};
    for (const std::string& form : forms) {
        const size_t errorsBefore = scriptErrors().size();
        const Parsed parsed = parse(form);
        EXPECT_FALSE(parsed.success);
        const std::vector<std::string> errors = scriptErrors();
        ASSERT_GT(errors.size(), errorsBefore);
        EXPECT_EQ(errors[errorsBefore], "unexpected character");
    }
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}

// The input ends inside the body: a syntax error with its reason, as for a string the input ends in, and nothing in
// the program log.
TEST_F(ParserTest, AHereDocumentWithoutItsTerminatorIsASyntaxError) {
    const Parsed parsed = parse("<<EOT\nline1\nEO");
    EXPECT_FALSE(parsed.success);
    EXPECT_EQ(scriptErrors(), std::vector<std::string>{"unexpected end of inputStream"});
    EXPECT_TRUE(logLines().empty());
}

const ShapeCase kContainers[] = {
    {"[]", "[]", ""},
    {"[1, 2,]", "[1, 2]", ""},
    {"[1, [2, 3], 'x', {a: []}]", "[1, [2, 3], \"x\", { \"a\": [] }]", ""},
    {"[\n1\n,\n2\n]", "[1, 2]", ""},
    {"{}", "{  }", ""},
    {"{a: 1, b: 'x'}", "{ \"a\": 1, \"b\": \"x\" }", ""},
    {"{\"a\": 1, \"b\": 'x'}", "{ \"a\": 1, \"b\": \"x\" }", ""},
    {"{ x : 1, y : 2, z: { x : 3, y : 4 } }", "{ \"x\": 1, \"y\": 2, \"z\": { \"x\": 3, \"y\": 4 } }", ""},
    {"{a: 1, a: 2}", "{ \"a\": 2 }", ""},
    {"{%x: 1}", "{ \"%x\": 1 }", ""},
    {"{x%: 1, a: 2}", "{ \"a\": 2, \"x%\": 1 }", ""},
    {"{ x%y : 1 }.x", "{ \"x%y\": 1 }.x", ""},
    {"{'': 1}", "{ \"\": 1 }", ""},
    {"{a\n: 1}", "{ \"a\": 1 }", ""},
    {"{'a': 1 + 2, b: [x]}", "{ \"a\": 3, \"b\": [x] }", ""},
    {"{a: 1}.a", "{ \"a\": 1 }.a", ""},
    {"{a: 1,}.a", "{ \"a\": 1 }", ".a"},
    {"[1, 2].length", "[1, 2].#length", ""},
    {"'abcde'.length", "\"abcde\".#length", ""},
    {"{a; b}", "(; a b)", ""},
    {"{a; b;}", "(; a b undefined)", ""},
    {"{a, b}", "(, a b)", ""},
    {"{a b}", "(; a b)", ""},
    {"{a\nb}", "(; a b)", ""},
    {"{a; b} + c", "(; a b)", "+ c"},
    {"{ x }", "x", ""},
};

TEST_F(ParserTest, ArraysMapsAndBraceScopes) {
    for (const ShapeCase& c : kContainers) {
        const Parsed parsed = parse(c.source);
        EXPECT_TRUE(parsed.success) << c.source;
        EXPECT_EQ(parsed.shape(), c.shape) << c.source;
        EXPECT_EQ(parsed.rest(), c.rest) << c.source;
    }
}

// The escapes of a quoted first attribute name are decoded once, as in any later position.
TEST_F(ParserTest, QuotedAttributeNamesAreDecodedOnce) {
    for (const char* source : {"{'a\\\\t': 1}", "{b: 0, 'a\\\\t': 1}", "{\"a\\\\t\" : 1}"}) {
        const Parsed parsed = parse(source);
        ASSERT_EQ(parsed.type(), OMType::Map) << source;
        EXPECT_TRUE(parsed.node->getMap()->count("a\\t")) << source;
    }
}

// An attribute name reads alike wherever it stands in the map: as the first name (which the braces first read
// as a statement), between two others and as the last, from a whole text and from one that comes a character
// at a time. A name the map does not take fails in every place.
struct KeyCase {
    const char* name;
    const char* key; // nullptr: the name does not parse
};

const KeyCase kAttributeNames[] = {
    {"c%", "c%"},
    {"c%d", "c%d"},
    {"a%b%", "a%b%"},
    {"%", "%"},
    {"%c", "%c"},
    {"_", "_"},
    {"a1", "a1"},
    {"true", "true"},
    {"false", "false"},
    {"null", "null"},
    {"undefined", "undefined"},
    {"var", "var"},
    {"true%", "true%"},
    {"var%", "var%"},
    {"length%", "length%"},
    {"if%", "if%"},
    {"if", "if"},
    {"length", "length"},
    {"a/**/b", "ab"},
    {"a /* c */ ", "a"},
    {"'q'", "q"},
    {"\"q w\"", "q w"},
    {"''", ""},
    {"'a\\\\t'", "a\\t"},
    {"1", nullptr},
    {"c$", nullptr},
    {"a.b", nullptr},
    {"c %", nullptr},
    {"-a", nullptr},
    {"(a)", nullptr},
    {"'x' + 'y'", nullptr},
};

TEST_F(ParserTest, AttributeNamesReadAlikeInEveryPlace) {
    for (const KeyCase& c : kAttributeNames) {
        const std::string name = c.name;
        for (const std::string& text : {"{" + name + ": 1, b: 2, d: 3}", "{b: 2, " + name + ": 1, d: 3}",
                                        "{b: 2, d: 3, " + name + ": 1}"}) {
            for (const bool trickling : {false, true}) {
                const Parsed parsed = trickling ? parseTrickling(text) : parse(text);
                const std::string where = text + (trickling ? " (a character at a time)" : "");
                if (!c.key) {
                    EXPECT_FALSE(parsed.success) << where;
                    continue;
                }
                EXPECT_TRUE(parsed.success) << where;
                ASSERT_EQ(parsed.type(), OMType::Map) << where;
                const Qvl::OMMap& map = *parsed.node->getMap();
                EXPECT_EQ(map.size(), 3u) << where;
                ASSERT_TRUE(map.count(c.key)) << where;
                EXPECT_EQ(map.at(c.key)->toString(), "1") << where;
            }
        }
    }
}

// A map read again after its first statement failed: the failed attempt's error stays in the log.
TEST_F(ParserTest, BracesReadAgainAsAMapKeepTheFirstError) {
    const Parsed parsed = parse("{%x: 1}");
    EXPECT_TRUE(parsed.success);
    const std::vector<std::string> errors = scriptErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "unexpected character");
}

const ShapeCase kComments[] = {
    {"a = 1 // note", "(= a 1)", ""},
    {"a = 1 // note\nb", "(= a 1)", "b"},
    {"x // c\n+ 1", "(+ x 1)", ""},
    {"a /* x */ + 1", "(+ a 1)", ""},
    {"a/**/b", "ab", ""},
    {"a/* * / **/ - 1", "(- a 1)", ""},
    {"8 / 2", "4", ""},
    {"8/2", "4", ""},
    {"a = 1 /* open", "(= a 1)", ""},
    {"[1, // one\n 2]", "[1, 2]", ""},
    {"{a: /* v */ 1}", "{ \"a\": 1 }", ""},
    {"f(/**/x)", "f(x)", ""},
    {"a //", "a", ""},
};

TEST_F(ParserTest, CommentsLeaveNothingBehind) {
    for (const ShapeCase& c : kComments) {
        const Parsed parsed = parse(c.source);
        EXPECT_TRUE(parsed.success) << c.source;
        EXPECT_EQ(parsed.shape(), c.shape) << c.source;
        EXPECT_EQ(parsed.rest(), c.rest) << c.source;
    }
}

} // namespace

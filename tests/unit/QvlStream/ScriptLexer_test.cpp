// The lexical reading of script text: strings in both quote kinds over lines, comments (a byte 0 among them),
// the '/' that opens none, '#' lines, and here-documents: where they open (the last two of a run of '<' in code,
// comments between them allowed), their header with blanks and comments, the lines that end them and those that
// do not; and the rules themselves, which the parser calls too.
#include <string>

#include <gtest/gtest.h>

#include "QvlStream/QvlScriptLexer.h"

namespace {

using Qvl::ScriptLexer;
namespace Rules = Qvl::ScriptRules;

// The kind of each character as one letter: c code, / a slash that may open a comment, L the second '/' of "//",
// l the rest of a line comment, E the line end that ends it, B the '*' of "/*", b the rest of a block comment,
// e the '/' that ends it, q an opening quote, s the rest of a string, h a here-document, d a '#' line. C and Q:
// code and an opening quote right after a '/' that opened no comment.
std::string kinds(const std::string& text) {
    ScriptLexer lexer;
    std::string letters;
    for (const char c : text) {
        const uint8_t taken = lexer.take(static_cast<unsigned char>(c));
        const bool afterSlash = (taken & ScriptLexer::AFTER_SLASH_CODE) != 0;
        switch (ScriptLexer::kindOf(taken)) {
        case ScriptLexer::CODE: letters += afterSlash ? 'C' : 'c'; break;
        case ScriptLexer::SLASH: letters += '/'; break;
        case ScriptLexer::LINE_COMMENT_OPEN: letters += 'L'; break;
        case ScriptLexer::LINE_COMMENT: letters += 'l'; break;
        case ScriptLexer::LINE_COMMENT_END: letters += 'E'; break;
        case ScriptLexer::BLOCK_COMMENT_OPEN: letters += 'B'; break;
        case ScriptLexer::BLOCK_COMMENT: letters += 'b'; break;
        case ScriptLexer::BLOCK_COMMENT_END: letters += 'e'; break;
        case ScriptLexer::QUOTE_OPEN: letters += afterSlash ? 'Q' : 'q'; break;
        case ScriptLexer::QUOTED: letters += 's'; break;
        case ScriptLexer::HERE_DOCUMENT: letters += 'h'; break;
        case ScriptLexer::DIRECTIVE: letters += 'd'; break;
        }
    }
    return letters;
}

struct Case {
    std::string text;
    std::string kinds;
};

TEST(ScriptLexerTest, StringsCommentsAndDirectives) {
    const Case cases[] = {
        {"x='a(b'", "ccqssss"},
        {"\"it's\"", "qsssss"},
        // An escaped quote does not end the string; strings run on over line ends, escaped or not.
        {"'a\\'b'c", "qsssssc"},
        {"'a\nb'x", "qssssc"},
        {"'a\\\nb'c", "qsssssc"},
        {"\"a\n", "qss"},
        {"a // (\nb", "cc/LllEc"},
        {"a /* (\n */ b", "cc/Bbbbbbecc"},
        // A '/' that opens no comment is code, and so is what follows it.
        {"a / b", "cc/Cc"},
        {"a /'x'", "cc/Qss"},
        {"'//' /*'*/ \"/*\"", "qsssc/Bbbecqsss"},
        // A byte 0 ends a line comment within its line, and cuts a block comment short (it is then code).
        {std::string("a//x\0b", 6), "c/Lllc"},
        {std::string("/*x\0y", 5), "/Bbcc"},
        // A '#' in code makes the rest of its line a directive: its quotes open nothing.
        {"a #x 'y\nz", "ccdddddcc"},
        {"'#x' /* # */", "qsssc/Bbbbbe"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

TEST(ScriptLexerTest, HereDocuments) {
    const Case cases[] = {
        // From the second '<' through the name on the terminator line; what follows the name is code.
        {"x = <<END\na ( b\nEND;\n", "ccccchhhhhhhhhhhhhhcc"},
        // The first body line is never the terminator; the name followed by a name character, or indented, is
        // body text.
        {"<<END\nEND\nEND\n", "chhhhhhhhhhhhc"},
        {"<<E\nEx\n E\nE)", "chhhhhhhhhhc"},
        // Wherever "<<" stands in code, after an operand too (the parser then fails the statement, and the
        // document belongs to it): the last two of a run of '<', comments between them allowed; a blank ends
        // the run.
        {"a << b\n", "ccchhhh"},
        {"a <<<E\nx\nE", "ccchhhhhhh"},
        {"f(a) <<E\nx\nE)", "cccccchhhhhhc"},
        {"'s' <<E\nx\nE", "qsscchhhhhh"},
        {"if (1 < 2) <<END\nquit()\nEND\n", "cccccccccccchhhhhhhhhhhhhhhc"},
        {"</**/<E\nx\nE", "chhhhhhhhhh"},
        {"< <<E\nx\nE\n", "ccchhhhhhc"},
        // Inside a string or a comment, "<<" is text.
        {"'<<E'\nx", "qsssscc"},
        {"// <<E\nx", "/LllllEc"},
        // Blanks, line ends and comments before the name, spaces, tabs and comments after it; a line comment
        // takes its line end along; a comment within the name joins its two parts.
        {"<< /* c */ E\t\nx\nE", "chhhhhhhhhhhhhhhh"},
        {"<<\nE\nx\nE", "chhhhhhh"},
        {"<<E // c\n\nx\nE", "chhhhhhhhhhhh"},
        {"<<E/**/ND\nE\nEND;", "chhhhhhhhhhhhhhc"},
        // Anything else after "<<" or after the name opens no here-document: that character is code.
        {"<<E + 1\n", "chhhcccc"},
        {"<<1x\n", "chccc"},
        // CR LF ends the header line as one line end, comments may stand between its CR and LF, and a '/' that
        // opens no comment there is body text; the body's CR before the terminator is body text.
        {"<<E\r\nx\r\nE\r\n", "chhhhhhhhcc"},
        {"<<E\r/**/\nx\nE", "chhhhhhhhhhh"},
        {"<<E\r/x\nE", "chhhhhhh"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

// The rules one character at a time, as the parser's states call them.
TEST(ScriptLexerTest, RulesOfStringsCommentsAndHeaders) {
    EXPECT_EQ(Rules::inString('"', '"'), Rules::InString::CLOSE);
    EXPECT_EQ(Rules::inString('\'', '"'), Rules::InString::TEXT);
    EXPECT_EQ(Rules::inString('\\', '\''), Rules::InString::ESCAPE);
    EXPECT_EQ(Rules::inString(0, '\''), Rules::InString::BYTE_ZERO);
    EXPECT_EQ(Rules::inString('\n', '\''), Rules::InString::TEXT);
    EXPECT_EQ(Rules::afterSlash('/'), Rules::AfterSlash::LINE_COMMENT);
    EXPECT_EQ(Rules::afterSlash('*'), Rules::AfterSlash::BLOCK_COMMENT);
    EXPECT_EQ(Rules::afterSlash(' '), Rules::AfterSlash::NO_COMMENT);
    EXPECT_EQ(Rules::inBlockComment('/', false), Rules::InBlockComment::TEXT);
    EXPECT_EQ(Rules::inBlockComment('/', true), Rules::InBlockComment::CLOSE);
    EXPECT_EQ(Rules::inBlockComment(-1, false), Rules::InBlockComment::CUT);
    EXPECT_EQ(Rules::beforeName('\n'), Rules::Header::SKIP);
    EXPECT_EQ(Rules::beforeName('$'), Rules::Header::NAME);
    EXPECT_EQ(Rules::beforeName('1'), Rules::Header::NONE);
    EXPECT_EQ(Rules::afterName('\t'), Rules::Header::SKIP);
    EXPECT_EQ(Rules::afterName('\r'), Rules::Header::AFTER_CR);
    EXPECT_EQ(Rules::afterName(';'), Rules::Header::NONE);
}

// The body of a here-document and its text: a line that only begins like the terminator is text, held line
// ends and matched name characters included; the line end before the terminator line is not.
TEST(ScriptLexerTest, HereDocumentBodyText) {
    const struct {
        std::string body;  // from the first body character to the character after the terminator's name
        std::string text;
    } cases[] = {
        {"a\nEND;", "a"},
        {"END\nEN\nENDx\n END\nEND\n", "END\nEN\nENDx\n END"},
        {"a\r\nEND ", "a\r"},
        {"\n\nEND)", "\n"},
    };
    for (const auto& c : cases) {
        Rules::HereDocBody body;
        body.name() = "END";
        body.begin();
        std::string text;
        size_t at = 0;
        while (at < c.body.size() && body.take(static_cast<unsigned char>(c.body[at]), &text) != Rules::HereDocBody::END) {
            ++at;
        }
        EXPECT_EQ(at, c.body.size() - 1) << c.body;
        EXPECT_EQ(text, c.text) << c.body;
    }
}

} // namespace

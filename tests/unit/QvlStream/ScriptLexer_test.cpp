// The lexical reading of script text: strings in both quote kinds over lines or up to the line end, comments,
// the '/' that opens none, and here-documents: where they open (two '<' where an operand is expected), their
// header with blanks and comments, the lines that end them and those that do not.
#include <string>

#include <gtest/gtest.h>

#include "QvlStream/QvlScriptLexer.h"

namespace {

using Qvl::ScriptLexer;

// The kind of each character as one letter: c code, / a slash that may open a comment, L the second '/' of
// "//", m the rest of a comment, e the '/' that ends a block comment, E the line end that ends a line comment,
// q an opening quote, s the rest of a string, n the line end that ends an unterminated string, h a
// here-document. C and Q: code and an opening quote right after a '/' that opened no comment.
std::string kinds(const std::string& text, ScriptLexer::Strings strings = ScriptLexer::Strings::SPAN_LINES) {
    ScriptLexer lexer(strings);
    std::string letters;
    for (const char c : text) {
        const uint8_t taken = lexer.take(static_cast<unsigned char>(c));
        const bool afterSlash = (taken & ScriptLexer::AFTER_SLASH_CODE) != 0;
        switch (ScriptLexer::kindOf(taken)) {
        case ScriptLexer::CODE: letters += afterSlash ? 'C' : 'c'; break;
        case ScriptLexer::SLASH: letters += '/'; break;
        case ScriptLexer::LINE_COMMENT_OPEN: letters += 'L'; break;
        case ScriptLexer::COMMENT: letters += 'm'; break;
        case ScriptLexer::BLOCK_COMMENT_END: letters += 'e'; break;
        case ScriptLexer::LINE_COMMENT_END: letters += 'E'; break;
        case ScriptLexer::QUOTE_OPEN: letters += afterSlash ? 'Q' : 'q'; break;
        case ScriptLexer::QUOTED: letters += 's'; break;
        case ScriptLexer::QUOTE_LINE_END: letters += 'n'; break;
        case ScriptLexer::HERE_DOCUMENT: letters += 'h'; break;
        }
    }
    return letters;
}

struct Case {
    const char* text;
    const char* kinds;
};

TEST(ScriptLexerTest, StringsAndComments) {
    const Case cases[] = {
        {"x='a(b'", "ccqssss"},
        {"\"it's\"", "qsssss"},
        // An escaped quote does not end the string; the parser's strings run on over line ends.
        {"'a\\'b'c", "qsssssc"},
        {"'a\nb'x", "qssssc"},
        {"a // (\nb", "cc/LmmEc"},
        {"a /* (\n */ b", "cc/mmmmmmecc"},
        // A '/' that opens no comment is code, and so is what follows it.
        {"a / b", "cc/Cc"},
        {"a /'x'", "cc/Qss"},
        {"'//' /*'*/ \"/*\"", "qsssc/mmmecqsss"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

// The statement splitter's reading: an unterminated string ends at its line end, unless a backslash carries
// the line end into the string.
TEST(ScriptLexerTest, StringsThatEndAtTheLineEnd) {
    const Case cases[] = {
        {"'a\nb'x", "qsncqs"},
        {"'a\\\nb'c", "qsssssc"},
        {"\"a\n", "qsn"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.text, ScriptLexer::Strings::END_AT_LINE_END), c.kinds) << c.text;
}

TEST(ScriptLexerTest, HereDocuments) {
    const Case cases[] = {
        // From the second '<' through the name on the terminator line; what follows the name is code.
        {"x = <<END\na ( b\nEND;\n", "ccccchhhhhhhhhhhhhhcc"},
        // The first body line is never the terminator; the name followed by a name character, or indented, is
        // body text.
        {"<<END\nEND\nEND\n", "chhhhhhhhhhhhc"},
        {"<<E\nEx\n E\nE)", "chhhhhhhhhhc"},
        // Where an operand is expected: at the start, after an operator or punctuation, a line end and the words
        // return, typeof, else and do; not after a name, a closing bracket or a string.
        {"a << b\n", "ccccccc"},
        {"a <<<E\nx\nE", "cccchhhhhh"},
        {"return <<E\nx\nE\n", "cccccccchhhhhhc"},
        {"returns <<E\n", "cccccccccccc"},
        {"typeof <<E\nx\nE\n", "cccccccchhhhhhc"},
        {"else<<E\nx\nE\n", "ccccchhhhhhc"},
        {"do <<E\nx\nE\n", "cccchhhhhhc"},
        {"f(a) <<E\n", "ccccccccc"},
        {"'s' <<E\n", "qssccccc"},
        {"f(<<E\n)\nE)", "ccchhhhhhc"},
        {"a\n<<E\nx\nE", "ccchhhhhh"},
        // Inside a string or a comment, "<<" is text.
        {"'<<E'\nx", "qsssscc"},
        {"// <<E\nx", "/LmmmmEc"},
        // Blanks, line ends and comments before the name, spaces, tabs and comments after it; a line comment
        // takes its line end along.
        {"<< /* c */ E\t\nx\nE", "chhhhhhhhhhhhhhhh"},
        {"<<\nE\nx\nE", "chhhhhhh"},
        {"<<E // c\n\nx\nE", "chhhhhhhhhhhh"},
        // Anything else after "<<" or after the name opens no here-document: that character is code.
        {"<<E + 1\n", "chhhcccc"},
        {"<<1x\n", "chccc"},
        // CR LF ends the header line as one line end; the body's CR before the terminator is body text.
        {"<<E\r\nx\r\nE\r\n", "chhhhhhhhcc"},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

// Under the splitter's reading a here-document is the same: its quotes do not open strings.
TEST(ScriptLexerTest, HereDocumentsUnderTheSplittersReading) {
    EXPECT_EQ(kinds("x = <<E\n'\nE'", ScriptLexer::Strings::END_AT_LINE_END), "ccccchhhhhhq");
}

} // namespace

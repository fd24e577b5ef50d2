// The lexical reading of script text that the statement splitter and the read-evaluate-print loop share: which
// characters are code and which belong to a string, a comment or a here-document, as the parser reads them.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace Qvl {

namespace ScriptLexerClasses {
// The classes of characters in code.
enum CharClass : uint8_t { OTHER, WORD, BLANK, LINE_END, QUOTE, SLASH_CHAR, LESS_CHAR, CLOSER, DOT };
constexpr std::array<uint8_t, 256> make() {
    std::array<uint8_t, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c) classes[c] = WORD;
    for (int c = 'A'; c <= 'Z'; ++c) classes[c] = WORD;
    for (int c = '0'; c <= '9'; ++c) classes[c] = WORD;
    classes['_'] = classes['$'] = WORD;
    classes[' '] = classes['\t'] = BLANK;
    classes['\n'] = classes['\r'] = LINE_END;
    classes['"'] = classes['\''] = QUOTE;
    classes['/'] = SLASH_CHAR;
    classes['<'] = LESS_CHAR;
    classes[')'] = classes[']'] = classes['}'] = CLOSER;
    classes['.'] = DOT;
    return classes;
}
inline constexpr std::array<uint8_t, 256> kClasses = make();
} // namespace ScriptLexerClasses

// Fed the text one character at a time, says what each character is. The rules are the parser's:
// - A string opens at a quote of either kind in code and ends at the next quote of that kind that no backslash
//   escapes; it runs on over line ends. With Strings::END_AT_LINE_END (the statement splitter's reading) an
//   unterminated string ends at the end of its line instead.
// - A comment opens in code at "//" (up to and with the line end) or "/*" (up to "*/"); a '/' followed by
//   anything else is code.
// - A here-document opens at two '<' where an operand is expected, then optional blanks (line ends included),
//   a name (a letter, '_' or '$', then these and digits), optional spaces and tabs and a line end. The body runs
//   up to a line that begins with the name followed by a character that is no name character; the first body
//   line is never that line. The character after the name is code again. Comments between the '<' and the body
//   are read as the parser reads them (a line comment takes its line end along); any other character there
//   means that no here-document opens, and it is read as code.
// Where an operand is expected is judged from the code alone: at the start, after a line end, after an
// operator or punctuation and after the words do, else, return and typeof; not after another word, a number, a
// closing bracket, a string or a here-document. The parser knows more in two places, where text that opens a
// here-document there is rare: after the ')' of an if or while condition an operand is expected, and inside
// brackets a line end does not end the expression before it.
class ScriptLexer {
public:
    enum class Strings : uint8_t { SPAN_LINES, END_AT_LINE_END };

    // What a character is.
    enum Kind : uint8_t {
        CODE,               // code, its blanks and line ends included
        SLASH,              // a '/' in code that may open a comment; the next character tells
        LINE_COMMENT_OPEN,  // the second '/' of a "//" in code
        COMMENT,            // the rest of a comment opened in code, up to its end
        BLOCK_COMMENT_END,  // the '/' that closes a block comment opened in code
        LINE_COMMENT_END,   // the line end that ends a line comment opened in code
        QUOTE_OPEN,         // the quote that opens a string
        QUOTED,             // the rest of a string, its escapes and closing quote included
        QUOTE_LINE_END,     // (Strings::END_AT_LINE_END) the line end that ends an unterminated string
        HERE_DOCUMENT,      // from the second '<' through the name on the terminator line, the header's
                            // comments included
    };
    // Added to the kind of the character after a SLASH that opened no comment: that '/' was code.
    static constexpr uint8_t AFTER_SLASH_CODE = 0x80;
    static Kind kindOf(uint8_t taken) { return static_cast<Kind>(taken & ~AFTER_SLASH_CODE); }

    explicit ScriptLexer(Strings strings = Strings::SPAN_LINES)
        : fStringsEndAtLineEnd(strings == Strings::END_AT_LINE_END) {}

    // Reads `c` (a byte, 0 to 255): its kind, with AFTER_SLASH_CODE added where it applies.
    uint8_t take(int c) {
        if (fState == State::CODE) return takeCode(c);
        return takeOther(c);
    }
    // The next character is read as code (a '<' that may open a here-document included).
    bool readsCode() const { return fState == State::CODE || fState == State::LESS; }

    static bool isLineEnd(int c) { return c == '\n' || c == '\r'; }

private:
    enum class State : uint8_t {
        CODE,
        SLASH,               // after a '/' that may open a comment
        LINE_COMMENT,
        BLOCK_COMMENT,
        BLOCK_COMMENT_STAR,  // after a '*' in a block comment
        QUOTED,
        QUOTED_ESCAPE,       // after a '\' in a string
        LESS,                // after a '<' where an operand was expected
        NAME_START,          // after "<<": blanks up to the name
        NAME,
        AFTER_NAME,          // spaces and tabs up to the line end
        AFTER_CR,            // after the CR that ends the header line
        BODY,
    };
    // The last word, its bytes shifted in from the right: a word of up to 8 bytes compares whole.
    static constexpr uint64_t packed(const char* word) {
        uint64_t value = 0;
        while (*word) value = value << 8 | static_cast<unsigned char>(*word++);
        return value;
    }

    // Words and blanks, most of a script, take the shortest way.
    uint8_t takeCode(int c) {
        using namespace ScriptLexerClasses;
        const uint8_t charClass = kClasses[static_cast<unsigned char>(c)];
        if (charClass == WORD) {
            fWord = fInWord ? fWord << 8 | static_cast<unsigned char>(c) : static_cast<unsigned char>(c);
            fInWord = true;
            fOperandExpected = false;
            return CODE;
        }
        if (charClass == BLANK) {
            fInWord = false;
            return CODE;
        }
        switch (charClass) {
        case LINE_END:
            expectOperand();
            return CODE;
        case QUOTE:
            fQuote = static_cast<char>(c);
            fState = State::QUOTED;
            return QUOTE_OPEN;
        case SLASH_CHAR:
            fBeforeComment = State::CODE;
            fState = State::SLASH;
            return SLASH;
        case LESS_CHAR:
            if (operandExpected()) fState = State::LESS;
            expectOperand();
            return CODE;
        case CLOSER:
            endOperand();
            return CODE;
        case DOT:
            // Within a number or between the names of a path: what comes before decides.
            fInWord = false;
            fWord = 0;
            return CODE;
        default:
            expectOperand();
            return CODE;
        }
    }
    uint8_t takeOther(int c);
    uint8_t takeBody(int c);
    // The text after "<<" opens no here-document: `c` is read as code.
    uint8_t noHereDocument(int c);

    bool operandExpected() const {
        return fOperandExpected || fWord == packed("do") || fWord == packed("else") || fWord == packed("return") ||
               fWord == packed("typeof");
    }
    void expectOperand() {
        fOperandExpected = true;
        fInWord = false;
        fWord = 0;
    }
    void endOperand() {
        fOperandExpected = false;
        fInWord = false;
        fWord = 0;
    }

    State fState = State::CODE;
    // Where a comment returns to: code, or the header of a here-document.
    State fBeforeComment = State::CODE;
    bool fStringsEndAtLineEnd;
    char fQuote = 0;
    bool fOperandExpected = true;
    bool fInWord = false;
    uint64_t fWord = 0;
    // The here-document's name, and on a line that may end it, whether a line end came before and how much of
    // the name the line has matched.
    std::string fName;
    bool fLineEndPending = false;
    size_t fMatched = 0;
};

} // namespace Qvl

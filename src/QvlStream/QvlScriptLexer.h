// The lexical rules of script text, kept once for every reader: strings and their escapes, comments, and
// here-documents with their header and terminator line; and the reading by those rules, character by character,
// that the statement splitter and the parser's reading over of a part that failed use.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace Qvl {

// The rules, one character at a time. The parser's states call them where they read a string, a comment or a
// here-document; ScriptLexer below strings them together for the readers that do not parse. A character is a
// byte 0 to 255, or a negative value for the end of the input where a rule says so.
namespace ScriptRules {

// Space, tab, CR and LF.
constexpr bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool isLineEnd(int c) { return c == '\n' || c == '\r'; }
constexpr bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
// A name begins with a letter, '_' or '$' and goes on with these and digits; a byte above 127 is none of them.
constexpr bool isNameStart(int c) { return isLetter(c) || c == '_' || c == '$'; }
constexpr bool isNameChar(int c) { return isNameStart(c) || isDigit(c); }

// --- strings ---
// A string opens at a quote of either kind and ends at the next quote of that kind. A backslash takes the
// character after it into the string, whatever it is (a quote or a line end included); line ends need no
// backslash, a string runs on over them.
constexpr bool isQuote(int c) { return c == '"' || c == '\''; }
enum class InString : uint8_t {
    TEXT,       // the character belongs to the string
    ESCAPE,     // a backslash: the next character belongs to the string
    CLOSE,      // the closing quote
    BYTE_ZERO,  // the byte 0, which no string literal holds (a quoted attribute name takes it as text)
};
// A character of a string opened by `quote`, other than the one right after a backslash.
constexpr InString inString(int c, int quote) {
    if (c == quote) return InString::CLOSE;
    if (c == '\\') return InString::ESCAPE;
    if (c == 0) return InString::BYTE_ZERO;
    return InString::TEXT;
}

// --- comments ---
// A '/' outside strings, comments and here-document bodies may open a comment: "//" up to the line end, "/*" up
// to "*/". A comment leaves nothing behind: what it interrupted goes on after it.
constexpr bool mayOpenComment(int c) { return c == '/'; }
// The character after that '/'.
enum class AfterSlash : uint8_t { LINE_COMMENT, BLOCK_COMMENT, NO_COMMENT };
constexpr AfterSlash afterSlash(int c) {
    if (c == '/') return AfterSlash::LINE_COMMENT;
    if (c == '*') return AfterSlash::BLOCK_COMMENT;
    return AfterSlash::NO_COMMENT;
}
// A line comment ends at a CR, an LF or a byte 0, which it takes along; the end of the input ends it too.
constexpr bool endsLineComment(int c) { return isLineEnd(c) || c == 0; }
enum class InBlockComment : uint8_t {
    TEXT,   // taken; the comment goes on
    STAR,   // a '*', taken: a '/' next closes the comment
    CLOSE,  // the '/' after a '*', taken: the comment has ended
    CUT,    // a byte 0 or the end of the input ends the comment and is not taken
};
constexpr InBlockComment inBlockComment(int c, bool afterStar) {
    if (c <= 0) return InBlockComment::CUT;
    if (c == '*') return InBlockComment::STAR;
    if (afterStar && c == '/') return InBlockComment::CLOSE;
    return InBlockComment::TEXT;
}

// --- here-documents ---
// Two '<' where an operand is expected (comments may stand between them), then blanks (line ends included) and
// comments, a name, spaces, tabs and comments, and a line end: the header. Its CR LF is one line end. The body
// lines follow, up to a line that begins with the name and goes on with a character that is no name character;
// that character is read after the document. The text is the body as it stands, without the line end just
// before the terminator line.
enum class Header : uint8_t {
    SKIP,       // taken; the header goes on in the same place
    NAME,       // the first character of the name
    BODY,       // the line end of the header, LF: the body begins after it
    AFTER_CR,   // the line end of the header, CR: an LF right after it belongs to it
    NONE,       // no here-document: the header ends here, this character not taken
};
constexpr bool isSecondLess(int c) { return c == '<'; }
// Between "<<" and the name.
constexpr Header beforeName(int c) {
    if (isBlank(c)) return Header::SKIP;
    if (isNameStart(c)) return Header::NAME;
    return Header::NONE;
}
// A character of the name after its first one.
constexpr bool continuesName(int c) { return isNameChar(c); }
// Between the name and the line end of the header.
constexpr Header afterName(int c) {
    if (c == ' ' || c == '\t') return Header::SKIP;
    if (c == '\n') return Header::BODY;
    if (c == '\r') return Header::AFTER_CR;
    return Header::NONE;
}
// After the CR that ends the header: the LF of a CR LF.
constexpr bool completesCrLf(int c) { return c == '\n'; }

// After a line comment, which takes its line end along, a line that begins with one of these goes on with the
// expression before the comment: the parser reads on after an operand with an operator, a member, an index, a
// call or a comma. Any other character begins a statement of its own there, or the parser ends the statement
// before it all the same. The statement splitter ends its statements by this rule.
constexpr bool goesOnAfterLineComment(int c) {
    switch (c) {
    case '*': case '^': case '+': case '-': case '=': case '<': case '>': case '!': case '&': case '|': case '?':
    case '.': case '[': case '(': case ',':
        return true;
    default:
        return false;
    }
}

// The body of a here-document up to its terminator line. The first body line never ends it: no line end comes
// before it. A line end is held until the next line shows whether it begins the terminator, and so are the
// characters of the name the line has matched so far.
class HereDocBody {
public:
    enum Step : uint8_t {
        TEXT,  // `c` is text of the body
        HELD,  // `c` is held: a line end, or a character of the name on a line that may end the document
        END,   // `c` follows the name on the terminator line: the document has ended before it (not taken)
    };

    // The name, filled before the body begins.
    std::string& name() { return fName; }
    const std::string& name() const { return fName; }
    // The body begins: nothing is held.
    void begin() {
        fLineEnd = 0;
        fMatched = 0;
    }
    // The whole name stands at the start of a line: the next character tells whether the document ends.
    bool isNameMatched() const { return fLineEnd != 0 && fMatched == fName.size(); }
    // Reads `c` (a character, or the end of the input once isNameMatched). When `text` is given, the body's text
    // goes there: what was held and turns out to be text first, then `c` when it is text.
    Step take(int c, std::string* text) {
        if (fLineEnd != 0) {
            if (fMatched == fName.size()) {
                if (!isNameChar(c)) return END;
            } else if (c == static_cast<unsigned char>(fName[fMatched])) {
                ++fMatched;
                return HELD;
            }
            // Not the terminator: the held line end and the matched part of the name are text.
            if (text) {
                text->push_back(fLineEnd);
                text->append(fName, 0, fMatched);
            }
            fLineEnd = 0;
            fMatched = 0;
        }
        if (isLineEnd(c)) {
            fLineEnd = static_cast<char>(c);
            return HELD;
        }
        if (text) text->push_back(static_cast<char>(c));
        return TEXT;
    }

private:
    std::string fName;
    // The held line end (0 for none) and how much of the name the line after it has matched.
    char fLineEnd = 0;
    size_t fMatched = 0;
};

} // namespace ScriptRules

namespace ScriptLexerClasses {
// The classes of characters in code that start something else than code.
enum CharClass : uint8_t { PLAIN, QUOTE, SLASH_CHAR, LESS_CHAR, HASH };
constexpr std::array<uint8_t, 256> make() {
    std::array<uint8_t, 256> classes{};
    classes['"'] = classes['\''] = QUOTE;
    classes['/'] = SLASH_CHAR;
    classes['<'] = LESS_CHAR;
    classes['#'] = HASH;
    return classes;
}
inline constexpr std::array<uint8_t, 256> kClasses = make();
} // namespace ScriptLexerClasses

// Fed the text one character at a time, says what each character is, by the rules above. Where the parser would
// see "<<" is not guessed: any run of '<' in code (comments may stand between them) opens a here-document at its
// last two when a header follows. The parser reads such a run as one or two comparisons only where no
// here-document follows and then fails the statement, so a text whose statements parse is read exactly, and
// the body of a here-document in a statement that does not parse belongs to that statement. A '#' in code makes
// the rest of its line a directive, which the statement splitter hands on as a statement of its own and the
// parser refuses.
class ScriptLexer {
public:
    // What a character is.
    enum Kind : uint8_t {
        CODE,                // code, its blanks and line ends included
        SLASH,               // a '/' in code that may open a comment; the next character tells
        LINE_COMMENT_OPEN,   // the second '/' of a "//" in code
        LINE_COMMENT,        // the rest of a line comment opened in code, a byte 0 that ends it included
        LINE_COMMENT_END,    // the line end that ends a line comment opened in code
        BLOCK_COMMENT_OPEN,  // the '*' of a "/*" in code
        BLOCK_COMMENT,       // the rest of a block comment opened in code, up to its closing '/'
        BLOCK_COMMENT_END,   // the '/' that closes a block comment opened in code
        QUOTE_OPEN,          // the quote that opens a string
        QUOTED,              // the rest of a string, its escapes and closing quote included
        HERE_DOCUMENT,       // from the second '<' through the name on the terminator line, the comments after the
                             // first '<' and in the header included
        DIRECTIVE,           // a '#' in code and the rest of its line, without the line end
    };
    // Added to the kind of the character after a SLASH that opened no comment: that '/' was code.
    static constexpr uint8_t AFTER_SLASH_CODE = 0x80;
    static Kind kindOf(uint8_t taken) { return static_cast<Kind>(taken & ~AFTER_SLASH_CODE); }

    // Reads `c` (a byte, 0 to 255): its kind, with AFTER_SLASH_CODE added where it applies.
    uint8_t take(int c) {
        if (fState == State::CODE) return takeCode(c);
        return takeOther(c);
    }
    // The next character is read as code (a '<' that may open a here-document included).
    bool readsCode() const { return fState == State::CODE || fState == State::LESS; }

    static bool isLineEnd(int c) { return ScriptRules::isLineEnd(c); }

private:
    enum class State : uint8_t {
        CODE,
        LESS,                // after a '<' in code
        SLASH,               // after a '/' that may open a comment
        IN_LINE_COMMENT,
        IN_BLOCK_COMMENT,
        BLOCK_COMMENT_STAR,  // after a '*' in a block comment
        QUOTED,
        QUOTED_ESCAPE,       // after a '\' in a string
        NAME_START,          // after "<<": blanks and comments up to the name
        NAME,
        AFTER_NAME,          // spaces, tabs and comments up to the line end
        AFTER_CR,            // after the CR that ends the header line
        BODY,
        DIRECTIVE_LINE,      // the rest of a '#' line
    };

    // Most characters of a script are plain code and take the shortest way.
    uint8_t takeCode(int c) {
        using namespace ScriptLexerClasses;
        switch (kClasses[static_cast<unsigned char>(c)]) {
        case PLAIN:
            return CODE;
        case QUOTE:
            fQuote = static_cast<char>(c);
            fState = State::QUOTED;
            return QUOTE_OPEN;
        case SLASH_CHAR:
            return openSlash(State::CODE, SLASH);
        case LESS_CHAR:
            fState = State::LESS;
            return CODE;
        default:
            fState = State::DIRECTIVE_LINE;
            return DIRECTIVE;
        }
    }
    uint8_t takeOther(int c);
    uint8_t takeComment(int c);
    uint8_t takeHeader(int c);
    // A '/' in `from`, which a comment returns to: `kind` it is.
    uint8_t openSlash(State from, uint8_t kind) {
        fBeforeComment = from;
        fState = State::SLASH;
        return kind;
    }
    // The text after "<<" opens no here-document: `c` is read as code.
    uint8_t noHereDocument(int c);

    State fState = State::CODE;
    // Where a comment returns to: code, or a place in the opening of a here-document.
    State fBeforeComment = State::CODE;
    char fQuote = 0;
    // In NAME_START: only comments have come since the last '<', so that another '<' goes on with the run.
    bool fRunGoesOn = false;
    // The here-document's name and its terminator line.
    ScriptRules::HereDocBody fBody;
};

} // namespace Qvl

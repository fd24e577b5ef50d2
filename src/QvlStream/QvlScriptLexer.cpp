// The lexical reading of script text: strings, comments and here-documents, character by character.
#include "QvlStream/QvlScriptLexer.h"

namespace Qvl {

namespace {
bool isNameStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isNameChar(int c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
} // namespace

uint8_t ScriptLexer::takeOther(int c) {
    // A comment in code is dropped by the splitter; one in a here-document's header belongs to the document.
    const bool inCode = fBeforeComment == State::CODE;
    switch (fState) {
    case State::CODE:
        return takeCode(c);
    case State::SLASH:
        if (c == '/') {
            fState = State::LINE_COMMENT;
            return inCode ? LINE_COMMENT_OPEN : HERE_DOCUMENT;
        }
        if (c == '*') {
            fState = State::BLOCK_COMMENT;
            return inCode ? COMMENT : HERE_DOCUMENT;
        }
        if (!inCode) return noHereDocument(c);
        // A division: the '/' was code.
        fState = State::CODE;
        expectOperand();
        return takeCode(c) | AFTER_SLASH_CODE;
    case State::LINE_COMMENT:
        if (isLineEnd(c)) {
            fState = fBeforeComment;
            if (!inCode) return HERE_DOCUMENT;
            expectOperand();
            return LINE_COMMENT_END;
        }
        return inCode ? COMMENT : HERE_DOCUMENT;
    case State::BLOCK_COMMENT:
        if (c == '*') fState = State::BLOCK_COMMENT_STAR;
        return inCode ? COMMENT : HERE_DOCUMENT;
    case State::BLOCK_COMMENT_STAR:
        if (c == '/') {
            fState = fBeforeComment;
            return inCode ? BLOCK_COMMENT_END : HERE_DOCUMENT;
        }
        if (c != '*') fState = State::BLOCK_COMMENT;
        return inCode ? COMMENT : HERE_DOCUMENT;
    case State::QUOTED:
        if (c == '\\') {
            fState = State::QUOTED_ESCAPE;
        } else if (c == fQuote) {
            fState = State::CODE;
            endOperand();
        } else if (fStringsEndAtLineEnd && isLineEnd(c)) {
            fState = State::CODE;
            expectOperand();
            return QUOTE_LINE_END;
        }
        return QUOTED;
    case State::QUOTED_ESCAPE:
        fState = State::QUOTED;
        return QUOTED;
    case State::LESS:
        if (c != '<') {
            fState = State::CODE;
            return takeCode(c);
        }
        fState = State::NAME_START;
        return HERE_DOCUMENT;
    case State::NAME_START:
        if (c == ' ' || c == '\t' || isLineEnd(c)) return HERE_DOCUMENT;
        if (isNameStart(c)) {
            fName.assign(1, static_cast<char>(c));
            fState = State::NAME;
            return HERE_DOCUMENT;
        }
        if (c == '/') {
            fBeforeComment = State::NAME_START;
            fState = State::SLASH;
            return HERE_DOCUMENT;
        }
        return noHereDocument(c);
    case State::NAME:
        if (isNameChar(c)) {
            fName.push_back(static_cast<char>(c));
            return HERE_DOCUMENT;
        }
        fState = State::AFTER_NAME;
        return takeOther(c);
    case State::AFTER_NAME:
        if (c == ' ' || c == '\t') return HERE_DOCUMENT;
        if (c == '/') {
            fBeforeComment = State::AFTER_NAME;
            fState = State::SLASH;
            return HERE_DOCUMENT;
        }
        if (!isLineEnd(c)) return noHereDocument(c);
        fLineEndPending = false;
        fMatched = 0;
        fState = c == '\r' ? State::AFTER_CR : State::BODY;
        return HERE_DOCUMENT;
    case State::AFTER_CR:
        // CR LF ends the header line as one line end.
        fState = State::BODY;
        if (c == '\n') return HERE_DOCUMENT;
        return takeBody(c);
    case State::BODY:
        return takeBody(c);
    }
    return CODE;
}

// A body character. A line end is held back until the next line shows whether it begins the terminator.
uint8_t ScriptLexer::takeBody(int c) {
    if (fLineEndPending) {
        if (fMatched == fName.size()) {
            if (!isNameChar(c)) {
                // The terminator: `c`, right after the name, is code.
                fState = State::CODE;
                endOperand();
                return takeCode(c);
            }
        } else if (c == static_cast<unsigned char>(fName[fMatched])) {
            ++fMatched;
            return HERE_DOCUMENT;
        }
        fLineEndPending = false;
        fMatched = 0;
    }
    if (isLineEnd(c)) fLineEndPending = true;
    return HERE_DOCUMENT;
}

uint8_t ScriptLexer::noHereDocument(int c) {
    fState = State::CODE;
    fBeforeComment = State::CODE;
    expectOperand();
    return takeCode(c);
}

} // namespace Qvl

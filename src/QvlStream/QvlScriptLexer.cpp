// The reading of script text by the lexical rules: strings, comments and here-documents, character by character.
#include "QvlStream/QvlScriptLexer.h"

namespace Qvl {

using namespace ScriptRules;

uint8_t ScriptLexer::takeOther(int c) {
    switch (fState) {
    case State::CODE:
        return takeCode(c);
    case State::LESS:
        // A run of '<': the next one, after comments or none, goes on with it.
        if (isSecondLess(c)) {
            fState = State::NAME_START;
            fRunGoesOn = true;
            return HERE_DOCUMENT;
        }
        if (mayOpenComment(c)) return openSlash(State::LESS, HERE_DOCUMENT);
        fState = State::CODE;
        return takeCode(c);
    case State::SLASH:
    case State::IN_LINE_COMMENT:
    case State::IN_BLOCK_COMMENT:
    case State::BLOCK_COMMENT_STAR:
        return takeComment(c);
    case State::QUOTED:
        switch (inString(c, fQuote)) {
        case InString::ESCAPE:
            fState = State::QUOTED_ESCAPE;
            break;
        case InString::CLOSE:
            fState = State::CODE;
            break;
        default:
            break;
        }
        return QUOTED;
    case State::QUOTED_ESCAPE:
        fState = State::QUOTED;
        return QUOTED;
    case State::NAME_START:
    case State::NAME:
    case State::AFTER_NAME:
    case State::AFTER_CR:
        return takeHeader(c);
    case State::BODY:
        if (fBody.take(c, nullptr) != HereDocBody::END) return HERE_DOCUMENT;
        // `c`, right after the name on the terminator line, is code.
        fState = State::CODE;
        return takeCode(c);
    case State::DIRECTIVE_LINE:
        if (!isLineEnd(c)) return DIRECTIVE;
        fState = State::CODE;
        return takeCode(c);
    }
    return CODE;
}

// A comment, or the '/' that may open one. One opened in code is code's own (the splitter drops a line comment
// and keeps a block comment); one in the opening of a here-document belongs to the document.
uint8_t ScriptLexer::takeComment(int c) {
    const bool inCode = fBeforeComment == State::CODE;
    switch (fState) {
    case State::SLASH:
        switch (afterSlash(c)) {
        case AfterSlash::LINE_COMMENT:
            fState = State::IN_LINE_COMMENT;
            return inCode ? LINE_COMMENT_OPEN : HERE_DOCUMENT;
        case AfterSlash::BLOCK_COMMENT:
            fState = State::IN_BLOCK_COMMENT;
            return inCode ? BLOCK_COMMENT_OPEN : HERE_DOCUMENT;
        case AfterSlash::NO_COMMENT:
            break;
        }
        if (fBeforeComment == State::AFTER_CR) {
            // The body begins with that '/'.
            fState = State::BODY;
            fBody.take('/', nullptr);
            return takeOther(c);
        }
        if (!inCode) return noHereDocument(c);
        // A division: the '/' was code.
        fState = State::CODE;
        return takeCode(c) | AFTER_SLASH_CODE;
    case State::IN_LINE_COMMENT:
        if (!endsLineComment(c)) return inCode ? LINE_COMMENT : HERE_DOCUMENT;
        fState = fBeforeComment;
        if (!inCode) return HERE_DOCUMENT;
        // A byte 0 ends the comment within its line.
        return isLineEnd(c) ? LINE_COMMENT_END : LINE_COMMENT;
    default:
        switch (inBlockComment(c, fState == State::BLOCK_COMMENT_STAR)) {
        case InBlockComment::TEXT:
            fState = State::IN_BLOCK_COMMENT;
            break;
        case InBlockComment::STAR:
            fState = State::BLOCK_COMMENT_STAR;
            break;
        case InBlockComment::CLOSE:
            fState = fBeforeComment;
            return inCode ? BLOCK_COMMENT_END : HERE_DOCUMENT;
        case InBlockComment::CUT:
            // The byte 0 is read where the comment stood.
            fState = fBeforeComment;
            return take(c);
        }
        return inCode ? BLOCK_COMMENT : HERE_DOCUMENT;
    }
}

// The header of a here-document, from the second '<' of its run to the line end after the name.
uint8_t ScriptLexer::takeHeader(int c) {
    switch (fState) {
    case State::NAME_START:
        if (isSecondLess(c) && fRunGoesOn) return HERE_DOCUMENT;
        if (mayOpenComment(c)) return openSlash(State::NAME_START, HERE_DOCUMENT);
        switch (beforeName(c)) {
        case Header::SKIP:
            fRunGoesOn = false;
            return HERE_DOCUMENT;
        case Header::NAME:
            fBody.name().assign(1, static_cast<char>(c));
            fState = State::NAME;
            return HERE_DOCUMENT;
        default:
            return noHereDocument(c);
        }
    case State::NAME:
        if (continuesName(c)) {
            fBody.name().push_back(static_cast<char>(c));
            return HERE_DOCUMENT;
        }
        // A comment within the name joins its two parts.
        if (mayOpenComment(c)) return openSlash(State::NAME, HERE_DOCUMENT);
        fState = State::AFTER_NAME;
        return takeHeader(c);
    case State::AFTER_NAME:
        if (mayOpenComment(c)) return openSlash(State::AFTER_NAME, HERE_DOCUMENT);
        switch (afterName(c)) {
        case Header::SKIP:
            return HERE_DOCUMENT;
        case Header::BODY:
            fBody.begin();
            fState = State::BODY;
            return HERE_DOCUMENT;
        case Header::AFTER_CR:
            fBody.begin();
            fState = State::AFTER_CR;
            return HERE_DOCUMENT;
        default:
            return noHereDocument(c);
        }
    default:
        // After the CR of the header: comments, then an LF that completes the CR LF, or the first body character.
        if (mayOpenComment(c)) return openSlash(State::AFTER_CR, HERE_DOCUMENT);
        fState = State::BODY;
        if (completesCrLf(c)) return HERE_DOCUMENT;
        return takeOther(c);
    }
}

uint8_t ScriptLexer::noHereDocument(int c) {
    fState = State::CODE;
    fBeforeComment = State::CODE;
    return takeCode(c);
}

} // namespace Qvl

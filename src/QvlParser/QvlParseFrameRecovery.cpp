// The parse frame's brackets and what a failed parse does with the rest of its text: it reads it over by the
// lexical rules, bracket by bracket, so that a statement that does not parse ends where the grammar ends it.
//
// A frame that fails reads over what follows. Brackets opened meanwhile are matched by kind. At the closer of
// the bracket the frame itself has open (the argument list it reads, the scope, the for header ...), the
// frame takes that bracket as read and goes on with its grammar from there, failed: an if looks on for its
// else, a do body for its while, a function's parameter list for the body. Without a bracket of its own, it
// stops at the closer of a bracket that an enclosing parse has open, which that parse then takes in its turn,
// or, where no bracket is open at all, at the line end that ends the statement. A closer closes only a bracket
// of its own kind; one that closes none is read over. A parse that read its failed part over this way gives its enclosing parse a place where the
// grammar goes on, and the enclosing parse goes on there, failed too.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"

namespace Qvl {

namespace {

bool isOpener(int c) { return c == '(' || c == '[' || c == '{'; }
bool isCloser(int c) { return c == ')' || c == ']' || c == '}'; }
char closerFor(int opener) { return opener == '(' ? ')' : opener == '[' ? ']' : '}'; }

} // namespace

uint32_t ParseFrame::endAtCloser() {
    if (c == enclosingCloser()) return complete();
    return fail("unexpected closing bracket");
}

int ParseFrame::enclosingCloser() const {
    for (const ParseFrame* frame = enclosing; frame; frame = frame->enclosing) {
        if (frame->openBracket != Bracket::NONE) return closerOf(frame->openBracket);
    }
    return 0;
}

bool ParseFrame::isEnclosingCloser(int closer) const {
    for (const ParseFrame* frame = enclosing; frame; frame = frame->enclosing) {
        if (closerOf(frame->openBracket) == closer) return true;
    }
    return false;
}

uint32_t ParseFrame::readOver() {
    // The first statement in braces is read again as a map literal when it fails: unless a bracket of its own
    // is open, it stops where it failed.
    if (readsFirstStatementInBraces()) return stopReadingOver();
    overLexer = ScriptLexer();
    overOpen.clear();
    // A run of '<' that ended where the failure is: the lexical reading goes on from it.
    if (lessRunEnd == stream->getPos()) {
        for (uint32_t k = 0; k < lessRunCount && k < 2; ++k) overLexer.take('<');
    }
    parseState = State::READING_OVER;
    return ParseStep::READ;
}

uint32_t ParseFrame::onReadingOver() {
    if (c < 0) return stopReadingOver();
    const ScriptLexer::Kind kind = ScriptLexer::kindOf(overLexer.take(c));
    // A line end in code, or the one a line comment took along, ends the statement where no bracket is open.
    const bool lineEnd = (kind == ScriptLexer::CODE || kind == ScriptLexer::LINE_COMMENT_END) && stream->isEOL(c);
    if (lineEnd) {
        if (overOpen.empty() && openBracket == Bracket::NONE && enclosingCloser() == 0) return stopReadingOver();
        return consume();
    }
    if (kind != ScriptLexer::CODE) return consume();
    if (isOpener(c)) {
        overOpen.push_back(closerFor(c));
        return consume();
    }
    if (!isCloser(c)) return consume();
    // A closer closes the innermost open bracket of its kind (and those opened after it that are still open): one
    // opened in the text read over, then the frame's own, then one an enclosing parse has open. One that closes
    // no open bracket of its kind is read over.
    const size_t inner = overOpen.rfind(static_cast<char>(c));
    if (inner != std::string::npos) {
        overOpen.resize(inner);
        return consume();
    }
    if (c == closerOf(openBracket)) return resumeAfterBracket();
    if (isEnclosingCloser(c)) return stopReadingOver();
    return consume();
}

uint32_t ParseFrame::resumeAfterBracket() {
    QVL_BLOCK_BEGIN
        failedInside = true;
        const Bracket bracket = openBracket;
        closeBracket();
        overOpen.clear();
        // What the failed part left half-built goes.
        operand.reset();
        elementNode.reset();
        literalText.clear();
        propertyName.clear();
        hereDoc.name().clear();
        hereDocText.clear();
        switch (bracket) {
        case Bracket::PAREN:
            pendingLValue = OMStored::undefinedFactory();
            parseState = State::AFTER_NAME;
            return consume();
        case Bracket::CALL:
            SANITY_CHECK(unresolvedArgumentList);
            parseState = State::AFTER_ARGUMENT_LIST;
            return consume();
        case Bracket::INDEX:
            SANITY_CHECK(pendingLValue);
            parseState = State::AFTER_NAME;
            return consume();
        case Bracket::ARRAY:
            SANITY_CHECK(openArrayOrMapNode);
            return endArray();
        case Bracket::BRACE:
            if (openArrayOrMapNode) return endMap(true);
            sequence.reset();
            emptyStatementPending = false;
            return push(OMStored::undefinedFactory(), &ParseFrame::afterScopePushed);
        case Bracket::FUNCTION_BODY:
            sequence.reset();
            functionSignature.reset();
            emptyStatementPending = false;
            pendingLValue = OMStored::undefinedFactory();
            parseState = State::AFTER_NAME;
            return consume();
        case Bracket::PARAMETERS:
            SANITY_CHECK(functionSignature);
            parseState = State::FUNCTION_BODY_OPEN_EXPECTED;
            return consume();
        case Bracket::FOR_HEADER:
            if (!sequence) sequence = OMStored::undefinedFactory();
            if (!firstConditionalOption) firstConditionalOption = OMStored::undefinedFactory();
            if (!secondConditionalOption) secondConditionalOption = OMStored::undefinedFactory();
            parseState = State::FOR_BODY;
            return consume();
        case Bracket::NONE:
            break;
        }
        LOG_ERROR("unexpected state in switch");
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

void ParseFrame::takeNestedEnd() {
    if (subParseSuccess || subParseEnd != ParseEnd::READ_OVER) return;
    failedInside = true;
    subParseSuccess = true;
}

} // namespace Qvl

// The parser states that decide what an operand starts with, the statements of a brace scope with their
// closing, and the if and while statements.
#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"

namespace Qvl {

namespace {
const std::string ELSE_KEYWORD = "else";
} // namespace

// Every expression begins here, and the parser comes back here after each binary and prefix operator.
uint32_t ParseFrame::onOperandExpected() {
    QVL_BLOCK_BEGIN
        // Nothing of a previous operand may be left over.
        SANITY_CHECK(! pendingLValue);
        SANITY_CHECK_AS("hereDocName.empty()", hereDoc.name().empty());
        SANITY_CHECK(pendingIdentifier.empty());
        SANITY_CHECK(pendingToken == Token::_none);
        SANITY_CHECK(! operand);
        SANITY_CHECK(! sequence);
        SANITY_CHECK(! firstConditionalOption);
        SANITY_CHECK(! secondConditionalOption);
        SANITY_CHECK(! openArrayOrMapNode);
        SANITY_CHECK(! unresolvedArgumentList);
        SANITY_CHECK(! functionSignature);
        SANITY_CHECK_AS("item.empty()", literalText.empty());
        SANITY_CHECK(propertyName.empty());
        if (uint32_t step = 0; completedAtEnd(step)) return step;
        if (isBlank(c)) return consume();
        switch (c) {
        case '!':
            if (!appendUnOp(UnOp::BOOL_NOT)) return ParseStep::READ;
            return consume();
        case '~':
            if (!appendUnOp(UnOp::BIT_NOT)) return ParseStep::READ;
            return consume();
        case '"':
            parseState = State::DOUBLE_QUOTED_STRING;
            return consume();
        case '\'':
            parseState = State::SINGLE_QUOTED_STRING;
            return consume();
        case '(':
            return onParenthesized();
        case ')':
        case '}':
            return endAtCloser();
        case '+':
            parseState = State::PREFIX_PLUS;
            return consume();
        case '-':
            parseState = State::PREFIX_MINUS;
            return consume();
        case ',':
            if (operandStack.empty()) return consume();
            return complete();
        case ';':
            if (parseType == ParseType::BRANCH || parseType == ParseType::FOR_BODY ||
                parseType == ParseType::RETURN_VALUE) {
                stream->advance();
                stream->noteEndingSemicolon();
                return complete();
            }
            if (operandStack.empty()) return consume();
            return complete();
        case '<':
            noteLess();
            parseState = State::HEREDOC_SECOND_LESS;
            return consume();
        case '[':
            stream->advance();
            openBracketHere(Bracket::ARRAY);
            openArrayOrMapNode = OMStored::undefinedFactory();
            break;
        case '{':
            openBracketHere(Bracket::BRACE);
            parseState = State::AFTER_OPEN_BRACE;
            return consume();
        default:
            if (isDigit(c) || c == '.') {
                // A number: the scanner reads it from this character on.
                operand = numberNode = OMStored::undefinedFactory();
                then = &ParseFrame::afterNumberParsed;
                return ParseStep::PARSE_NUMBER;
            }
            if (isNameChar(c, false)) {
                pendingIdentifier.assign(1, static_cast<char>(c));
                parseState = State::WORD;
                return consume();
            }
            return fail("unexpected character");
        }
        // '[': an array literal.
        SANITY_CHECK(openArrayOrMapNode->setEmptyArray());
        return moveTo(State::ARRAY_ELEMENT_EXPECTED);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterNumberParsed() {
    if (!readSuccess) return fail("number parse failed");
    return push(std::move(operand), &ParseFrame::afterOperandPushed);
}

uint32_t ParseFrame::afterOperandPushed() { return moveTo(State::OPERATOR_EXPECTED); }

// --- if and while -------------------------------------------------------------------------------------------

uint32_t ParseFrame::onIfOrWhileOpenParen() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c != '(') return fail("expected '('");
    return reread(parseState == State::IF_OPEN_PAREN_EXPECTED ? State::IF_CONDITION : State::WHILE_CONDITION);
}

// The condition is a parse from the '(' on: the parenthesized expression and any operators behind it.
uint32_t ParseFrame::onIfOrWhileCondition() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! operand);
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::ENCLOSED, &ParseFrame::afterCondition);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterCondition() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) return fail("invalid expression in condition");
        SANITY_CHECK(! firstConditionalOption);
        SANITY_CHECK(! secondConditionalOption);
        firstConditionalOption = OMStored::undefinedFactory();
        secondConditionalOption = OMStored::undefinedFactory();
        return nested(firstConditionalOption, ParseType::BRANCH, &ParseFrame::afterIfBranchOrLoopBody);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterIfBranchOrLoopBody() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) return fail("invalid expression");
        if (parseState == State::IF_CONDITION) {
            matchText = &ELSE_KEYWORD;
            then = &ParseFrame::afterElseMatched;
            return ParseStep::MATCH_KEYWORD;
        }
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        return registerBinary(BinOp::WHILE, operand, firstConditionalOption, &ParseFrame::afterIfOrWhileRegistered);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterElseMatched() {
    // Without an else the third node stays the Undefined node.
    if (!readSuccess) return registerIf();
    return nested(secondConditionalOption, ParseType::BRANCH, &ParseFrame::afterElseBranch);
}

uint32_t ParseFrame::afterElseBranch() {
    if (!subParseSuccess) return fail("invalid expression");
    return registerIf();
}

uint32_t ParseFrame::registerIf() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        return registerTernary(TernOp::IF_ELSE, operand, firstConditionalOption, secondConditionalOption,
                               &ParseFrame::afterIfOrWhileRegistered);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterIfOrWhileRegistered() {
    const bool isIf = parseState == State::IF_CONDITION;
    operand = takeRegistered();
    if (!operand) return fail(isIf ? "failed to register ternary operation" : "failed to register binary operation");
    firstConditionalOption.reset();
    secondConditionalOption.reset();
    // An if or while statement always ends the expression it stands in.
    return push(std::move(operand), &ParseFrame::afterStatementPushed);
}

uint32_t ParseFrame::afterStatementPushed() { return complete(); }

// --- brace scopes -------------------------------------------------------------------------------------------
//
// A '{' in operand position reads its first statement (see the literal states); after it, a ':' turns the
// braces into a map literal, anything else makes them a scope whose statements are joined left to right by
// ';' (or ',' where that separated them). A function body reads its statements here as well.

uint32_t ParseFrame::onScope() {
    QVL_BLOCK_BEGIN
        if (c < 0) {
            releaseBraceStart();
            return failAtEnd();
        }
        if (isBlank(c)) return consume();
        SANITY_CHECK(sequence);
        if (parseState == State::AFTER_FIRST_EXPRESSION_IN_SCOPE) {
            // A ':' after the first statement makes the braces a map literal. They are read again from their
            // start, so that their first name is read by the rules of every other name (true, '' and a quoted
            // text with escapes included): the first statement only told a map from a scope.
            if (c == ':') return readBracesAgainAsMap();
            releaseBraceStart();
            parseState = State::AFTER_EXPRESSION_IN_SCOPE;
        }
        SANITY_CHECK(parseState == State::AFTER_EXPRESSION_IN_SCOPE);
        switch (c) {
        case '}':
            return closeScope();
        case ';':
            scopeJoinOp = BinOp::SEMICOLON;
            stream->advance();
            return nextScopeStatement();
        case ',':
            // The nested parse steps over the ',' itself.
            scopeJoinOp = BinOp::COMMA;
            return nextScopeStatement();
        case ')':
            // A statement cannot start here and would end at once without reading it; without this the
            // scope would read empty statements before the ')' forever.
            return fail("unexpected character");
        default:
            // Statements inside braces need no separator.
            scopeJoinOp = BinOp::SEMICOLON;
            return nextScopeStatement();
        }
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::nextScopeStatement() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! operand);
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::ENCLOSED, &ParseFrame::afterScopeStatement);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterScopeStatement() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) return fail("invalid expression in sequence");
        if (operand->getType() == OMType::Undefined) {
            // An empty statement is joined only when it is the last one.
            emptyStatementPending = true;
            operand.reset();
            return moveTo(State::AFTER_EXPRESSION_IN_SCOPE);
        }
        emptyStatementPending = false;
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        return registerBinary(scopeJoinOp, sequence, std::move(operand), &ParseFrame::afterScopeJoin);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterScopeJoin() {
    sequence = takeRegistered();
    if (!sequence) return fail("failed to register binary operation");
    return moveTo(State::AFTER_EXPRESSION_IN_SCOPE);
}

uint32_t ParseFrame::closeScope() {
    QVL_BLOCK_BEGIN
        if (!emptyStatementPending) return finishScope();
        // A scope that ends in an empty statement has an Undefined value.
        emptyStatementPending = false;
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        return registerBinary(BinOp::SEMICOLON, sequence, OMStored::undefinedFactory(),
                              &ParseFrame::afterEmptyStatementJoined);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterEmptyStatementJoined() {
    sequence = takeRegistered();
    if (!sequence) return fail("failed to register binary operation");
    return finishScope();
}

uint32_t ParseFrame::finishScope() {
    QVL_BLOCK_BEGIN
        closeBracket();
        if (functionSignature) {
            // A function body: its statements become the Function node, which may be called at once.
            if (!makeFunction()) return ParseStep::ABORT;
            parseState = State::AFTER_NAME;
            return consume();
        }
        // A brace scope in operand position is a complete expression.
        return push(std::move(sequence), &ParseFrame::afterScopePushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterScopePushed() {
    stream->advance();
    return complete();
}

bool ParseFrame::makeFunction() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(sequence);
        std::shared_ptr<OMExpression> expression = sequence->getExpression();
        if (!expression) {
            // A body whose statements folded to a constant while they were registered: the function
            // returns that value, as a body with no statement returns Undefined.
            sequence = sequence->wrapReturnValue();
            SANITY_CHECK(sequence);
            expression = sequence->getExpression();
            SANITY_CHECK(expression);
        } else {
            bool inLocalSequence = false;
            SANITY_CHECK(expression->scanForLocalVariables(functionSignature, inLocalSequence));
        }
        pendingLValue = OMStored::factory(functionSignature, expression);
        SANITY_CHECK(pendingLValue);
        functionSignature.reset();
        sequence.reset();
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

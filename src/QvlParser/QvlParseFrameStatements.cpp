// The parser states of statements: parenthesized sub-expressions, do-while, for (rewritten into ';'
// sequences around a while node), the conditional operator, return, break, debugger and var, and function
// definitions.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
const std::string WHILE_KEYWORD = "while";
const std::string COLON = ":";
} // namespace

// --- ( e ) --------------------------------------------------------------------------------------------------

uint32_t ParseFrame::onParenthesized() {
    stream->advance();
    openBracketHere(Bracket::PAREN);
    pendingLValue = OMStored::undefinedFactory();
    return nested(pendingLValue, ParseType::STATEMENT, &ParseFrame::afterParenthesized);
}

uint32_t ParseFrame::afterParenthesized() {
    if (!subParseSuccess) return fail("parenthesized subexpression parse failed");
    return moveTo(State::PAREN_CLOSE_EXPECTED);
}

// The value waits in `pendingLValue`, so that a call, an index or a member may follow the ')'.
uint32_t ParseFrame::onParenCloseExpected() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c != ')') return fail("expected closing ')'");
    closeBracket();
    parseState = State::AFTER_NAME;
    return consume();
}

// --- do body while (condition) ------------------------------------------------------------------------------

uint32_t ParseFrame::onDoBody() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(! firstConditionalOption);
        firstConditionalOption = OMStored::undefinedFactory();
        return nested(firstConditionalOption, ParseType::BLOCK_START, &ParseFrame::afterDoBody);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterDoBody() {
    if (!subParseSuccess) return fail("invalid body in do-while");
    matchText = &WHILE_KEYWORD;
    then = &ParseFrame::afterWhileMatched;
    return ParseStep::MATCH_KEYWORD;
}

// The condition starts right after the word; its parentheses are those of an ordinary expression.
uint32_t ParseFrame::afterWhileMatched() {
    QVL_BLOCK_BEGIN
        if (!readSuccess) return fail("missing while");
        SANITY_CHECK(! operand);
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::ENCLOSED, &ParseFrame::afterDoCondition);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterDoCondition() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) return fail("invalid condition in do-while");
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        return registerBinary(BinOp::DO_WHILE, operand, firstConditionalOption, &ParseFrame::afterDoWhileRegistered);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterDoWhileRegistered() {
    operand = takeRegistered();
    if (!operand) return fail("failed to parse do-while");
    firstConditionalOption.reset();
    return push(std::move(operand), &ParseFrame::afterStatementPushed);
}

// --- for (initialization; condition; iteration) body --------------------------------------------------------
//
// The loop becomes SEMICOLON(initialization, WHILE(condition, SEMICOLON(body, iteration))), with the parts
// that are Undefined left out; an empty condition is true.

uint32_t ParseFrame::onForOpenParen() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c != '(') return fail("expected '(' in for");
    openBracketHere(Bracket::FOR_HEADER);
    parseState = State::FOR_INITIALIZATION;
    return consume();
}

uint32_t ParseFrame::onForInitialization() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(! sequence);
        sequence = OMStored::undefinedFactory();
        if (c == ';') {
            parseState = State::FOR_CONDITION;
            return consume();
        }
        return nested(sequence, ParseType::FOR_CLAUSE, &ParseFrame::afterForInitialization);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// The character that ended a piece of the header (';' or ')') is stepped over, whatever it is.
uint32_t ParseFrame::afterForInitialization() {
    if (!subParseSuccess) return fail("invalid initialization in for");
    parseState = State::FOR_CONDITION;
    return consume();
}

uint32_t ParseFrame::onForCondition() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(! firstConditionalOption);
        firstConditionalOption = OMStored::undefinedFactory();
        if (c == ';') return forConditionDone();
        return nested(firstConditionalOption, ParseType::FOR_CLAUSE, &ParseFrame::afterForCondition);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterForCondition() {
    if (!subParseSuccess) return fail("invalid condition in for");
    return forConditionDone();
}

uint32_t ParseFrame::forConditionDone() {
    QVL_BLOCK_BEGIN
        // An empty condition, or one that is the value undefined, loops for ever.
        if (firstConditionalOption->getType() == OMType::Undefined) {
            SANITY_CHECK(firstConditionalOption->set(true));
        }
        parseState = State::FOR_ITERATION;
        return consume();
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onForIteration() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(! secondConditionalOption);
        secondConditionalOption = OMStored::undefinedFactory();
        if (c == ';') {
            closeBracket();
            parseState = State::FOR_BODY;
            return consume();
        }
        return nested(secondConditionalOption, ParseType::FOR_CLAUSE, &ParseFrame::afterForIteration);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterForIteration() {
    if (!subParseSuccess) return fail("invalid iteration in for");
    closeBracket();
    parseState = State::FOR_BODY;
    return consume();
}

uint32_t ParseFrame::onForBody() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(sequence);
        SANITY_CHECK(firstConditionalOption);
        SANITY_CHECK(secondConditionalOption);
        SANITY_CHECK(! operand);
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::FOR_BODY, &ParseFrame::afterForBody);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterForBody() {
    if (!subParseSuccess) return fail("invalid expression in 'for' body");
    if (secondConditionalOption->getType() != OMType::Undefined) {
        if (operand->getType() != OMType::Undefined) {
            return registerBinary(BinOp::SEMICOLON, operand, secondConditionalOption,
                                  &ParseFrame::afterForBodyJoined);
        }
        operand = secondConditionalOption;
    }
    secondConditionalOption.reset();
    return registerBinary(BinOp::WHILE, firstConditionalOption, operand, &ParseFrame::afterForLoopRegistered);
}

uint32_t ParseFrame::afterForBodyJoined() {
    operand = takeRegistered();
    if (!operand) return fail("failed to register binary operation");
    secondConditionalOption.reset();
    return registerBinary(BinOp::WHILE, firstConditionalOption, operand, &ParseFrame::afterForLoopRegistered);
}

uint32_t ParseFrame::afterForLoopRegistered() {
    operand = takeRegistered();
    if (!operand) return fail("failed to register binary operation");
    firstConditionalOption.reset();
    // A loop that the registration folded away leaves the initialization alone.
    if (operand->getType() == OMType::Undefined) return pushForResult(sequence);
    if (sequence->getType() == OMType::Undefined) return pushForResult(operand);
    return registerBinary(BinOp::SEMICOLON, sequence, operand, &ParseFrame::afterForInitJoined);
}

uint32_t ParseFrame::afterForInitJoined() {
    OMNodePtr result = takeRegistered();
    if (!result) return fail("failed to register binary operation");
    return pushForResult(std::move(result));
}

uint32_t ParseFrame::pushForResult(OMNodePtr result) {
    sequence.reset();
    operand.reset();
    return push(std::move(result), &ParseFrame::afterStatementPushed);
}

// --- condition ? first : second -----------------------------------------------------------------------------
//
// The condition is already on the operand stack. The two options become a conditional over a placeholder
// condition, pushed behind the operator BINOP_TERNARY; the reduction joins the real condition at level 23,
// just below assignment. The second option is a full nested parse, so a ? b : c ? d : e groups to the right.
// The first option goes on over line ends up to its ':'; the second one ends at a line end where the statement
// around it would end, so that a conditional statement ends at its line end as every statement does.

uint32_t ParseFrame::onAfterQuestionMark() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(! firstConditionalOption);
        firstConditionalOption = OMStored::undefinedFactory();
        return nested(firstConditionalOption, ParseType::FIRST_OPTION, &ParseFrame::afterFirstOption);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterFirstOption() {
    if (!subParseSuccess) return fail("invalid first value");
    matchText = &COLON;
    then = &ParseFrame::afterColonMatched;
    return ParseStep::MATCH_CHARS;
}

uint32_t ParseFrame::afterColonMatched() {
    QVL_BLOCK_BEGIN
        if (!readSuccess) return fail("missing : in ?:");
        SANITY_CHECK(! secondConditionalOption);
        secondConditionalOption = OMStored::undefinedFactory();
        return nested(secondConditionalOption, ParseType::SECOND_OPTION, &ParseFrame::afterSecondOption);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterSecondOption() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) return fail("invalid second value");
        SANITY_CHECK(! operand);
        operand = OMStored::undefinedFactory();
        return registerTernary(TernOp::CONDITIONAL, operand, firstConditionalOption, secondConditionalOption,
                               &ParseFrame::afterConditionalRegistered);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterConditionalRegistered() {
    operand = takeRegistered();
    firstConditionalOption.reset();
    secondConditionalOption.reset();
    if (!operand) return fail("failed to register ternary operation");
    return push(std::move(operand), &ParseFrame::afterConditionalPushed);
}

uint32_t ParseFrame::afterConditionalPushed() {
    appendBinOp(BINOP_TERNARY);
    return moveTo(State::OPERATOR_EXPECTED);
}

// --- return, break, debugger, var ---------------------------------------------------------------------------

uint32_t ParseFrame::onReturn() {
    QVL_BLOCK_BEGIN
        pendingToken = Token::_none;
        SANITY_CHECK(! operand);
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::RETURN_VALUE, &ParseFrame::afterReturnValue);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterReturnValue() {
    if (!subParseSuccess) {
        operand->setError();
        return fail("parse error in return value");
    }
    // The value travels up wrapped, so that sequences and loops stop at it and the call strips it.
    operand = operand->wrapReturnValue();
    return push(std::move(operand), &ParseFrame::afterStatementPushed);
}

uint32_t ParseFrame::onBreakOrDebugger() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! operand);
        SANITY_CHECK_AS("! slicedIntermediate", !registered);
        return registerKeyword(pendingToken, &ParseFrame::afterKeywordRegistered);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterKeywordRegistered() {
    operand = takeRegistered();
    if (!operand) return fail("failed to register keyword operation");
    const bool isVar = pendingToken == Token::_var;
    pendingToken = Token::_none;
    return push(std::move(operand), isVar ? &ParseFrame::afterVarPushed : &ParseFrame::afterKeywordPushed);
}

uint32_t ParseFrame::afterKeywordPushed() { return reread(State::OPERAND_EXPECTED); }

// In a statement, var x = 1 reads as the sequence var ; x = 1: when a function body is scanned for its local
// variables, a var element of a sequence marks the assignments after it as declarations.
uint32_t ParseFrame::afterVarPushed() {
    if (parseType != ParseType::STATEMENT && parseType != ParseType::FOR_CLAUSE &&
        parseType != ParseType::COMMA_LIST) {
        // As after any operand: a '%' makes braces whose first statement this is a map literal (var%: 1).
        if (c == '%' && readsFirstStatementInBraces()) return fail("unexpected character");
        return complete();
    }
    appendBinOp(BinOp::SEMICOLON);
    parseState = State::OPERAND_EXPECTED;
    return consume();
}

// --- function name(parameters) { body } ---------------------------------------------------------------------

uint32_t ParseFrame::onAfterFunctionKeyword() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (isNameChar(c, false)) {
        pendingIdentifier.assign(1, static_cast<char>(c));
        parseState = State::FUNCTION_NAME;
        return consume();
    }
    if (c == '(') return reread(State::PARAMETER_LIST_EXPECTED);
    return fail("expected function name or parameter list");
}

uint32_t ParseFrame::onFunctionName() {
    if (!isNameChar(c, true)) return reread(State::PARAMETER_LIST_EXPECTED);
    pendingIdentifier.push_back(static_cast<char>(c));
    return consume();
}

// The signature lists the function's name (empty for an anonymous function) first, then the parameters.
uint32_t ParseFrame::onParameterListExpected() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        SANITY_CHECK(! operand);
        if (c != '(') return fail("expected '(' for parameter list");
        SANITY_CHECK(! functionSignature);
        functionSignature = FunctionSignature::factory();
        SANITY_CHECK(functionSignature);
        SANITY_CHECK(functionSignature->addParameter(pendingIdentifier));
        pendingIdentifier.clear();
        openBracketHere(Bracket::PARAMETERS);
        parseState = State::PARAMETER_EXPECTED;
        return consume();
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onParameterExpected() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c == ')') {
        closeBracket();
        parseState = State::FUNCTION_BODY_OPEN_EXPECTED;
        return consume();
    }
    operand = OMStored::undefinedFactory();
    return nested(operand, ParseType::PARAMETER, &ParseFrame::afterParameter);
}

uint32_t ParseFrame::afterParameter() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) return fail("cannot parse parameter");
        literalText = operand->getAsIdentifier();
        operand.reset();
        if (literalText.empty()) return fail("empty parameter name");
        SANITY_CHECK(functionSignature);
        SANITY_CHECK(functionSignature->addParameter(literalText));
        literalText.clear();
        return moveTo(State::AFTER_PARAMETER_NAME);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onAfterParameterName() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c == ',') {
        parseState = State::PARAMETER_EXPECTED;
        return consume();
    }
    if (c == ')') {
        closeBracket();
        parseState = State::FUNCTION_BODY_OPEN_EXPECTED;
        return consume();
    }
    return fail("expected ')' or ',' in parameter list");
}

uint32_t ParseFrame::onFunctionBodyOpenExpected() {
    if (c < 0) return failAtEnd();
    if (isBlank(c)) return consume();
    if (c != '{') return fail("no function scope '{'");
    openBracketHere(Bracket::FUNCTION_BODY);
    parseState = State::FUNCTION_BODY;
    return consume();
}

// The first statement is read here; the others, and the closing '}', by the scope states.
uint32_t ParseFrame::onFunctionBody() {
    QVL_BLOCK_BEGIN
        if (c < 0) return failAtEnd();
        if (isBlank(c)) return consume();
        // A byte 0 begins no statement: a plain syntax error, as anywhere a statement is expected.
        if (c == 0) return fail("unexpected character");
        SANITY_CHECK(! sequence);
        SANITY_CHECK(functionSignature);
        sequence = OMStored::undefinedFactory();
        if (c == '}') {
            // An empty body returns Undefined.
            closeBracket();
            if (!makeFunction()) return ParseStep::ABORT;
            parseState = State::AFTER_NAME;
            return consume();
        }
        return nested(sequence, ParseType::BLOCK_START, &ParseFrame::afterFirstBodyStatement);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterFirstBodyStatement() {
    if (!subParseSuccess) return fail("invalid scope");
    return moveTo(State::AFTER_EXPRESSION_IN_SCOPE);
}

} // namespace Qvl

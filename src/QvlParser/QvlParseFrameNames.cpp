// The parser states of words and l-value chains: a word and its keyword dispatch, names and built-in names,
// member access with '.', calls with their argument lists and indexing with '[' ']'. A chain is built link by
// link, each link an l-value expression over the chain so far wrapped at once in an Expression node; names
// are looked up only when the expression is evaluated.
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"

namespace Qvl {

uint32_t ParseFrame::onWord() {
    QVL_BLOCK_BEGIN
        if (isNameChar(c, !pendingIdentifier.empty()) || isDigit(c)) {
            pendingIdentifier.push_back(static_cast<char>(c));
            return consume();
        }
        if (pendingIdentifier.empty()) return failSilently();
        SANITY_CHECK(! pendingIdentifier.empty());
        SANITY_CHECK(! operand);
        SANITY_CHECK(pendingToken == Token::_none);
        pendingToken = OMStored::strToToken(pendingIdentifier);
        if (pendingToken != Token::_none) pendingIdentifier.clear();
        // Keywords are recognised only here, at the end of a word where an operand is expected; the
        // character that ended the word stays unread.
        switch (pendingToken) {
        case Token::_pop:
        case Token::_push:
        case Token::_size:
            // These built-ins exist only as members, as in a.push(x).
            return fail("unexpected token");
        case Token::_else:
            return fail("unexpected keyword");
        case Token::_true:
        case Token::_false:
            operand = OMStored::factory(pendingToken == Token::_true);
            break;
        case Token::_null:
            operand = OMStored::nullFactory();
            break;
        case Token::_NaN:
            operand = OMStored::nanFactory();
            break;
        case Token::_undefined:
            operand = OMStored::undefinedFactory();
            break;
        case Token::_typeof:
            pendingToken = Token::_none;
            if (!appendUnOp(UnOp::TYPEOF)) return ParseStep::READ;
            return reread(State::OPERAND_EXPECTED);
        case Token::_if:
            pendingToken = Token::_none;
            return reread(State::IF_OPEN_PAREN_EXPECTED);
        case Token::_while:
            pendingToken = Token::_none;
            return reread(State::WHILE_OPEN_PAREN_EXPECTED);
        case Token::_do:
            pendingToken = Token::_none;
            return reread(State::DO_BODY);
        case Token::_for:
            pendingToken = Token::_none;
            return reread(State::FOR_OPEN_PAREN_EXPECTED);
        case Token::_function:
            pendingToken = Token::_none;
            return reread(State::AFTER_FUNCTION_KEYWORD);
        case Token::_return:
            return onReturn();
        case Token::_break:
        case Token::_debugger:
        case Token::_var:
            return onBreakOrDebugger();
        default:
            // A plain name or a built-in function name waits for what follows it.
            return reread(State::AFTER_NAME);
        }
        // A literal word.
        pendingToken = Token::_none;
        SANITY_CHECK(operand);
        return push(std::move(operand), &ParseFrame::afterLiteralWordPushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterLiteralWordPushed() { return reread(State::OPERATOR_EXPECTED); }

bool ParseFrame::addLink(const std::shared_ptr<OMExpression>& link) {
    if (++operandDepth > OMStored::MAX_PARSE_NEST_LEVEL ||
        (link && nestLevel + link->getTreeDepth() > OMStored::MAX_PARSE_NEST_LEVEL)) {
        failTooDeep();
        return false;
    }
    pendingLValue = OMStored::factory(link);
    return true;
}

// After a name, a token, or with only the chain so far (after ']', after a call's ')', after a parenthesized
// value or a function definition).
uint32_t ParseFrame::onAfterName() {
    QVL_BLOCK_BEGIN
        // Line ends are not stepped over: at nest level 0 they end the chain and the expression.
        if (c == ' ' || c == '\t') return consume();
        SANITY_CHECK(! operand);
        SANITY_CHECK(pendingToken != Token::_none || ! pendingIdentifier.empty() || pendingLValue);
        if (c == '(') {
            // A call: the pending name or token waits for the call's link.
            SANITY_CHECK(! unresolvedArgumentList);
            unresolvedArgumentList = OMNode::unresolvedArgumentListFactory();
            openBracketHere(Bracket::CALL);
            parseState = State::ARGUMENT_EXPECTED;
            return consume();
        }
        if (pendingToken == Token::_none && !pendingIdentifier.empty()) {
            const std::shared_ptr<OMExpression> expression =
                OMExpressionLValue::factory(pendingLValue, pendingIdentifier, OMArgList());
            SANITY_CHECK(expression);
            if (!addLink(expression)) return ParseStep::READ;
            pendingIdentifier.clear();
        } else if (pendingToken != Token::_none) {
            SANITY_CHECK(pendingIdentifier.empty());
            const std::shared_ptr<OMExpression> expression =
                OMExpressionLValue::factory(pendingLValue, pendingToken, OMArgList());
            SANITY_CHECK(expression);
            if (!addLink(expression)) return ParseStep::READ;
            pendingToken = Token::_none;
        }
        SANITY_CHECK(pendingLValue);
        if (c == '.') {
            parseState = State::PROPERTY_NAME_START;
            return consume();
        }
        if (c == '[') {
            openBracketHere(Bracket::INDEX);
            parseState = State::INDEX_START;
            return consume();
        }
        if (c == ':') {
            // The first option of "?:" ends at the ':'; anywhere else a ':' after a name fails.
            if (parseType != ParseType::FIRST_OPTION) return failSilently();
            return push(std::move(pendingLValue), &ParseFrame::afterChainPushedAtColon);
        }
        return push(std::move(pendingLValue), &ParseFrame::afterChainPushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterChainPushed() { return reread(State::OPERATOR_EXPECTED); }

uint32_t ParseFrame::afterChainPushedAtColon() { return complete(); }

// --- member access ------------------------------------------------------------------------------------------

uint32_t ParseFrame::onPropertyNameStart() {
    QVL_BLOCK_BEGIN
        if (isBlank(c)) return consume();
        if (c < 0) return failAtEnd();
        SANITY_CHECK(pendingLValue);
        SANITY_CHECK(pendingIdentifier.empty());
        SANITY_CHECK(pendingToken == Token::_none);
        return reread(State::PROPERTY_NAME);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// After a '.' every word of the token table, keywords included, is a built-in member link.
uint32_t ParseFrame::onPropertyName() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(pendingLValue);
        SANITY_CHECK(pendingToken == Token::_none);
        if (isNameChar(c, !pendingIdentifier.empty()) || isDigit(c)) {
            pendingIdentifier.push_back(static_cast<char>(c));
            return consume();
        }
        // An empty member name leaves nothing pending: the chain goes on as it was.
        pendingToken = OMStored::strToToken(pendingIdentifier);
        if (pendingToken != Token::_none) pendingIdentifier.clear();
        return reread(State::AFTER_NAME);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// --- calls --------------------------------------------------------------------------------------------------

uint32_t ParseFrame::onArgumentExpected() {
    QVL_BLOCK_BEGIN
        if (isBlank(c)) return consume();
        if (c < 0) return failAtEnd();
        SANITY_CHECK(unresolvedArgumentList);
        SANITY_CHECK(! operand);
        if (c == ')') {
            closeBracket();
            parseState = State::AFTER_ARGUMENT_LIST;
            return consume();
        }
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::ARGUMENT, &ParseFrame::afterArgument);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterArgument() {
    if (!subParseSuccess) return fail("argument parse failed");
    // Each argument is the node its parse produced, unresolved.
    unresolvedArgumentList->push_back(std::move(operand));
    operand.reset();
    return moveTo(State::AFTER_ARGUMENT);
}

uint32_t ParseFrame::onAfterArgument() {
    QVL_BLOCK_BEGIN
        if (isBlank(c)) return consume();
        if (c < 0) return failAtEnd();
        SANITY_CHECK(unresolvedArgumentList);
        if (c == ')') {
            closeBracket();
            parseState = State::AFTER_ARGUMENT_LIST;
            return consume();
        }
        // After a ',' a ')' is still accepted: f(a,) has one argument.
        if (c == ',') {
            parseState = State::ARGUMENT_EXPECTED;
            return consume();
        }
        return fail("expected ',' or ')'; argument list parse failed");
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onAfterArgumentList() {
    QVL_BLOCK_BEGIN
        if (c == ' ' || c == '\t') return consume();
        SANITY_CHECK(! operand);
        SANITY_CHECK(unresolvedArgumentList);
        SANITY_CHECK(pendingToken != Token::_none || ! pendingIdentifier.empty() || pendingLValue);
        std::shared_ptr<OMExpression> expression;
        if (pendingToken == Token::_none && !pendingIdentifier.empty()) {
            expression = OMExpressionLValue::factory(pendingLValue, pendingIdentifier, unresolvedArgumentList);
            pendingIdentifier.clear();
        } else if (pendingToken != Token::_none) {
            SANITY_CHECK(pendingIdentifier.empty());
            expression = OMExpressionLValue::factory(pendingLValue, pendingToken, unresolvedArgumentList);
            pendingToken = Token::_none;
        } else {
            // A call of the chain so far, such as f(1)(2) or (g)(x).
            SANITY_CHECK(pendingLValue);
            expression = OMExpressionLValue::factory(pendingLValue, unresolvedArgumentList);
        }
        SANITY_CHECK(expression);
        if (!addLink(expression)) return ParseStep::READ;
        SANITY_CHECK(pendingLValue);
        unresolvedArgumentList.reset();
        return reread(State::AFTER_NAME);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// --- indexing -----------------------------------------------------------------------------------------------

uint32_t ParseFrame::onIndexStart() {
    QVL_BLOCK_BEGIN
        if (isBlank(c)) return consume();
        if (c < 0) return failAtEnd();
        SANITY_CHECK(pendingLValue);
        SANITY_CHECK(! operand);
        SANITY_CHECK(pendingIdentifier.empty());
        SANITY_CHECK(pendingToken == Token::_none);
        SANITY_CHECK(! unresolvedArgumentList);
        operand = OMStored::undefinedFactory();
        return nested(operand, ParseType::ENCLOSED, &ParseFrame::afterIndex);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// An index the parser could fold to a constant decides the link class now: a[1] an element by number,
// a['x'] the same link as a.x, anything else an index computed at run time.
uint32_t ParseFrame::afterIndex() {
    QVL_BLOCK_BEGIN
        if (!subParseSuccess) {
            SANITY_CHECK(operand->setError());
            return fail("parse error in index value");
        }
        SANITY_CHECK(pendingLValue);
        const OMType type = operand->getType();
        std::shared_ptr<OMExpression> expression;
        if (type == OMType::Int) {
            const int64_t value = operand->getInt();
            if (value < 0) return fail("negative index value");
            expression = OMExpressionLValue::factory(pendingLValue, static_cast<uint64_t>(value), OMArgList());
        } else if (type == OMType::String) {
            expression = OMExpressionLValue::factory(pendingLValue, operand->getString(), OMArgList());
        } else {
            expression = OMExpressionLValue::factory(pendingLValue, operand, OMArgList());
        }
        SANITY_CHECK(expression);
        if (!addLink(expression)) return ParseStep::READ;
        operand.reset();
        return moveTo(State::INDEX_CLOSE_EXPECTED);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onIndexCloseExpected() {
    if (isBlank(c)) return consume();
    if (c < 0) return failAtEnd();
    if (c != ']') return fail("closing ']' expected");
    closeBracket();
    parseState = State::AFTER_NAME;
    return consume();
}

} // namespace Qvl

// The parser states of operators: binary operators in operator position (one and two characters), postfix
// and prefix increments and signs, and compound assignments. Binary operators are only recorded on the
// operator stack here; the reduction combines them by precedence once the expression has ended.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"

namespace Qvl {

// Entered after every operand.
uint32_t ParseFrame::onOperatorExpected() {
    if (uint32_t step = 0; completedAtEnd(step)) return step;
    if (isBlank(c)) return consume();
    switch (c) {
    case '*':
        appendBinOp(BinOp::MULTIPLY);
        parseState = State::COMPOUND_ASSIGNMENT_CHECK;
        return consume();
    case '/':
        // A '/' that starts a comment never gets here.
        appendBinOp(BinOp::DIVIDE);
        parseState = State::COMPOUND_ASSIGNMENT_CHECK;
        return consume();
    case '^':
        appendBinOp(BinOp::BIT_XOR);
        parseState = State::COMPOUND_ASSIGNMENT_CHECK;
        return consume();
    case '+':
        parseState = State::AFTER_PLUS;
        return consume();
    case '-':
        parseState = State::AFTER_MINUS;
        return consume();
    case '=':
        parseState = State::AFTER_EQUALS;
        return consume();
    case '<':
        noteLess();
        parseState = State::AFTER_LESS;
        return consume();
    case '>':
        parseState = State::AFTER_GREATER;
        return consume();
    case '!':
        parseState = State::AFTER_EXCLAMATION;
        return consume();
    case '&':
        parseState = State::AFTER_AMPERSAND;
        return consume();
    case '|':
        parseState = State::AFTER_BAR;
        return consume();
    case '?':
        parseState = State::AFTER_QUESTION_MARK;
        return consume();
    case '.':
    case '[':
        // Member access or indexing of the operand last pushed (a literal, a parenthesized value, or a
        // chain that a line end inside parentheses pushed), which keeps the prefix operators applied to it.
        if (operandStack.empty()) return failSilently();
        pendingLValue = std::move(operandStack.back());
        operandStack.pop_back();
        resumePushedOperand();
        if (c == '[') openBracketHere(Bracket::INDEX);
        parseState = c == '.' ? State::PROPERTY_NAME_START : State::INDEX_START;
        return consume();
    case ',':
        switch (parseType) {
        case ParseType::STATEMENT:
        case ParseType::FOR_CLAUSE:
        case ParseType::COMMA_LIST:
            appendBinOp(BinOp::COMMA);
            parseState = State::OPERAND_EXPECTED;
            return consume();
        case ParseType::FIRST_OPTION:
        case ParseType::RETURN_VALUE:
            LOG_ERROR("unexpected parseType");
            return failSilently();
        default:
            if (!operandStack.empty()) return complete();
            return consume();
        }
    case ';':
        if (parseType == ParseType::BRANCH || parseType == ParseType::FOR_BODY ||
            parseType == ParseType::RETURN_VALUE) {
            stream->advance();
            stream->noteEndingSemicolon();
            return complete();
        }
        if (!operandStack.empty()) return complete();
        return consume();
    case ')':
    case ']':
    case '}':
        return endAtCloser();
    default:
        // ':', '%', '~', quotes, letters and everything else that continues no operator. No statement goes on
        // with a '%', but an unquoted attribute name may (c%: 1): braces whose first statement meets one are
        // read again as a map literal.
        if (c == '%' && readsFirstStatementInBraces()) return fail("unexpected character");
        return complete();
    }
}

// The second character of "==", "===", ">=", "<=", "!=", "!==", "&&" and "||".
uint32_t ParseFrame::onTwoCharacterOperator() {
    if (c < 0) return failAtEnd();
    switch (parseState) {
    case State::AFTER_EQUALS:
        if (c == '=') {
            parseState = State::AFTER_DOUBLE_EQUALS;
            return consume();
        }
        appendBinOp(BinOp::ASSIGN);
        return reread(State::OPERAND_EXPECTED);
    case State::AFTER_DOUBLE_EQUALS:
        if (c == '=') {
            appendBinOp(BinOp::COMPARE_IDENTICAL);
            parseState = State::OPERAND_EXPECTED;
            return consume();
        }
        appendBinOp(BinOp::COMPARE_EQ);
        return reread(State::OPERAND_EXPECTED);
    case State::AFTER_GREATER:
        if (c == '=') {
            appendBinOp(BinOp::COMPARE_GE);
            parseState = State::OPERAND_EXPECTED;
            return consume();
        }
        appendBinOp(BinOp::COMPARE_GT);
        return reread(State::OPERAND_EXPECTED);
    case State::AFTER_LESS:
        if (c == '=') {
            appendBinOp(BinOp::COMPARE_LE);
            parseState = State::OPERAND_EXPECTED;
            return consume();
        }
        appendBinOp(BinOp::COMPARE_LT);
        return reread(State::OPERAND_EXPECTED);
    case State::AFTER_EXCLAMATION:
        if (c == '=') {
            parseState = State::AFTER_NOT_EQUALS;
            return consume();
        }
        return fail("unexpected character after !");
    case State::AFTER_NOT_EQUALS:
        if (c == '=') {
            appendBinOp(BinOp::COMPARE_NOT_IDENTICAL);
            parseState = State::OPERAND_EXPECTED;
            return consume();
        }
        appendBinOp(BinOp::COMPARE_NE);
        return reread(State::OPERAND_EXPECTED);
    case State::AFTER_AMPERSAND:
        if (c == '&') {
            appendBinOp(BinOp::BOOL_AND);
            parseState = State::COMPOUND_ASSIGNMENT_CHECK;
            return consume();
        }
        appendBinOp(BinOp::BIT_AND);
        return reread(State::OPERAND_EXPECTED);
    default:
        if (c == '|') {
            appendBinOp(BinOp::BOOL_OR);
            parseState = State::COMPOUND_ASSIGNMENT_CHECK;
            return consume();
        }
        appendBinOp(BinOp::BIT_OR);
        return reread(State::OPERAND_EXPECTED);
    }
}

// After '+' or '-' in operator position: a second one is the postfix operator on the operand last pushed
// (including the prefix operators already applied to it: -a++ is (-a)++); else the binary operator.
uint32_t ParseFrame::onAfterPlusOrMinus() {
    QVL_BLOCK_BEGIN
        const bool plus = parseState == State::AFTER_PLUS;
        if (c == (plus ? '+' : '-') && !operandStack.empty()) {
            SANITY_CHECK(! operand);
            operand = std::move(operandStack.back());
            operandStack.pop_back();
            SANITY_CHECK(operand);
            resumePushedOperand();
            if (!appendUnOp(plus ? UnOp::POST_INCREMENT : UnOp::POST_DECREMENT)) return ParseStep::READ;
            return push(std::move(operand), &ParseFrame::afterPostfixPushed);
        }
        appendBinOp(plus ? BinOp::ADD : BinOp::SUBTRACT);
        return reread(State::COMPOUND_ASSIGNMENT_CHECK);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterPostfixPushed() {
    parseState = State::OPERATOR_EXPECTED;
    return consume();
}

// After "+", "-", "*", "/", "^", "&&" and "||": a '=' makes the operator a compound assignment. a += b is
// read as a = (copy of a) + b; the operator is not grouped with the whole right-hand side, so a *= b + c
// assigns a * b + c.
uint32_t ParseFrame::onCompoundAssignmentCheck() {
    QVL_BLOCK_BEGIN
        if (c != '=' || operandStack.empty()) return reread(State::OPERAND_EXPECTED);
        SANITY_CHECK(! binOpStack.empty());
        const BinOp taken = binOpStack.back();
        binOpStack.pop_back();
        appendBinOp(BinOp::ASSIGN);
        appendBinOp(taken);
        SANITY_CHECK(! operand);
        operand = OMStored::undefinedFactory();
        // The copy is made from a handle of its own: the store hands the target back in its argument.
        copySource = operandStack.back();
        then = &ParseFrame::afterCompoundCopy;
        return ParseStep::COPY_OPERAND;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterCompoundCopy() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(operand);
        return push(std::move(operand), &ParseFrame::afterCompoundPushed);
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterCompoundPushed() {
    parseState = State::OPERAND_EXPECTED;
    return consume();
}

// After '+' or '-' where an operand is expected: "++" and "--" increment and decrement, a single sign is
// the sign of the operand. Prefix operators accumulate until the operand is pushed.
uint32_t ParseFrame::onPrefixPlusOrMinus() {
    const bool plus = parseState == State::PREFIX_PLUS;
    parseState = State::OPERAND_EXPECTED;
    if (c == (plus ? '+' : '-')) {
        if (!appendUnOp(plus ? UnOp::PRE_INCREMENT : UnOp::PRE_DECREMENT)) return ParseStep::READ;
        return consume();
    }
    // A sign right before a number is part of the number's text, as the number scanner reads a sign: "-1e-400"
    // is the Float -0.0 and "-9223372036854775808" the least Int, as parseFloat reads them.
    if (isDigit(c) || c == '.') {
        numberNegative = !plus;
        return ParseStep::DISPATCH;
    }
    if (!appendUnOp(plus ? UnOp::POSITIVE : UnOp::NEGATIVE)) return ParseStep::READ;
    return ParseStep::DISPATCH;
}

} // namespace Qvl

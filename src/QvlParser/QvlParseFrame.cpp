// The parse frame's engine: the resumable character loop's dispatch, the generic call steps of the states, and
// the end of an expression with the operator reduction by precedence. The states themselves live in the other
// QvlParseFrame*.cpp files; the operation that runs the loop is OMStored::parseExpression_yielding.
//
// One parse reads one expression. Each character is peeked (READ), offered to the comment trigger and then
// to the handler of the current state (DISPATCH), which consumes it, hands it on to another state, fails, ends
// the expression, or asks for a call step (a nested parse on a fresh node, a push, an operator registration,
// a number scan, a keyword match) whose continuation, named in the frame, decides what follows. A pause can
// happen at every step; the frame keeps everything, so the next call goes on where this one stopped.
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// States in which a '/' is text, not the start of a comment: quoted names and strings with their escape
// states, the here-document body and the comment states themselves.
bool keepsSlash(State state) {
    switch (state) {
    case State::DOUBLE_QUOTED_ATTRIBUTE_NAME:
    case State::DOUBLE_QUOTED_ATTRIBUTE_NAME_ESCAPE:
    case State::SINGLE_QUOTED_ATTRIBUTE_NAME:
    case State::SINGLE_QUOTED_ATTRIBUTE_NAME_ESCAPE:
    case State::HEREDOC_BODY:
    case State::DOUBLE_QUOTED_STRING:
    case State::DOUBLE_QUOTED_STRING_ESCAPE:
    case State::SINGLE_QUOTED_STRING:
    case State::SINGLE_QUOTED_STRING_ESCAPE:
    case State::AFTER_SLASH:
    case State::LINE_COMMENT:
    case State::BLOCK_COMMENT:
    case State::BLOCK_COMMENT_AFTER_STAR:
    case State::READING_OVER:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- the character loop -----------------------------------------------------------------------------------

uint32_t ParseFrame::dispatch() {
    if (ScriptRules::mayOpenComment(c) && !slashIsOperator && !keepsSlash(parseState)) {
        stateBeforeComment = parseState;
        parseState = State::COMMENT_START;
    }
    slashIsOperator = false;
    switch (parseState) {
    case State::AFTER_FIRST_EXPRESSION_IN_SCOPE:
    case State::AFTER_EXPRESSION_IN_SCOPE:
        return onScope();
    case State::INDEX_CLOSE_EXPECTED:
        return onIndexCloseExpected();
    case State::AFTER_ATTRIBUTE_VALUE:
        return onAfterAttributeValue();
    case State::AFTER_PARAMETER_NAME:
        return onAfterParameterName();
    case State::PAREN_CLOSE_EXPECTED:
        return onParenCloseExpected();
    case State::ARRAY_ELEMENT_EXPECTED:
        return onArrayElementExpected();
    case State::AFTER_ARRAY_ELEMENT:
        return onAfterArrayElement();
    case State::UNQUOTED_ATTRIBUTE_NAME:
        return onUnquotedAttributeName();
    case State::COLON_EXPECTED:
        return onColonExpected();
    case State::DOUBLE_QUOTED_ATTRIBUTE_NAME:
    case State::SINGLE_QUOTED_ATTRIBUTE_NAME:
        return onQuotedAttributeName();
    case State::DOUBLE_QUOTED_ATTRIBUTE_NAME_ESCAPE:
    case State::SINGLE_QUOTED_ATTRIBUTE_NAME_ESCAPE:
        return onQuotedAttributeNameEscape();
    case State::ATTRIBUTE_NAME_EXPECTED:
        return onAttributeNameExpected();
    case State::AFTER_EQUALS:
    case State::AFTER_DOUBLE_EQUALS:
    case State::AFTER_GREATER:
    case State::AFTER_LESS:
    case State::AFTER_EXCLAMATION:
    case State::AFTER_NOT_EQUALS:
    case State::AFTER_AMPERSAND:
    case State::AFTER_BAR:
        return onTwoCharacterOperator();
    case State::AFTER_FUNCTION_KEYWORD:
        return onAfterFunctionKeyword();
    case State::AFTER_NAME:
        return onAfterName();
    case State::AFTER_ARGUMENT:
        return onAfterArgument();
    case State::ARGUMENT_EXPECTED:
        return onArgumentExpected();
    case State::AFTER_ARGUMENT_LIST:
        return onAfterArgumentList();
    case State::INDEX_START:
        return onIndexStart();
    case State::PROPERTY_NAME_START:
        return onPropertyNameStart();
    case State::PROPERTY_NAME:
        return onPropertyName();
    case State::OPERATOR_EXPECTED:
        return onOperatorExpected();
    case State::PARAMETER_LIST_EXPECTED:
        return onParameterListExpected();
    case State::HEREDOC_SECOND_LESS:
        return onHereDocSecondLess();
    case State::HEREDOC_NAME_START:
        return onHereDocNameStart();
    case State::HEREDOC_NAME:
        return onHereDocName();
    case State::AFTER_HEREDOC_NAME:
        return onAfterHereDocName();
    case State::HEREDOC_AFTER_CR:
        return onHereDocAfterCr();
    case State::HEREDOC_BODY:
        return onHereDocBody();
    case State::DOUBLE_QUOTED_STRING:
    case State::SINGLE_QUOTED_STRING:
        return onQuotedString();
    case State::DOUBLE_QUOTED_STRING_ESCAPE:
    case State::SINGLE_QUOTED_STRING_ESCAPE:
        return onQuotedStringEscape();
    case State::FUNCTION_BODY:
        return onFunctionBody();
    case State::FUNCTION_NAME:
        return onFunctionName();
    case State::WORD:
        return onWord();
    case State::OPERAND_EXPECTED:
        return onOperandExpected();
    case State::IF_OPEN_PAREN_EXPECTED:
    case State::WHILE_OPEN_PAREN_EXPECTED:
        return onIfOrWhileOpenParen();
    case State::IF_CONDITION:
    case State::WHILE_CONDITION:
        return onIfOrWhileCondition();
    case State::ATTRIBUTE_VALUE:
        return onAttributeValue();
    case State::AFTER_OPEN_BRACE:
        return onAfterOpenBrace();
    case State::PARAMETER_EXPECTED:
        return onParameterExpected();
    case State::FUNCTION_BODY_OPEN_EXPECTED:
        return onFunctionBodyOpenExpected();
    case State::DO_BODY:
        return onDoBody();
    case State::FOR_OPEN_PAREN_EXPECTED:
        return onForOpenParen();
    case State::FOR_INITIALIZATION:
        return onForInitialization();
    case State::FOR_CONDITION:
        return onForCondition();
    case State::FOR_ITERATION:
        return onForIteration();
    case State::FOR_BODY:
        return onForBody();
    case State::AFTER_PLUS:
    case State::AFTER_MINUS:
        return onAfterPlusOrMinus();
    case State::COMPOUND_ASSIGNMENT_CHECK:
        return onCompoundAssignmentCheck();
    case State::PREFIX_PLUS:
    case State::PREFIX_MINUS:
        return onPrefixPlusOrMinus();
    case State::COMMENT_START:
        return onCommentStart();
    case State::AFTER_SLASH:
        return onAfterSlash();
    case State::LINE_COMMENT:
        return onLineComment();
    case State::BLOCK_COMMENT:
    case State::BLOCK_COMMENT_AFTER_STAR:
        return onBlockComment();
    case State::AFTER_QUESTION_MARK:
        return onAfterQuestionMark();
    case State::READING_OVER:
        return onReadingOver();
    case State::EXPRESSION_COMPLETE:
        // Terminal states never get a character; should one arrive all the same, the expression ends.
        LOG_ERROR("unexpected state in switch");
        return ParseStep::END;
    default:
        // FAILED, the number scanner's states and values outside the enumeration.
        LOG_ERROR("unexpected state in switch");
        parseState = State::FAILED;
        return ParseStep::END;
    }
}

uint32_t ParseFrame::resolve(uint32_t next) const {
    if ((next == ParseStep::READ || next == ParseStep::DISPATCH) &&
        (parseState == State::EXPRESSION_COMPLETE || parseState == State::FAILED)) {
        return ParseStep::END;
    }
    return next;
}

uint32_t ParseFrame::fail(const char* message) {
    // Once the frame has failed, what it reads over may fail again: only the first failure is told.
    if (!failedInside && parseState != State::READING_OVER) OMNode::logScriptError(message);
    return readOver();
}

uint32_t ParseFrame::failSilently() { return readOver(); }

bool ParseFrame::appendUnOp(UnOp op) {
    if (unOpStack.size() >= OMStored::MAX_PARSE_NEST_LEVEL) {
        failTooDeep();
        return false;
    }
    unOpStack.push_back(op);
    return true;
}

bool ParseFrame::isTooDeep(const OMNodePtr& node) const {
    return nestLevel + OMExpression::treeDepthOf(node) > OMStored::MAX_PARSE_NEST_LEVEL;
}

uint32_t ParseFrame::failTooDeep() {
    tooDeep = true;
    return fail("nesting too deep");
}

void ParseFrame::refuseRegisteredIfTooDeep() {
    if (!registered || !isTooDeep(registered)) return;
    tooDeep = true;
    OMNode::logScriptError("nesting too deep");
    registered.reset();
}

uint32_t ParseFrame::runThen() {
    const ParseContinuation next = then;
    then = nullptr;
    QVL_BLOCK_BEGIN
        SANITY_CHECK_AS("then", next);
        return (this->*next)();
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// --- the generic call steps ---------------------------------------------------------------------------------

uint32_t ParseFrame::nested(const OMNodePtr& node, ParseType type, ParseContinuation next) {
    QVL_BLOCK_BEGIN
        // Each level of nesting costs a native call frame of the parse chain on every resumption, and the
        // trees it builds are walked recursively later: deep input ends here with an error instead.
        if (nestLevel >= OMStored::MAX_PARSE_NEST_LEVEL) return failTooDeep();
        // The stored node shares ownership with the handle; no type test through the virtual bases.
        OMStored* const stored = node ? node->asStoredNode() : nullptr;
        nestedNode = stored ? std::shared_ptr<OMStored>(node, stored) : nullptr;
        SANITY_CHECK(nestedNode);
        nestedType = type;
        then = next;
        ++nestLevel;
        return ParseStep::NESTED;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::push(OMNodePtr node, ParseContinuation next) {
    pushUnOps = unOpStack.size();
    if (operandDepth + pushUnOps > OMStored::MAX_PARSE_NEST_LEVEL) return failTooDeep();
    pushNode = std::move(node);
    then = next;
    return ParseStep::PUSH;
}

void ParseFrame::afterPushSucceeded() {
    pushedDepth = operandDepth + pushUnOps;
    operandDepth = 0;
}

uint32_t ParseFrame::registerBinary(BinOp op, OMNodePtr node1, OMNodePtr node2, ParseContinuation next) {
    regBinOp = op;
    regNode1 = std::move(node1);
    regNode2 = std::move(node2);
    then = next;
    return ParseStep::REGISTER_BINARY;
}

uint32_t ParseFrame::registerTernary(TernOp op, OMNodePtr node1, OMNodePtr node2, OMNodePtr node3,
                                     ParseContinuation next) {
    regTernOp = op;
    regNode1 = std::move(node1);
    regNode2 = std::move(node2);
    regNode3 = std::move(node3);
    then = next;
    return ParseStep::REGISTER_TERNARY;
}

uint32_t ParseFrame::registerKeyword(Token token, ParseContinuation next) {
    regToken = token;
    then = next;
    return ParseStep::REGISTER_KEYWORD;
}

// --- the end of the expression ------------------------------------------------------------------------------

uint32_t ParseFrame::onEnd() {
    if (parseState != State::EXPRESSION_COMPLETE) return ParseStep::BALANCE;
    return ParseStep::TRAILING_BLANKS;
}

uint32_t ParseFrame::onTrailingBlanks() {
    if (stream->atEOF() || lineEndTerminated) return ParseStep::BALANCE;
    return ParseStep::READ_TRAILING;
}

uint32_t ParseFrame::afterReadTrailing() {
    if (c == InputStream::NO_DATA_YET) return ParseStep::READ_TRAILING;
    if (isBlank(c)) {
        // A branch, loop body or return value that ended with its `;` ends at the blanks after it too, and so
        // does a statement that ends with one of them: the reader of statements sees that it ended with a `;`,
        // as it sees a `;` it reads itself.
        const bool afterEndingSemicolon = stream->isAfterEndingSemicolon();
        stream->advance();
        if (afterEndingSemicolon) stream->noteEndingSemicolon();
        return ParseStep::TRAILING_BLANKS;
    }
    return ParseStep::BALANCE;
}

uint32_t ParseFrame::onBalance() {
    QVL_BLOCK_BEGIN
        // An expression that ended where an operand was expected gets an Undefined last operand.
        if (parseState == State::EXPRESSION_COMPLETE && operandStack.size() == binOpStack.size()) {
            const OMNodePtr undefined = OMStored::undefinedFactory();
            SANITY_CHECK(undefined);
            operandStack.push_back(undefined);
        }
        // Unbalanced stacks fail the parse without a message and leave the node as it was.
        if (operandStack.size() != binOpStack.size() + 1) return ParseStep::ABORT;
        reduceOk = true;
        reversePending = false;
        reduceLevel = 2;
        return ParseStep::REDUCE_LEVEL;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

// --- the operator reduction ---------------------------------------------------------------------------------
//
// Every binary operator value is a precedence level of its own, the lowest value binding tightest, from
// MULTIPLY (3) to SEMICOLON (26). One pass per level that occurs combines each operator of that level with
// its two neighbours and rebuilds the stacks without it. Passes run left to right, except the pass of
// ASSIGN (24), which runs right to left so that a = b = c is a = (b = c); a pass that runs from the end
// rebuilds the stacks in reverse order, which `reversePending` carries into the next pass. The operands are
// always registered in source order.

uint32_t ParseFrame::onReduceLevel() {
    QVL_BLOCK_BEGIN
        while (true) {
            if (!reduceOk || binOpStack.empty() || reduceLevel > static_cast<uint32_t>(BinOp::SEMICOLON)) {
                return ParseStep::REDUCE_DONE;
            }
            reduceOk = false;
            if (isBinOpUsed(reduceLevel)) break;
            reduceOk = true;
            ++reduceLevel;
        }
        // The stacks move out for the pass and are rebuilt by it; the swap keeps both vectors' storage.
        operandStackIn.swap(operandStack);
        operandStack.clear();
        binOpStackIn.swap(binOpStack);
        binOpStack.clear();
        binOpsLeft = binOpStackIn.size();
        swapOperands = reduceLevel == static_cast<uint32_t>(BinOp::ASSIGN);
        reverseScan = reversePending != swapOperands;
        if (reverseScan) {
            operandCursor = static_cast<int64_t>(operandStackIn.size()) - 1;
            binOpCursor = static_cast<int64_t>(binOpStackIn.size()) - 1;
            reduceStep = -1;
        } else {
            operandCursor = 0;
            binOpCursor = 0;
            reduceStep = 1;
        }
        stackOperand1 = operandStackIn[static_cast<size_t>(operandCursor)];
        SANITY_CHECK(stackOperand1);
        operandCursor += reduceStep;
        reduceContinue = true;
        return ParseStep::REDUCE_PASS;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::onReducePass() {
    QVL_BLOCK_BEGIN
        while (reduceContinue && binOpsLeft > 0) {
            reduceOp = binOpStackIn[static_cast<size_t>(binOpCursor)];
            --binOpsLeft;
            if (binOpsLeft > 0) binOpCursor += reduceStep;
            reduceContinue = false;
            if (static_cast<uint32_t>(reduceOp) != reduceLevel) {
                operandStack.push_back(std::move(stackOperand1));
                binOpStack.push_back(reduceOp);
                stackOperand1 = operandStackIn[static_cast<size_t>(operandCursor)];
                if (binOpsLeft > 0) operandCursor += reduceStep;
                reduceContinue = true;
                continue;
            }
            stackOperand2 = operandStackIn[static_cast<size_t>(operandCursor)];
            if (binOpsLeft > 0) operandCursor += reduceStep;
            SANITY_CHECK(stackOperand2);
            SANITY_CHECK_AS("! slicedIntermediate", !registered);
            if (reduceOp != BINOP_TERNARY) {
                if (swapOperands) {
                    return registerBinary(reduceOp, stackOperand2, stackOperand1, &ParseFrame::afterReduceRegister);
                }
                return registerBinary(reduceOp, stackOperand1, stackOperand2, &ParseFrame::afterReduceRegister);
            }
            // The right operand of level 23 is the registered conditional holding the two options; the
            // condition joins them now.
            const auto conditionalPair =
                std::dynamic_pointer_cast<OMExpressionTernary>(stackOperand2->getExpression());
            if (conditionalPair) {
                return registerTernary(TernOp::CONDITIONAL, stackOperand1, conditionalPair->getNode2(),
                                       conditionalPair->getNode3(), &ParseFrame::afterReduceRegister);
            }
            stackOperand1.reset();
        }
        QVL_LEAVE_IF_LEFT
        // The end of the pass.
        if (reverseScan) reversePending = !reversePending;
        reduceOk = reduceContinue;
        if (reduceOk) {
            SANITY_CHECK(stackOperand1);
            operandStack.push_back(std::move(stackOperand1));
        }
        ++reduceLevel;
        return ParseStep::REDUCE_LEVEL;
    QVL_BLOCK_END
    return ParseStep::ABORT;
}

uint32_t ParseFrame::afterReduceRegister() {
    stackOperand1 = takeRegistered();
    stackOperand2.reset();
    // A registration that gives nothing, or an Error, ends the reduction: the parse fails.
    if (stackOperand1 && stackOperand1->getType() != OMType::Error) reduceContinue = true;
    return ParseStep::REDUCE_PASS;
}

} // namespace Qvl

// The frame of the script parser: everything one parse keeps across a pause, and the handlers of its states.
// Only the parser's own sources (QvlParseFrame*.cpp and QvlOMStoredParse.cpp) include this file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlOperators.h"
#include "QvlParser/QvlParseState.h"
#include "QvlStream/QvlInputStream.h"
#include "QvlStream/QvlScriptLexer.h"
#include "QvlTask/QvlOMFunctionState.h"

namespace Qvl {

// The points of the parser's step loop. A state handler or a continuation answers the point to go on with;
// READ and DISPATCH turn into END once the state is terminal.
namespace ParseStep {
constexpr uint32_t START = 0;
constexpr uint32_t READ = 1;                     // call: peek at the next character
constexpr uint32_t DISPATCH = 2;                 // the comment trigger, then the state's handler on `c`
constexpr uint32_t NESTED = 3;                   // call: a nested parse of `nestedNode`
constexpr uint32_t PUSH = 4;                     // call: push `pushNode` with the waiting prefix operators
constexpr uint32_t REGISTER_BINARY = 5;          // call: register `regBinOp` over `regNode1`, `regNode2`
constexpr uint32_t REGISTER_TERNARY = 6;         // call: register `regTernOp` over the three `regNode`s
constexpr uint32_t REGISTER_KEYWORD = 7;         // call: register the keyword `regToken`
constexpr uint32_t PARSE_NUMBER = 8;             // call: scan a number into `numberNode`
constexpr uint32_t MATCH_KEYWORD = 9;            // call: match the keyword `matchText`
constexpr uint32_t MATCH_CHARS = 10;             // call: match the text `matchText`
constexpr uint32_t COPY_OPERAND = 11;            // call: copy `copySource` into `operand`
constexpr uint32_t END = 12;                     // the end of the expression begins
constexpr uint32_t TRAILING_BLANKS = 13;         // stepping over the blanks after a complete expression
constexpr uint32_t READ_TRAILING = 14;           // call: peek during that
constexpr uint32_t BALANCE = 15;                 // the missing last operand, then the balance of the stacks
constexpr uint32_t REDUCE_LEVEL = 16;            // the reduction: the next precedence level
constexpr uint32_t REDUCE_PASS = 17;             // the reduction: the operators of one pass
constexpr uint32_t REDUCE_DONE = 18;             // the reduction has ended
constexpr uint32_t STORE = 19;                   // call: store the value in the receiving node
constexpr uint32_t ABORT = 20;                   // an internal check failed, or the stacks do not balance
} // namespace ParseStep

// The conditional operator's place on the operator stack: one precedence level below assignment.
constexpr BinOp BINOP_TERNARY = static_cast<BinOp>(23);

struct ParseFrame;
// The continuation of a call step made by a state: it tests the callee's result and answers the next point.
using ParseContinuation = uint32_t (ParseFrame::*)();

// The precedence levels that occur in an expression, one bit per `BinOp` value.
using BinOpSet = uint32_t;

// The bracket a frame has open while nested parses read what stands inside it, by what it opens.
enum class Bracket : uint8_t {
    NONE,
    PAREN,          // ( e )
    CALL,           // the argument list of a call
    INDEX,          // a[ e ]
    ARRAY,          // an array literal
    BRACE,          // a '{' where an operand is expected: a scope or a map literal
    FUNCTION_BODY,  // the body of a function definition
    PARAMETERS,     // the parameter list of a function definition
    FOR_HEADER,     // for ( ... )
};
// The character that closes the bracket (0 for NONE).
constexpr int closerOf(Bracket bracket) {
    switch (bracket) {
    case Bracket::PAREN:
    case Bracket::CALL:
    case Bracket::PARAMETERS:
    case Bracket::FOR_HEADER:
        return ')';
    case Bracket::INDEX:
    case Bracket::ARRAY:
        return ']';
    case Bracket::BRACE:
    case Bracket::FUNCTION_BODY:
        return '}';
    case Bracket::NONE:
        break;
    }
    return 0;
}

// The frame. Operands and operators of one expression are kept flat on `operandStack` and `binOpStack`
// (operator i between operand i and i + 1) and combined by precedence once the expression has ended; a
// construct that holds further expressions reads each of them by a nested parse on a fresh node, whose frame
// sits above this one on the task. The fields are grouped by the part of the parser that owns them; every one
// of them must survive a pause (what one handler needs only while it runs is a local of that handler). Some
// checks quote a field by an earlier name (SANITY_CHECK_AS), since their texts stay as they always were.
struct ParseFrame : virtual OMFunctionState {
    // --- the call's arguments, refreshed on every entry ---
    InputStream* stream = nullptr;
    ParseType parseType = ParseType::STATEMENT;

    // --- the character loop ---
    // The character under the cursor, peeked and not yet consumed (or END_OF_INPUT).
    int32_t c = 0;
    State parseState = State::OPERAND_EXPECTED;
    // The state a comment interrupted; FAILED outside a comment.
    State stateBeforeComment = State::FAILED;
    // A '/' that started no comment is read again as an operator.
    bool slashIsOperator = false;
    // How many parses this one is nested in.
    uint64_t nestLevel = 0;
    // A line end where the stacks hold a complete expression ends this one: a statement of its own does, and
    // so does the second option of a conditional in such an expression (set when the parse starts).
    bool endsAtLineEnd = false;
    // The expression ended at a line end, which stays unread.
    bool lineEndTerminated = false;
    // The tree would pass the nesting cap here or in a nested parse: the parse fails as a whole.
    bool tooDeep = false;

    // --- brackets, and reading over a failed part (QvlParseFrameRecovery.cpp) ---
    // The frame of the parse this one is nested in, null for a statement of its own. That frame waits,
    // suspended and in place, while this one runs, so the pointer holds for this frame's whole life; only
    // the bracket it has open is read through it.
    const ParseFrame* enclosing = nullptr;
    // The bracket this frame has open.
    Bracket openBracket = Bracket::NONE;
    // A part of the expression failed and was read over: the parse fails when it ends.
    bool failedInside = false;
    // While a failed part is read over: its strings, comments and here-documents by the lexical rules, and
    // the closing characters of the brackets opened in it, innermost last.
    ScriptLexer overLexer;
    std::string overOpen;
    // The run of '<' just read in code, up to the position after it: the lexical reading takes such a run
    // for the start of a here-document where the parser tried comparisons.
    uint64_t lessRunEnd = UINT64_MAX;
    uint32_t lessRunCount = 0;

    // --- the expression: operands, operators and the operand under construction ---
    std::vector<OMNodePtr> operandStack;
    std::vector<BinOp> binOpStack;
    // The precedence levels on `binOpStack`, one bit per `BinOp` value.
    BinOpSet binOpsUsed = 0;
    // The prefix operators read for the next operand, innermost last.
    std::vector<UnOp> unOpStack;
    OMNodePtr operand;
    // How many levels the operand under construction wraps around what it was built from (links of a
    // name chain, the operand last pushed when '.', '[' or a postfix operator takes it up again), and the
    // same for the operand last pushed with its prefix operators; capped like the nest level, since every
    // level is a level of the tree that later walks descend recursively.
    uint64_t operandDepth = 0;
    uint64_t pushedDepth = 0;
    // The prefix operators the push under way applies.
    uint64_t pushUnOps = 0;

    // --- names, member access, calls and indexing ---
    // A word or member name read so far, or the token it named, and the l-value chain built so far (also
    // the value of a parenthesized expression or a function definition that a chain may go on from).
    std::string pendingIdentifier;
    Token pendingToken = Token::_none;
    OMNodePtr pendingLValue;
    // The arguments of the call being read, unevaluated.
    OMArgList unresolvedArgumentList;

    // --- literals ---
    // The raw text of the string literal, attribute name or parameter name being read.
    std::string literalText;
    // The array or map literal being filled, the element or attribute value being read into it, and the
    // name it goes under.
    std::shared_ptr<OMStored> openArrayOrMapNode;
    OMNodePtr elementNode;
    std::string propertyName;
    // Where the braces began, to read them again as a map literal, and the hold on the stream that keeps
    // that much while their first statement and what follows it up to the next character of code are read
    // (the hold it replaced).
    uint64_t openBracePos = 0;
    uint64_t openBraceHold = InputStream::NO_HOLD;
    // The first statement in braces is being read: should it fail, the braces are read again from their start.
    bool readsFirstStatement = false;
    // The hold on the start of the braces is kept (openBraceHold is the hold it replaced).
    bool holdsBraceStart = false;
    // A here-document: the terminator name with the line that may end the document, and the text so far.
    ScriptRules::HereDocBody hereDoc;
    std::string hereDocText;

    // --- statements: scopes, conditions, loops and function definitions ---
    // The statements of a brace scope or function body joined so far; the initialization of a for loop.
    OMNodePtr sequence;
    // The operator that joins the next statement of a scope: ';', or ',' where a comma separated it.
    BinOp scopeJoinOp = BinOp::SEMICOLON;
    // The last statement of the scope so far was empty.
    bool emptyStatementPending = false;
    // The two parts besides the condition: the branches of if and else, the body of while and do, the
    // condition and iteration of for, the options of '?:'.
    OMNodePtr firstConditionalOption;
    OMNodePtr secondConditionalOption;
    // The name and parameters of the function being defined.
    std::shared_ptr<FunctionSignature> functionSignature;

    // --- the reduction by precedence (QvlParseFrame.cpp) ---
    bool reduceOk = false;
    // The precedence level (a `BinOp` value) of the pass under way or next.
    uint32_t reduceLevel = 0;
    // The stacks were rebuilt in reverse order by the last pass.
    bool reversePending = false;
    // One pass: the stacks it reads, its direction, the cursors into them and the operators left, the
    // operator looked at, the operands it joins, and whether it goes on.
    std::vector<OMNodePtr> operandStackIn;
    std::vector<BinOp> binOpStackIn;
    bool reverseScan = false;
    bool swapOperands = false;
    int32_t reduceStep = 0;
    int64_t operandCursor = 0;
    int64_t binOpCursor = 0;
    uint64_t binOpsLeft = 0;
    BinOp reduceOp = BinOp::INDEX;
    OMNodePtr stackOperand1;
    OMNodePtr stackOperand2;
    bool reduceContinue = false;

    // --- the generic call steps: their arguments, what follows them, and what they leave ---
    ParseContinuation then = nullptr;
    std::shared_ptr<OMStored> nestedNode;
    ParseType nestedType = ParseType::STATEMENT;
    OMNodePtr pushNode;
    BinOp regBinOp = BinOp::INDEX;
    TernOp regTernOp = TernOp::CONDITIONAL;
    Token regToken = Token::_none;
    OMNodePtr regNode1;
    OMNodePtr regNode2;
    OMNodePtr regNode3;
    std::shared_ptr<OMStored> numberNode;
    // The number being scanned had a '-' right before it, which belongs to it.
    bool numberNegative = false;
    const std::string* matchText = nullptr;
    OMNodePtr copySource;
    // A nested parse worked, and how it ended; a push worked; a number was scanned, or a keyword or text
    // matched; a copy or the final store worked.
    bool subParseSuccess = false;
    ParseEnd subParseEnd = ParseEnd::SUCCEEDED;
    bool pushSuccess = false;
    bool readSuccess = false;
    bool storeSuccess = false;
    // The node a registration made; empty when it failed.
    OMNodePtr registered;

    // --- the character loop (QvlParseFrame.cpp) ---
    // The comment trigger, then the handler of `parseState` on `c`.
    uint32_t dispatch();
    // What a handler answered, with READ and DISPATCH turned into END once the state is terminal.
    uint32_t resolve(uint32_t next) const;
    // Steps past `c` and reads the next character.
    uint32_t consume() {
        stream->advance();
        return ParseStep::READ;
    }
    // Hands `c`, unconsumed, to another state.
    uint32_t reread(State state) {
        parseState = state;
        return ParseStep::DISPATCH;
    }
    uint32_t moveTo(State state) {
        parseState = state;
        return ParseStep::READ;
    }
    // A syntax error: the message goes to the script error log (the first of the frame only), and what
    // follows is read over (readOver).
    uint32_t fail(const char* message);
    // The same without a message.
    uint32_t failSilently();
    // "unexpected end of inputStream".
    uint32_t failAtEnd() { return fail("unexpected end of inputStream"); }
    // "nesting too deep": the whole parse fails, the enclosing ones included.
    uint32_t failTooDeep();

    // The generic call steps. `nested` raises the nest level (refusing a parse that would nest too deep);
    // its continuation lowers it again before `then` runs.
    uint32_t nested(const OMNodePtr& node, ParseType type, ParseContinuation next);
    // Refuses an operand that would wrap more levels than the nest level allows.
    uint32_t push(OMNodePtr node, ParseContinuation next);
    uint32_t registerBinary(BinOp op, OMNodePtr node1, OMNodePtr node2, ParseContinuation next);
    uint32_t registerTernary(TernOp op, OMNodePtr node1, OMNodePtr node2, OMNodePtr node3, ParseContinuation next);
    uint32_t registerKeyword(Token token, ParseContinuation next);
    // A binary operator read in operator position.
    void appendBinOp(BinOp op) {
        binOpStack.push_back(op);
        binOpsUsed |= BinOpSet(1) << static_cast<uint32_t>(op);
    }
    bool isBinOpUsed(uint32_t op) const { return op < 32 && (binOpsUsed & (BinOpSet(1) << op)) != 0; }
    // The stacks hold a complete expression so far (or nothing).
    bool stacksBalanced() const {
        return operandStack.size() == binOpStack.size() + 1 || (operandStack.empty() && binOpStack.empty());
    }
    // Whether a node this parse has built makes a tree deeper than the nest cap allows, counted from this
    // parse's own nest level: a nested parse's result then fits every level around it, and every tree the
    // parser builds, however its depth came about (brackets, chains of operators, links of a name), stays
    // within the cap.
    bool isTooDeep(const OMNodePtr& node) const;
    // Drops a registration's node that is too deep, with the error; the continuation then fails as for a
    // registration that gave nothing.
    void refuseRegisteredIfTooDeep();
    // A push that failed.
    uint32_t afterPushFailed() { return fail("failed to push to operand task"); }
    // A push that worked: the depth of the pushed operand is kept.
    void afterPushSucceeded();
    // The operand last pushed is taken up again to be wrapped further.
    void resumePushedOperand() { operandDepth = pushedDepth; }
    // Appends a prefix operator for the next operand; refuses more than the nest level allows.
    bool appendUnOp(UnOp op);
    // Ends the expression where it stands.
    uint32_t complete() {
        parseState = State::EXPRESSION_COMPLETE;
        return ParseStep::END;
    }
    // At a closing bracket where an operand or an operator may come: it ends the expression when it closes
    // the bracket the expression stands in, and fails it otherwise (it closes nothing, or a bracket of
    // another kind).
    uint32_t endAtCloser();
    // Opens the bracket that the character just read opens, and closes it again once its closer is read.
    void openBracketHere(Bracket bracket) { openBracket = bracket; }
    void closeBracket() { openBracket = Bracket::NONE; }
    // A '<' read in code: it goes on with the run of them before it when it stands right after.
    void noteLess() {
        const uint64_t pos = stream->getPos();
        lessRunCount = lessRunEnd == pos ? lessRunCount + 1 : 1;
        lessRunEnd = pos + 1;
    }

    // --- reading over a failed part (QvlParseFrameRecovery.cpp) ---
    // Starts reading over what follows the failure, from the character at the stream's position on.
    uint32_t readOver();
    uint32_t onReadingOver();
    // The closer of the bracket the nearest enclosing parse has open (0 when none is open).
    int enclosingCloser() const;
    // Whether an enclosing parse has a bracket open that `closer` closes.
    bool isEnclosingCloser(int closer) const;
    // The closer of this frame's bracket has been reached: the bracket is read as though it held a value
    // that cannot be computed, and the frame goes on with what follows it, failed.
    uint32_t resumeAfterBracket();
    // Reading over has come to the end of an enclosing bracket or of the statement: the frame stops there.
    uint32_t stopReadingOver() {
        parseState = State::FAILED;
        return ParseStep::END;
    }
    // A nested parse ended: one that read its failed part over leaves this frame failed, going on where the
    // grammar goes on; one that stopped is left to the continuation (which fails in its turn, or reads
    // the text again another way).
    void takeNestedEnd();
    // Where an operand or an operator may come: the end of input ends the expression, and so does a line end
    // after a complete top-level statement (or a complete second option of a conditional in one: after its ':'
    // the line end waits for the operand, as after any operator), which stays unread so that a console line is
    // handled without waiting for the next one. True when the expression ended here.
    bool completedAtEnd(uint32_t& step) {
        if (c >= 0 && !(endsAtLineEnd && stream->isEOL(c) && stacksBalanced() &&
                        (parseType != ParseType::SECOND_OPTION || !operandStack.empty()))) {
            return false;
        }
        if (c >= 0) lineEndTerminated = true;
        step = complete();
        return true;
    }
    // Runs the continuation `then` named for the call step that has just finished.
    uint32_t runThen();
    // The node the registration that has just finished made, taken out of the frame.
    OMNodePtr takeRegistered() { return std::move(registered); }

    // --- end of the expression and the reduction (QvlParseFrame.cpp) ---
    uint32_t onEnd();
    uint32_t onTrailingBlanks();
    uint32_t afterReadTrailing();
    uint32_t onBalance();
    uint32_t onReduceLevel();
    uint32_t onReducePass();
    uint32_t afterReduceRegister();

    // --- operand dispatch, brace scopes, if and while (QvlParseFrameOperand.cpp) ---
    uint32_t onOperandExpected();
    uint32_t afterNumberParsed();
    uint32_t afterOperandPushed();
    uint32_t onIfOrWhileOpenParen();
    uint32_t onIfOrWhileCondition();
    uint32_t afterCondition();
    uint32_t afterIfBranchOrLoopBody();
    uint32_t afterElseMatched();
    uint32_t afterElseBranch();
    uint32_t registerIf();
    uint32_t afterIfOrWhileRegistered();
    uint32_t afterStatementPushed();
    uint32_t onScope();
    uint32_t nextScopeStatement();
    uint32_t afterScopeStatement();
    uint32_t afterScopeJoin();
    uint32_t closeScope();
    uint32_t afterEmptyStatementJoined();
    uint32_t finishScope();
    uint32_t afterScopePushed();

    // --- operators (QvlParseFrameOperators.cpp) ---
    uint32_t onOperatorExpected();
    uint32_t onTwoCharacterOperator();
    uint32_t onAfterPlusOrMinus();
    uint32_t afterPostfixPushed();
    uint32_t onCompoundAssignmentCheck();
    uint32_t afterCompoundCopy();
    uint32_t afterCompoundPushed();
    uint32_t onPrefixPlusOrMinus();

    // --- names, calls and l-values (QvlParseFrameNames.cpp) ---
    uint32_t onWord();
    uint32_t afterLiteralWordPushed();
    uint32_t onAfterName();
    uint32_t afterChainPushed();
    uint32_t afterChainPushedAtColon();
    uint32_t onPropertyNameStart();
    uint32_t onPropertyName();
    uint32_t onArgumentExpected();
    uint32_t afterArgument();
    uint32_t onAfterArgument();
    uint32_t onAfterArgumentList();
    uint32_t onIndexStart();
    uint32_t afterIndex();
    uint32_t onIndexCloseExpected();
    // Wraps a new link around `pendingLValue`; false after a failed check.
    bool addLink(const std::shared_ptr<OMExpression>& link);

    // --- the characters at hand, read without a step each (QvlParseFrameLiterals.cpp) ---
    // Where `c` is the first character of an attribute value or array element: a plain value (a quoted
    // text without escapes, a number with or without a '-', true, false, null, or an array or map of plain
    // values under plain quoted names) that the characters at hand hold whole, with the blanks after it up
    // to a ',', ']' or '}', becomes `value` at once, and the stream stands at that character, as after the
    // nested parse it takes the place of. False, with nothing read, for anything else; the nested parse
    // then reads it.
    bool takeLiteralAtHand(OMNodePtr& value);
    // After a member taken at hand, where the stream stands at the character after it: a ',' and the blanks
    // after it (those at hand) are stepped over, as the states after a member would step over them. False,
    // with nothing read, when no ',' is at hand.
    bool takeSeparatorAtHand();
    // Where `c` is the first character after a '{': a quoted name without escapes, blanks and a ':' at
    // hand open the map literal at once, as the nested parse of the first statement would; the stream
    // stands after the ':'. False, with nothing read, for anything else.
    bool takeFirstAttributeNameAtHand();
    // Appends the characters at hand up to the next `quote`, backslash or byte 0 to `literalText` and steps
    // past them.
    void appendQuotedRunAtHand(char quote);

    // --- literals, here-documents and comments (QvlParseFrameLiterals.cpp) ---
    uint32_t onQuotedString();
    uint32_t onQuotedStringEscape();
    uint32_t afterStringPushed();
    uint32_t onHereDocSecondLess();
    uint32_t onHereDocNameStart();
    uint32_t onHereDocName();
    uint32_t onAfterHereDocName();
    uint32_t onHereDocAfterCr();
    uint32_t onHereDocBody();
    uint32_t afterHereDocPushed();
    uint32_t onArrayElementExpected();
    uint32_t afterArrayElement();
    uint32_t onAfterArrayElement();
    uint32_t endArray();
    uint32_t afterLiteralPushed();
    uint32_t onAfterOpenBrace();
    uint32_t afterEmptyBracesPushed();
    uint32_t afterFirstScopeStatement();
    uint32_t readBracesAgainAsMap();
    void releaseBraceStart();
    // This parse reads the first statement in braces (and has no bracket of its own open): should it fail, the
    // braces are read again as a map literal.
    bool readsFirstStatementInBraces() const {
        return openBracket == Bracket::NONE && enclosing && enclosing->readsFirstStatement;
    }
    uint32_t onAttributeNameExpected();
    uint32_t onUnquotedAttributeName();
    uint32_t onQuotedAttributeName();
    uint32_t onQuotedAttributeNameEscape();
    uint32_t onColonExpected();
    uint32_t onAttributeValue();
    uint32_t afterAttributeValue();
    uint32_t onAfterAttributeValue();
    uint32_t endMap(bool afterValue);
    uint32_t afterMapPushedAfterValue();
    uint32_t onCommentStart();
    uint32_t onAfterSlash();
    uint32_t onLineComment();
    uint32_t onBlockComment();
    // Back to the state the comment interrupted.
    void endComment() {
        parseState = stateBeforeComment;
        stateBeforeComment = State::FAILED;
    }

    // --- statements and function definitions (QvlParseFrameStatements.cpp) ---
    uint32_t onParenthesized();
    uint32_t afterParenthesized();
    uint32_t onParenCloseExpected();
    uint32_t onDoBody();
    uint32_t afterDoBody();
    uint32_t afterWhileMatched();
    uint32_t afterDoCondition();
    uint32_t afterDoWhileRegistered();
    uint32_t onForOpenParen();
    uint32_t onForInitialization();
    uint32_t afterForInitialization();
    uint32_t onForCondition();
    uint32_t afterForCondition();
    uint32_t forConditionDone();
    uint32_t onForIteration();
    uint32_t afterForIteration();
    uint32_t onForBody();
    uint32_t afterForBody();
    uint32_t afterForBodyJoined();
    uint32_t afterForLoopRegistered();
    uint32_t afterForInitJoined();
    uint32_t pushForResult(OMNodePtr result);
    uint32_t onAfterQuestionMark();
    uint32_t afterFirstOption();
    uint32_t afterColonMatched();
    uint32_t afterSecondOption();
    uint32_t afterConditionalRegistered();
    uint32_t afterConditionalPushed();
    uint32_t onReturn();
    uint32_t afterReturnValue();
    uint32_t onBreakOrDebugger();
    uint32_t afterKeywordRegistered();
    uint32_t afterKeywordPushed();
    uint32_t afterVarPushed();
    uint32_t onAfterFunctionKeyword();
    uint32_t onFunctionName();
    uint32_t onParameterListExpected();
    uint32_t onParameterExpected();
    uint32_t afterParameter();
    uint32_t onAfterParameterName();
    uint32_t onFunctionBodyOpenExpected();
    uint32_t onFunctionBody();
    uint32_t afterFirstBodyStatement();
    // Makes the Function node of `functionSignature` over the scope value `sequence` into `pendingLValue`.
    bool makeFunction();
};

// Character classes of the parser: those of the lexical rules.
using ScriptRules::isBlank;
using ScriptRules::isDigit;
using ScriptRules::isLetter;
// A name character: letters, '_' and '$', and digits where allowed; never a byte above 127 or the end.
inline bool isNameChar(int c, bool digitsAllowed) {
    return digitsAllowed ? ScriptRules::isNameChar(c) : ScriptRules::isNameStart(c);
}

} // namespace Qvl

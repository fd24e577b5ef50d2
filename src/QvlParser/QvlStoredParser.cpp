// The parser's operations on a stored value node: one expression (whose steps are the ParseFrame members in
// QvlParseFrame*.cpp), the push of an operand with its prefix operators, the two small matchers of a text and
// of a keyword, the statement list of a whole stream, and the table the coordinator installs.
#include "QvlParser/QvlStoredParser.h"

#include <memory>
#include <string>
#include <vector>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseFrame.h"
#include "QvlParser/QvlParseState.h"
#include "QvlStream/QvlInputStream.h"
#include "QvlTask/QvlYielding.h"

// Every log line and failed check of these operations prints the signature of the member that called them, as
// it did when their bodies were that member's own.
#pragma push_macro("QVL_SIGNATURE")
#undef QVL_SIGNATURE
#define QVL_SIGNATURE signature

namespace Qvl {

NodeOperations::Parser StoredParser::operations() {
    NodeOperations::Parser operations;
    operations.parseExpression = &parseExpression;
    operations.pushOperandOnStack = &pushOperandOnStack;
    operations.parseChars = &parseChars;
    operations.parseKeyword = &parseKeyword;
    operations.parseExpressionList = &parseExpressionList;
    operations.parseAndEvalStream = &parseAndEvalStream;
    operations.registerBinary = &registerBinary;
    operations.registerTernary = &registerTernary;
    operations.registerUnary = &registerUnary;
    operations.registerKeyword = &registerKeyword;
    operations.registerFunctionByName = &registerFunctionByName;
    operations.registerFunctionByToken = &registerFunctionByToken;
    return operations;
}

// --- one expression -----------------------------------------------------------------------------------------

void StoredParser::parseExpression(const char* signature, OMStored& self, const TaskPtr& task, bool& succeeded,
                                   const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                                   ParseType parseType) {
    // Only a parse nested in another one needs to know how it ended.
    ParseEnd end = ParseEnd::SUCCEEDED;
    parseNested(signature, self, task, succeeded, end, inputStream, nestLevel, parseType, nullptr);
}

void StoredParser::parseNested(const char* signature, OMStored& self, const TaskPtr& task, bool& succeeded,
                               ParseEnd& end, const std::shared_ptr<InputStream>& inputStream, uint64_t nestLevel,
                               ParseType parseType, const ParseFrame* enclosing) {
    YieldingFrame<ParseFrame> frame(task);
    if (frame.isStarting()) {
        succeeded = false;
        end = ParseEnd::STOPPED;
    }
    if (!frame.isRunning()) return;
    frame->stream = inputStream.get();
    frame->parseType = parseType;
    frame->enclosing = enclosing;
    QVL_STEPS_BEGIN(frame)
    case ParseStep::START:
        SANITY_CHECK(inputStream);
        frame->nestLevel = nestLevel;
        frame->endsAtLineEnd = nestLevel == 0 || (parseType == ParseType::SECOND_OPTION && enclosing &&
                                                  enclosing->endsAtLineEnd);
        QVL_NEXT(frame, ParseStep::READ);
    QVL_CALL_STEP(frame, ParseStep::READ, inputStream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(ParseStep::READ)
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, ParseStep::READ);
        QVL_NEXT(frame, frame->resolve(frame->dispatch()));
    case ParseStep::DISPATCH:
        QVL_NEXT(frame, frame->resolve(frame->dispatch()));
    QVL_CALL_STEP(frame, ParseStep::NESTED,
                  parseNested(signature, *frame->nestedNode, task, frame->subParseSuccess, frame->subParseEnd,
                              inputStream, frame->nestLevel, frame->nestedType, frame.operator->()))
    QVL_AFTER_CALL(ParseStep::NESTED)
        // A nested parse refused as too deep fails this one as well.
        if (!frame->subParseSuccess && frame->nestedNode->getType() == OMType::Error) frame->tooDeep = true;
        --frame->nestLevel;
        frame->nestedNode.reset();
        frame->takeNestedEnd();
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::PUSH,
                  self.pushOperandOnStack_yielding(task, frame->pushSuccess, frame->pushNode, frame->unOpStack,
                                                   frame->operandStack))
    QVL_AFTER_CALL(ParseStep::PUSH)
        frame->pushNode.reset();
        if (!frame->pushSuccess) {
            frame->then = nullptr;
            QVL_NEXT(frame, frame->resolve(frame->afterPushFailed()));
        }
        // Prefix operators wrap the operand further; an operand without them was measured where it was built.
        if (frame->pushUnOps > 0 && frame->isTooDeep(frame->operandStack.back())) {
            frame->then = nullptr;
            QVL_NEXT(frame, frame->resolve(frame->failTooDeep()));
        }
        frame->afterPushSucceeded();
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::REGISTER_BINARY,
                  OMNode::registerBinaryOperation_yielding(task, frame->registered, frame->regBinOp,
                                                           frame->regNode1, frame->regNode2))
    QVL_AFTER_CALL(ParseStep::REGISTER_BINARY)
        frame->regNode1.reset();
        frame->regNode2.reset();
        frame->refuseRegisteredIfTooDeep();
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::REGISTER_TERNARY,
                  OMNode::registerTernaryOperation_yielding(task, frame->registered, frame->regTernOp,
                                                            frame->regNode1, frame->regNode2, frame->regNode3))
    QVL_AFTER_CALL(ParseStep::REGISTER_TERNARY)
        frame->regNode1.reset();
        frame->regNode2.reset();
        frame->regNode3.reset();
        frame->refuseRegisteredIfTooDeep();
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::REGISTER_KEYWORD,
                  OMNode::registerKeywordOperation_yielding(task, frame->registered, frame->regToken))
    QVL_AFTER_CALL(ParseStep::REGISTER_KEYWORD)
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::PARSE_NUMBER,
                  frame->numberNode->parseNum_yielding(task, frame->readSuccess, inputStream, OMStored::RADIX_NUMBER,
                                                       frame->numberNegative))
    QVL_AFTER_CALL(ParseStep::PARSE_NUMBER)
        frame->numberNode.reset();
        frame->numberNegative = false;
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::MATCH_KEYWORD,
                  self.parseKeyword_yielding(task, frame->readSuccess, inputStream, *frame->matchText))
    QVL_AFTER_CALL(ParseStep::MATCH_KEYWORD)
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::MATCH_CHARS,
                  self.parseChars_yielding(task, frame->readSuccess, inputStream, *frame->matchText))
    QVL_AFTER_CALL(ParseStep::MATCH_CHARS)
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    QVL_CALL_STEP(frame, ParseStep::COPY_OPERAND,
                  frame->operand->setAndAccess_yielding(task, frame->storeSuccess, frame->copySource))
    QVL_AFTER_CALL(ParseStep::COPY_OPERAND)
        frame->copySource.reset();
        QVL_NEXT(frame, frame->resolve(frame->runThen()));
    case ParseStep::END:
        QVL_NEXT(frame, frame->onEnd());
    case ParseStep::TRAILING_BLANKS:
        QVL_NEXT(frame, frame->onTrailingBlanks());
    QVL_CALL_STEP(frame, ParseStep::READ_TRAILING, inputStream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(ParseStep::READ_TRAILING)
        QVL_NEXT(frame, frame->afterReadTrailing());
    case ParseStep::BALANCE:
        // A parse that failed fails, whatever the stacks hold, and leaves the node as it was, so that no
        // part of the statement runs in its place. A tree past the nesting cap leaves it an Error, which
        // fails the enclosing parses too.
        if (frame->tooDeep || frame->failedInside || frame->parseState == State::FAILED) {
            end = frame->parseState == State::FAILED ? ParseEnd::STOPPED : ParseEnd::READ_OVER;
            if (frame->tooDeep) SANITY_CHECK_AS("setError()", self.setError());
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, frame->onBalance());
    case ParseStep::REDUCE_LEVEL:
        QVL_NEXT(frame, frame->onReduceLevel());
    case ParseStep::REDUCE_PASS:
        QVL_NEXT(frame, frame->onReducePass());
    case ParseStep::REDUCE_DONE: {
        // A failed reduction leaves the node Undefined, without a message of its own; an Error when the
        // reduction was refused as too deep.
        if (!frame->reduceOk) {
            end = ParseEnd::READ_OVER;
            if (frame->tooDeep) {
                SANITY_CHECK_AS("setError()", self.setError());
                QVL_FINISH(frame);
            }
            SANITY_CHECK_AS("setUndefined()", self.setUndefined());
            QVL_FINISH(frame);
        }
        SANITY_CHECK_AS("binOpStack.empty()", frame->binOpStack.empty());
        SANITY_CHECK_AS("operandStack.size() == 1", frame->operandStack.size() == 1);
        frame->operand = frame->operandStack.front();
        QVL_NEXT(frame, ParseStep::STORE);
    }
    QVL_CALL_STEP(frame, ParseStep::STORE, self.setAndAccess_yielding(task, frame->storeSuccess, frame->operand))
    QVL_AFTER_CALL(ParseStep::STORE) {
        SANITY_CHECK_AS("success", frame->storeSuccess);
        inputStream->dropConsumedInput();
        // A value that became an Error while its operators were registered fails the parse.
        if (self.getType() != OMType::Error) {
            succeeded = true;
            end = ParseEnd::SUCCEEDED;
            QVL_FINISH(frame);
        }
        end = ParseEnd::READ_OVER;
        SANITY_CHECK_AS("setUndefined()", self.setUndefined());
        QVL_FINISH(frame);
    }
    case ParseStep::ABORT:
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// --- the push of an operand ---------------------------------------------------------------------------------

void StoredParser::pushOperandOnStack(const char*, OMStored&, const TaskPtr& task, bool& success,
                                      OMNodePtr& operand, std::vector<UnOp>& unOpStack,
                                      std::vector<OMNodePtr>& operandStack) {
    enum Step : uint32_t { NEXT_OPERATOR = 1, REGISTER = 2 };
    // Most operands have no prefix operator: with nothing to register the push cannot pause, and a call
    // that leaves no frame behind has finished.
    if (task && !task->isResuming() && unOpStack.empty()) {
        success = static_cast<bool>(operand);
        if (success) operandStack.push_back(operand);
        return;
    }
    struct LocalVariableState : virtual OMFunctionState {
        UnOp unOp = UnOp::NEGATIVE;
        OMNodePtr registered;
        OMNodePtr current;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        frame->current = operand;
        QVL_NEXT(frame, NEXT_OPERATOR);
    case NEXT_OPERATOR:
        // The operators were read left to right and apply innermost first: -!x is -(!x).
        if (frame->current && !unOpStack.empty()) {
            frame->unOp = unOpStack.back();
            unOpStack.pop_back();
            QVL_NEXT(frame, REGISTER);
        }
        if (!frame->current) QVL_FINISH(frame);
        operand = frame->current;
        operandStack.push_back(std::move(frame->current));
        success = true;
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, REGISTER,
                  OMNode::registerUnaryOperation_yielding(task, frame->registered, frame->unOp, frame->current))
    QVL_AFTER_CALL(REGISTER)
        frame->current = std::move(frame->registered);
        frame->registered.reset();
        QVL_NEXT(frame, NEXT_OPERATOR);
    QVL_STEPS_END(frame)
}

// --- the matchers -------------------------------------------------------------------------------------------

void StoredParser::parseChars(const char* signature, OMStored&, const TaskPtr& task, bool& success,
                              const std::shared_ptr<InputStream>& stream, const std::string& chars) {
    enum Step : uint32_t {
        BLANKS = 1,  // the blanks and comments before the text
        PEEK_BLANK = 2,
        TEXT = 3,    // the text itself
        PEEK_TEXT = 4,
        END = 5,     // matched, or back to where the blanks began
        PEEK_AFTER_SLASH = 6,
        COMMENT = 7,
        PEEK_COMMENT = 8,
    };
    struct LocalVariableState : virtual OMFunctionState {
        int c = InputStream::END_OF_INPUT;
        std::string expected;
        size_t cursor = 0;
        uint64_t startPos = 0;
        // The stream's hold before this match.
        uint64_t hold = InputStream::NO_HOLD;
        // In a line comment (else a block comment), and after a '*' in a block comment.
        bool lineComment = false;
        bool afterStar = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(stream);
        frame->expected = chars;
        frame->cursor = 0;
        frame->startPos = stream->getPos();
        // What the blanks and comments take may have to be read again.
        frame->hold = stream->holdFrom(frame->startPos);
        QVL_NEXT(frame, BLANKS);
    case BLANKS:
        // Blanks and comments before the text: a comment stands where a blank may.
        if (stream->atEOF()) QVL_NEXT(frame, TEXT);
        QVL_NEXT(frame, PEEK_BLANK);
    QVL_CALL_STEP(frame, PEEK_BLANK, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK_BLANK)
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK_BLANK);
        if (isBlank(frame->c)) {
            stream->advance();
            QVL_NEXT(frame, BLANKS);
        }
        if (ScriptRules::mayOpenComment(frame->c) && !frame->expected.empty() &&
            !ScriptRules::mayOpenComment(static_cast<unsigned char>(frame->expected[0]))) {
            stream->advance();
            QVL_NEXT(frame, PEEK_AFTER_SLASH);
        }
        QVL_NEXT(frame, TEXT);
    QVL_CALL_STEP(frame, PEEK_AFTER_SLASH, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK_AFTER_SLASH) {
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK_AFTER_SLASH);
        const ScriptRules::AfterSlash after =
            frame->c < 0 ? ScriptRules::AfterSlash::NO_COMMENT : ScriptRules::afterSlash(frame->c);
        if (after == ScriptRules::AfterSlash::NO_COMMENT) {
            // A '/' that opens no comment is no blank: the text does not follow here.
            stream->setPos(stream->getPos() - 1);
            QVL_NEXT(frame, END);
        }
        frame->lineComment = after == ScriptRules::AfterSlash::LINE_COMMENT;
        frame->afterStar = false;
        stream->advance();
        QVL_NEXT(frame, COMMENT);
    }
    case COMMENT:
        if (stream->atEOF()) QVL_NEXT(frame, TEXT);
        QVL_NEXT(frame, PEEK_COMMENT);
    QVL_CALL_STEP(frame, PEEK_COMMENT, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK_COMMENT) {
        const int c = frame->c;
        if (c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK_COMMENT);
        if (c == InputStream::END_OF_INPUT) QVL_NEXT(frame, TEXT);
        if (frame->lineComment) {
            // The character that ends a line comment goes with it.
            stream->advance();
            QVL_NEXT(frame, ScriptRules::endsLineComment(c) ? BLANKS : COMMENT);
        }
        const ScriptRules::InBlockComment step = ScriptRules::inBlockComment(c, frame->afterStar);
        // A byte 0 ends the comment and is read where the comment stood.
        if (step == ScriptRules::InBlockComment::CUT) QVL_NEXT(frame, BLANKS);
        frame->afterStar = step == ScriptRules::InBlockComment::STAR;
        stream->advance();
        QVL_NEXT(frame, step == ScriptRules::InBlockComment::CLOSE ? BLANKS : COMMENT);
    }
    case TEXT:
        // The text, character by character, exactly.
        if (frame->cursor >= frame->expected.size() || stream->atEOF()) QVL_NEXT(frame, END);
        QVL_NEXT(frame, PEEK_TEXT);
    QVL_CALL_STEP(frame, PEEK_TEXT, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK_TEXT)
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK_TEXT);
        if (frame->c != static_cast<unsigned char>(frame->expected[frame->cursor])) QVL_NEXT(frame, END);
        ++frame->cursor;
        stream->advance();
        QVL_NEXT(frame, TEXT);
    case END:
        if (frame->cursor >= frame->expected.size()) {
            stream->releaseHold(frame->hold);
            success = true;
            QVL_FINISH(frame);
        }
        // No match: back to where the blanks began.
        stream->setPos(frame->startPos);
        stream->releaseHold(frame->hold);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void StoredParser::parseKeyword(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                                const std::shared_ptr<InputStream>& stream, const std::string& keyword) {
    enum Step : uint32_t { MATCH = 1, PEEK_AFTER = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        int c = InputStream::END_OF_INPUT;
        uint64_t startPos = 0;
        uint64_t hold = InputStream::NO_HOLD;
        bool matched = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(stream);
        frame->startPos = stream->getPos();
        frame->hold = stream->holdFrom(frame->startPos);
        QVL_NEXT(frame, MATCH);
    QVL_CALL_STEP(frame, MATCH, self.parseChars_yielding(task, frame->matched, stream, keyword))
    QVL_AFTER_CALL(MATCH)
        if (!frame->matched) {
            stream->releaseHold(frame->hold);
            QVL_FINISH(frame);
        }
        if (stream->atEOF()) {
            stream->releaseHold(frame->hold);
            success = true;
            QVL_FINISH(frame);
        }
        QVL_NEXT(frame, PEEK_AFTER);
    QVL_CALL_STEP(frame, PEEK_AFTER, stream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK_AFTER)
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK_AFTER);
        // A name character after it makes the match the start of a longer word.
        if (isNameChar(frame->c, true)) {
            stream->setPos(frame->startPos);
        } else {
            success = true;
        }
        stream->releaseHold(frame->hold);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// --- the statement list -------------------------------------------------------------------------------------

void StoredParser::parseExpressionList(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                                       const std::shared_ptr<InputStream>& inputStream) {
    enum Step : uint32_t { NEXT_STATEMENT = 1, PARSE = 2, JOIN = 3, END = 4, STORE = 5 };
    struct LocalVariableState : virtual OMFunctionState {
        uint64_t statementCount = 0;
        // Copy of the statement just parsed (second and later statements).
        OMNodePtr intermediate;
        uint64_t statementStart = 0;
        // The statements so far, joined by `;`.
        OMNodePtr sequence;
        OMNodePtr slicedIntermediate;
        bool success = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(inputStream);
        frame->success = true;
        QVL_NEXT(frame, NEXT_STATEMENT);
    case NEXT_STATEMENT:
        if (inputStream->atEOF()) QVL_NEXT(frame, END);
        frame->statementStart = inputStream->getPos();
        // Nothing a statement before held on the stream is needed any more.
        inputStream->releaseHold(InputStream::NO_HOLD);
        QVL_NEXT(frame, PARSE);
    // This node receives every statement in turn; each one is copied before the next parse overwrites it.
    QVL_CALL_STEP(frame, PARSE,
                  self.parseExpression_yielding(task, frame->success, inputStream, 0, ParseType::STATEMENT))
    QVL_AFTER_CALL(PARSE) {
        if (!frame->success) {
            OMNode::logScriptError("parsing failed");
            QVL_NEXT(frame, END);
        }
        // A parse that consumed nothing (a stray ')' at the top level, an empty line) steps over one
        // character, so that the list always moves on.
        if (!inputStream->atEOF() && inputStream->getPos() == frame->statementStart) inputStream->advance();
        ++frame->statementCount;
        if (frame->statementCount == 1) {
            frame->sequence = OMStored::cloneFactory(self, 0);
            SANITY_CHECK_AS("sequence", frame->sequence);
            QVL_NEXT(frame, NEXT_STATEMENT);
        }
        if (self.getType() == OMType::Undefined) QVL_NEXT(frame, NEXT_STATEMENT);
        frame->intermediate = OMStored::cloneFactory(self, 0);
        SANITY_CHECK_AS("intermediate", frame->intermediate);
        SANITY_CHECK_AS("! slicedIntermediate", !frame->slicedIntermediate);
        QVL_NEXT(frame, JOIN);
    }
    QVL_CALL_STEP(frame, JOIN,
                  OMNode::registerBinaryOperation_yielding(task, frame->slicedIntermediate, BinOp::SEMICOLON,
                                                           frame->sequence, frame->intermediate))
    QVL_AFTER_CALL(JOIN) {
        frame->intermediate.reset();
        // Each statement was held to the nesting cap as it was parsed, as a statement read from standard input or
        // at the console is; the list that joins them adds its own level above the cap, which no statement counts.
        if (frame->slicedIntermediate &&
            OMExpression::treeDepthOf(frame->slicedIntermediate) > OMStored::MAX_PARSE_NEST_LEVEL + 1) {
            OMNode::logScriptError("nesting too deep");
            frame->slicedIntermediate.reset();
        }
        if (!frame->slicedIntermediate) {
            // The join failed: the list fails without a message, the node as the last statement left it.
            frame->success = false;
            QVL_FINISH(frame);
        }
        frame->sequence = std::move(frame->slicedIntermediate);
        QVL_NEXT(frame, NEXT_STATEMENT);
    }
    case END:
        if (!frame->success) {
            SANITY_CHECK_AS("setUndefined()", self.setUndefined());
            QVL_FINISH(frame);
        }
        // One statement: the node holds it already. None: the node stays as it was.
        if (frame->statementCount > 1 && frame->sequence) QVL_NEXT(frame, STORE);
        success = true;
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, STORE, self.setAndAccess_yielding(task, frame->success, frame->sequence))
    QVL_AFTER_CALL(STORE)
        // The store's own flag, not the out-parameter of the same name.
        SANITY_CHECK_AS("success", frame->success);
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The files compiled after this one in a combined unit log under their own functions again.
#pragma pop_macro("QVL_SIGNATURE")

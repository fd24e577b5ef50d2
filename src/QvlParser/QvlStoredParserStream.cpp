// The parser's read-evaluate-print loop on a stored value node: statement after statement from a prompted
// stream, parsed into the node, evaluated and printed.
#include <cstdint>
#include <memory>
#include <string>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseState.h"
#include "QvlParser/QvlStoredParser.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlScriptLexer.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {
// Between statements: blanks, tabs, line ends and ';' (which also drops the value waiting to be printed).
bool isStatementSeparator(int c) { return c == ' ' || c == '\t' || c == ';' || c == '\n' || c == '\r'; }

} // namespace

// Between statements a comment is read over as the blanks are: it is no statement, and nothing is printed for it.
// A line comment leaves its line end to the loop, where it prints the value waiting as any line end does. Within a
// statement the parser reads the comments (a line comment there takes its line end along, so that the next line
// may go on with the statement).

// The loop's log lines and failed checks print the signature of the member that called it, as they did when
// its body was that member's own.
#pragma push_macro("QVL_SIGNATURE")
#undef QVL_SIGNATURE
#define QVL_SIGNATURE signature

void StoredParser::parseAndEvalStream(const char* signature, OMStored& self, const TaskPtr& task, bool& success,
                                      const OMScopePtr& scope) {
    enum : uint32_t {
        LOOP = 1,
        READ = 2,
        WRITE = 3,
        SKIP_SEPARATOR = 4,
        PARSE = 5,
        EVALUATE = 6,
        END = 7,
        STATEMENT = 8,         // a statement begins at the current character
        PEEK_AFTER_SLASH = 9,  // a '/' where a statement may begin: a comment, or the statement's first character
        COMMENT = 10,
        COMMENT_END = 11,      // the comment has been read over
    };
    struct LocalVariableState : virtual OMFunctionState {
        bool finished = false;
        int c = 0;
        OMNodePtr evalResult;
        std::shared_ptr<IOStreamPrompted> ioStream;
        std::shared_ptr<InputStream> inputStream;
        uint64_t statementStart = 0;
        // The statement ended with a `;` that the parser read over (that of an if's branch, a loop body or a
        // return value): its value is not printed, as after a `;` read between statements.
        bool endedWithSemicolon = false;
        // The value of the last statement, waiting for a separator to be printed.
        OMNodePtr result;
        bool stepSuccess = false;
        std::string text;
        // The '/' that may open a comment between statements, the stream's hold before it, and the comment read
        // over: a line comment (else a block comment), after a '*' in a block comment.
        uint64_t slashPos = 0;
        uint64_t slashHold = InputStream::NO_HOLD;
        bool lineComment = false;
        bool afterStar = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        frame->inputStream = frame.task().getInputStream();
        const std::shared_ptr<IOStreamPrompted>& ioStream = frame->ioStream =
            std::dynamic_pointer_cast<IOStreamPrompted>(frame->inputStream);
        SANITY_CHECK(ioStream);
        SANITY_CHECK(scope);
        QVL_NEXT(frame, LOOP);
    }
    case LOOP:
        // After exit() the task ends with its slice, and after quit() the coordinator ends: no further statement
        // runs in the meantime.
        if (frame.task().isAbortRequested() || RuntimeContext::lifecycle().terminating) QVL_NEXT(frame, END);
        if (!frame->finished && frame->inputStream && !frame->inputStream->atEOF()) QVL_NEXT(frame, READ);
        QVL_NEXT(frame, END);
    QVL_CALL_STEP(frame, READ, frame->inputStream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(READ) {
        const int c = frame->c;
        if (c == InputStream::END_OF_INPUT) {
            frame->finished = true;
            QVL_NEXT(frame, END);
        }
        if (c == InputStream::NO_DATA_YET) QVL_NEXT(frame, LOOP);
        if (isStatementSeparator(c)) {
            if (c == ';') frame->result.reset();
            if (!frame->result) QVL_NEXT(frame, SKIP_SEPARATOR);
            // A value whose text cannot be written whole prints as the Error it gives.
            if (!OMNode::textValueToWrite(*frame->result, frame->text)) frame->text = "error";
            frame->text += '\n';
            QVL_NEXT(frame, WRITE);
        }
        if (ScriptRules::mayOpenComment(c)) {
            frame->slashPos = frame->inputStream->getPos();
            // Read again as a statement's first character when it opens no comment.
            frame->slashHold = frame->inputStream->holdFrom(frame->slashPos);
            frame->inputStream->advance();
            QVL_NEXT(frame, PEEK_AFTER_SLASH);
        }
        QVL_NEXT(frame, STATEMENT);
    }
    QVL_CALL_STEP(frame, PEEK_AFTER_SLASH, frame->inputStream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(PEEK_AFTER_SLASH) {
        if (frame->c == InputStream::NO_DATA_YET) QVL_NEXT(frame, PEEK_AFTER_SLASH);
        const ScriptRules::AfterSlash after =
            frame->c < 0 ? ScriptRules::AfterSlash::NO_COMMENT : ScriptRules::afterSlash(frame->c);
        const bool back = after == ScriptRules::AfterSlash::NO_COMMENT && frame->inputStream->setPos(frame->slashPos);
        frame->inputStream->releaseHold(frame->slashHold);
        // A '/' that opens no comment begins a statement (which does not parse); one that cannot be read again
        // is stepped over, as a statement that parsed from nothing is.
        if (after == ScriptRules::AfterSlash::NO_COMMENT) {
            if (!back) OMNode::logScriptError("parsing failed");
            QVL_NEXT(frame, back ? STATEMENT : LOOP);
        }
        frame->lineComment = after == ScriptRules::AfterSlash::LINE_COMMENT;
        frame->afterStar = false;
        // A block comment may run over lines: at the console they get the continuation prompt.
        if (!frame->lineComment) frame.task().updateParsingNestLevel(1);
        frame->inputStream->advance();
        QVL_NEXT(frame, COMMENT);
    }
    QVL_CALL_STEP(frame, COMMENT, frame->inputStream->getChar_yielding(task, frame->c))
    QVL_AFTER_CALL(COMMENT) {
        const int c = frame->c;
        if (c == InputStream::NO_DATA_YET) QVL_NEXT(frame, COMMENT);
        if (c == InputStream::END_OF_INPUT) QVL_NEXT(frame, COMMENT_END);
        if (frame->lineComment) {
            // The line end stays for the loop; a byte 0 ends the comment and goes with it.
            if (ScriptRules::isLineEnd(c)) QVL_NEXT(frame, LOOP);
            frame->inputStream->advance();
            QVL_NEXT(frame, ScriptRules::endsLineComment(c) ? LOOP : COMMENT);
        }
        const ScriptRules::InBlockComment step = ScriptRules::inBlockComment(c, frame->afterStar);
        // A byte 0 ends the comment and is read where the comment stood.
        if (step == ScriptRules::InBlockComment::CUT) QVL_NEXT(frame, COMMENT_END);
        frame->afterStar = step == ScriptRules::InBlockComment::STAR;
        frame->inputStream->advance();
        QVL_NEXT(frame, step == ScriptRules::InBlockComment::CLOSE ? COMMENT_END : COMMENT);
    }
    case COMMENT_END:
        if (!frame->lineComment) frame.task().updateParsingNestLevel(-1);
        QVL_NEXT(frame, LOOP);
    case STATEMENT: {
        frame->statementStart = frame->inputStream->getPos();
        // Nothing a statement before held on the stream is needed any more.
        frame->inputStream->releaseHold(InputStream::NO_HOLD);
        frame.task().updateParsingNestLevel(1);
        // The parser may leave the node as it was when a statement does not parse: each parse starts from
        // Undefined, so that an earlier statement is never run again in its place.
        SANITY_CHECK_AS("setUndefined()", self.setUndefined());
        QVL_NEXT(frame, PARSE);
    }
    QVL_CALL_STEP(frame, WRITE, frame->ioStream->write_yielding(task, frame->stepSuccess, frame->text))
    QVL_AFTER_CALL(WRITE)
        frame->ioStream->flush();
        frame->result.reset();
        QVL_NEXT(frame, SKIP_SEPARATOR);
    case SKIP_SEPARATOR:
        frame->inputStream->advance();
        QVL_NEXT(frame, LOOP);
    QVL_CALL_STEP(frame, PARSE,
                  self.parseExpression_yielding(task, frame->stepSuccess, frame->inputStream, 0,
                                                ParseType::STATEMENT))
    QVL_AFTER_CALL(PARSE) {
        frame->result.reset();
        frame.task().updateParsingNestLevel(-1);
        const bool consumedNothing = frame->inputStream->getPos() == frame->statementStart;
        if (consumedNothing) OMNode::logScriptError("parsing failed");
        // A statement that parsed from nothing steps over one character, as a script file does, so that the
        // loop always moves on.
        if (consumedNothing) {
            frame->inputStream->advance();
            QVL_NEXT(frame, LOOP);
        }
        // The parser has reported what failed and has read the statement to its end, as the grammar ends it: no
        // part of it runs, as a script file fails as a whole, and the next statement begins after it.
        if (!frame->stepSuccess) QVL_NEXT(frame, LOOP);
        frame->endedWithSemicolon = frame->inputStream->isAfterEndingSemicolon();
        const OMNodePtr& result = frame->result = OMStored::cloneFactory(self, 0);
        SANITY_CHECK(result);
        frame.task().openStatement();
        QVL_NEXT(frame, EVALUATE);
    }
    case EVALUATE:
        // An evaluation that cannot go on (runaway recursion, memory exhausted) fails the statement alone: it
        // has no value, nothing is printed for it, and the next statement runs.
        if (!frame.task().isStatementFailed()) {
            frame->result->eval_yielding(task, frame->evalResult, scope, HandleReturnValue::UNWRAP);
        }
        if (frame.task().isStatementFailed()) {
            frame.task().closeStatement();
            frame->result.reset();
            frame->evalResult.reset();
            QVL_NEXT(frame, LOOP);
        }
        QVL_NEXT(frame, continuationOf(EVALUATE));
    QVL_AFTER_CALL(EVALUATE)
        frame.task().closeStatement();
        frame->result = std::move(frame->evalResult);
        frame->evalResult.reset();
        if (frame->endedWithSemicolon) frame->result.reset();
        QVL_NEXT(frame, LOOP);
    case END:
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

// The files compiled after this one in a combined unit log under their own functions again.
#pragma pop_macro("QVL_SIGNATURE")

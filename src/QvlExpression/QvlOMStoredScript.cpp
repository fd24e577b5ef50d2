// Whole scripts on stored nodes: the statement-list parse of a stream and the run of a script file.
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseState.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlStream/QvlInputStream.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

void OMStored::parseExpressionList_yielding(const TaskPtr& task, bool& success,
                                            const std::shared_ptr<InputStream>& inputStream) {
    enum : uint32_t { NEXT_STATEMENT = 1, PARSE = 2, JOIN = 3, END = 4, STORE = 5 };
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
        QVL_NEXT(frame, PARSE);
    // This node receives every statement in turn; each one is copied before the next parse overwrites it.
    QVL_CALL_STEP(frame, PARSE,
                  parseExpression_yielding(task, frame->success, inputStream, 0, ParseType::STATEMENT))
    QVL_AFTER_CALL(PARSE) {
        if (!frame->success) {
            logScriptError("parsing failed");
            QVL_NEXT(frame, END);
        }
        // A parse that consumed nothing (a stray ')' at the top level, an empty line) steps over one
        // character, so that the list always moves on.
        if (!inputStream->atEOF() && inputStream->getPos() == frame->statementStart) inputStream->advance();
        ++frame->statementCount;
        OMNodePtr& sequence = frame->sequence;
        if (frame->statementCount == 1) {
            sequence = cloneFactory(*this, 0);
            SANITY_CHECK(sequence);
            QVL_NEXT(frame, NEXT_STATEMENT);
        }
        if (getType() == OMType::Undefined) QVL_NEXT(frame, NEXT_STATEMENT);
        OMNodePtr& intermediate = frame->intermediate;
        intermediate = cloneFactory(*this, 0);
        SANITY_CHECK(intermediate);
        const OMNodePtr& slicedIntermediate = frame->slicedIntermediate;
        SANITY_CHECK(! slicedIntermediate);
        QVL_NEXT(frame, JOIN);
    }
    QVL_CALL_STEP(frame, JOIN,
                  registerBinaryOperation_yielding(task, frame->slicedIntermediate, BinOp::SEMICOLON,
                                                   frame->sequence, frame->intermediate))
    QVL_AFTER_CALL(JOIN) {
        frame->intermediate.reset();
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
            SANITY_CHECK(setUndefined());
            QVL_FINISH(frame);
        }
        // One statement: the node holds it already. None: the node stays as it was.
        if (frame->statementCount > 1 && frame->sequence) QVL_NEXT(frame, STORE);
        success = true;
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, STORE, setAndAccess_yielding(task, frame->success, frame->sequence))
    QVL_AFTER_CALL(STORE) {
        // The store's own flag, which the out-parameter of the same name must not hide from the check.
        const bool& success = frame->success;
        SANITY_CHECK(success);
    }
        success = true;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void OMStored::evalScript_yielding(const TaskPtr& task, OMNodePtr& result, const OMScopePtr& scope,
                                   const std::string& scriptFilePath, HandleReturnValue handleReturnValue) {
    enum : uint32_t { EVAL_SCRIPT = 39 };
    struct LocalVariableState : virtual OMFunctionState {
        bool parseSuccess = false;
        std::string scriptText;
        std::shared_ptr<OMStored> scriptNode;
        // The scope whose script file stack holds the path pushed by this run, until the path is popped
        // again. A run abandoned in the middle pops it when its frame goes, so no stale path stays behind.
        OMScopePtr pathPushedOn;
        ~LocalVariableState() override {
            if (pathPushedOn) pathPushedOn->popScriptFilePath();
        }
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        if (!Dirs::fileExists(scriptFilePath, TrailingPathCharHandling::Check)) {
            LOG_WARNING(Utils::stringFormat("does not exist: %s", scriptFilePath.c_str()));
            QVL_FINISH(frame);
        }
        frame->scriptText = Dirs::readFile(scriptFilePath);
        frame->scriptNode = undefinedFactory();
        SANITY_CHECK(frame->scriptNode);
        // The whole file is parsed here, in a task of its own run to completion; this run does not pause
        // during the parse.
        frame->parseSuccess = ParseTask::call(frame->scriptNode, frame->scriptText);
        // The text is not needed any more; a large script should not stay in memory while it runs.
        std::string().swap(frame->scriptText);
        const bool& parseSuccess = frame->parseSuccess;
        SANITY_CHECK(parseSuccess);
        SANITY_CHECK(scope->pushScriptFilePath(scriptFilePath));
        frame->pathPushedOn = scope;
        QVL_NEXT(frame, EVAL_SCRIPT);
    }
    QVL_CALL_STEP(frame, EVAL_SCRIPT, frame->scriptNode->eval_yielding(task, result, scope, handleReturnValue))
    QVL_AFTER_CALL(EVAL_SCRIPT)
        frame->pathPushedOn.reset();
        SANITY_CHECK(scope->popScriptFilePath());
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

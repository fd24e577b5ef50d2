// The evaluator's run of a script file: the file is read, parsed and evaluated with its path on the scope's
// script file stack.
#include "QvlExpression/QvlNodeEvaluator.h"

#include <cerrno>

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

// The run's log lines and failed checks print the signature of the member that called it, as they did when its
// body was that member's own.
#pragma push_macro("QVL_SIGNATURE")
#undef QVL_SIGNATURE
#define QVL_SIGNATURE signature

namespace Qvl {

void NodeEvaluator::evalScript(const char* signature, const TaskPtr& task, OMNodePtr& result,
                               const OMScopePtr& scope, const std::string& scriptFilePath,
                               HandleReturnValue handleReturnValue, ScriptFileStage* stage) {
    enum Step : uint32_t { EVAL_SCRIPT = 39 };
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
    if (frame.isStarting()) {
        result.reset();
        if (stage) *stage = ScriptFileStage::NOT_RUN;
    }
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        // Read once to its end, whatever kind of file holds it (a named pipe, a pipe under /dev/fd).
        const int readError = Dirs::readScriptFile(scriptFilePath, frame->scriptText);
        // A termination signal that ended the wait for the file's writer ends the run without a word.
        if (readError == EINTR) QVL_FINISH(frame);
        if (readError == ENOENT) {
            LOG_WARNING(Utils::stringFormat("does not exist: %s", scriptFilePath.c_str()));
            QVL_FINISH(frame);
        }
        if (readError != 0) {
            LOG_WARNING(Utils::stringFormat("cannot read %s: %s", scriptFilePath.c_str(),
                                            Dirs::readFaultText(readError).c_str()));
            QVL_FINISH(frame);
        }
        frame->scriptNode = OMStored::undefinedFactory();
        SANITY_CHECK(frame->scriptNode);
        // The whole file is parsed here, in a task of its own run to completion; this run does not pause
        // during the parse.
        std::string parseError;
        frame->parseSuccess = ParseTask::call(frame->scriptNode, frame->scriptText, parseError);
        // The text is not needed any more; a large script should not stay in memory while it runs.
        std::string().swap(frame->scriptText);
        if (!frame->parseSuccess) {
            // A parse that gave way because this run is being ended (a termination signal aborts every task) is
            // no fault of the script: the run ends without a word. A script that does not parse is its writer's
            // fault, told in one line with the parser's reason, whether or not script errors are logged.
            if (!task->isAbortRequested()) {
                LOG_ERROR(Utils::stringFormat("script did not run: %s%s%s", scriptFilePath.c_str(),
                                              parseError.empty() ? "" : ": ", parseError.c_str()));
                if (stage) *stage = ScriptFileStage::DID_NOT_PARSE;
            }
            QVL_FINISH(frame);
        }
        OMExpressionBinary::markTopLevelAssignments(*frame->scriptNode);
        SANITY_CHECK(scope->pushScriptFilePath(scriptFilePath));
        frame->pathPushedOn = scope;
        if (stage) *stage = ScriptFileStage::PARSED;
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

// The files compiled after this one in a combined unit log under their own functions again.
#pragma pop_macro("QVL_SIGNATURE")

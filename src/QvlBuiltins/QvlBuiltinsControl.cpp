// The built-in functions of evaluation and control: eval and evalScript (run here), exit, quit and yield.
#include <chrono>
#include <cstdint>
#include <limits>

#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlLongWork.h"
#include "QvlTask/QvlTaskClock.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// The scope an evaluation runs in and where its script argument is: a Map as argument 0 is consumed and
// becomes the variables of a new eval scope under the calling scope; else the calling scope. False (logged)
// when the new scope cannot be made or filled.
bool takeEvaluationScope(const OMScopePtr& scope, const OMExpressionLValueResolution& resolution,
                         OMScopePtr& evalScope, uint64_t& nextArgument) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        evalScope = scope;
        nextArgument = 0;
        const OMNodePtr mapNode = resolution.getArgument(0);
        if (mapNode && mapNode->getType() == OMType::Map) {
            const OMScopePtr thisScope = RuntimeContext::scopeFactory(scope, OMScope::EVAL_SCOPE);
            SANITY_CHECK(thisScope);
            // The scope gets a copy of the whole Map, entries and their contents included: a plain set would
            // share the Map's entries (and its very table), and the evaluation would write into the Map passed.
            const OMNodePtr evalIntoNode = mapNode->clone(SIZE_MAX);
            SANITY_CHECK(evalIntoNode);
            SANITY_CHECK(thisScope->set(evalIntoNode));
            evalScope = thisScope;
            nextArgument = 1;
        }
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The text of an argument that names the script or its file; false, with `result` the Error, when the argument
// has no text (nested deeper than the walk limit, or past the text cap).
bool scriptArgumentText(const OMNodePtr& argument, std::string& text, OMNodePtr& result) {
    const std::shared_ptr<OMStored> failure = OMStored::undefinedFactory();
    if (!failure || Builtins::argumentText(*argument, text, *failure)) return true;
    result = failure;
    return false;
}

// True when a String follows the script: the address of another coordinator that should run it.
bool hasTargetAddress(const OMExpressionLValueResolution& resolution, uint64_t nextArgument) {
    if (nextArgument >= resolution.getArgumentCount()) return false;
    const OMNodePtr targetNode = resolution.getArgument(nextArgument);
    return targetNode && targetNode->getType() == OMType::String;
}

// After a remote request has started: a request that is not waited for gives true at once (false, the
// built-in ends); one that is waited for is kept alive until its answer (true, the built-in waits).
bool startWaiting(const Builtins::RemoteRequest& remote, OMNodePtr& result) {
    if (!remote.wait) {
        result = OMStored::factory(true);
        return false;
    }
    remote.task->setKeepAlive(true);
    return true;
}

// Whole seconds of the task clock, for the note lines of yield.
long long clockSeconds(TaskClock::TimePoint timePoint) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::seconds>(timePoint.time_since_epoch()).count());
}

} // namespace

void Builtins::ftn_eval_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                                 OMExpressionLValueResolution& resolution) {
    enum Step : uint32_t { EVALUATE = 1, WAIT = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        std::shared_ptr<OMStored> parsedNode;
        OMScopePtr evalScope;
        Builtins::RemoteRequest remote;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        if (!Builtins::hasArguments(resolution, 1)) QVL_FINISH(frame);
        uint64_t nextArgument = 0;
        SANITY_CHECK(takeEvaluationScope(scope, resolution, frame->evalScope, nextArgument));
        const OMNodePtr scriptNode = resolution.getArgument(nextArgument);
        SANITY_CHECK(scriptNode);
        ++nextArgument;
        std::string script;
        if (!scriptArgumentText(scriptNode, script, result)) QVL_FINISH(frame);
        if (hasTargetAddress(resolution, nextArgument)) {
            const std::string targetText = resolution.getArgument(nextArgument)->getAsString();
            if (!Builtins::startRemoteScript(task, resolution, nextArgument + 1, targetText, script,
                                             OpCode::EVAL, scope, frame->remote))
                QVL_FINISH(frame);
            if (!startWaiting(frame->remote, result)) QVL_FINISH(frame);
            QVL_NEXT(frame, WAIT);
        }
        // The whole text is parsed at once; only the evaluation may take several slices.
        frame->parsedNode = OMStored::undefinedFactory();
        if (!ParseTask::call(frame->parsedNode, script)) {
            // A parse cut short by the task's time-out or a termination is no fault of the text: the task ends
            // as the time-out or the signal says, with nothing of its own.
            if (LongWork::mustStop()) QVL_FINISH(frame);
            OMNode::logScriptError("cannot evaluate string");
            QVL_FINISH(frame);
        }
        // The parsed text runs once and is dropped with the frame.
        OMExpressionBinary::markTopLevelAssignments(*frame->parsedNode);
        QVL_NEXT(frame, EVALUATE);
    }
    QVL_CALL_STEP(frame, EVALUATE,
                  frame->parsedNode->eval_yielding(task, result, frame->evalScope, HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(EVALUATE)
        QVL_FINISH(frame);
    case WAIT:
        if (!frame->remote.task->isTaskCompleted()) QVL_WAIT(frame, WAIT);
        result = Builtins::remoteRequestOutcome(frame->remote);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void Builtins::ftn_evalScript_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                                       OMExpressionLValueResolution& resolution) {
    enum Step : uint32_t { EVALUATE = 1, WAIT = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        OMNodePtr fileResult;
        std::string scriptFilePath;
        OMScopePtr evalScope;
        Builtins::RemoteRequest remote;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        SANITY_CHECK(scope);
        if (!Builtins::hasArguments(resolution, 1)) QVL_FINISH(frame);
        uint64_t nextArgument = 0;
        SANITY_CHECK(takeEvaluationScope(scope, resolution, frame->evalScope, nextArgument));
        const OMNodePtr scriptFilePathNode = resolution.getArgument(nextArgument);
        SANITY_CHECK(scriptFilePathNode);
        ++nextArgument;
        if (!scriptArgumentText(scriptFilePathNode, frame->scriptFilePath, result)) QVL_FINISH(frame);
        const bool remote = hasTargetAddress(resolution, nextArgument);
        // The path is taken as written: a relative one from the current folder. The file must exist here,
        // also for a run on another coordinator, which reads it under the same path.
        if (!Dirs::fileExists(frame->scriptFilePath, TrailingPathCharHandling::Check)) {
            OMNode::logScriptError("evalScript: script file does not exist");
            QVL_FINISH(frame);
        }
        if (remote) {
            const std::string targetText = resolution.getArgument(nextArgument)->getAsString();
            if (!Builtins::startRemoteScript(task, resolution, nextArgument + 1, targetText, frame->scriptFilePath,
                                             OpCode::EVAL_FILE, scope, frame->remote))
                QVL_FINISH(frame);
            if (!startWaiting(frame->remote, result)) QVL_FINISH(frame);
            QVL_NEXT(frame, WAIT);
        }
        QVL_NEXT(frame, EVALUATE);
    }
    QVL_CALL_STEP(frame, EVALUATE,
                  OMStored::evalScript_yielding(task, frame->fileResult, frame->evalScope, frame->scriptFilePath,
                                                HandleReturnValue::UNWRAP))
    QVL_AFTER_CALL(EVALUATE)
        if (frame->fileResult) {
            result = std::move(frame->fileResult);
        } else {
            OMNode::logScriptError("evalScript: cannot evaluate string");
        }
        QVL_FINISH(frame);
    case WAIT:
        if (!frame->remote.task->isTaskCompleted()) QVL_WAIT(frame, WAIT);
        result = Builtins::remoteRequestOutcome(frame->remote);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

void Builtins::ftn_exit_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr&,
                                 OMExpressionLValueResolution&) {
    struct LocalVariableState : virtual OMFunctionState {};
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        SANITY_CHECK(task);
        // The task ends when its current slice returns; what this slice still evaluates runs. Its value is
        // Undefined, as quit's: a script that ends with exit() has ended as it asked, not failed.
        task->exit();
        result = OMStored::undefinedFactory();
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

OMNodePtr Builtins::ftn_quit(AccessType, const OMScopePtr&, OMExpressionLValueResolution&) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        if (!IInternalCoordinator::current()) {
            LOG_ERROR(IInternalCoordinator::ASSIGN_FAILED_TEXT);
            QVL_LEAVE
        }
        // The script goes on; the coordinator ends once it is idle.
        SANITY_CHECK_AS("internalCoordinator->terminate()", RuntimeContext::terminate());
        retVal = OMStored::undefinedFactory();
    QVL_BLOCK_END
    return retVal;
}

void Builtins::ftn_yield_yielding(const TaskPtr& task, OMNodePtr& result, AccessType, const OMScopePtr& scope,
                                  OMExpressionLValueResolution& resolution) {
    enum Step : uint32_t { POLL = 1, CALL_BACK = 2 };
    // Released in the reverse order: the callback, its result, the argument list.
    struct LocalVariableState : virtual OMFunctionState {
        OMArgList callbackArguments;
        OMNodePtr callbackResult;
        TaskClock::TimePoint yieldUntil{};
        std::shared_ptr<OMStored> callback;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0: {
        frame->callbackResult = OMStored::undefinedFactory();
        const OMNodePtr timeoutNode = resolution.getArgument(0);
        SANITY_CHECK(timeoutNode);
        // Only an Int counts; anything else, and any value below 1, waits 1 millisecond.
        int64_t milliseconds = timeoutNode->getInt();
        if (milliseconds < 1) milliseconds = 1;
        const TaskClock::TimePoint now = TaskClock::now();
        const int64_t microseconds = milliseconds > std::numeric_limits<int64_t>::max() / 1000
                                         ? std::numeric_limits<int64_t>::max()
                                         : milliseconds * 1000;
        frame->yieldUntil = TaskClock::addMicroseconds(now, microseconds, TaskClock::TimePoint::max());
        LOG_NOTE(Utils::stringFormat("init: yieldUntil = %lld", clockSeconds(frame->yieldUntil)));
        const OMNodePtr callbackNode = resolution.getArgument(1);
        if (callbackNode && callbackNode->getType() == OMType::Function) {
            frame->callback = OMStored::rewrapFactory(*callbackNode);
        }
        LOG_NOTE(Utils::stringFormat("now = %lld", clockSeconds(now)));
        QVL_NEXT(frame, POLL);
    }
    // With a callback: polls the clock and calls the callback pass after pass until the slice is used up.
    // Without one the task waits for the time point, so that the loop can sleep meanwhile. A wait that has
    // ended gives Undefined, as a call that did what it was asked.
    case POLL:
        if (TaskClock::now() >= frame->yieldUntil) {
            result = OMStored::undefinedFactory();
            QVL_FINISH(frame);
        }
        if (frame->callback) {
            frame->callbackArguments = OMNode::resolvedArgumentListFactory();
            QVL_NEXT(frame, CALL_BACK);
        }
        LOG_NOTE(Utils::stringFormat("now = %lld", clockSeconds(TaskClock::now())));
        QVL_WAIT_UNTIL(frame, POLL, frame->yieldUntil);
    QVL_CALL_STEP(frame, CALL_BACK,
                  frame->callback->callNodeAsFunction_yielding(task, frame->callbackResult, false, OMNodePtr(),
                                                               frame->callbackArguments, scope))
    QVL_AFTER_CALL(CALL_BACK)
        // Only the Bool true ends the wait early.
        if (frame->callbackResult && frame->callbackResult->getBool()) {
            result = OMStored::undefinedFactory();
            QVL_FINISH(frame);
        }
        LOG_NOTE(Utils::stringFormat("now = %lld", clockSeconds(TaskClock::now())));
        QVL_NEXT(frame, POLL);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

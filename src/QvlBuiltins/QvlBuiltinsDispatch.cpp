// The built-in dispatcher: the evaluation of a built-in call, which resolves the this-node and the
// arguments and then runs the built-in that the call's token names, as the token table lists it.
#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// What starting a built-in did.
enum class Start {
    DONE,        // a plain built-in ran; its value is in the result
    RESUME,      // a resumable built-in: the resuming step runs it
    NO_BUILT_IN, // the token names no built-in
};

// How each call form starts and resumes, from the parameters of the two functions below.
#define QVL_BUILTIN_START(token, value, word, form, body) \
    case Token::token:                                    \
        QVL_BUILTIN_START_##form(body)
#define QVL_BUILTIN_START_PLAIN(body)                           \
    result = Builtins::body(accessType, scope, resolution); \
    return Start::DONE;
#define QVL_BUILTIN_START_PLAIN_WITH_SOURCE(body)                                    \
    result = Builtins::body(accessType, scope, resolution, argumentExpressions); \
    return Start::DONE;
#define QVL_BUILTIN_START_RESUMABLE(body) return Start::RESUME;
#define QVL_BUILTIN_START_RESUMABLE_WITH_NEW_VALUE(body) return Start::RESUME;
#define QVL_BUILTIN_START_RESUMABLE_WITH_STREAM(body) return Start::RESUME;

#define QVL_BUILTIN_RESUME(token, value, word, form, body) QVL_BUILTIN_RESUME_##form(token, body)
#define QVL_BUILTIN_RESUME_PLAIN(token, body)
#define QVL_BUILTIN_RESUME_PLAIN_WITH_SOURCE(token, body)
#define QVL_BUILTIN_RESUME_RESUMABLE(token, body)                    \
    case Token::token:                                               \
        Builtins::body(task, result, accessType, scope, resolution); \
        break;
#define QVL_BUILTIN_RESUME_RESUMABLE_WITH_NEW_VALUE(token, body)               \
    case Token::token:                                                         \
        Builtins::body(task, result, accessType, scope, resolution, newValue); \
        break;
// No stream of its own: output writes to standard output.
#define QVL_BUILTIN_RESUME_RESUMABLE_WITH_STREAM(token, body)                 \
    case Token::token:                                                        \
        Builtins::body(task, result, accessType, scope, resolution, nullptr); \
        break;

// Runs a plain built-in once, its value becoming the value of the call; a resumable one is only named.
Start startBuiltIn(Token token, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                   OMExpressionLValueResolution& resolution, const OMArgList& argumentExpressions) {
    switch (token) {
        QVL_TOKEN_TABLE(QVL_TOKEN_NO_ROW, QVL_BUILTIN_START)
    default:
        return Start::NO_BUILT_IN;
    }
}

// The resumable built-in of the token; called again on every slice until it has finished.
void resumeBuiltIn(Token token, const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution, OMNodePtr& newValue) {
    switch (token) {
        QVL_TOKEN_TABLE(QVL_TOKEN_NO_ROW, QVL_BUILTIN_RESUME)
    default:
        break;
    }
}

#undef QVL_BUILTIN_START
#undef QVL_BUILTIN_START_PLAIN
#undef QVL_BUILTIN_START_PLAIN_WITH_SOURCE
#undef QVL_BUILTIN_START_RESUMABLE
#undef QVL_BUILTIN_START_RESUMABLE_WITH_NEW_VALUE
#undef QVL_BUILTIN_START_RESUMABLE_WITH_STREAM
#undef QVL_BUILTIN_RESUME
#undef QVL_BUILTIN_RESUME_PLAIN
#undef QVL_BUILTIN_RESUME_PLAIN_WITH_SOURCE
#undef QVL_BUILTIN_RESUME_RESUMABLE
#undef QVL_BUILTIN_RESUME_RESUMABLE_WITH_NEW_VALUE
#undef QVL_BUILTIN_RESUME_RESUMABLE_WITH_STREAM

} // namespace

void OMExpressionLValueToken::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                               const OMScopePtr& scope, ScriptPhase phase,
                                               OMNodePtr* newValue) const {
    enum Step : uint32_t { RESOLVE = 1, CALL_RESUMABLE = 2 };
    struct LocalVariableState : virtual OMFunctionState {
        bool resolveSuccess = false;
        OMExpressionLValueResolution resolution;
        // Stands for the new value of a read, which has none.
        OMNodePtr noNewValue;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) result.reset();
    QVL_STEPS_BEGIN(frame)
    case 0:
        // Built-ins never run while a script is parsed: the call stays for run time.
        if (phase == ScriptPhase::PARSE) QVL_FINISH(frame);
        QVL_NEXT(frame, RESOLVE);
    QVL_CALL_STEP(frame, RESOLVE,
                  resolve_yielding(task, frame->resolveSuccess, accessType, scope, phase, frame->resolution))
    QVL_AFTER_CALL(RESOLVE)
        // A failed resolution (a built-in name without parentheses among them) gives no value, silently.
        if (!frame->resolveSuccess) QVL_FINISH(frame);
        switch (startBuiltIn(fToken, result, accessType, scope, frame->resolution, fUnresolvedArgumentList)) {
        case Start::DONE:
            noteCallEnd(task, result, newValue);
            frame.finish();
            break;
        case Start::RESUME:
            frame.next(CALL_RESUMABLE);
            break;
        case Start::NO_BUILT_IN:
            LOG_ERROR("unexpected token");
            frame.finish();
            break;
        }
        break;
    // The new value of an assignment reaches only reference; the other built-ins ignore it.
    QVL_CALL_STEP(frame, CALL_RESUMABLE,
                  resumeBuiltIn(fToken, task, result, accessType, scope, frame->resolution,
                                newValue ? *newValue : frame->noNewValue))
    QVL_AFTER_CALL(CALL_RESUMABLE)
        noteCallEnd(task, result, newValue);
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

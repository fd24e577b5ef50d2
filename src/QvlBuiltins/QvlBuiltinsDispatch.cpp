// The built-in dispatcher: the evaluation of a built-in call, which resolves the this-node and the
// arguments and then runs the built-in that the call's token names.
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlTask/QvlYielding.h"

namespace Qvl {

namespace {

// Steps of the dispatcher.
constexpr uint32_t RESOLVE = 1;
constexpr uint32_t CALL_RESUMABLE = 2;

enum class BuiltInForm { NONE, PLAIN, RESUMABLE };

// The form of the built-in a token names; NONE for the keywords and every value that names no built-in.
BuiltInForm formOf(Token token) {
    switch (token) {
    case Token::_eval:
    case Token::_evalScript:
    case Token::_exit:
    case Token::_length:
    case Token::_output:
    case Token::_parseScript:
    case Token::_reference:
    case Token::_sendData:
    case Token::_stdErr:
    case Token::_stdIn:
    case Token::_stdOut:
    case Token::_yield:
        return BuiltInForm::RESUMABLE;
    case Token::_abs:
    case Token::_dirExists:
    case Token::_enquote:
    case Token::_fileClose:
    case Token::_fileExists:
    case Token::_fileOpen:
    case Token::_fileRead:
    case Token::_fileWrite:
    case Token::_getEnv:
    case Token::_indexOf:
    case Token::_isNaN:
    case Token::_logError:
    case Token::_logNote:
    case Token::_logTrace:
    case Token::_logWarning:
    case Token::_parentPath:
    case Token::_parseFloat:
    case Token::_parseInt:
    case Token::_pathSegmentFromLeft:
    case Token::_pathSegmentFromRight:
    case Token::_pop:
    case Token::_push:
    case Token::_quit:
    case Token::_readFile:
    case Token::_scriptFilePath:
    case Token::_setDataRequestCallBack:
    case Token::_size:
    case Token::_sqr:
    case Token::_sqrt:
    case Token::_stringify:
    case Token::_substr:
    case Token::_sysInfo:
    case Token::_toLowerCase:
    case Token::_toString:
    case Token::_toUpperCase:
    case Token::_writeFile:
        return BuiltInForm::PLAIN;
    default:
        return BuiltInForm::NONE;
    }
}

// The plain built-in of the token, called once; its value is the value of the call.
OMNodePtr callPlainBuiltIn(const OMExpressionLValueToken& self, Token token, AccessType accessType,
                           const OMScopePtr& scope, OMExpressionLValueResolution& resolution) {
    switch (token) {
    case Token::_abs: return self.ftn_abs(accessType, scope, resolution);
    case Token::_dirExists: return self.ftn_dirExists(accessType, scope, resolution);
    case Token::_enquote: return self.ftn_enquote(accessType, scope, resolution);
    case Token::_fileClose: return self.ftn_fileClose(accessType, scope, resolution);
    case Token::_fileExists: return self.ftn_fileExists(accessType, scope, resolution);
    case Token::_fileOpen: return self.ftn_fileOpen(accessType, scope, resolution);
    case Token::_fileRead: return self.ftn_fileRead(accessType, scope, resolution);
    case Token::_fileWrite: return self.ftn_fileWrite(accessType, scope, resolution);
    case Token::_getEnv: return self.ftn_getEnv(accessType, scope, resolution);
    case Token::_indexOf: return self.ftn_indexOf(accessType, scope, resolution);
    case Token::_isNaN: return self.ftn_isNaN(accessType, scope, resolution);
    case Token::_logError: return self.ftn_logError(accessType, scope, resolution);
    case Token::_logNote: return self.ftn_logNote(accessType, scope, resolution);
    case Token::_logTrace: return self.ftn_logTrace(accessType, scope, resolution);
    case Token::_logWarning: return self.ftn_logWarning(accessType, scope, resolution);
    case Token::_parentPath: return self.ftn_parentPath(accessType, scope, resolution);
    case Token::_parseFloat: return self.ftn_parseFloat(accessType, scope, resolution);
    case Token::_parseInt: return self.ftn_parseInt(accessType, scope, resolution);
    case Token::_pathSegmentFromLeft: return self.ftn_pathSegmentFromLeft(accessType, scope, resolution);
    case Token::_pathSegmentFromRight: return self.ftn_pathSegmentFromRight(accessType, scope, resolution);
    case Token::_pop: return self.ftn_pop(accessType, scope, resolution);
    case Token::_push: return self.ftn_push(accessType, scope, resolution);
    case Token::_quit: return self.ftn_quit(accessType, scope, resolution);
    case Token::_readFile: return self.ftn_readFile(accessType, scope, resolution);
    case Token::_scriptFilePath: return self.ftn_scriptFilePath(accessType, scope, resolution);
    case Token::_setDataRequestCallBack: return self.ftn_setDataRequestCallBack(accessType, scope, resolution);
    case Token::_size: return self.ftn_size(accessType, scope, resolution);
    case Token::_sqr: return self.ftn_sqr(accessType, scope, resolution);
    case Token::_sqrt: return self.ftn_sqrt(accessType, scope, resolution);
    case Token::_stringify: return self.ftn_stringify(accessType, scope, resolution);
    case Token::_substr: return self.ftn_substr(accessType, scope, resolution);
    case Token::_sysInfo: return self.ftn_sysInfo(accessType, scope, resolution);
    case Token::_toLowerCase: return self.ftn_toLowerCase(accessType, scope, resolution);
    case Token::_toString: return self.ftn_toString(accessType, scope, resolution);
    case Token::_toUpperCase: return self.ftn_toUpperCase(accessType, scope, resolution);
    case Token::_writeFile: return self.ftn_writeFile(accessType, scope, resolution);
    default: return OMNodePtr();
    }
}

// The resumable built-in of the token; called again on every slice until it has finished.
void callResumableBuiltIn(const OMExpressionLValueToken& self, Token token, const TaskPtr& task, OMNodePtr& result,
                          AccessType accessType, const OMScopePtr& scope,
                          OMExpressionLValueResolution& resolution, OMNodePtr& newValue) {
    switch (token) {
    case Token::_eval: self.ftn_eval_yielding(task, result, accessType, scope, resolution); break;
    case Token::_evalScript: self.ftn_evalScript_yielding(task, result, accessType, scope, resolution); break;
    case Token::_exit: self.ftn_exit_yielding(task, result, accessType, scope, resolution); break;
    case Token::_length: self.ftn_length_yielding(task, result, accessType, scope, resolution); break;
    // No stream of its own: output writes to standard output.
    case Token::_output: self.ftn_output_yielding(task, result, accessType, scope, resolution, nullptr); break;
    case Token::_parseScript: self.ftn_parseScript_yielding(task, result, accessType, scope, resolution); break;
    case Token::_reference: self.ftn_reference_yielding(task, result, accessType, scope, resolution, newValue); break;
    case Token::_sendData: self.ftn_sendData_yielding(task, result, accessType, scope, resolution); break;
    case Token::_stdErr: self.ftn_stdErr_yielding(task, result, accessType, scope, resolution); break;
    case Token::_stdIn: self.ftn_stdIn_yielding(task, result, accessType, scope, resolution); break;
    case Token::_stdOut: self.ftn_stdOut_yielding(task, result, accessType, scope, resolution); break;
    case Token::_yield: self.ftn_yield_yielding(task, result, accessType, scope, resolution); break;
    default: break;
    }
}

} // namespace

void OMExpressionLValueToken::getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                               const OMScopePtr& scope, ScriptPhase phase,
                                               OMNodePtr* newValue) const {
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
        switch (formOf(fToken)) {
        case BuiltInForm::PLAIN:
            result = callPlainBuiltIn(*this, fToken, accessType, scope, frame->resolution);
            frame.finish();
            break;
        case BuiltInForm::RESUMABLE:
            frame.next(CALL_RESUMABLE);
            break;
        case BuiltInForm::NONE:
            LOG_ERROR("unexpected token");
            frame.finish();
            break;
        }
        break;
    // The new value of an assignment reaches only reference; the other built-ins ignore it.
    QVL_CALL_STEP(frame, CALL_RESUMABLE,
                  callResumableBuiltIn(*this, fToken, task, result, accessType, scope, frame->resolution,
                                       newValue ? *newValue : frame->noNewValue))
    QVL_AFTER_CALL(CALL_RESUMABLE)
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

} // namespace Qvl

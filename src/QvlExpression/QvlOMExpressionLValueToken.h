// The built-in call l-value: a built-in function of the script language, alone (length(s)) or as a member
// of its parent (s.length()).
#pragma once
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlObject/QvlOpCode.h"

namespace Qvl {

class OutputStream;

// Its evaluation is the built-in dispatcher: it resolves the this-node and the arguments and runs the
// built-in its token names. Built-ins never run at parse time.
class OMExpressionLValueToken : public virtual OMExpressionLValue {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 5;

    OMExpressionLValueToken(const OMNodePtr& parent, Token token);
    ~OMExpressionLValueToken() override;

    // --- built-in functions (owner: builtins; the dispatcher and the bodies are in the QvlBuiltins*.cpp
    // files) ---
    // Plain built-ins run in one step and return the call's value (an empty handle: no value). Resumable
    // ones (`_yielding`) leave it in `result`, which they empty when they start. Argument i is
    // resolution.getArgument(i): the node a built-in is called on (s in s.length()) is argument 0.
    virtual OMNodePtr ftn_abs(AccessType accessType, const OMScopePtr& scope,
                              OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_dirExists(AccessType accessType, const OMScopePtr& scope,
                                    OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_enquote(AccessType accessType, const OMScopePtr& scope,
                                  OMExpressionLValueResolution& resolution) const;
    virtual void ftn_eval_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual void ftn_evalScript_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                         const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual void ftn_exit_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                   const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_fileClose(AccessType accessType, const OMScopePtr& scope,
                                    OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_fileExists(AccessType accessType, const OMScopePtr& scope,
                                     OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_fileOpen(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_fileRead(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_fileWrite(AccessType accessType, const OMScopePtr& scope,
                                    OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_getEnv(AccessType accessType, const OMScopePtr& scope,
                                 OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_indexOf(AccessType accessType, const OMScopePtr& scope,
                                  OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_isNaN(AccessType accessType, const OMScopePtr& scope,
                                OMExpressionLValueResolution& resolution) const;
    virtual void ftn_length_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_logError(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_logNote(AccessType accessType, const OMScopePtr& scope,
                                  OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_logTrace(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_logWarning(AccessType accessType, const OMScopePtr& scope,
                                     OMExpressionLValueResolution& resolution) const;
    virtual void ftn_output_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope, OMExpressionLValueResolution& resolution,
                                     const std::shared_ptr<OutputStream>& outputStream) const;
    virtual OMNodePtr ftn_parentPath(AccessType accessType, const OMScopePtr& scope,
                                     OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_parseFloat(AccessType accessType, const OMScopePtr& scope,
                                     OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_parseInt(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    virtual void ftn_parseScript_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                          const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_pathSegmentFromLeft(AccessType accessType, const OMScopePtr& scope,
                                              OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_pathSegmentFromRight(AccessType accessType, const OMScopePtr& scope,
                                               OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_pop(AccessType accessType, const OMScopePtr& scope,
                              OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_push(AccessType accessType, const OMScopePtr& scope,
                               OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_quit(AccessType accessType, const OMScopePtr& scope,
                               OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_readFile(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    // `newValue` is the value assigned to the call (empty for a read); afterwards the node written.
    virtual void ftn_reference_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                        const OMScopePtr& scope, OMExpressionLValueResolution& resolution,
                                        OMNodePtr& newValue) const;
    virtual OMNodePtr ftn_scriptFilePath(AccessType accessType, const OMScopePtr& scope,
                                         OMExpressionLValueResolution& resolution) const;
    virtual void ftn_sendData_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                       const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_setDataRequestCallBack(AccessType accessType, const OMScopePtr& scope,
                                                 OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_size(AccessType accessType, const OMScopePtr& scope,
                               OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_sqr(AccessType accessType, const OMScopePtr& scope,
                              OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_sqrt(AccessType accessType, const OMScopePtr& scope,
                               OMExpressionLValueResolution& resolution) const;
    virtual void ftn_stdErr_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    // The shared body of stdErr (OpCode::STD_ERR) and stdOut (OpCode::STD_OUT); no token reaches it.
    virtual void ftn_stdErrOrOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                          const OMScopePtr& scope, OpCode opCode,
                                          OMExpressionLValueResolution& resolution) const;
    virtual void ftn_stdIn_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                    const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual void ftn_stdOut_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                     const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_stringify(AccessType accessType, const OMScopePtr& scope,
                                    OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_substr(AccessType accessType, const OMScopePtr& scope,
                                 OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_sysInfo(AccessType accessType, const OMScopePtr& scope,
                                  OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_toLowerCase(AccessType accessType, const OMScopePtr& scope,
                                      OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_toString(AccessType accessType, const OMScopePtr& scope,
                                   OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_toUpperCase(AccessType accessType, const OMScopePtr& scope,
                                      OMExpressionLValueResolution& resolution) const;
    virtual OMNodePtr ftn_writeFile(AccessType accessType, const OMScopePtr& scope,
                                    OMExpressionLValueResolution& resolution) const;
    virtual void ftn_yield_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                    const OMScopePtr& scope, OMExpressionLValueResolution& resolution) const;
    // --- end of the built-in functions ---

    virtual Token getToken() const { return fToken; }

    bool isBuiltInCall() const override { return true; }

    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    // The dispatcher.
    void getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                          ScriptPhase phase, OMNodePtr* newValue) const override;

    Token fToken = Token::_none;
};

} // namespace Qvl

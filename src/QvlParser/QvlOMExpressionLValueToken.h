// The built-in call l-value: a built-in function of the script language, alone (length(s)) or as a member
// of its parent (s.length()).
#pragma once
#include "QvlParser/QvlOMExpressionLValue.h"

namespace Qvl {

// Its evaluation is the built-in dispatcher. Built-ins never run at parse time. The built-in bodies are not
// part of this build yet: at run time a call that resolves reports the missing built-in to the script error
// log and has no value.
class OMExpressionLValueToken : public virtual OMExpressionLValue {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 5;

    OMExpressionLValueToken(const OMNodePtr& parent, Token token);
    ~OMExpressionLValueToken() override;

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

// The built-in call l-value: a built-in function of the script language, alone (length(s)) or as a member
// of its parent (s.length()).
#pragma once
#include "QvlExpression/QvlOMExpressionLValue.h"

namespace Qvl {

// Its evaluation is the built-in dispatcher (src/QvlBuiltins/QvlBuiltinsDispatch.cpp): it resolves the this-node
// and the arguments and runs the built-in its token names. Built-ins never run at parse time.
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

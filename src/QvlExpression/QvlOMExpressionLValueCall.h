// The call l-value: calls the value of its parent expression with its argument list, as in f(1)(2) or
// (cond ? f : g)(x).
#pragma once
#include "QvlExpression/QvlOMExpressionLValue.h"

namespace Qvl {

// The callee is the resolved parent. A callee that is no Function is the value itself (its arguments are
// evaluated and dropped); a Function runs in a new function-call scope under the caller's, without "this".
class OMExpressionLValueCall : public virtual OMExpressionLValue {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 2;

    explicit OMExpressionLValueCall(const OMNodePtr& parent);
    ~OMExpressionLValueCall() override;

    bool isBuiltInCall() const override { return false; }

    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    void getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                          ScriptPhase phase, OMNodePtr* newValue) const override;
};

} // namespace Qvl

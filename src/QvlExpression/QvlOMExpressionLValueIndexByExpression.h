// The computed-index l-value: an element or member of its parent selected by the value of an expression, as
// in a[i] or a[k + "x"].
#pragma once
#include "QvlExpression/QvlOMExpressionLValue.h"

namespace Qvl {

// A non-negative Int selects by index; any other value selects by its text as key, so a negative Int is
// looked up under the empty key. The index node is compared by identity.
class OMExpressionLValueIndexByExpression : public virtual OMExpressionLValue {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 4;

    OMExpressionLValueIndexByExpression(const OMNodePtr& parent, OMNodePtr indexExpression);
    ~OMExpressionLValueIndexByExpression() override;

    virtual const OMNodePtr& getIndexExpression() const { return fIndexExpression; }

    bool isBuiltInCall() const override { return false; }

    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    void getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                          ScriptPhase phase, OMNodePtr* newValue) const override;
    uint32_t computeTreeDepth() const override {
        return deeperOf(OMExpressionLValue::computeTreeDepth(), fIndexExpression);
    }

    OMNodePtr fIndexExpression;
};

} // namespace Qvl

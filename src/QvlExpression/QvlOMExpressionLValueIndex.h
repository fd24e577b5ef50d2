// The index l-value: an element of its parent selected by a number written in the script, as in a[3].
#pragma once
#include "QvlExpression/QvlOMExpressionLValue.h"

namespace Qvl {

// A read goes through the target's own read with the scope; a write reaches (and creates) the element
// through the target's child access and makes it take the new value in place.
class OMExpressionLValueIndex : public virtual OMExpressionLValue {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 3;

    OMExpressionLValueIndex(const OMNodePtr& parent, uint64_t index);
    ~OMExpressionLValueIndex() override;

    virtual uint64_t getIndex() const { return fIndex; }

    bool isBuiltInCall() const override { return false; }

    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    void getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                          ScriptPhase phase, OMNodePtr* newValue) const override;
    uint64_t fIndex = 0;
};

} // namespace Qvl

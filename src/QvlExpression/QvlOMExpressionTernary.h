// The conditional expression: c ? a : b and if (c) {a} else {b}. The condition is evaluated first and then
// only the chosen operand; a return or break met there is passed up unchanged.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

class OMExpressionBinary;

// The value of the chosen operand (or the return wrapper or break node met there).
struct OMExpressionTernaryResolution {
    OMNodePtr fResolvedNode;
};

class OMExpressionTernary : public virtual OMExpression {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 9;

    // A new conditional; empty (after a logged check) when an operand is empty. The operator is not checked.
    static std::shared_ptr<OMExpressionTernary> factory(TernOp ternOp, const OMNodePtr& node1,
                                                        const OMNodePtr& node2, const OMNodePtr& node3);

    // The printed texts of an operator; "??" (and a logged error) for an unknown one.
    static const std::string& ternOpToPrefixStr(TernOp ternOp);
    static const std::string& ternOpToInfix1Str(TernOp ternOp);
    static const std::string& ternOpToInfix2Str(TernOp ternOp);
    static const std::string& ternOpToSuffixStr(TernOp ternOp);

    TernOp getTernOp() const { return fTernOp; }
    const OMNodePtr& getNode1() const { return fNode1; }
    virtual OMNodePtr getNode2() const { return fNode2; }
    virtual OMNodePtr getNode3() const { return fNode3; }
    // Resolves the condition, then only the chosen operand. The conditional operator is never folded.
    virtual void resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                  const OMScopePtr& scope, ScriptPhase phase,
                                  OMExpressionTernaryResolution& resolution) const;

    using OMExpression::get_yielding;
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                      ScriptPhase phase) const override;
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;
    // A conditional cannot be assigned: always fails with a logged error.
    void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                      ScriptPhase phase) override;
    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    // A read whose condition and both operands resolve at once (OMNode::resolvesAtOnce).
    bool getsValueDirectly(AccessType accessType, const OMScopePtr& scope) const override;
    void getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                          const OMScopePtr& scope) const override;
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    OMExpressionTernary(TernOp ternOp, const OMNodePtr& node1, const OMNodePtr& node2, const OMNodePtr& node3)
        : fTernOp(ternOp), fNode1(node1), fNode2(node2), fNode3(node3) {}

    // The direct read's condition, resolved at once (getsValueDirectly holds): false when it has no value; else
    // whether it holds in `holds`.
    bool conditionHoldsDirectly(const TaskPtr& task, bool& holds, const OMScopePtr& scope) const;

    uint32_t computeTreeDepth() const override { return deeperOf(deeperOf(deeperOf(1, fNode1), fNode2), fNode3); }

    // --- the get, run by OMExpression::getResolved_yielding ---
    friend class OMExpression;
    using Resolution = OMExpressionTernaryResolution;
    // The value of the chosen operand, as resolved.
    void valueOfResolution(OMNodePtr& result, const OMExpressionTernaryResolution& resolution, const OMScopePtr&,
                           ScriptPhase) const {
        result = resolution.fResolvedNode;
    }

    const TernOp fTernOp;
    // The condition.
    const OMNodePtr fNode1;
    // Taken when the condition holds.
    const OMNodePtr fNode2;
    // Taken otherwise; an if without else holds an Undefined node here.
    const OMNodePtr fNode3;
    // Whether a read resolves the condition and both operands at once: -1 until first asked. It follows from
    // the operand nodes and their expressions alone, which do not change after parsing.
    mutable int8_t fResolvesAtOnce = -1;
    // The condition's expression when it is a value operator, found with fResolvesAtOnce: a read that resolves at
    // once asks it only whether it holds. The condition node holds it.
    mutable const OMExpressionBinary* fConditionOperator = nullptr;
};

} // namespace Qvl

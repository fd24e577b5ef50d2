// The unary expression: increments and decrements (in place on the operand's node), negation, plus,
// logical and bitwise not, typeof, and return, whose value is the wrapper that carries a returned value.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

// The resolved operand.
struct OMExpressionUnaryResolution {
    OMNodePtr fResolvedNode;
};

class OMExpressionUnary : public virtual OMExpression {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 7;

    // A new unary expression; empty (after a logged check) when the operand is empty. The operator is not
    // checked. With UnOp::RETURN it is the return wrapper.
    static std::shared_ptr<OMExpressionUnary> factory(UnOp unOp, const OMNodePtr& node);

    // The printed texts of an operator; "??" (and a logged error) for an unknown one.
    static const std::string& unOpToPrefixStr(UnOp unOp);
    static const std::string& unOpToSuffixStr(UnOp unOp);

    virtual UnOp getUnOp() const { return fUnOp; }
    virtual OMNodePtr getNode() const { return fNode; }
    // The operand read in place: for a return wrapper, the returned value.
    const OMNodePtr& getReturnedValue() const { return fNode; }
    // When `held` is a return wrapper that nothing else holds (its node held by `held` alone, its expression
    // by that node alone), puts a copy of the returned value in the wrapper in place of the value and gives
    // true: the wrapper then stands for a new wrapper around the copy, which nothing could tell apart from it.
    // Gives false, and changes nothing, otherwise.
    static bool copyReturnedValueInPlace(const OMNodePtr& held);
    // A return wrapper around `value` (which is no wrapper): one kept from an earlier return when there is one,
    // else a new one.
    static std::shared_ptr<OMStored> returnWrapperFactory(const std::shared_ptr<OMStored>& value);
    // The value of `node` with every return wrapper removed, as unwrapReturnValue gives it; `node` itself is let
    // go. A wrapper that nothing else holds and that carries nothing besides its value is kept per thread for
    // the next return.
    static OMNodePtr takeReturnedValue(OMNodePtr node);
    // Resolves the operand; fails without a message when it stays an expression.
    virtual void resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                  const OMScopePtr& scope, ScriptPhase phase,
                                  OMExpressionUnaryResolution& resolution) const;

    using OMExpression::get_yielding;
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                      ScriptPhase phase) const override;
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;
    // Stores the value into the node the operator computes from the operand.
    void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                      ScriptPhase phase) override;
    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    const OMExpressionUnary* asUnaryExpression() const override { return this; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    OMExpressionUnary(UnOp unOp, const OMNodePtr& node) : fUnOp(unOp), fNode(node) {}

    uint32_t computeTreeDepth() const override { return deeperOf(1, fNode); }

    // --- the get, run by OMExpression::getResolved_yielding ---
    friend class OMExpression;
    using Resolution = OMExpressionUnaryResolution;
    // The operator applied to the resolved operand (the increments and decrements change the operand's node
    // and give a node of their own); empty after a failed check.
    void valueOfResolution(OMNodePtr& result, const OMExpressionUnaryResolution& resolution, const OMScopePtr& scope,
                           ScriptPhase phase) const;

    const UnOp fUnOp;
    // Changed only by copyReturnedValueInPlace, in a wrapper that nothing else holds.
    OMNodePtr fNode;
};

} // namespace Qvl

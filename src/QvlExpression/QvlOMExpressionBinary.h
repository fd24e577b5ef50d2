// The binary expression: one operator over two operand nodes. Arithmetic, comparisons, bit and logical
// operators are applied by the node layer; assignment and the two loops (while, do-while) are run here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlOperators.h"
#include "QvlRuntime/QvlRuntimeContext.h"

namespace Qvl {

class CompiledLoop;

// What resolving the two operands leaves for the operator; reset at the start of every resolution.
struct OMExpressionBinaryResolution {
    // The left side of `=` is a call of the `reference` built-in: an Array it yields gets the value in each
    // of its elements.
    bool fAssignEachElement = false;
    // The resolved first operand; after a break or return the node that carries it; after a finished loop
    // a new Undefined node.
    OMNodePtr fResolvedNode1;
    // A `return` was met; fResolvedNode1 is the wrapped return value.
    bool fReturnSeen = false;
    // A `break` was met; fResolvedNode1 is the break node.
    bool fBreakSeen = false;
    OMNodePtr fResolvedNode2;
};

class OMExpressionBinary : public virtual OMExpression {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 8;

    // A new binary expression; empty (after a logged check) when an operand is empty.
    static std::shared_ptr<OMExpressionBinary> factory(BinOp binOp, const OMNodePtr& node1, const OMNodePtr& node2);

    // The operators whose value binaryOperation computes from the two resolved operands alone: not the
    // assignment, the sequence operators, the loops or the index, which the get treats in steps of their own.
    static bool isValueOperator(BinOp binOp);

    // The printed texts of an operator: before the first operand, between the two, after the second.
    // "??" (and a logged error) for a value without text.
    static const std::string& binOpToPrefixStr(BinOp binOp);
    static const std::string& binOpToInfixStr(BinOp binOp);
    static const std::string& binOpToSuffixStr(BinOp binOp);

    BinOp getBinOp() const { return fBinOp; }
    const OMNodePtr& getNode1() const { return fNode1; }
    const OMNodePtr& getNode2() const { return fNode2; }
    // Marks an assignment of a tree that is evaluated once and then dropped (a top-level statement of a script
    // file): its first run at run time takes an Array or Map literal on its right, when nothing else holds any
    // part of it and every element is a plain value, as the assigned value instead of building a copy. Later
    // runs, which a marked tree never has, would build the copy again.
    void markValueRunsOnce() { fValueRunsOnce = true; }
    // Marks each assignment among the top-level statements of a parsed tree that runs once and is then dropped:
    // the statement itself, or the statements of its `;` sequence.
    static void markTopLevelAssignments(const IOMNode& statements);

    // Resolves both operands into `resolution` (always both: && and || do not short-circuit); the loops
    // run here entirely.
    virtual void resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                  const OMScopePtr& scope, ScriptPhase phase,
                                  OMExpressionBinaryResolution& resolution) const;

    using OMExpression::get_yielding;
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                      ScriptPhase phase) const override;
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;
    // Assigns to the node the operator yields (a[i] = v with the index operator).
    void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                      ScriptPhase phase) override;
    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    // A value operator (not `=`, the sequence operators, the loops or the index) whose operands are literals
    // or bare names, read or found without a step that could suspend.
    bool getsValueDirectly(AccessType accessType, const OMScopePtr& scope) const override;
    void getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                          const OMScopePtr& scope) const override;
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

    // What a condition (of a loop or a conditional) wants of its value: only whether it holds. Two Ints compared
    // give it without a result node: `given` is then set, with `holds`, and the get's result stays empty.
    struct TruthOnly {
        bool given = false;
        bool holds = false;
    };
    // getValueDirectly for a condition that is a value operator and gets its value directly with `accessType`
    // (a comparison of two Ints then leaves only whether it holds in `truthOnly`). The caller counts the steps.
    void getConditionDirectly(const TaskPtr& task, OMNodePtr& result, TruthOnly& truthOnly, AccessType accessType,
                              const OMScopePtr& scope) const;
    // The expression of `node` when it is a value operator (not `=`, a sequence operator, a loop or the index),
    // else null; the node holds it.
    static const OMExpressionBinary* valueOperatorOf(const IOMNode& node);

    // The value operator the node is (its printed text needs parentheses as the operand of a tighter
    // operator), else null.
    static const OMExpressionBinary* printedValueOperatorOf(const OMNodePtr& node);
    // The text of an operand of the value operator `own` (of a binary expression, or of a chain of it), the
    // first (`right` false) or a later one, in parentheses where the grouping needs them.
    static std::string groupedOperandText(BinOp own, const OMNodePtr& operand, bool right);

protected:
    OMExpressionBinary(BinOp binOp, const OMNodePtr& node1, const OMNodePtr& node2)
        : fBinOp(binOp), fNode1(node1), fNode2(node2) {}

    uint32_t computeTreeDepth() const override { return deeperOf(deeperOf(1, fNode1), fNode2); }

    // The run-time get of a value operator over literals and bare names, or of an assignment to a bare name,
    // outside a function scope, of a literal, a bare name or a value expression that gets its value directly:
    // every step of it is answered at once, so it runs without frames. False, with nothing observable done,
    // when the expression is of another shape (or, for an assignment, the variable is also an element of a
    // container) and the resumable get must run.
    bool getDirect(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope) const;
    // The part of getDirect after the operands' shapes were found fit; with `truthOnly`, for a loop condition.
    bool getDirectOver(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                       OperandShape shape1, const OMExpression* expression1, OperandShape shape2,
                       const OMExpression* expression2, TruthOnly* truthOnly = nullptr) const;

    // The shape of operand 0 (fNode1) or 1 (fNode2) as operandShape gives it, from what the first call found out
    // about the parsed operand: only whether an expression computes directly is asked again each time. Inline: it
    // is asked at every get of a value operator, and only the gets in its own source call it.
    inline OperandShape knownOperandShape(size_t operand, bool nested, AccessType accessType, const OMScopePtr& scope,
                                   const OMExpression*& expression) const;

    // Whether the run-time value of the second operand, a return's value unwrapped and a break made Undefined,
    // leaves the operator without a value: program text left over where a value was missed, and for a value
    // operator a built-in's name or a keyword too (see OMExpression::lacksValue).
    bool operandLacksValue(const OMNodePtr& operand) const;

    // How a loop's condition resolves at run time when it is answered at once (a literal, a bare name found or
    // created at once, a value expression that computes directly), with its expression; OTHER when it takes
    // steps of its own. The same for the whole run of a loop: its scope and access do not change.
    OperandShape directConditionShape(const OMScopePtr& scope, const OMExpression*& expression) const;

    // What the parsed operands are, found at the first get that asks: LITERAL, BARE_NAME, OTHER (a container,
    // a function, no expression), or VALUE_EXPRESSION for any other expression, with the operand's expression,
    // which the operand node holds.
    struct OperandForm {
        OperandShape shape = OperandShape::OTHER;
        const OMExpression* expression = nullptr;
    };
    mutable OperandForm fOperandForms[2];
    mutable bool fOperandFormsKnown = false;
    // Set by markValueRunsOnce and cleared by the first run-time resolution of the right side.
    mutable bool fValueRunsOnce = false;
    // Whether a `while` loop's passes go to its compiled form (made at the first such pass; null when the loop
    // has another shape).
    bool runsCompiled(ScriptPhase phase) const {
        return fBinOp == BinOp::WHILE && phase == ScriptPhase::RUN && (fCompiledLoop || !fCompiledLoopTried) &&
               RuntimeContext::settings().compiledForm;
    }
    // A `while` loop's compiled form, made at its first run-time pass (null when the loop has another shape).
    mutable std::shared_ptr<CompiledLoop> fCompiledLoop;
    mutable bool fCompiledLoopTried = false;

    const BinOp fBinOp;
    // For the loops, the condition.
    const OMNodePtr fNode1;
    // For the loops, the body.
    const OMNodePtr fNode2;
};

} // namespace Qvl

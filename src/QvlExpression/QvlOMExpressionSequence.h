// The sequence expression: a flat chain of operands joined by one operator, the statement separator ';',
// the comma or '+'. Its value folds the resolved operands left to right with that operator.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl {

// What resolving the operands leaves for the fold.
struct OMExpressionSequenceResolution {
    // A '+' chain: the resolved operands in order; an empty handle until the first one is resolved.
    OMArgList fResolvedNodes;
    // A ';' or ',' chain: its value follows from its last resolved operand alone, which is all it keeps.
    OMNodePtr fLastResolvedNode;
};

class OMExpressionSequence : public virtual OMExpression {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 10;

    // A new sequence of the operator without operands; the operator is not checked.
    static std::shared_ptr<OMExpressionSequence> factory(BinOp binOp);

    // Appends an operand in place (only while the parser builds the chain); always true.
    virtual bool append(const OMNodePtr& node);
    virtual BinOp getBinOp() const { return fBinOp; }
    // The operand at the index; empty (after a logged check) past the end.
    virtual OMNodePtr getNode(size_t idx) const;
    virtual size_t getNodeCount() const { return fNodeSequence ? fNodeSequence->size() : 0; }
    // Resolves the operands left to right; in ';' and ',' chains a return or break stops it.
    virtual void resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                  const OMScopePtr& scope, ScriptPhase phase,
                                  OMExpressionSequenceResolution& resolution) const;

    using OMExpression::get_yielding;
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                      ScriptPhase phase) const override;
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;
    // A sequence cannot be assigned: always fails with a logged error.
    void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                      ScriptPhase phase) override;
    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    // A '+' chain of at most MAX_DIRECT_OPERANDS literals and bare names, read or found without a step that
    // could suspend; a ';' or ',' list read whose every statement resolves at once.
    bool getsValueDirectly(AccessType accessType, const OMScopePtr& scope) const override;
    void getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                          const OMScopePtr& scope) const override;
    // getValueDirectly of a chain whose value the assignment around it stores into the variable whose node is
    // `target`. When the chain is a '+' chain whose first operand reads that node, a String held by nothing but
    // its scope entry, the assignment and this read, the other operands are added to it in place instead of to
    // a copy: the assignment replaces it with the longer text anyway. True when so; `result` is then `target`.
    bool getValueDirectlyInto(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                              const OMScopePtr& scope, const OMNodePtr& target) const;
    uint64_t hash() const override;
    std::string toString() const override;
    // Operands compare by identity: two sequences parsed separately are not equal.
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    explicit OMExpressionSequence(BinOp binOp) : fBinOp(binOp) {}

    uint32_t computeTreeDepth() const override;

    // The longest '+' chain whose get runs without frames: its resolved operands wait on the machine stack.
    static constexpr size_t MAX_DIRECT_OPERANDS = 8;
    // The run-time get of a '+' chain that gets its value directly: the steps of the resumable get, in their
    // order, without frames. False, with nothing done, for any other chain.
    bool getDirect(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope) const;
    // Folds resolved operands of a '+' chain left to right into `result` (empty on entry): the first is copied,
    // the others are added to the copy. A return met on the way is unwrapped, and `returnSeen` set. False, with
    // `result` empty and nothing added, when an operand has no value (OMExpression::lacksValue); false after a
    // failed check. With `appendTarget` (see getValueDirectlyInto), a first operand that is that node and
    // held by nothing else is not copied but added to; `appended` tells whether it was.
    bool foldSum(OMNodePtr& result, const OMNodePtr* operands, size_t count, const OMScopePtr& scope,
                 bool& returnSeen, const OMNodePtr* appendTarget = nullptr, bool* appended = nullptr) const;
    // getValueDirectly of a '+' chain, with foldSum's `appendTarget`; true when the first operand was added to.
    bool getSumDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                        const OMNodePtr* appendTarget) const;

    // How many leading statements of a ';' or ',' list resolve at once (OMNode::resolvesAtOnce), worked out once.
    size_t leadingStatementsAtOnce(const OMScopePtr& scope) const;
    // The run-time get of a ';' or ',' list: the leading statements that resolve at once are resolved without
    // frames; from the first that may take steps on, one frame holds the position (resolveStatementsFrom_yielding).
    // A re-entered get goes straight to that frame.
    void getStatements_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                const OMScopePtr& scope) const;
    // The statements from `first` on, each resolved by a call step, then the list's value into `result`.
    void resolveStatementsFrom_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                        const OMScopePtr& scope, size_t first) const;
    // The run-time get of a '+' chain of at most MAX_DIRECT_OPERANDS operands that does not get its value
    // directly: its operands resolved in one frame, which keeps them, then folded as valueOfResolution does.
    void getSum_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                         const OMScopePtr& scope) const;
    // True when `held` is the only holder of a plain value that is no element of a container, or of a return
    // wrapper made for such a value alone: a level-0 copy of it would not differ from it in anything a script
    // can see. When `held` is a return wrapper that only it holds, `wrappedValue` gets the wrapper's value,
    // whatever the answer.
    static bool isUnsharedValue(const OMNodePtr& held, OMNodePtr& wrappedValue);
    // The list's value from its last resolved statement (see valueOfResolution).
    void valueOfStatements(OMNodePtr& result, OMNodePtr&& lastResolvedNode, const OMScopePtr& scope) const;

    // --- the get, run by OMExpression::getResolved_yielding ---
    friend class OMExpression;
    using Resolution = OMExpressionSequenceResolution;
    // A sequence of `=` has no value, and one without operands is Undefined: true when the get ends here.
    bool answersBeforeResolution(OMNodePtr& result) const;
    // The resolved operands folded left to right with the operator into `result`, which is empty on entry; a
    // return met on the way is wrapped around the value. Empty after a failed check.
    void valueOfResolution(OMNodePtr& result, const OMExpressionSequenceResolution& resolution,
                           const OMScopePtr& scope, ScriptPhase phase) const;

    const BinOp fBinOp;
    OMArgList fNodeSequence;
    // An empty operand was appended: the get then takes the resumable way, whose check reports it.
    bool fHasEmptyOperand = false;
    // What a run-time read can do at once, worked out on the first read from the operand nodes and their
    // expressions, which do not change after parsing (append clears it). For a '+' chain of at most
    // MAX_DIRECT_OPERANDS operands whether every operand is a literal or a bare name (-1 until known), whether one
    // is a bare name, and each operand's bare-name expression (null for a literal), which the operand node holds;
    // for a ';' or ',' list how many leading statements resolve at once (SIZE_MAX until known).
    mutable int8_t fSumOperandsDirect = -1;
    mutable bool fSumHasName = false;
    mutable const OMExpression* fSumNames[MAX_DIRECT_OPERANDS] = {};
    mutable size_t fLeadingStatementsAtOnce = SIZE_MAX;

    // Learns fSumOperandsDirect, fSumHasName and fSumNames from the operands of a short '+' chain.
    void learnSumOperands() const;
};

} // namespace Qvl

// The l-value expressions: the family of expressions that name a place (a variable or member, an element by
// number or computed key) or a callee (the value of an expression, a script function, a built-in). This
// file holds their abstract base: parent, argument list, factories, resolution, read, write and ordering.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"

namespace Qvl {

// An l-value applies to a parent node (the part left of the member, index or call; empty for a bare name)
// and may carry the unevaluated argument list of a call. Every evaluation first resolves the arguments and
// the parent into an OMExpressionLValueResolution and then does its kind's work on the resolved parent, the
// target. Writing goes through a read with GET_CREATE that carries the value to store. The parent never
// takes part in equality, order or hash.
class OMExpressionLValue : public virtual OMExpression {
public:
    ~OMExpressionLValue() override;

    // The five factories; each stores the argument list unchanged (an empty handle: not called).
    static std::shared_ptr<OMExpressionLValue> factory(const OMNodePtr& parent, const std::string& identifier,
                                                       const OMArgList& argumentList);
    static std::shared_ptr<OMExpressionLValue> factory(const OMNodePtr& parent, const OMArgList& argumentList);
    // Refuses an empty index node (logged).
    static std::shared_ptr<OMExpressionLValue> factory(const OMNodePtr& parent, OMNodePtr indexExpression,
                                                       const OMArgList& argumentList);
    static std::shared_ptr<OMExpressionLValue> factory(const OMNodePtr& parent, Token token,
                                                       const OMArgList& argumentList);
    static std::shared_ptr<OMExpressionLValue> factory(const OMNodePtr& parent, uint64_t index,
                                                       const OMArgList& argumentList);

    // The kind's evaluation. `optionalNewValue` is empty for a read; for a write it is the node to store,
    // and afterwards the node that now holds the value. A pure forward to getKind_yielding.
    virtual void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                              const OMScopePtr& scope, ScriptPhase phase, OMNodePtr& optionalNewValue) const;
    virtual const OMNodePtr& getParent() const { return fParent; }
    // True only for the built-in call.
    virtual bool isBuiltInCall() const = 0;
    // A built-in's name without parent and parentheses (`abs`): it names no call, and a read of it gives no
    // value, but a variable or member may hold it as a value (a member that holds one runs it when called).
    bool isBuiltInName() const { return isBuiltInCall() && !fParent && !fUnresolvedArgumentList; }
    // Evaluates the arguments and the parent into the record and decides whether the parent is passed as
    // argument 0. Fails silently in the parse phase: l-values are never folded.
    virtual void resolve_yielding(const TaskPtr& task, bool& success, AccessType accessType,
                                  const OMScopePtr& scope, ScriptPhase phase,
                                  OMExpressionLValueResolution& resolution) const;
    // Replaces the argument list; refuses an empty handle (logged).
    virtual bool setArgumentList(const OMArgList& unresolvedArgumentList);
    // Argument lists compare by the identity of their nodes.
    virtual bool compareArgumentListEqual(const OMExpression& other) const;
    virtual bool compareArgumentListLess(const OMExpression& other) const;

    const OMArgList& getUnresolvedArgumentList() const { return fUnresolvedArgumentList; }
    const OMExpressionLValue* asLValueExpression() const override { return this; }

    // --- OMExpression, shared by the whole family ---
    using OMExpression::get_yielding;
    // A read: the kind's evaluation with an empty new value.
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                      ScriptPhase phase) const override;
    // A write: the kind's evaluation with GET_CREATE and the value; `value` becomes the node written.
    void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                      ScriptPhase phase) override;
    // A name declares a local variable while the flag is set; every other kind clears the flag.
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;

protected:
    explicit OMExpressionLValue(const OMNodePtr& parent);

    // The parent and the arguments.
    uint32_t computeTreeDepth() const override;

    // The kind's evaluation proper, which every kind supplies. `newValue` points to the new value of a write
    // and is null for a read, so that a read passes nothing that must outlive a suspension and needs no
    // frame of its own.
    virtual void getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                  const OMScopePtr& scope, ScriptPhase phase, OMNodePtr* newValue) const = 0;

    // The identifier of a name l-value, for the method check of the resolution; null for the other kinds.
    virtual const std::string* getMethodName() const { return nullptr; }
    // The error value of a failed access: logs the message to the script error log and makes `result` a new
    // Error node.
    static void setErrorResult(OMNodePtr& result, const char* message);

    // The evaluation of both index l-values: the element of the target by the number `index` or, with an
    // index expression, by the number or key its value gives.
    void getElement_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                             ScriptPhase phase, OMNodePtr* newValue, uint64_t index,
                             const OMNodePtr* indexExpression) const;
    // The end of a get that reached a node (`result`), shared by the element access and the call: a read
    // hands back no new value (and needs no frame); a write copies the new value into the node, which then
    // becomes the new value.
    void writeBack_yielding(const TaskPtr& task, const OMNodePtr& result, OMNodePtr* newValue) const;
    // The argument list of a fresh run-time call by name without parent, resolved at once the way the resumable
    // resolution resolves it, when every argument is a plain value, a bare name or a value expression (all of
    // which answer without frames and never suspend). True with `resolved` and `allResolved` set, the steps
    // replaced counted; false, with nothing evaluated, when an argument may take steps.
    bool resolveArgumentsDirectly(const TaskPtr& task, OMArgList& resolved, bool& allResolved,
                                  const OMScopePtr& scope) const;
    // The end of a call that was made: a read (no `newValue`) that gave no `result` logs which call gave none,
    // unless the evaluation cannot go on (a call refused for depth has said why).
    void noteCallEnd(const TaskPtr& task, const OMNodePtr& result, const OMNodePtr* newValue) const;
    // The sum of the hashes of the argument nodes (0 without a list), wrapping.
    uint64_t argumentHashSum() const;
    // "(a, b)" for a list, the empty text without one.
    std::string argumentText() const;
    // What follows the parent in the text of a link: a '.' and a name, an index in '[' ']', or (a call of the
    // parent's value) only the argument list.
    enum class Link { MEMBER, INDEX, CALL };
    // The text of the parent before such a link, in parentheses where the link would otherwise bind to a part
    // of it or read as another link: an operator's expression (a prefix operator's too), a number before a '.',
    // and before a call anything but a link that a call reads back as its callee (a chain with a parent or an
    // argument list: `a["b"](x)`, `f(1)(2)`); a bare name there would read as a call by name.
    std::string parentText(Link link) const;

    OMNodePtr fParent;
    OMArgList fUnresolvedArgumentList;
};

} // namespace Qvl

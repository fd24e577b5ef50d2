// The name l-value: a variable by name (x), or a member of its parent by name (a.b); called, a script
// function by name or a method of its parent (f(x), obj.m(x)).
#pragma once
#include <string>

#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlNode/QvlOMScope.h"

namespace Qvl {

// Not called, a read looks the name up in the target (the parent, else the scope) and falls back to the
// scope's variable; a write stores under the name in the target, else in the scope. Called, a plain member
// of the target is the value, a member holding a built-in runs that built-in, and otherwise the script
// function of that name is called.
class OMExpressionLValueStr : public virtual OMExpressionLValue {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 6;

    OMExpressionLValueStr(const OMNodePtr& parent, std::string identifier);
    ~OMExpressionLValueStr() override;

    virtual const std::string& getIdentifier() const { return fIdentifier; }

    bool isBuiltInCall() const override { return false; }
    bool isBareName() const override { return !fParent && !fUnresolvedArgumentList; }
    // Where this bare name was last read or written from a scope (see OMScope::RememberedPlace).
    const OMScope::RememberedPlace& rememberedPlace() const { return fPlace; }
    // The run-time read (GET) or find-or-create (GET_CREATE) of a bare name, which the scope answers at once.
    void getValueDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                          const OMScopePtr& scope) const override {
        if (!scope || !accessBareNameDirectly(task, result, accessType, scope, nullptr)) {
            getKind_yielding(task, result, accessType, scope, ScriptPhase::RUN, nullptr);
        }
    }
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;

    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    void getKind_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                          ScriptPhase phase, OMNodePtr* newValue) const override;
    const std::string* getMethodName() const override { return &fIdentifier; }

    std::string fIdentifier;

private:
    void readMember(OMNodePtr& result, const OMNodePtr& target, const OMScopePtr& scope) const;
    // The run-time access of a bare name (a read, a find-or-create, a write of `*newValue`) done at once,
    // as getKind_yielding's steps would do it; false, with no frame made, when those steps must run.
    bool accessBareNameDirectly(const TaskPtr& task, OMNodePtr& result, AccessType accessType,
                                const OMScopePtr& scope, OMNodePtr* newValue) const;
    void readBareName(OMNodePtr& result, const OMScopePtr& scope) const;
    void finishRead(OMNodePtr& result, const OMScopePtr& scope) const;
    void finishWrite(bool success, OMNodePtr& result, OMNodePtr* newValue) const;

    // Where this name, as a bare name, was last read or written from a scope: the next access from the same
    // scope goes straight to that entry while the scope says it is still valid.
    mutable OMScope::RememberedPlace fPlace;
};

} // namespace Qvl

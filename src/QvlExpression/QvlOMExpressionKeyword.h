// The keyword expression: a keyword that stands alone as an expression (break, debugger, var). Evaluating
// it yields no value, so the keyword's own Expression node stands for it in the enclosing expressions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlNode/QvlToken.h"

namespace Qvl {

class OMExpressionKeyword : public virtual OMExpression {
public:
    static constexpr uint32_t EXPRESSION_TYPE = 1;

    // A new keyword expression; the token is not checked.
    static std::shared_ptr<OMExpressionKeyword> factory(Token token);

    virtual Token getToken() const { return fToken; }

    using OMExpression::get_yielding;
    // Yields nothing; at run time `debugger` writes a note to the program log.
    void get_yielding(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope,
                      ScriptPhase phase) const override;
    bool scanForLocalVariables(const std::shared_ptr<FunctionSignature>& functionSignature,
                               bool& inLocalSequence) const override;
    // A keyword cannot be assigned: always fails with a logged error.
    void set_yielding(const TaskPtr& task, bool& success, OMNodePtr& value, const OMScopePtr& scope,
                      ScriptPhase phase) override;
    uint32_t getExpressionType() const override { return EXPRESSION_TYPE; }
    uint64_t hash() const override;
    std::string toString() const override;
    bool operator==(const OMExpression& other) const override;
    bool operator<(const OMExpression& other) const override;

protected:
    explicit OMExpressionKeyword(Token token) : fToken(token) {}

    const Token fToken;
};

} // namespace Qvl

// Building expression trees by hand for the expression tests, as the parser will build them, and running
// them in a task: names, members, calls, operators, keywords, and evaluation in either phase.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionKeyword.h"
#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionTernary.h"
#include "QvlExpression/QvlOMExpressionUnary.h"
#include "QvlNode/OMNodeTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"

namespace QvlExprTesting {

using Qvl::BinOp;
using Qvl::OMNodePtr;
using Qvl::OMScopePtr;
using Qvl::OMStored;
using Qvl::OMType;
using Qvl::ScriptPhase;
using Qvl::TernOp;
using Qvl::UnOp;

// Literals.
inline OMNodePtr I(int64_t value) { return OMStored::factory(value); }
inline OMNodePtr F(double value) { return OMStored::factory(value); }
inline OMNodePtr S(const std::string& value) { return OMStored::factory(value); }
inline OMNodePtr B(bool value) { return OMStored::factory(value); }
inline OMNodePtr undef() { return OMStored::undefinedFactory(); }
inline OMNodePtr null() { return OMStored::nullFactory(); }
inline OMNodePtr arr(std::initializer_list<OMNodePtr> children) {
    return QvlNodeTesting::makeArray(std::vector<OMNodePtr>(children));
}

// An Expression node holding the expression.
inline OMNodePtr node(const std::shared_ptr<Qvl::OMExpression>& expression) { return OMStored::factory(expression); }

// A variable or member name (`parent.name`), an element by number (`parent[index]`) and by computed key.
inline OMNodePtr name(const std::string& identifier, const OMNodePtr& parent = nullptr) {
    return node(Qvl::OMExpressionLValue::factory(parent, identifier, nullptr));
}
inline OMNodePtr element(const OMNodePtr& parent, uint64_t index) {
    return node(Qvl::OMExpressionLValue::factory(parent, index, nullptr));
}
inline OMNodePtr elementBy(const OMNodePtr& parent, const OMNodePtr& key) {
    return node(Qvl::OMExpressionLValue::factory(parent, key, nullptr));
}
// A call of the named script function (`parent.name(args)` with a parent).
inline OMNodePtr call(const std::string& identifier, std::initializer_list<OMNodePtr> arguments,
                      const OMNodePtr& parent = nullptr) {
    return node(Qvl::OMExpressionLValue::factory(parent, identifier, std::make_shared<Qvl::OMArray>(arguments)));
}

// Operators.
inline OMNodePtr bin(BinOp op, const OMNodePtr& left, const OMNodePtr& right) {
    return node(Qvl::OMExpressionBinary::factory(op, left, right));
}
inline OMNodePtr assign(const OMNodePtr& target, const OMNodePtr& value) { return bin(BinOp::ASSIGN, target, value); }
inline std::shared_ptr<Qvl::OMExpressionSequence> sequence(BinOp op, std::initializer_list<OMNodePtr> operands) {
    std::shared_ptr<Qvl::OMExpressionSequence> retVal = Qvl::OMExpressionSequence::factory(op);
    for (const OMNodePtr& operand : operands) retVal->append(operand);
    return retVal;
}
inline OMNodePtr seq(BinOp op, std::initializer_list<OMNodePtr> operands) { return node(sequence(op, operands)); }
// Statements joined by ';'.
inline OMNodePtr block(std::initializer_list<OMNodePtr> statements) { return seq(BinOp::SEMICOLON, statements); }
inline OMNodePtr un(UnOp op, const OMNodePtr& operand) { return node(Qvl::OMExpressionUnary::factory(op, operand)); }
inline OMNodePtr tern(TernOp op, const OMNodePtr& condition, const OMNodePtr& then, const OMNodePtr& otherwise) {
    return node(Qvl::OMExpressionTernary::factory(op, condition, then, otherwise));
}
inline OMNodePtr kw(Token token) { return node(Qvl::OMExpressionKeyword::factory(token)); }
// A function literal whose body is the expression of an Expression node (empty name: anonymous).
inline OMNodePtr function(const std::string& functionName, std::initializer_list<std::string> parameters,
                          const OMNodePtr& body) {
    const std::shared_ptr<Qvl::FunctionSignature> signature = Qvl::FunctionSignature::factory();
    signature->addParameter(functionName);
    for (const std::string& parameter : parameters) signature->addParameter(parameter);
    return OMStored::factory(signature, body->getExpression());
}

// Structural equality of two expressions, compared as expressions (a comparison between two objects of one
// derived class would also consider the reversed operator).
inline bool equal(const Qvl::OMExpression& a, const Qvl::OMExpression& b) { return a.operator==(b); }
inline bool notEqual(const Qvl::OMExpression& a, const Qvl::OMExpression& b) { return a.operator!=(b); }

// Runs the expression's own get of an Expression node in a task, in slices of the given budget (0: one step
// of each operation per slice, so every suspension and resumption is exercised).
inline OMNodePtr get(const OMNodePtr& expressionNode, const OMScopePtr& scope,
                     ScriptPhase phase = ScriptPhase::RUN, Qvl::AccessType accessType = Qvl::AccessType::GET,
                     int64_t budget = Qvl::Task::RUN_TO_COMPLETION) {
    OMNodePtr result;
    const std::shared_ptr<Qvl::OMExpression> expression = expressionNode->getExpression();
    QvlNodeTesting::CallTask::run(
        [&](const Qvl::TaskPtr& task) { expression->get_yielding(task, result, accessType, scope, phase); }, budget);
    return result;
}
// The value while folding: empty when the expression stays an expression.
inline OMNodePtr fold(const OMNodePtr& expressionNode) {
    return get(expressionNode, Qvl::OMScope::factory(), ScriptPhase::PARSE);
}

// A scope for the tests' variables: kind 2 under a root, as a function body has.
inline OMScopePtr makeScope() { return Qvl::OMScope::factory(Qvl::OMScope::factory(), 2); }
// A variable's node, empty when the scope has no such entry.
inline OMNodePtr var(const OMScopePtr& scope, const std::string& identifier) {
    const std::shared_ptr<Qvl::OMMap>& map = scope->getMap();
    if (!map) return nullptr;
    const auto found = map->find(identifier);
    return found == map->end() ? nullptr : found->second;
}

// A variable's Int value; a missing variable fails the test and gives a value no test expects.
inline int64_t intVar(const OMScopePtr& scope, const std::string& identifier) {
    const OMNodePtr found = var(scope, identifier);
    if (!found) {
        ADD_FAILURE() << "no variable " << identifier;
        return INT64_MIN;
    }
    return found->getInt();
}

} // namespace QvlExprTesting

// Helpers for the l-value tests: builders for l-value Expression nodes, scopes with variables, script
// functions over l-value bodies, and reading and writing through an expression in a task.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QvlExpression/QvlOMExpressionLValue.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlExpression/QvlOMExpressionLValueToken.h"
#include "QvlNode/OMNodeTestHelpers.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMScope.h"

namespace QvlLValueTesting {

using namespace QvlNodeTesting;
using Qvl::AccessType;
using Qvl::OMArgList;
using Qvl::OMExpressionLValue;
using Qvl::OMScopePtr;
using Qvl::ScriptPhase;
using LValuePtr = std::shared_ptr<OMExpressionLValue>;

// An argument list over the given nodes; `args()` is an empty list, `noArgs()` no list at all.
inline OMArgList args(std::initializer_list<OMNodePtr> nodes = {}) { return std::make_shared<Qvl::OMArray>(nodes); }
inline OMArgList noArgs() { return OMArgList(); }

// The Expression node holding an expression, as the parser stores it.
inline StoredPtr node(const std::shared_ptr<Qvl::OMExpression>& expression) { return OMStored::factory(expression); }

// Expression nodes of the five kinds.
inline StoredPtr name(const std::string& identifier, const OMNodePtr& parent = {}, const OMArgList& list = {}) {
    return node(OMExpressionLValue::factory(parent, identifier, list));
}
inline StoredPtr indexed(const OMNodePtr& parent, uint64_t position, const OMArgList& list = {}) {
    return node(OMExpressionLValue::factory(parent, position, list));
}
inline StoredPtr indexBy(const OMNodePtr& parent, const OMNodePtr& indexNode, const OMArgList& list = {}) {
    return node(OMExpressionLValue::factory(parent, indexNode, list));
}
inline StoredPtr call(const OMNodePtr& parent, const OMArgList& list) {
    return node(OMExpressionLValue::factory(parent, list));
}
inline StoredPtr builtIn(Token token, const OMNodePtr& parent = {}, const OMArgList& list = {}) {
    return node(OMExpressionLValue::factory(parent, token, list));
}

// A script function whose body is the given expression node's expression.
inline StoredPtr function(const std::string& functionName, const std::vector<std::string>& parameters,
                          const StoredPtr& body) {
    std::shared_ptr<Qvl::FunctionSignature> signature = Qvl::FunctionSignature::factory();
    signature->addParameter(functionName);
    for (const std::string& parameter : parameters) signature->addParameter(parameter);
    return OMStored::factory(signature, body->getExpression());
}

// An Expression node standing for any sub-expression: it evaluates to `value` and counts its evaluations.
inline StoredPtr valueOf(const OMNodePtr& value, std::shared_ptr<FakeExpression>* expressionOut = nullptr) {
    auto expression = std::make_shared<FakeExpression>("v", 8);
    expression->value = value;
    if (expressionOut) *expressionOut = expression;
    return node(expression);
}

// A root scope holding the given variables.
inline OMScopePtr scopeWith(const std::vector<std::pair<std::string, OMNodePtr>>& variables = {}) {
    OMScopePtr scope = Qvl::OMScope::factory();
    for (const auto& [key, value] : variables) (*scope->getMap())[key] = value;
    return scope;
}

// Budgets for running an evaluation: one step per slice (every suspension point is taken) and no limit.
constexpr int64_t STEPWISE = 0;
constexpr int64_t AT_ONCE = Qvl::Task::RUN_TO_COMPLETION;

// Reads through the expression of an Expression node with the five-argument get.
inline OMNodePtr get(const OMNodePtr& expressionNode, const OMScopePtr& scope, AccessType accessType = AccessType::GET,
                     ScriptPhase phase = ScriptPhase::RUN, int64_t budget = AT_ONCE) {
    OMNodePtr result;
    const std::shared_ptr<Qvl::OMExpression> expression = expressionNode->getExpression();
    CallTask::run([&](const Qvl::TaskPtr& task) { expression->get_yielding(task, result, accessType, scope, phase); },
                  budget);
    return result;
}

// Assigns through the expression; `value` becomes the node written. False when the assignment failed.
inline bool set(const OMNodePtr& expressionNode, OMNodePtr& value, const OMScopePtr& scope,
                int64_t budget = AT_ONCE) {
    bool success = false;
    const std::shared_ptr<Qvl::OMExpression> expression = expressionNode->getExpression();
    CallTask::run(
        [&](const Qvl::TaskPtr& task) { expression->set_yielding(task, success, value, scope, ScriptPhase::RUN); },
        budget);
    return success;
}

// The node's Int payload, or -999 for an empty handle or a node that is no Int.
inline int64_t intOf(const OMNodePtr& value) {
    return value && value->getType() == OMType::Int ? value->getInt() : -999;
}

class LValueTest : public NodeTest {};

} // namespace QvlLValueTesting

// The shapes of the parsed tree that the compiled forms take: a bare name, an expression of one kind, a
// comparison operator.
#pragma once
#include <memory>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl::CompiledShapes {

// The expression when it is one of `Expression`'s kind (its EXPRESSION_TYPE), else null.
template <class Expression>
const Expression* expressionAs(const OMExpression* expression) {
    if (!expression || expression->getExpressionType() != Expression::EXPRESSION_TYPE) return nullptr;
    return dynamic_cast<const Expression*>(expression);
}

// The expression of the node when it is one of `Expression`'s kind, else null. The node keeps it.
template <class Expression>
const Expression* expressionOf(const OMNodePtr& node) {
    if (!node || node->getType() != OMType::Expression) return nullptr;
    return expressionAs<Expression>(node->getExpression().get());
}

// The bare name the node is, else null.
inline const OMExpressionLValueStr* bareNameOf(const OMNodePtr& node) {
    const auto* const name = expressionOf<OMExpressionLValueStr>(node);
    return name && name->isBareName() ? name : nullptr;
}

// The call of a script function by its bare name with at least one argument (f(a, b)), else null.
inline const OMExpressionLValueStr* callByNameOf(const OMNodePtr& node) {
    const auto* const call = expressionOf<OMExpressionLValueStr>(node);
    if (!call || call->getParent() || !call->getUnresolvedArgumentList()) return nullptr;
    return call->getUnresolvedArgumentList()->empty() ? nullptr : call;
}

// An Int literal of the parsed tree.
inline bool isIntLiteral(const OMNodePtr& node) {
    return node && node->getType() == OMType::Int && node->asStoredNode();
}

inline bool isComparison(BinOp op) {
    switch (op) {
    case BinOp::COMPARE_LT:
    case BinOp::COMPARE_LE:
    case BinOp::COMPARE_GT:
    case BinOp::COMPARE_GE:
    case BinOp::COMPARE_EQ:
    case BinOp::COMPARE_NE:
        return true;
    default:
        return false;
    }
}

} // namespace Qvl::CompiledShapes

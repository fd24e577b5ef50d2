// The shapes of the parsed tree that the compiled forms take: a bare name, a call by name, an Int literal, a
// comparison operator, and the values made of them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/QvlOMExpressionBinary.h"
#include "QvlExpression/QvlOMExpressionSequence.h"
#include "QvlExpression/QvlOMExpressionLValueStr.h"
#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl::CompiledShapes {

// The bare name the node is, else null.
inline const OMExpressionLValueStr* bareNameOf(const OMNodePtr& node) {
    const auto* const name = OMExpression::of<const OMExpressionLValueStr>(node);
    return name && name->isBareName() ? name : nullptr;
}

// The call of a script function by its bare name with at least one argument (f(a, b)), else null.
inline const OMExpressionLValueStr* callByNameOf(const OMNodePtr& node) {
    const auto* const call = OMExpression::of<const OMExpressionLValueStr>(node);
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

// Compiles a value that the compiled forms take into `reg`: a bare name (`name(identifier, reg)`, false when the
// form does not take it), an Int literal (`constant(number)` gives its register), a sum folded from the left and a
// difference or product of two (`arithmetic(op, a, b)` gives the result's register), a call by name
// (`call(node, argumentRegisters, reg)`). False for anything else.
template <class Register, class Name, class Constant, class Arithmetic, class Call>
bool compileValue(const OMNodePtr& node, Register& reg, const Name& name, const Constant& constant,
                  const Arithmetic& arithmetic, const Call& call) {
    const auto operand = [&](const OMNodePtr& part, Register& partReg) {
        return compileValue(part, partReg, name, constant, arithmetic, call);
    };
    if (!node) return false;
    if (const OMExpressionLValueStr* const bareName = bareNameOf(node)) return name(*bareName, reg);
    if (isIntLiteral(node)) {
        reg = constant(node->getInt());
        return true;
    }
    if (const auto* const sum = OMExpression::of<const OMExpressionSequence>(node)) {
        const size_t count = sum->getNodeCount();
        if (sum->getBinOp() != BinOp::ADD || count < 2) return false;
        Register total {};
        if (!operand(sum->getNode(0), total)) return false;
        for (size_t i = 1; i < count; ++i) {
            Register next {};
            if (!operand(sum->getNode(i), next)) return false;
            total = arithmetic(BinOp::ADD, total, next);
        }
        reg = total;
        return true;
    }
    if (const OMExpressionLValueStr* const byName = callByNameOf(node)) {
        std::vector<Register> arguments;
        for (const OMNodePtr& argument : *byName->getUnresolvedArgumentList()) {
            Register argumentReg {};
            if (!operand(argument, argumentReg)) return false;
            arguments.push_back(argumentReg);
        }
        return call(*byName, arguments, reg);
    }
    if (const auto* const binary = OMExpression::of<const OMExpressionBinary>(node)) {
        const BinOp op = binary->getBinOp();
        if (op != BinOp::SUBTRACT && op != BinOp::MULTIPLY) return false;
        Register a {};
        Register b {};
        if (!operand(binary->getNode1(), a) || !operand(binary->getNode2(), b)) return false;
        reg = arithmetic(op, a, b);
        return true;
    }
    return false;
}

} // namespace Qvl::CompiledShapes

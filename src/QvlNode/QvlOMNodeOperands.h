// The stored form of an operator's operand, shared by the operator and comparison members of OMNode, and the
// value of an operator over two Ints, shared with the evaluator's direct ways.
#pragma once
#include <memory>

#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlOperators.h"

namespace Qvl::OMNodeOperands {

// A stored node answers with itself through a virtual call; any other node gets a stored copy of its value.
inline std::shared_ptr<OMStored> storedFormOf(IOMNode& node) {
    if (std::shared_ptr<OMStored> self = node.getOMStoredPtr()) return self;
    return OMStored::rewrapFactory(node);
}

// The stored form of a read-only operand for the length of one operation: a stored node is read in place
// (the caller holds it for that long), any other node through a stored copy of its value held here.
class ReadOnlyStoredForm {
public:
    explicit ReadOnlyStoredForm(const IOMNode& node) : fNode(node.asStoredNode()) {
        if (!fNode) {
            fCopy = OMStored::rewrapFactory(node);
            fNode = fCopy.get();
        }
    }
    const OMStored* operator->() const { return fNode; }
    const OMStored& operator*() const { return *fNode; }
    explicit operator bool() const { return fNode != nullptr; }

private:
    const OMStored* fNode;
    std::shared_ptr<const OMStored> fCopy;
};

inline ReadOnlyStoredForm storedFormOf(const IOMNode& node) { return ReadOnlyStoredForm(node); }

// The Ints whose sums, differences and products the operator members, which compute through doubles, give
// exactly: up to 2^53 in magnitude every Int is a double, and so is every result within that range.
inline constexpr OMInt EXACT_DOUBLE_INT = OMInt{1} << 53;

inline bool isExactInDouble(OMInt value) { return value >= -EXACT_DOUBLE_INT && value <= EXACT_DOUBLE_INT; }

// The value of an operator over two Ints.
struct IntResult {
    bool isBool = false;
    bool truth = false;
    OMInt number = 0;
};

// The value the operator members give for two Ints, computed on the Ints: false for an operator without such a
// way, or for operands or a result beyond the exact range of a double, where the members' rounding through
// doubles decides and the general way runs. The order compares the operands as doubles, as the members do;
// equality compares the Ints themselves, as the members do.
inline bool intOperationValue(BinOp binOp, OMInt left, OMInt right, IntResult& value) {
    const auto number = [&value](OMInt result) {
        if (!isExactInDouble(result)) return false;
        value.number = result;
        return true;
    };
    const auto truth = [&value](bool result) {
        value.isBool = true;
        value.truth = result;
        return true;
    };
    const bool less = static_cast<double>(left) < static_cast<double>(right);
    switch (binOp) {
    case BinOp::ADD: return isExactInDouble(left) && isExactInDouble(right) && number(left + right);
    case BinOp::SUBTRACT: return isExactInDouble(left) && isExactInDouble(right) && number(left - right);
    case BinOp::MULTIPLY: {
        OMInt product = 0;
        return isExactInDouble(left) && isExactInDouble(right) && !__builtin_mul_overflow(left, right, &product) &&
               number(product);
    }
    case BinOp::COMPARE_LT: return truth(less);
    case BinOp::COMPARE_LE: return truth(less || left == right);
    case BinOp::COMPARE_GT: return truth(!less && left != right);
    case BinOp::COMPARE_GE: return truth(!less);
    case BinOp::COMPARE_EQ:
    case BinOp::COMPARE_IDENTICAL: return truth(left == right);
    case BinOp::COMPARE_NE:
    case BinOp::COMPARE_NOT_IDENTICAL: return truth(left != right);
    default: return false;
    }
}

} // namespace Qvl::OMNodeOperands

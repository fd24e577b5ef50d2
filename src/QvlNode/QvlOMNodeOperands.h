// The stored form of an operator's operand, shared by the operator and comparison members of OMNode; the exact
// arithmetic and order of Ints, and the value of an operator over two Ints, shared with the evaluator's direct ways
// and the compiled forms.
#pragma once
#include <cstdint>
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

// The exact value of `left op right` for `+ - * /` over two Ints, when that value is an Int: false for a result
// past the Int range, a quotient with a remainder and a division by zero, whose values are not Ints.
inline bool exactIntArithmetic(BinOp binOp, OMInt left, OMInt right, OMInt& result) {
    switch (binOp) {
    case BinOp::ADD: return !__builtin_add_overflow(left, right, &result);
    case BinOp::SUBTRACT: return !__builtin_sub_overflow(left, right, &result);
    case BinOp::MULTIPLY: return !__builtin_mul_overflow(left, right, &result);
    case BinOp::DIVIDE:
        // The least Int divided by -1 is 2^63, past the range (and its remainder would overflow).
        if (right == 0 || (right == -1 && left == INT64_MIN) || left % right != 0) return false;
        result = left / right;
        return true;
    default: return false;
    }
}

// The double nearest to the exact value of `left op right` for `+ - * /` over two Ints (`right` not 0 for `/`),
// ties to even: the value of the results that exactIntArithmetic does not give.
double nearestIntArithmetic(BinOp binOp, OMInt left, OMInt right);

// Writes the value of `left op right` for `+ - * /` over two Ints into `node`: the Int where the exact value is
// one, else a Float (the nearest double), NaN for a division by zero. False when the write fails.
bool setIntArithmetic(IOMNode& node, BinOp binOp, OMInt left, OMInt right);

// The order of two numbers by their exact values.
enum class NumberOrder { LESS, EQUAL, GREATER, UNORDERED };

// An Int against a double, exactly (no rounding of the Int to a double); UNORDERED for NaN.
NumberOrder orderOfIntAndDouble(OMInt value, double other);

// The value of an operator over two Ints.
struct IntResult {
    bool isBool = false;
    bool truth = false;
    OMInt number = 0;
};

// The value the operator members give for two Ints, computed on the Ints: false for an operator without such a
// way, or where the value is no Int (see exactIntArithmetic), for which the general way runs. Both the order and
// the equality compare the Ints themselves, as the members do.
inline bool intOperationValue(BinOp binOp, OMInt left, OMInt right, IntResult& value) {
    const auto truth = [&value](bool result) {
        value.isBool = true;
        value.truth = result;
        return true;
    };
    switch (binOp) {
    case BinOp::ADD:
    case BinOp::SUBTRACT:
    case BinOp::MULTIPLY:
    case BinOp::DIVIDE: return exactIntArithmetic(binOp, left, right, value.number);
    case BinOp::COMPARE_LT: return truth(left < right);
    case BinOp::COMPARE_LE: return truth(left <= right);
    case BinOp::COMPARE_GT: return truth(left > right);
    case BinOp::COMPARE_GE: return truth(left >= right);
    case BinOp::COMPARE_EQ:
    case BinOp::COMPARE_IDENTICAL: return truth(left == right);
    case BinOp::COMPARE_NE:
    case BinOp::COMPARE_NOT_IDENTICAL: return truth(left != right);
    default: return false;
    }
}

} // namespace Qvl::OMNodeOperands

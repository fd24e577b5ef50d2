// Operator codes of the script language: binary, unary and ternary. The values are fixed: parsed
// expressions hold them and the printer and the evaluator select by them.
#pragma once
#include <cstdint>

namespace Qvl {

// Binary operators; 0, 1, 23 and 27 have no member. For the loops node1 is the condition, node2 the body.
enum class BinOp : uint32_t {
    INDEX = 2,
    MULTIPLY = 3,
    DIVIDE = 4,
    MODULO = 5,
    ADD = 6,
    SUBTRACT = 7,
    SHIFT_LEFT = 8,
    SHIFT_RIGHT = 9,
    COMPARE_LT = 10,
    COMPARE_LE = 11,
    COMPARE_GT = 12,
    COMPARE_GE = 13,
    COMPARE_EQ = 14,
    COMPARE_IDENTICAL = 15,
    COMPARE_NOT_IDENTICAL = 16,
    COMPARE_NE = 17,
    BIT_AND = 18,
    BIT_XOR = 19,
    BIT_OR = 20,
    BOOL_AND = 21,
    BOOL_OR = 22,
    ASSIGN = 24,
    COMMA = 25,
    SEMICOLON = 26,
    WHILE = 28,
    DO_WHILE = 29,
};

// Unary operators; the four increments and decrements are called directly on the variable's node.
enum class UnOp : uint32_t {
    PRE_DECREMENT = 2,
    PRE_INCREMENT = 3,
    POST_DECREMENT = 4,
    POST_INCREMENT = 5,
    NEGATIVE = 6,
    POSITIVE = 7,
    BOOL_NOT = 8,
    BIT_NOT = 9,
    TYPEOF = 10,
    RETURN = 11,
};

// Ternary operators: the first operand is the condition.
enum class TernOp : uint32_t {
    CONDITIONAL = 2,
    IF_ELSE = 3,
};

// Signed 64-bit integer type of Int values.
using OMInt = int64_t;

} // namespace Qvl

// The states of the script parser's character-driven state machine, which the number scanner shares.
#pragma once
#include <cstdint>

namespace Qvl {

// Values are fixed. The parser's own states take 0 to 73; 74 and 76 to 79 are the number scanner's.
enum class State : uint32_t {
    EXPRESSION_COMPLETE = 33,        // terminal: the expression (or number) ended
    OPERAND_EXPECTED = 45,           // initial state
    NUMBER_DIGITS = 74,              // integer digits
    NUMBER_FRACTION = 76,            // digits after the '.'
    NUMBER_EXPONENT_SIGN = 77,       // after 'e' or 'E': an optional sign
    NUMBER_EXPONENT_DIGITS = 78,     // decimal exponent digits
    NUMBER_AFTER_LEADING_ZERO = 79,  // after a leading '0' where a 0x prefix may follow
};

} // namespace Qvl

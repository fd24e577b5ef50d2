// The enumerations of the script parser: the states of its character-driven state machine and the parse types
// that tell a nested parse where it stops.
#pragma once
#include <cstdint>

namespace Qvl {

// Values are fixed: 0 to 74.
enum class State : uint32_t {
    AFTER_FIRST_EXPRESSION_IN_SCOPE = 0,      // after the first statement inside '{': ':' makes a map
    AFTER_EXPRESSION_IN_SCOPE = 1,            // after a statement inside braces: '}' closes, ';' or ',' separates
    INDEX_CLOSE_EXPECTED = 2,                 // after an index expression: expects ']'
    AFTER_ATTRIBUTE_VALUE = 3,                // map literal: expects ',' or '}'
    AFTER_PARAMETER_NAME = 4,                 // parameter list: expects ',' or ')'
    PAREN_CLOSE_EXPECTED = 5,                 // after a parenthesized sub-expression: expects ')'
    ARRAY_ELEMENT_EXPECTED = 6,               // array literal: an element or ']'
    AFTER_ARRAY_ELEMENT = 7,                  // array literal: expects ',' or ']'
    UNQUOTED_ATTRIBUTE_NAME = 8,              // map literal: unquoted attribute name
    COLON_EXPECTED = 9,                       // map literal: ':' after an attribute name
    DOUBLE_QUOTED_ATTRIBUTE_NAME = 10,        // map literal: inside a double-quoted name
    DOUBLE_QUOTED_ATTRIBUTE_NAME_ESCAPE = 11, // after '\' in a double-quoted name
    ATTRIBUTE_NAME_EXPECTED = 12,             // map literal: an attribute name or '}'
    SINGLE_QUOTED_ATTRIBUTE_NAME = 13,        // map literal: inside a single-quoted name
    SINGLE_QUOTED_ATTRIBUTE_NAME_ESCAPE = 14, // after '\' in a single-quoted name
    AFTER_EQUALS = 15,                        // after '=' in operator position
    AFTER_DOUBLE_EQUALS = 16,                 // after '=='
    AFTER_FUNCTION_KEYWORD = 17,              // after 'function': a name or '('
    AFTER_GREATER = 18,                       // after '>'
    AFTER_LESS = 19,                          // after '<' in operator position
    AFTER_EXCLAMATION = 20,                   // after '!' in operator position: expects '='
    AFTER_NOT_EQUALS = 21,                    // after '!='
    AFTER_NAME = 22,                          // after a name, keyword token or l-value
    AFTER_ARGUMENT = 23,                      // argument list: expects ',' or ')'
    ARGUMENT_EXPECTED = 24,                   // argument list: an argument or ')'
    AFTER_ARGUMENT_LIST = 25,                 // after the ')' of a call
    INDEX_START = 26,                         // after '[' behind an operand
    PROPERTY_NAME_START = 27,                 // after '.'
    PROPERTY_NAME = 28,                       // member name after '.'
    OPERATOR_EXPECTED = 29,                   // after an operand
    PARAMETER_LIST_EXPECTED = 30,             // function definition: expects '('
    AFTER_AMPERSAND = 31,                     // after '&'
    AFTER_BAR = 32,                           // after '|'
    EXPRESSION_COMPLETE = 33,                 // terminal: the expression (or number) ended
    HEREDOC_SECOND_LESS = 34,                 // after '<' where an operand is expected
    HEREDOC_NAME_START = 35,                  // here-document: blanks before the name
    HEREDOC_NAME = 36,                        // here-document: terminator name
    AFTER_HEREDOC_NAME = 37,                  // here-document: blanks up to the line end
    HEREDOC_AFTER_CR = 38,                    // here-document: after the CR of the header line
    HEREDOC_BODY = 39,                        // here-document: body lines
    DOUBLE_QUOTED_STRING = 40,                // inside a double-quoted string
    DOUBLE_QUOTED_STRING_ESCAPE = 41,         // after '\' in a double-quoted string
    FUNCTION_BODY = 42,                       // function definition: the body
    FUNCTION_NAME = 43,                       // function definition: the name
    WORD = 44,                                // a word being read; keywords dispatched at its end
    OPERAND_EXPECTED = 45,                    // initial state: an operand, a prefix operator or the end
    IF_OPEN_PAREN_EXPECTED = 46,              // after 'if': expects '('
    IF_CONDITION = 47,                        // 'if': parse the condition
    ATTRIBUTE_VALUE = 48,                     // map literal: the value after ':'
    AFTER_OPEN_BRACE = 49,                    // after '{' where an operand is expected
    PARAMETER_EXPECTED = 50,                  // parameter list: a name or ')'
    FUNCTION_BODY_OPEN_EXPECTED = 51,         // function definition: expects '{'
    FAILED = 52,                              // terminal: the expression failed
    SINGLE_QUOTED_STRING = 53,                // inside a single-quoted string
    SINGLE_QUOTED_STRING_ESCAPE = 54,         // after '\' in a single-quoted string
    DO_BODY = 55,                             // after 'do'
    WHILE_OPEN_PAREN_EXPECTED = 56,           // after 'while': expects '('
    WHILE_CONDITION = 57,                     // 'while': parse the condition
    FOR_OPEN_PAREN_EXPECTED = 58,             // after 'for': expects '('
    FOR_INITIALIZATION = 59,                  // 'for': initialization
    FOR_CONDITION = 60,                       // 'for': condition
    FOR_ITERATION = 61,                       // 'for': iteration
    FOR_BODY = 62,                            // 'for': body
    AFTER_PLUS = 63,                          // after '+' in operator position
    AFTER_MINUS = 64,                         // after '-' in operator position
    COMPOUND_ASSIGNMENT_CHECK = 65,           // after an operator that allows it: '=' makes a compound assignment
    PREFIX_PLUS = 66,                         // after '+' where an operand is expected
    PREFIX_MINUS = 67,                        // after '-' where an operand is expected
    COMMENT_START = 68,                       // '/' seen: consume it
    AFTER_SLASH = 69,                         // after '/': line comment, block comment or an operator
    LINE_COMMENT = 70,                        // inside a line comment
    BLOCK_COMMENT = 71,                       // inside a block comment
    BLOCK_COMMENT_AFTER_STAR = 72,            // block comment after '*'
    AFTER_QUESTION_MARK = 73,                 // after '?': the first option of '?:'
    READING_OVER = 74,                        // after a failure: the rest of the failed part is read over
};

// How a parse ended. A failed parse reads over what follows its failure by the lexical rules, bracket by
// bracket: to the end of the bracket it has open, after which it goes on with what follows that bracket,
// so that the parse ends where the grammar ends it (READ_OVER); or, with no bracket of its own open, up to
// the closing bracket of an enclosing parse, or at nest level 0 up to the line end that ends the statement,
// where it stops (STOPPED) and leaves that character to the enclosing parse.
enum class ParseEnd : uint8_t {
    SUCCEEDED = 0,
    READ_OVER = 1,
    STOPPED = 2,
};

// What a parse reads and where it stops. Every parse ends at the end of input, at a character that continues
// no operator in operator position, and at ')' or '}' where an operand is expected; at nest level 0 (and in
// the second option of a conditional that stands there) a line end ends a complete expression. The values
// differ in how they treat ',' and ';'.
enum class ParseType : uint32_t {
    STATEMENT = 0,        // a statement of a list or stream; the inside of parentheses: ',' is the comma operator
    ATTRIBUTE_VALUE = 1,  // the value of a map-literal attribute: ends at ','
    ARRAY_ELEMENT = 2,    // an element of an array literal: ends at ','
    ARGUMENT = 3,         // an argument of a call: ends at ','
    PARAMETER = 4,        // a parameter of a function definition: ends at ','
    BRANCH = 5,           // a branch of if/else, the body of while: ends at ',', consumes an ending ';'
    FOR_CLAUSE = 6,       // initialization, condition and iteration of for: ',' is the comma operator
    FOR_BODY = 7,         // the body of for: ends at ',', consumes an ending ';'
    ENCLOSED = 8,         // a condition, a statement inside braces, an index
    BLOCK_START = 9,      // the body of do and the first statement of a function body: '{}' is Undefined
    FIRST_OPTION = 10,    // the first option of '?:': ':' after a name ends it; ',' is an error
    COMMA_LIST = 11,      // like STATEMENT; no caller uses it
    RETURN_VALUE = 12,    // the value of return: ',' is an error, consumes an ending ';'
    SECOND_OPTION = 13,   // the second option of '?:': like ENCLOSED, and a line end ends it, once it has an
                          // operand, where a line end ends the conditional's statement
};

} // namespace Qvl

// The checking macros that give every fallible function its shape: a result, a one-pass block, and checks
// that log a fixed text and leave the block.
//
//     bool retVal = false;
//     QVL_BLOCK_BEGIN
//         SANITY_CHECK(input);
//         ASSIGN_TYPED(Object, obj, objPtr);
//         retVal = true;
//     QVL_BLOCK_END
//     return retVal;
//
// Every way out of the block other than reaching its end sets the leave flag `qvlLeave`. A nested block
// (QVL_NESTED_BEGIN/END, or any loop followed by QVL_LEAVE_IF_LEFT) shares the function's flag, and the
// enclosing block is left right after the nested one ends when the flag is set. A check inside a `switch`
// must be wrapped in a nested block, since `break` there leaves only the switch.
#pragma once
#include <memory>

#include "QvlLogger/QvlLogger.h"

#define QVL_BLOCK_BEGIN         \
    bool qvlLeave = false;      \
    do {
#define QVL_BLOCK_END \
    }                 \
    while (false);    \
    (void)qvlLeave;

#define QVL_NESTED_BEGIN do {
#define QVL_NESTED_END \
    }                  \
    while (false);     \
    if (qvlLeave) break;

// Leaves the block without logging (an early exit, successful or not).
#define QVL_LEAVE        \
    {                    \
        qvlLeave = true; \
        break;           \
    }
// After a loop that may have been left by a check: leave the enclosing block as well.
#define QVL_LEAVE_IF_LEFT \
    if (qvlLeave) break;

#define QVL_CHECK_FAIL(logFn, text)                                      \
    {                                                                    \
        ::Qvl::Logger::logFn(__FILE__, __LINE__, QVL_SIGNATURE, text);   \
        QVL_LEAVE                                                        \
    }

// The line a failed SANITY_CHECK logs, for the text of its condition.
#define QVL_SANITY_CHECK_TEXT(text) "SANITY_CHECK failed: '" text "' evaluates to false"

#define SANITY_CHECK(cond) SANITY_CHECK_AS(#cond, cond)

// A SANITY_CHECK that logs `text` (a string literal) in place of its own condition: for a condition that
// reads what the text names another way, such as a field of an operation's frame
// (`SANITY_CHECK_AS("parseSuccess", frame->parseSuccess)` logs what `SANITY_CHECK(parseSuccess)` logs).
#define SANITY_CHECK_AS(text, cond) \
    if (!(cond)) QVL_CHECK_FAIL(logError, QVL_SANITY_CHECK_TEXT(text))

#define VERIFY(cond) VERIFY_AS(#cond, cond)

// A VERIFY that logs `text` (a string literal) in place of its own condition, as SANITY_CHECK_AS does.
#define VERIFY_AS(text, cond) \
    if (!(cond)) QVL_CHECK_FAIL(logError, "VERIFY failed: '" text "' evaluates to false")

#define EXPECTED(cond)                                                                                  \
    if (!(cond)) {                                                                                      \
        ::Qvl::Logger::logWarning(__FILE__, __LINE__, QVL_SIGNATURE,                                    \
                                  "EXPECTED failed: '" #cond "' evaluates to false");                   \
    }

// Assigns, then requires the variable to convert to true.
#define ASSIGN(var, ...)   \
    var = (__VA_ARGS__);   \
    if (!(var)) QVL_CHECK_FAIL(logError, "ASSIGN failed: '" #var " = " #__VA_ARGS__ ";'")

// Declares `var` as a shared handle to Type holding the expression's dynamic cast; it must not be empty.
#define ASSIGN_TYPED(Type, var, ...)                                                   \
    std::shared_ptr<Type> var = std::dynamic_pointer_cast<Type>(__VA_ARGS__);          \
    if (!(var)) QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: '" #Type " " #var " = " #__VA_ARGS__ ";'")

#define ASSIGN_CONST_TYPED(Type, var, ...)                                                    \
    std::shared_ptr<const Type> var = std::dynamic_pointer_cast<const Type>(__VA_ARGS__);     \
    if (!(var))                                                                               \
    QVL_CHECK_FAIL(logError, "ASSIGN_CONST_TYPED failed: '" #Type " " #var " = " #__VA_ARGS__ ";'")

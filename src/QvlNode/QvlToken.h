// The reserved words of the script language in one table: statement keywords, literal words and built-in
// functions. The table makes the `Token` values, the word lookups of the parser and the printer
// (QvlOMStoredTokens.cpp) and, in src/QvlBuiltins, the declarations of the built-in bodies and the dispatcher's
// switches.
#pragma once
#include <cstdint>

// One row per word:
//
//     KEYWORD(token, value, word)               a statement keyword or a literal word
//     BUILTIN(token, value, word, form, body)   a built-in function: how the dispatcher calls it (the forms
//                                               are listed in QvlBuiltins/QvlBuiltins.h) and its body there
//
// Values are fixed: expressions store them and the built-in dispatch selects by them. Values 0 to 66 follow
// the ascending byte order of their words; 28 is `Token::_none`, and 32 and 56 stay unused. The rows stand
// in the order in which the word table is filled, which a failing definition makes visible (the filling
// stops there). The body column is only a name until src/QvlBuiltins expands the table; the folders below
// it never resolve it.
//
// Adding a built-in: one BUILTIN row at the end with the next value (67 on), and its body in src/QvlBuiltins.
// clang-format off
#define QVL_TOKEN_TABLE(KEYWORD, BUILTIN)                                                              \
    KEYWORD(_break, 1, "break")                                                                        \
    KEYWORD(_debugger, 2, "debugger")                                                                  \
    KEYWORD(_do, 4, "do")                                                                              \
    KEYWORD(_else, 5, "else")                                                                          \
    KEYWORD(_false, 10, "false")                                                                       \
    KEYWORD(_for, 16, "for")                                                                           \
    KEYWORD(_function, 17, "function")                                                                 \
    BUILTIN(_getEnv, 18, "getEnv", PLAIN, ftn_getEnv)                                                  \
    KEYWORD(_if, 19, "if")                                                                             \
    BUILTIN(_indexOf, 20, "indexOf", PLAIN, ftn_indexOf)                                               \
    BUILTIN(_isNaN, 21, "isNaN", PLAIN, ftn_isNaN)                                                     \
    BUILTIN(_length, 22, "length", RESUMABLE, ftn_length_yielding)                                     \
    KEYWORD(_NaN, 27, "NaN")                                                                           \
    KEYWORD(_null, 29, "null")                                                                         \
    BUILTIN(_quit, 40, "quit", PLAIN, ftn_quit)                                                        \
    BUILTIN(_reference, 42, "reference", RESUMABLE_WITH_NEW_VALUE, ftn_reference_yielding)            \
    KEYWORD(_return, 43, "return")                                                                     \
    BUILTIN(_stringify, 53, "stringify", PLAIN, ftn_stringify)                                         \
    BUILTIN(_substr, 54, "substr", PLAIN, ftn_substr)                                                  \
    BUILTIN(_toLowerCase, 57, "toLowerCase", PLAIN, ftn_toLowerCase)                                   \
    BUILTIN(_toString, 58, "toString", PLAIN, ftn_toString)                                            \
    BUILTIN(_toUpperCase, 59, "toUpperCase", PLAIN, ftn_toUpperCase)                                   \
    KEYWORD(_true, 60, "true")                                                                         \
    KEYWORD(_typeof, 61, "typeof")                                                                     \
    KEYWORD(_undefined, 62, "undefined")                                                               \
    KEYWORD(_var, 63, "var")                                                                           \
    KEYWORD(_while, 64, "while")                                                                       \
    BUILTIN(_abs, 0, "abs", PLAIN, ftn_abs)                                                            \
    BUILTIN(_dirExists, 3, "dirExists", PLAIN, ftn_dirExists)                                          \
    BUILTIN(_enquote, 6, "enquote", PLAIN, ftn_enquote)                                                \
    BUILTIN(_eval, 7, "eval", RESUMABLE, ftn_eval_yielding)                                            \
    BUILTIN(_evalScript, 8, "evalScript", RESUMABLE, ftn_evalScript_yielding)                          \
    BUILTIN(_exit, 9, "exit", RESUMABLE, ftn_exit_yielding)                                            \
    BUILTIN(_fileClose, 11, "fileClose", PLAIN, ftn_fileClose)                                         \
    BUILTIN(_fileExists, 12, "fileExists", PLAIN, ftn_fileExists)                                      \
    BUILTIN(_fileOpen, 13, "fileOpen", PLAIN, ftn_fileOpen)                                            \
    BUILTIN(_fileRead, 14, "fileRead", PLAIN, ftn_fileRead)                                            \
    BUILTIN(_fileWrite, 15, "fileWrite", PLAIN, ftn_fileWrite)                                         \
    BUILTIN(_logError, 23, "logError", PLAIN, ftn_logError)                                            \
    BUILTIN(_logNote, 24, "logNote", PLAIN, ftn_logNote)                                               \
    BUILTIN(_logTrace, 25, "logTrace", PLAIN, ftn_logTrace)                                            \
    BUILTIN(_logWarning, 26, "logWarning", PLAIN, ftn_logWarning)                                      \
    BUILTIN(_output, 30, "output", RESUMABLE_WITH_STREAM, ftn_output_yielding)                         \
    BUILTIN(_parentPath, 31, "parentPath", PLAIN, ftn_parentPath)                                      \
    BUILTIN(_parseFloat, 33, "parseFloat", PLAIN, ftn_parseFloat)                                      \
    BUILTIN(_parseInt, 34, "parseInt", PLAIN, ftn_parseInt)                                            \
    BUILTIN(_parseScript, 35, "parseScript", RESUMABLE, ftn_parseScript_yielding)                      \
    BUILTIN(_pathSegmentFromLeft, 36, "pathSegmentFromLeft", PLAIN, ftn_pathSegmentFromLeft)           \
    BUILTIN(_pathSegmentFromRight, 37, "pathSegmentFromRight", PLAIN, ftn_pathSegmentFromRight)        \
    BUILTIN(_pop, 38, "pop", PLAIN, ftn_pop)                                                           \
    BUILTIN(_push, 39, "push", PLAIN_WITH_SOURCE, ftn_push)                                            \
    BUILTIN(_readFile, 41, "readFile", PLAIN, ftn_readFile)                                            \
    BUILTIN(_scriptFilePath, 44, "scriptFilePath", PLAIN, ftn_scriptFilePath)                          \
    BUILTIN(_sendData, 45, "sendData", RESUMABLE, ftn_sendData_yielding)                               \
    BUILTIN(_setDataRequestCallBack, 46, "setDataRequestCallBack", PLAIN, ftn_setDataRequestCallBack)  \
    BUILTIN(_size, 47, "size", PLAIN, ftn_size)                                                        \
    BUILTIN(_sqr, 48, "sqr", PLAIN, ftn_sqr)                                                           \
    BUILTIN(_sqrt, 49, "sqrt", PLAIN, ftn_sqrt)                                                        \
    BUILTIN(_stdErr, 50, "stdErr", RESUMABLE, ftn_stdErr_yielding)                                     \
    BUILTIN(_stdIn, 51, "stdIn", RESUMABLE, ftn_stdIn_yielding)                                        \
    BUILTIN(_stdOut, 52, "stdOut", RESUMABLE, ftn_stdOut_yielding)                                     \
    BUILTIN(_sysInfo, 55, "sysInfo", PLAIN, ftn_sysInfo)                                               \
    BUILTIN(_writeFile, 65, "writeFile", PLAIN, ftn_writeFile)                                         \
    BUILTIN(_yield, 66, "yield", RESUMABLE, ftn_yield_yielding)
// clang-format on

// A row macro for the expansions that take only one kind of row.
#define QVL_TOKEN_NO_ROW(...)

#define QVL_TOKEN_ENUMERATOR(token, value, ...) token = value,
enum class Token : uint32_t {
    QVL_TOKEN_TABLE(QVL_TOKEN_ENUMERATOR, QVL_TOKEN_ENUMERATOR)
    // No word: what the lookups give for every text outside the table.
    _none = 28,
};
#undef QVL_TOKEN_ENUMERATOR

// The built-in functions of the script language: the declarations of their bodies, made from the token table
// (QvlNode/QvlToken.h) by each built-in's call form. The dispatcher (QvlBuiltinsDispatch.cpp) calls them by
// the same table; the bodies are in the QvlBuiltins*.cpp files, grouped by what they work on.
#pragma once
#include <memory>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlToken.h"

namespace Qvl {

class OMExpressionLValueResolution;
class OutputStream;

// The call forms: what the dispatcher passes to the body of a built-in. Argument i of the call is
// resolution.getArgument(i); the node a built-in is called on (s in s.length()) is argument 0.
//
//   PLAIN                     runs in one step; the value it returns is the value of the call (an empty
//                             handle: none).
//   PLAIN_WITH_SOURCE         the same, and it gets the call's argument expressions as written (empty
//                             without an argument list).
//   RESUMABLE                 a resumable operation, called again on each slice until it has finished; it
//                             leaves the value of the call in `result`, which it empties when it starts.
//   RESUMABLE_WITH_NEW_VALUE  the same, and it gets the value assigned to the call (empty for a read); the
//                             node written is left there.
//   RESUMABLE_WITH_STREAM     the same, and it gets the stream to write to (an empty handle: standard output).
#define QVL_BUILTIN_SIGNATURE_PLAIN(body) \
    OMNodePtr body(AccessType accessType, const OMScopePtr& scope, OMExpressionLValueResolution& resolution)
#define QVL_BUILTIN_SIGNATURE_PLAIN_WITH_SOURCE(body)                                                           \
    OMNodePtr body(AccessType accessType, const OMScopePtr& scope, OMExpressionLValueResolution& resolution, \
                   const OMArgList& argumentExpressions)
#define QVL_BUILTIN_SIGNATURE_RESUMABLE(body)                                                            \
    void body(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope, \
              OMExpressionLValueResolution& resolution)
#define QVL_BUILTIN_SIGNATURE_RESUMABLE_WITH_NEW_VALUE(body)                                             \
    void body(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope, \
              OMExpressionLValueResolution& resolution, OMNodePtr& newValue)
#define QVL_BUILTIN_SIGNATURE_RESUMABLE_WITH_STREAM(body)                                                \
    void body(const TaskPtr& task, OMNodePtr& result, AccessType accessType, const OMScopePtr& scope, \
              OMExpressionLValueResolution& resolution, const std::shared_ptr<OutputStream>& outputStream)

namespace Builtins {

#define QVL_BUILTIN_DECLARATION(token, value, word, form, body) QVL_BUILTIN_SIGNATURE_##form(body);
QVL_TOKEN_TABLE(QVL_TOKEN_NO_ROW, QVL_BUILTIN_DECLARATION)
#undef QVL_BUILTIN_DECLARATION

} // namespace Builtins
} // namespace Qvl

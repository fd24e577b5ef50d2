// The built-in functions on the environment and the program log: getEnv, logError, logWarning, logNote and
// logTrace.
#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPlatform/QvlPlatformEnv.h"

namespace Qvl {

OMNodePtr Builtins::ftn_getEnv(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string name;
        if (!Builtins::argumentText(*thisNode, name, *result)) QVL_LEAVE
        // An unset variable reads as the empty text, and so does a name that holds a NUL byte, which names none.
        std::string value;
        if (!Platform::getEnv(name, value)) value.clear();
        result->set(value);
    QVL_BLOCK_END
    return result;
}

// The log built-ins write the text of argument 0 at their level, with their own signature in the line, and
// give argument 0 itself as their value; without argument 0 they have no value. Only a container's text can fail
// (nested deeper than the walk limit, or past the text cap): it is made whatever the level, and a failure writes
// nothing and is the value, the Error. Any other value's text is made only for a line that is written.
#define QVL_LOG_BUILTIN(logMacro)                                                       \
    OMNodePtr retVal;                                                                   \
    QVL_BLOCK_BEGIN                                                                     \
        const OMNodePtr thisNode = resolution.getArgument(0);                           \
        SANITY_CHECK(thisNode);                                                         \
        const OMType type = thisNode->getType();                                        \
        if (type != OMType::Array && type != OMType::Map) {                             \
            logMacro(thisNode->getAsString());                                          \
            retVal = thisNode;                                                          \
            QVL_LEAVE                                                                   \
        }                                                                               \
        std::string text;                                                               \
        const std::shared_ptr<OMStored> failure = OMStored::undefinedFactory();         \
        if (!Builtins::argumentText(*thisNode, text, *failure)) {                       \
            retVal = failure;                                                           \
            QVL_LEAVE                                                                   \
        }                                                                               \
        logMacro(text);                                                                 \
        retVal = thisNode;                                                              \
    QVL_BLOCK_END                                                                       \
    return retVal;

OMNodePtr Builtins::ftn_logError(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    QVL_LOG_BUILTIN(LOG_ERROR)
}

OMNodePtr Builtins::ftn_logWarning(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    QVL_LOG_BUILTIN(LOG_WARNING)
}

OMNodePtr Builtins::ftn_logNote(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    QVL_LOG_BUILTIN(LOG_NOTE)
}

OMNodePtr Builtins::ftn_logTrace(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    QVL_LOG_BUILTIN(LOG_TRACE)
}

#undef QVL_LOG_BUILTIN

} // namespace Qvl

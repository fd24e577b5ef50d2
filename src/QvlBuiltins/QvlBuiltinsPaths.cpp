// The built-in functions on path texts: parentPath, pathSegmentFromLeft and pathSegmentFromRight.
#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlUtils/QvlDirs.h"

namespace Qvl {

namespace {

// The segment of a path at a position counted from the left or the right, with an optional separator.
OMNodePtr pathSegment(OMExpressionLValueResolution& resolution, bool fromLeft) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        if (!Builtins::hasArguments(resolution, 1)) QVL_LEAVE
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        const uint64_t argumentCount = resolution.getArgumentCount();
        // A negative or NaN position becomes a huge unsigned one: out of range, the empty text.
        uint64_t index = 0;
        if (argumentCount >= 2) {
            const OMNodePtr idxNode = resolution.getArgument(1);
            SANITY_CHECK(idxNode);
            index = static_cast<uint64_t>(Builtins::toInt64(idxNode->getAsNum()));
        }
        // 0: the separator is the one of '/' and '\\' that cuts the path into more pieces.
        char separator = 0;
        if (argumentCount >= 3) {
            const OMNodePtr separatorNode = resolution.getArgument(2);
            SANITY_CHECK(separatorNode);
            std::string separatorText;
            if (!Builtins::argumentText(*separatorNode, separatorText, *result)) QVL_LEAVE
            if (!separatorText.empty()) separator = separatorText[0];
        }
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        result->set(fromLeft ? Dirs::getPathSegmentFromLeft(path, index, separator)
                             : Dirs::getPathSegmentFromRight(path, index, separator));
    QVL_BLOCK_END
    return result;
}

} // namespace

OMNodePtr Builtins::ftn_parentPath(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        std::string path;
        if (!Builtins::argumentText(*thisNode, path, *result)) QVL_LEAVE
        result->set(Dirs::getParentPath(path, Dirs::PATH_SEPARATOR));
    QVL_BLOCK_END
    return result;
}

OMNodePtr Builtins::ftn_pathSegmentFromLeft(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    return pathSegment(resolution, true);
}

OMNodePtr Builtins::ftn_pathSegmentFromRight(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    return pathSegment(resolution, false);
}

} // namespace Qvl

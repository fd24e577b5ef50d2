// The built-in functions on arrays and containers: push, pop and size.
#include "QvlBuiltins/QvlBuiltins.h"
#include "QvlBuiltins/QvlBuiltinsSupport.h"
#include "QvlExpression/QvlOMExpressionLValueResolution.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

OMNodePtr Builtins::ftn_pop(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    OMNodePtr retVal = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        // The element itself, taken out of the Array; a new Undefined node for an empty Array or no Array.
        retVal = thisNode->pop();
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr Builtins::ftn_push(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution,
                             const OMArgList& argumentExpressions) {
    std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    OMNodePtr retVal = result;
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        OMNodePtr pushNode = resolution.getArgument(1);
        SANITY_CHECK(pushNode);
        // The node itself is appended, not a copy; but a literal of the parsed script (a value that is its
        // own argument expression) is appended as a clone, so that the script text never changes.
        const size_t sourcePosition = resolution.isThisNodePassed() ? 0 : 1;
        if (argumentExpressions && sourcePosition < argumentExpressions->size()) {
            pushNode = OMNode::detachLiteral(pushNode, (*argumentExpressions)[sourcePosition]);
        }
        if (thisNode->push(pushNode)) {
            retVal = pushNode;
            QVL_LEAVE
        }
        OMNode::logScriptError("push failed");
        SANITY_CHECK(result->setError());
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr Builtins::ftn_size(AccessType, const OMScopePtr&, OMExpressionLValueResolution& resolution) {
    const std::shared_ptr<OMStored> result = OMStored::undefinedFactory();
    QVL_BLOCK_BEGIN
        const OMNodePtr thisNode = resolution.getArgument(0);
        SANITY_CHECK(thisNode);
        result->set(static_cast<int64_t>(thisNode->getSize()));
    QVL_BLOCK_END
    return result;
}

} // namespace Qvl

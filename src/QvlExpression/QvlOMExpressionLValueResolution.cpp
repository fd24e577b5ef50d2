// The resolution record of an l-value evaluation: argument numbering with and without a passed this-node.
#include "QvlExpression/QvlOMExpressionLValueResolution.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

OMNodePtr OMExpressionLValueResolution::getArgument(uint64_t index) const {
    const bool thisNodePassed = isThisNodePassed();
    if (thisNodePassed && index == 0) return fThisNode;
    // Tested after the this-node, so argument 0 is still found without a list; the empty handle
    // lets the name l-value fall back to the scope.
    if (!fResolvedArgumentList) return OMNodePtr();
    // Index 0 has already returned when a this-node is passed, so the subtraction cannot wrap;
    // index 2 then reads position 1.
    const uint64_t position = thisNodePassed ? index - 1 : index;
    if (position >= fResolvedArgumentList->size()) return OMStored::undefinedFactory();
    return (*fResolvedArgumentList)[position];
}

bool OMExpressionLValueResolution::setThisNode(const OMNodePtr& thisNode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(thisNode);
        // Reached only with a non-empty handle, so a refused call keeps the earlier this-node.
        fThisNode = thisNode;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

uint64_t OMExpressionLValueResolution::getArgumentCount() const {
    const uint64_t listed = fResolvedArgumentList ? fResolvedArgumentList->size() : 0;
    return isThisNodePassed() ? listed + 1 : listed;
}

void OMExpressionLValueResolution::reset() {
    // A flag left set would keep a later this-node from being argument 0.
    fOmitThisArgument = false;
    fResolvedArgumentList.reset();
    fThisNode.reset();
}

} // namespace Qvl

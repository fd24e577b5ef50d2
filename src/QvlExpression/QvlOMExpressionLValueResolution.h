// The record an l-value evaluation fills when it resolves its parent and its arguments: the resolved
// arguments, the resolved parent (the this-node) and whether the this-node is passed as argument 0.
#pragma once
#include <cstdint>
#include <memory>

#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

// One record lives in the frame of each l-value evaluation. Argument numbering: while a this-node is set
// and not omitted, it is argument 0 and the resolved arguments follow, so that s.length() and length(s), or
// a.push(v) and push(a, v), present the same arguments to the callee.
class OMExpressionLValueResolution {
public:
    OMExpressionLValueResolution() = default;
    OMExpressionLValueResolution(const OMExpressionLValueResolution&) = default;
    OMExpressionLValueResolution& operator=(const OMExpressionLValueResolution&) = default;
    virtual ~OMExpressionLValueResolution() = default;

    // Argument i: the this-node for 0 when it is passed; an empty handle without a resolved list; a new
    // Undefined node at or past the end of the list.
    virtual OMNodePtr getArgument(uint64_t index) const;
    virtual bool getOmitThisArgument() const { return fOmitThisArgument; }
    virtual const OMNodePtr& getThisNode() const { return fThisNode; }
    virtual void setOmitThisArgument(bool omitThisArgument) { fOmitThisArgument = omitThisArgument; }
    // Refuses an empty handle (logged).
    virtual bool setThisNode(const OMNodePtr& thisNode);

    // The number of resolved arguments, plus one for a passed this-node.
    uint64_t getArgumentCount() const;
    // True when the this-node is set and not omitted.
    bool isThisNodePassed() const { return fThisNode && !fOmitThisArgument; }
    // Back to the state of a new record.
    void reset();

    // Set when the callee is a script function found in the this-node: the this-node is then not an argument.
    bool fOmitThisArgument = false;
    // The evaluated arguments in order; empty when the l-value has no argument list.
    OMArgList fResolvedArgumentList;
    // The resolved parent.
    OMNodePtr fThisNode;
};

} // namespace Qvl

// The stored form of an operator's operand, shared by the operator and comparison members of OMNode.
#pragma once
#include <memory>

#include "QvlNode/QvlOMStored.h"

namespace Qvl::OMNodeOperands {

// A stored node answers with itself through a virtual call; any other node gets a stored copy of its value.
inline std::shared_ptr<OMStored> storedFormOf(IOMNode& node) {
    if (std::shared_ptr<OMStored> self = node.getOMStoredPtr()) return self;
    return OMStored::rewrapFactory(node);
}

// The stored form of a read-only operand for the length of one operation: a stored node is read in place
// (the caller holds it for that long), any other node through a stored copy of its value held here.
class ReadOnlyStoredForm {
public:
    explicit ReadOnlyStoredForm(const IOMNode& node) : fNode(node.asStoredNode()) {
        if (!fNode) {
            fCopy = OMStored::rewrapFactory(node);
            fNode = fCopy.get();
        }
    }
    const OMStored* operator->() const { return fNode; }
    const OMStored& operator*() const { return *fNode; }
    explicit operator bool() const { return fNode != nullptr; }

private:
    const OMStored* fNode;
    std::shared_ptr<const OMStored> fCopy;
};

inline ReadOnlyStoredForm storedFormOf(const IOMNode& node) { return ReadOnlyStoredForm(node); }

} // namespace Qvl::OMNodeOperands

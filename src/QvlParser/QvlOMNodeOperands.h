// The stored form of an operator's operand, shared by the operator and comparison members of OMNode.
#pragma once
#include <memory>

#include "QvlParser/QvlOMStored.h"

namespace Qvl::OMNodeOperands {

// A stored node answers with itself through a virtual call; any other node gets a stored copy of its value.
inline std::shared_ptr<OMStored> storedFormOf(IOMNode& node) {
    if (std::shared_ptr<OMStored> self = node.getOMStoredPtr()) return self;
    return OMStored::rewrapFactory(node);
}

// Asking a node for its own stored handle changes nothing in it, so a read-only operand may be asked too.
inline std::shared_ptr<const OMStored> storedFormOf(const IOMNode& node) {
    if (std::shared_ptr<const OMStored> self = const_cast<IOMNode&>(node).getOMStoredPtr()) return self;
    return OMStored::rewrapFactory(node);
}

} // namespace Qvl::OMNodeOperands

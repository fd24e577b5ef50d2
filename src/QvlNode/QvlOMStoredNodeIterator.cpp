// The child iterator of stored Array and Map nodes, over a snapshot of the children.
#include "QvlNode/QvlOMStoredNodeIterator.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

// Copies the node's child handles into fChildren or fEntries, as fType says, after which the walk
// is only fPosition moving over that vector. The node is asked again just for the permissions of a
// Map child.
OMStoredNodeIterator::OMStoredNodeIterator(const std::shared_ptr<const OMStored>& node)
    : IOMNodeIterator(node), fOMStoredNode(node) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fOMStoredNode);
        fType = fOMStoredNode->getType();
        if (fType == OMType::Array) {
            OMArray::const_iterator it;
            if (!fOMStoredNode->getArray(it)) {
                // With the type back at Undefined, childCount() reads the empty fChildren, so the
                // walk starts at its end.
                fType = OMType::Undefined;
                QVL_LEAVE
            }
            fChildren.reserve(fOMStoredNode->getSize());
            for (; !fOMStoredNode->atEnd(it); ++it) fChildren.push_back(*it);
        } else if (fType == OMType::Map) {
            OMMap::const_iterator it;
            if (!fOMStoredNode->getMap(it)) {
                fType = OMType::Undefined;
                QVL_LEAVE
            }
            fEntries.reserve(fOMStoredNode->getSize());
            for (; !fOMStoredNode->atEnd(it); ++it) fEntries.emplace_back(it->first, it->second);
        }
    QVL_BLOCK_END
}

bool OMStoredNodeIterator::atEnd() const { return fPosition >= childCount(); }

size_t OMStoredNodeIterator::getIndex() const {
    if (fType != OMType::Array) return static_cast<size_t>(-1);
    return fPosition;
}

std::string OMStoredNodeIterator::getKey() const {
    // Not bounded by the size: after the last of three elements this gives "3", while a Map at its
    // end gives an empty key.
    if (fType == OMType::Array) return std::to_string(fPosition);
    if (fType == OMType::Map && fPosition < fEntries.size()) return fEntries[fPosition].first;
    return std::string();
}

OMStoredNodeIterator& OMStoredNodeIterator::operator++() {
    // Stopping at childCount() makes a further advance at the end harmless.
    if (fPosition < childCount()) ++fPosition;
    return *this;
}

OMNodePtr OMStoredNodeIterator::operator*() const {
    if (fPosition >= childCount()) return nullptr;
    if (fType != OMType::Map) return fChildren[fPosition];
    const auto& [key, child] = fEntries[fPosition];
    // A denied entry keeps its place in the walk, and getKey() still names it.
    if ((fOMStoredNode->getAttrPermissions(key) & OMStored::PERMISSION_READ) == 0) return OMStored::errorFactory();
    return child;
}

OMStoredNodeIterator OMStoredNodeIterator::operator++(int) {
    // This copies the whole snapshot, so ++it is much cheaper on large containers.
    OMStoredNodeIterator before(*this);
    ++(*this);
    return before;
}

} // namespace Qvl

// The child iterator of stored Array and Map nodes.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

// Walks the children of one stored node: an Array in index order, a Map in ascending byte order of its
// keys; any other node has no children. The iterator works on a snapshot of the child handles (and, for a
// Map, the keys) taken when it is made, so a container changed by other code while a walk is suspended
// never leaves it dangling: the walk sees the children as they were when it started. A Map child is still
// read under the permission bits the node has at the time it is read.
class OMStoredNodeIterator : public IOMNodeIterator {
public:
    explicit OMStoredNodeIterator(const std::shared_ptr<const OMStored>& node);
    OMStoredNodeIterator(const OMStoredNodeIterator& other) = default;
    ~OMStoredNodeIterator() override = default;

    bool atEnd() const override;
    size_t getIndex() const override;
    std::string getKey() const override;
    OMStoredNodeIterator& operator++() override;
    OMNodePtr operator*() const override;
    // A copy standing on the current child; this iterator then advances.
    virtual OMStoredNodeIterator operator++(int);

protected:
    std::shared_ptr<const OMStored> fOMStoredNode;
    // What was iterated: the node's type when the snapshot was taken.
    OMType fType = OMType::Undefined;
    // The children of an Array.
    std::vector<OMNodePtr> fChildren;
    // The entries of a Map, key and child together (one buffer for both).
    std::vector<std::pair<std::string, OMNodePtr>> fEntries;
    size_t fPosition = 0;

private:
    size_t childCount() const { return fType == OMType::Map ? fEntries.size() : fChildren.size(); }
};

} // namespace Qvl

// The exact segment of a reference path: one key of a Map or one index of an Array, reached (and under SET
// or GET_CREATE created) through the node's own child access.
#pragma once
#include <memory>
#include <string>

#include "QvlPath/QvlMatchNode.h"

namespace Qvl {

// A name made only of decimal digits (fitting in 64 bits) is an Array index, any other name a Map key. The
// level range is stored but plays no part: the segment always goes exactly one level down.
class MatchNodeExactMatch : public virtual MatchNode {
public:
    MatchNodeExactMatch(const std::string& indexOrAttrName, uint64_t from, uint64_t to);

    static std::shared_ptr<MatchNode> factory(const std::shared_ptr<MatchNode>& parent,
                                              const std::string& indexOrAttrName, uint64_t from, uint64_t to);

    // SET and GET_CREATE first turn an Undefined or Null node into the container the name asks for; a node of
    // another kind than that container fails the walk without a message. Under SET the child is reached with
    // GET_CREATE, so that a missing child is made on the way; the last segment assigns the value to it.
    void traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                           AccessType accessType, IOMNode& setOMNode) override;

    const std::string& getIndexOrAttrName() const { return fIndexOrAttrName; }

private:
    std::string fIndexOrAttrName;
};

} // namespace Qvl

// The function segment of a reference path ("count()", "name()", "select()" or a script function): it
// collects the matches of the rest of the path below a node and replaces them by one computed node.
#pragma once
#include <memory>
#include <string>

#include "QvlPath/QvlMatchNode.h"

namespace Qvl {

// A function segment consumes no level: the rest of the path starts at the node the segment is given, and
// everything the rest registers arrives in this node's own list, since its registerMatch never forwards. At
// each computation the list and the set of seen nodes are emptied, so every computation sees the whole rest
// of the path below its node. The computed node then goes to the previous segment, or, at the root, into the
// (emptied) own list.
//
// A script function of the segment's name, looked up in the walk's scope, is asked twice: in the IGNORE phase
// before the rest of the path runs below a node (`this` is "ignore", the arguments the node's container and
// its key there; a Bool true skips the node), and in the PROCESS phase for the computed node (`this` is
// "process", the argument an Array of the matches). The built-in names count, name and select are never
// asked in the IGNORE phase.
class MatchNodeFunction : public virtual MatchNode {
public:
    explicit MatchNodeFunction(const std::string& functionName);

    static std::shared_ptr<MatchNode> factory(const std::shared_ptr<MatchNode>& parent,
                                              const std::string& functionName);

    bool registerMatch(const OMNodePtr& omNode) override;
    void traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                           AccessType accessType, IOMNode& setOMNode) override;

    const std::string& getFunctionName() const { return fFunctionName; }

private:
    std::string fFunctionName;
};

} // namespace Qvl

// The match node: one compiled segment of a reference path, chained root first, and the resumable walk that
// runs a chain over a node tree and gathers the matches at the root.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

// What a script path function is asked: whether to skip a node (IGNORE) or to compute the node that stands
// for the matches below it (PROCESS).
enum class FunctionPhase : uint32_t { NONE = 0, IGNORE = 1, PROCESS = 2 };

// A chain is built for one access and released after it. Each node hands the object-model nodes its segment
// accepts to the next segment (fChild); the last segment registers them, and registration travels up the
// weak parent links to the root, which keeps them in order without duplicates. A function segment stops that
// travel: it collects the matches of the rest of the path and registers one computed node instead.
//
// fLevel counts how many levels below the node it was started on a segment is walking; it rises and falls
// symmetrically and is 0 whenever no walk of the segment is under way. fFrom..fTo is the range of levels at
// which the segment accepts children (1..1 for every kind but the regular expressions).
class MatchNode {
public:
    // The largest unsigned 64-bit value: an unbounded level, and the index of a child that has none.
    static constexpr uint64_t UNBOUNDED = std::numeric_limits<uint64_t>::max();
    // A walk nested deeper than this many segment calls (a path of many segments, a "*" over a tree deeper than
    // that) fails as a whole, with "path walk nested deeper than 1000 levels", instead of exhausting the stack or
    // giving a result with its deeper part left out.
    static constexpr size_t MAX_WALK_DEPTH = 1000;
    static constexpr const char* WALK_TOO_DEEP_TEXT = "path walk nested deeper than 1000 levels";

    MatchNode(uint64_t from, uint64_t to);
    MatchNode(const MatchNode&) = delete;
    MatchNode& operator=(const MatchNode&) = delete;

    // Whether the child under the iterator is accepted; every child in the base.
    virtual bool isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const;
    virtual ~MatchNode();
    virtual std::shared_ptr<MatchNode> getChild() const;
    // The registered matches in registration order; empty when nothing was registered.
    virtual const OMArgList& getMatches() const;
    // Forwards the match to the previous segment, or keeps it when this is the root.
    virtual bool registerMatch(const OMNodePtr& omNode);
    // Walks `omNode` with this segment and the rest of the chain; `done` turns true when the walk completed
    // without failure. `setOMNode` is the value that SET assigns to every match.
    virtual void traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                                   AccessType accessType, IOMNode& setOMNode);

    // Makes `thisNode` the next segment of `parent` (when there is one) and `parent` its previous segment.
    static void setParent(const std::shared_ptr<MatchNode>& thisNode, const std::shared_ptr<MatchNode>& parent);

    // Only Undefined, Null, Array and Map nodes are walked into or handed on to a next segment; Undefined and
    // Null because SET and GET_CREATE turn them into containers.
    static bool isTraversableType(OMType type);
    // The value of a text made only of decimal digits; false for any other text and for a value that does not
    // fit in 64 bits (such a text is a key, never a wrapped-around index).
    static bool indexFromDigits(const std::string& text, uint64_t& index);

    // Whether the walk failed for a reason one of its segments has told (this one or one after it): its line is
    // in the script error log, or it was a search stopped by a termination or a time-out, which tell themselves.
    // A failure without one (a pattern that does not compile, a node that cannot be created) is told by the caller.
    bool hasToldWalkFailure() const;

    uint64_t getFrom() const { return fFrom; }
    uint64_t getTo() const { return fTo; }
    uint64_t getLevel() const { return fLevel; }

    // The walk runs each segment at most once on each node: a segment that matches any number of levels
    // reaches a node along every path of its ancestors, and a chain of such segments would otherwise walk
    // the tree once per combination of paths, exponentially in the number of segments. The walk from one
    // node is the same whichever path reached it, so the repeated walks add no match and change no order.
    // True the first time this segment is started on the node, false afterwards.
    bool startsOn(const OMNodePtr& omNode);
    // The same for the segment's own walk down the levels: a container reached again at a level that walks
    // the same below it (a container held twice, or one that holds itself) is not gone down into again.
    // True the first time.
    bool descendsInto(const OMNodePtr& omNode);
    // Forgets the nodes this segment and the ones after it were started on and went down into: a function
    // segment collects the matches of the rest of the path for each node anew.
    void forgetStarts();

protected:
    // Keeps the match in this node's own list; true also when it was there already.
    bool registerOwnMatch(const OMNodePtr& omNode);
    // Empties the list and the set of seen nodes.
    void clearMatches();

    // Counts the segment walks nested on the stack right now (a suspended walk has left the stack, so the
    // count covers the walk that is running). `mayDescend` says whether one more nested walk fits, and logs
    // when it does not.
    class WalkDepthGuard {
    public:
        WalkDepthGuard() { ++fWalkDepth; }
        ~WalkDepthGuard() { --fWalkDepth; }
        WalkDepthGuard(const WalkDepthGuard&) = delete;
        WalkDepthGuard& operator=(const WalkDepthGuard&) = delete;
    };
    // False, with the walk's failure told, when one more nested walk would pass MAX_WALK_DEPTH.
    bool mayDescend() const;
    // Ends the walk as failed: `reason` goes to the script error log (none for a stopped search).
    void tellWalkFailure(const char* reason) const;

    std::weak_ptr<MatchNode> fParent;
    std::shared_ptr<MatchNode> fChild;
    OMArgList fMatches;
    std::shared_ptr<std::unordered_set<OMNodePtr>> fMatchSet;
    // The nodes this segment was started on, and the containers its own walk went down into with the level
    // that decides the walk below them; the handles keep the nodes alive, so that no node made during the
    // walk is taken for one at the same address.
    struct LevelAndNodeHash {
        size_t operator()(const std::pair<uint64_t, OMNodePtr>& key) const {
            return std::hash<const IOMNode*>()(key.second.get()) ^ static_cast<size_t>(key.first * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_set<OMNodePtr> fStartedOn;
    std::unordered_set<std::pair<uint64_t, OMNodePtr>, LevelAndNodeHash> fDescendedInto;
    uint64_t fFrom = 1;
    uint64_t fTo = 1;
    uint64_t fLevel = 0;
    // Set by tellWalkFailure; a walk that fails is abandoned, and its chain with it.
    mutable bool fWalkFailureTold = false;

private:
    static size_t fWalkDepth;
};

} // namespace Qvl

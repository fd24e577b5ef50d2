// The regular-expression segment of a reference path: the children whose key an ECMAScript pattern finds
// something in, over the levels its quantifier prefix names ("*^v.*1$", "+.+", "{1,3}x", "$v1").
#pragma once
#include <memory>
#include <regex>
#include <string>
#include <unordered_map>

#include "QvlPath/QvlMatchNode.h"

namespace Qvl {

// The pattern is compiled once, at construction. A pattern that does not compile leaves the node invalid, and
// a walk through an invalid node fails without a message. Matching runs on an automaton whose stack grows
// with the pattern, never with the key, and which walks the key once: patterns longer than MAX_PATTERN_LENGTH
// bytes and patterns with back-references (which need the backtracking matcher, exponential in the worst
// case) are refused, with a logged error, and count as patterns that do not compile.
class MatchNodeRegExp : public virtual MatchNode {
public:
    static constexpr size_t MAX_PATTERN_LENGTH = 1024;

    MatchNodeRegExp(bool inverted, const std::string& regExpStr, uint64_t from, uint64_t to);

    static std::shared_ptr<MatchNode> factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                              const std::string& regExpStr, uint64_t from, uint64_t to);

    // A search (not a full match) of the pattern in the key, negated when inverted.
    bool isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const override;
    void traverse_yielding(const TaskPtr& task, bool& done, const OMScopePtr& scope, IOMNode& omNode,
                           AccessType accessType, IOMNode& setOMNode) override;

    bool isInverted() const { return fInverted; }
    bool isRegExpValid() const { return fRegExpValid; }
    const std::string& getRegExpStr() const { return fRegExpStr; }

private:
    bool fInverted;
    bool fRegExpValid = false;
    std::string fRegExpStr;
    // The pattern alone, searched in short keys; the anchored pass of "any prefix, then the pattern",
    // matched in long ones. Both find the same keys.
    std::regex fSearchRegExp;
    std::regex fRegExp;
    // Up to this length a key is searched from every start position, which costs little on short keys and
    // less than the anchored pass does.
    static constexpr size_t MAX_SEARCHED_KEY_LENGTH = 256;

    // Whether the pattern is found in a key depends on the key alone, and a walk meets the same keys again and
    // again (the members of every record of a list): the answers for short keys are kept for the life of the
    // chain, which is one access. A search costs a few thousand instructions and allocations; a lookup here
    // a hash of the key. The table stops growing at MAX_REMEMBERED_KEYS, so that a walk over many distinct
    // keys keeps only the first ones.
    static constexpr size_t MAX_REMEMBERED_KEY_LENGTH = 32;
    static constexpr size_t MAX_REMEMBERED_KEYS = 1024;
    mutable std::unordered_map<std::string, bool> fFoundInKey;
    // The search itself, not negated.
    bool search(const std::string& key) const;
};

} // namespace Qvl

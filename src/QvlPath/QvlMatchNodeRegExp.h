// The regular-expression segment of a reference path: the children whose key an ECMAScript pattern finds
// something in, over the levels its quantifier prefix names ("*^v.*1$", "+.+", "{1,3}x", "$v1").
#pragma once
#include <memory>
#include <string>
#include <unordered_map>

#include "QvlPath/QvlMatchNode.h"
#include "QvlPath/QvlRegExp.h"

namespace Qvl {

// The pattern is compiled once, at construction. A pattern that does not compile leaves the node invalid, and
// a walk through an invalid node fails without a message. Patterns longer than MAX_PATTERN_LENGTH bytes, patterns
// with back-references (which only a backtracking matcher follows, in time exponential in the worst case) and
// patterns whose compiled program would be too large are refused, with a logged error, and count as patterns
// that do not compile. A key is searched in time that grows with its length (RegExp): a search that passes its
// bound ends the walk with "regular expression search too long" in the script error log, and one stopped by a
// termination or a time-out ends it without a line.
class MatchNodeRegExp : public virtual MatchNode {
public:
    static constexpr size_t MAX_PATTERN_LENGTH = 1024;

    MatchNodeRegExp(bool inverted, const std::string& regExpStr, uint64_t from, uint64_t to);

    static std::shared_ptr<MatchNode> factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                              const std::string& regExpStr, uint64_t from, uint64_t to);

    // A search (not a full match) of the pattern in the key, negated when inverted; false, with the walk's
    // failure told, when the search could not answer.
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
    std::unique_ptr<RegExp> fRegExp;

    // Whether the pattern is found in a key depends on the key alone, and a walk meets the same keys again and
    // again (the members of every record of a list): the answers for short keys are kept for the life of the
    // chain, which is one access. The table stops growing at MAX_REMEMBERED_KEYS, so that a walk over many
    // distinct keys keeps only the first ones.
    static constexpr size_t MAX_REMEMBERED_KEY_LENGTH = 32;
    static constexpr size_t MAX_REMEMBERED_KEYS = 1024;
    mutable std::unordered_map<std::string, bool> fFoundInKey;
    // The search itself, not negated: FOUND or NOT_FOUND, or why it could not answer.
    RegExp::Outcome search(const std::string& key) const;
};

} // namespace Qvl

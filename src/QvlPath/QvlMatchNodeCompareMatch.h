// The comparison segment of a reference path: the children whose key compares with a text as the operator
// says ("<=v2", "!abc").
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlOperators.h"
#include "QvlPath/QvlMatchNode.h"

namespace Qvl {

// Keys are compared with the text as byte strings; an Array's keys are its indices in decimal, so "<9"
// accepts "10". The level range is always 1..1.
class MatchNodeCompareMatch : public virtual MatchNode {
public:
    MatchNodeCompareMatch(BinOp op, const std::string& text, uint64_t from, uint64_t to);

    // A leading '!' (inverted) turns the operator into its opposite. Equality becomes an exact segment.
    static std::shared_ptr<MatchNode> factory(const std::shared_ptr<MatchNode>& parent, bool inverted, BinOp op,
                                              const std::string& text, uint64_t from, uint64_t to);

    bool isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const override;

    BinOp getBinOp() const { return fBinOp; }
    const std::string& getCompareStr() const { return fCompareStr; }

private:
    BinOp fBinOp;
    std::string fCompareStr;
};

} // namespace Qvl

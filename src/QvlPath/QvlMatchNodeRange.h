// The range segment of a reference path: the Array elements whose index lies in a bracketed range ("[2-5]",
// "[-3]", "![2-5]"); the bracket texts that are no range become exact segments.
#pragma once
#include <memory>
#include <string>

#include "QvlPath/QvlMatchNode.h"

namespace Qvl {

// Only children with an index (Array elements) are ever accepted, also when the range is inverted.
class MatchNodeRange : public virtual MatchNode {
public:
    MatchNodeRange(bool inverted, uint64_t first, uint64_t last, uint64_t from, uint64_t to);

    // `text` is what stood between the brackets: empty or "-" for every index, "a-b", "-b" or "a-" for a range
    // with first < last; a single number, an empty or reversed range and every other text name one key (a
    // quoted key loses its quotes), for which an exact segment is built and `inverted` plays no part.
    static std::shared_ptr<MatchNode> factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                              std::string text, uint64_t from, uint64_t to);

    bool isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const override;

    bool isInverted() const { return fInverted; }
    uint64_t getFirstIdx() const { return fFirstIdx; }
    uint64_t getLastIdx() const { return fLastIdx; }

private:
    bool fInverted;
    uint64_t fFirstIdx;
    uint64_t fLastIdx;
};

} // namespace Qvl

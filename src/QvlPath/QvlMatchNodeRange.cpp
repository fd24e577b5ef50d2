// The range segment: index ranges in brackets, and the bracket texts that name one key.
#include "QvlPath/QvlMatchNodeRange.h"

#include <vector>

#include "QvlPath/QvlMatchNodeExactMatch.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Turns a bracket text into index bounds or a single key, and tests children against the bounds.
// The factory starts from 0..UNBOUNDED, so a side left out stays open, and it builds this class
// only when first < last. The walk itself is inherited and relies on isIterMatch.
MatchNodeRange::MatchNodeRange(bool inverted, uint64_t first, uint64_t last, uint64_t from, uint64_t to)
    : MatchNode(from, to), fInverted(inverted), fFirstIdx(first), fLastIdx(last) {}

std::shared_ptr<MatchNode> MatchNodeRange::factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                                   std::string text, uint64_t from, uint64_t to) {
    uint64_t first = 0;
    uint64_t last = UNBOUNDED;
    // A number too long for 64 bits makes the text a key rather than a bound.
    bool isKey = false;
    if (Utils::isNumeric(text)) {
        isKey = !indexFromDigits(text, first);
        last = first;
    } else if (!text.empty()) {
        // "2-5" gives 2..5 and "-3" gives 0..3, while "1-2-3" has three pieces and becomes a key.
        const std::vector<std::string> pieces = Utils::split(text, '-', false);
        if (pieces.size() == 2) {
            if (!pieces[0].empty() && !indexFromDigits(pieces[0], first)) isKey = true;
            if (!pieces[1].empty() && !indexFromDigits(pieces[1], last)) isKey = true;
        } else {
            isKey = true;
        }
    }
    if (!isKey) {
        // "7" sets both bounds to 7 and "5-2" is reversed, so both go on to the exact segment with
        // their text unchanged.
        if (first < last) {
            std::shared_ptr<MatchNode> retVal = std::make_shared<MatchNodeRange>(inverted, first, last, from, to);
            if (parent) setParent(retVal, parent);
            return retVal;
        }
        return MatchNodeExactMatch::factory(parent, text, from, to);
    }
    if (text.size() >= 2 && text.front() == text.back() && (text.front() == '"' || text.front() == '\'')) {
        text = text.substr(1, text.size() - 2);
    }
    return MatchNodeExactMatch::factory(parent, text, from, to);
}

bool MatchNodeRange::isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const {
    const uint64_t index = it->getIndex();
    // This comes before the inversion, which would otherwise accept children without an index for
    // "![2-5]".
    if (index == UNBOUNDED) return false;
    const bool inRange = fFirstIdx <= index && index <= fLastIdx;
    return inRange != fInverted;
}

} // namespace Qvl

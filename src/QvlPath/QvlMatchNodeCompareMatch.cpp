// The comparison segment: key tests against a text with the comparison operators.
#include "QvlPath/QvlMatchNodeCompareMatch.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPath/QvlMatchNodeExactMatch.h"

namespace Qvl {

namespace {

// The operator a leading '!' asks for; false for an operator that is no comparison.
bool oppositeComparison(BinOp op, BinOp& opposite) {
    switch (op) {
    case BinOp::COMPARE_LT: opposite = BinOp::COMPARE_GE; return true;
    case BinOp::COMPARE_GE: opposite = BinOp::COMPARE_LT; return true;
    case BinOp::COMPARE_LE: opposite = BinOp::COMPARE_GT; return true;
    case BinOp::COMPARE_GT: opposite = BinOp::COMPARE_LE; return true;
    case BinOp::COMPARE_EQ: opposite = BinOp::COMPARE_NE; return true;
    case BinOp::COMPARE_NE: opposite = BinOp::COMPARE_EQ; return true;
    case BinOp::COMPARE_IDENTICAL: opposite = BinOp::COMPARE_NOT_IDENTICAL; return true;
    case BinOp::COMPARE_NOT_IDENTICAL: opposite = BinOp::COMPARE_IDENTICAL; return true;
    default: return false;
    }
}

} // namespace

// The level range of a comparison is 1..1 whatever is passed.
MatchNodeCompareMatch::MatchNodeCompareMatch(BinOp op, const std::string& text, uint64_t, uint64_t)
    : MatchNode(1, 1), fBinOp(op), fCompareStr(text) {}

std::shared_ptr<MatchNode> MatchNodeCompareMatch::factory(const std::shared_ptr<MatchNode>& parent, bool inverted,
                                                          BinOp op, const std::string& text, uint64_t from,
                                                          uint64_t to) {
    if (inverted && !oppositeComparison(op, op)) LOG_ERROR("unexpected comparison");
    if (op == BinOp::COMPARE_EQ) return MatchNodeExactMatch::factory(parent, text, from, to);
    std::shared_ptr<MatchNode> retVal = std::make_shared<MatchNodeCompareMatch>(op, text, 1, 1);
    if (parent) setParent(retVal, parent);
    return retVal;
}

// std::string compares its bytes as unsigned characters, which is the byte order of the keys.
bool MatchNodeCompareMatch::isIterMatch(const std::shared_ptr<IOMNodeIterator>& it) const {
    const int order = it->getKey().compare(fCompareStr);
    switch (fBinOp) {
    case BinOp::COMPARE_LT: return order < 0;
    case BinOp::COMPARE_LE: return order <= 0;
    case BinOp::COMPARE_GT: return order > 0;
    case BinOp::COMPARE_GE: return order >= 0;
    case BinOp::COMPARE_NE: return order != 0;
    default: return false;
    }
}

} // namespace Qvl

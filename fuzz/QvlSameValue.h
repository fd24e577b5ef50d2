// Whether two nodes hold the same data: the check that a value written as data (stringify) and read back is the
// value itself, shared by the data fuzz target and the unit tests of the round trip.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "QvlNode/QvlIOMNode.h"
#include "QvlNode/QvlOMStored.h"

namespace QvlFuzz {

// NaN is one value, whether a Float holds it or it is the NaN value.
inline bool isNaNValue(const Qvl::IOMNode& node) {
    return node.getType() == Qvl::OMType::NaN || (node.getType() == Qvl::OMType::Float && std::isnan(node.getFloat()));
}

// The same type and the same payload: an Int, a Bool or a Date the same number, a Float the same double bit for bit
// (-0 apart from 0; every NaN the same), the same text, Arrays and Maps the same entries in the same places, each the
// same value; Undefined, Null and Error alike. Programs are never the same value here (see
// DataOM::holdsProgram).
inline bool sameValue(const Qvl::IOMNode& a, const Qvl::IOMNode& b, int depth = 0) {
    if (isNaNValue(a) || isNaNValue(b)) return isNaNValue(a) && isNaNValue(b);
    const Qvl::OMType type = a.getType();
    if (type != b.getType() || depth > 1000) return false;
    switch (type) {
    case Qvl::OMType::Undefined:
    case Qvl::OMType::Null:
    case Qvl::OMType::Error:
        return true;
    case Qvl::OMType::Bool:
        return a.getBool() == b.getBool();
    case Qvl::OMType::Int:
        return a.getInt() == b.getInt();
    case Qvl::OMType::Date:
        return a.getDate() == b.getDate();
    case Qvl::OMType::Float: {
        const double x = a.getFloat();
        const double y = b.getFloat();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case Qvl::OMType::String:
        return a.getString() == b.getString();
    case Qvl::OMType::Array:
    case Qvl::OMType::Map: {
        const Qvl::OMStored* left = a.asStoredNode();
        const Qvl::OMStored* right = b.asStoredNode();
        if (!left || !right) return false;
        const auto same = [depth](const Qvl::OMNodePtr& x, const Qvl::OMNodePtr& y) {
            return x && y ? sameValue(*x, *y, depth + 1) : !x && !y;
        };
        if (type == Qvl::OMType::Array) {
            const Qvl::OMArgList& x = left->getArray();
            const Qvl::OMArgList& y = right->getArray();
            if (!x || !y) return !x && !y;
            if (x->size() != y->size()) return false;
            for (size_t i = 0; i < x->size(); ++i) {
                if (!same((*x)[i], (*y)[i])) return false;
            }
            return true;
        }
        const std::shared_ptr<Qvl::OMMap>& x = left->getMap();
        const std::shared_ptr<Qvl::OMMap>& y = right->getMap();
        if (!x || !y) return !x && !y;
        if (x->size() != y->size()) return false;
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second)) return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace QvlFuzz

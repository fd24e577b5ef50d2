// Helpers for the operator tests: a short text naming a node's type and value, and a node of its own
// class that counts how often its value is read.
#pragma once
#include <cstdio>
#include <string>

#include "OMNodeTestHelpers.h"
#include "QvlNode/QvlOMScope.h"

namespace QvlOperatorTesting {

using Qvl::OMNodePtr;
using Qvl::OMType;

// The value nodes the operator tables start from.
inline OMNodePtr undef() { return Qvl::OMStored::undefinedFactory(); }
inline OMNodePtr null() { return Qvl::OMStored::nullFactory(); }
inline OMNodePtr nan() { return Qvl::OMStored::nanFactory(); }

// "Int 3", "Float 0.25", "'text'", "true", "NaN", "undefined", "null", "Error"; "<none>" for an empty handle;
// the node text for everything else.
inline std::string describe(const OMNodePtr& node) {
    if (!node) return "<none>";
    char buffer[64];
    switch (node->getType()) {
    case OMType::Undefined: return "undefined";
    case OMType::Null: return "null";
    case OMType::Bool: return node->getBool() ? "true" : "false";
    case OMType::Int: {
        std::string text = "Int ";
        text += std::to_string(node->getInt());
        return text;
    }
    case OMType::Float:
        std::snprintf(buffer, sizeof buffer, "Float %.17g", node->getFloat());
        return buffer;
    case OMType::String: {
        std::string text(1, '\'');
        text += node->getString();
        text += '\'';
        return text;
    }
    case OMType::NaN: return "NaN";
    case OMType::Error: return "Error";
    default: return node->toString();
    }
}

// An Int of its own class (not a stored node) that counts the reads of its value.
class CountingIntNode : public Qvl::OMNode {
public:
    explicit CountingIntNode(int64_t value) : fValue(value) {}
    static std::shared_ptr<CountingIntNode> create(int64_t value) { return std::make_shared<CountingIntNode>(value); }
    OMType getType() const override { return OMType::Int; }
    int64_t getInt() const override {
        ++reads;
        return fValue;
    }
    std::shared_ptr<Qvl::IOMNodeIterator> getNodeIterator() const override { return nullptr; }
    mutable int reads = 0;

private:
    int64_t fValue;
};

} // namespace QvlOperatorTesting

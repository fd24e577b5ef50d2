// Helpers for the reference path tests: the sample documents and running a path access in a task.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/OMNodeTestHelpers.h"
#include "QvlPath/QvlOMAccessor.h"

namespace QvlPathTesting {

using namespace QvlNodeTesting;
using Qvl::OMAccessor;
using Qvl::OMNodePtr;
using Qvl::OMType;
using Qvl::ReferenceType;

// {a: {b: 1}}
inline StoredPtr nestedAB() { return makeMap({{"a", makeMap({{"b", makeInt(1)}})}}); }

// The maps-and-strings document: top-level keys v1, t1, t2, t3, t4; t1 and t2 each hold maps t1 and t2; every
// map holds v1; of all keys only v1 contains the text "v1", except in t4, which holds six keys containing it.
inline StoredPtr sampleDocument() {
    const auto inner = [](const std::string& tag) {
        return makeMap({{"v1", makeString(tag + "v1")},
                        {"t1", makeMap({{"v1", makeString(tag + "t1v1")}})},
                        {"t2", makeMap({{"v1", makeString(tag + "t2v1")}})}});
    };
    return makeMap({{"v1", makeString("v1")},
                    {"t1", inner("t1")},
                    {"t2", inner("t2")},
                    {"t3", makeMap({{"v1", makeString("t3v1")}})},
                    {"t4", makeMap({{"v1", makeString("a")},
                                    {"v1a", makeString("b")},
                                    {"v1b", makeString("c")},
                                    {"v1c", makeString("d")},
                                    {"av1", makeString("e")},
                                    {"bv1", makeString("f")}})}});
}

// {main: {val1: 12, val2: "abc"}, other: {val5: ["x", "y"]}}
inline StoredPtr mainDocument() {
    return makeMap({{"main", makeMap({{"val1", makeInt(12)}, {"val2", makeString("abc")}})},
                    {"other", makeMap({{"val5", makeArray({makeString("x"), makeString("y")})}})}});
}

// One path access run to its end in a task, slice by slice with the given budget (0 suspends after every step).
struct PathAccess {
    bool success = false;
    OMNodePtr result;
    int slices = 0;
};

inline PathAccess accessPath(OMAccessor& accessor, Qvl::AccessType accessType, const std::string& reference,
                             ReferenceType referenceType, OMNodePtr value = nullptr,
                             int64_t budget = Qvl::Task::RUN_TO_COMPLETION) {
    PathAccess access;
    access.result = std::move(value);
    access.slices = CallTask::run(
        [&](const Qvl::TaskPtr& task) {
            accessor.accessOMNode_yielding(task, access.success, accessType, reference, access.result,
                                           referenceType);
        },
        budget);
    return access;
}

inline PathAccess readPath(const OMNodePtr& node, const std::string& reference,
                           ReferenceType referenceType = Qvl::OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY,
                           int64_t budget = Qvl::Task::RUN_TO_COMPLETION) {
    OMAccessor accessor(node);
    return accessPath(accessor, Qvl::AccessType::GET, reference, referenceType, nullptr, budget);
}

// The strings of the nodes (an Array's elements, or the node itself), getAsString of each.
inline std::vector<std::string> texts(const OMNodePtr& node) {
    std::vector<std::string> out;
    if (!node) return out;
    if (node->getType() != OMType::Array) return {node->getAsString()};
    for (auto it = node->getNodeIterator(); !it->atEnd(); ++(*it)) out.push_back((**it)->getAsString());
    return out;
}

} // namespace QvlPathTesting

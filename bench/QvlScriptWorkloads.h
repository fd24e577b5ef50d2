// The script texts of the interpreter workloads, shared by the benchmark (QvlScriptBench.cpp) and the test that
// runs each of them in slices of one step (tests/unit/QvlExpression/ScriptWorkloadsInSlices_test.cpp), so that
// both run the very same scripts.
#pragma once
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QvlBench {

struct Workload {
    const char* name;
    const char* unit;      // what one operation is: "iteration", "call", "append", "MB", "node"
    double operations;     // how many of them one run does
    std::string script;
    std::string expected;  // the script's value; a run that gives another value fails the benchmark
    bool parseOnly;        // the parse is what is measured (the document workloads)
    std::string setup = {};  // run first in the same scope and not measured
    bool fromFile = false;   // the script is parsed from a file through the file input stream
    long items = 0;          // how many items the script goes through: iterations, calls, appends, visited
                             // nodes, the document's top-level elements
};

// An array of maps of about `bytes` bytes: ints, strings, floats and nested arrays.
inline std::string literalDocument(size_t bytes, size_t& elements) {
    // Appended piece by piece into one text reserved for the whole: the build is part of the workload's
    // process (it counts in the figure per byte), and a chain of `+` makes a temporary text for every piece.
    std::string text;
    text.reserve(bytes + 256);
    text += '[';
    elements = 0;
    char digits[24];
    for (int i = 0; text.size() < bytes; ++i, ++elements) {
        if (i) text += ", ";
        const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, i).ptr;
        const std::string_view number(digits, static_cast<size_t>(digitsEnd - digits));
        text.append("{\"id\": ").append(number).append(", \"name\": \"item ").append(number);
        text.append("\", \"value\": ").append(number).append(".25, \"ok\": true, \"tags\": [\"a\", \"b\", ");
        text.append(number).append(", [").append(number).append(".5, -1]], \"child\": {\"x\": -").append(number);
        text.append(", \"y\": null}}");
    }
    text += "]\n";
    return text;
}

// The argument of the fib workload the benchmark takes at a scale unless told otherwise.
inline int defaultFibArgument(double scale) { return scale < 1 ? 18 : 25; }

// The workloads at `scale` (1: the full sizes) whose names `wanted` accepts, with fib(`fibArgument`). Only the
// wanted ones are built, so that a run of one workload does not spend its time building another's script.
inline std::vector<Workload> scriptWorkloads(double scale, int fibArgument,
                                             const std::function<bool(const char* name)>& wanted) {
    const auto count = [scale](double n) { return std::max(1.0, n * scale); };
    const long loops = static_cast<long>(count(1000000));
    const long appends = static_cast<long>(count(100000));
    const long calls = static_cast<long>(count(100000));
    // fib(n) makes 2 * fib(n + 1) - 1 calls.
    long fibValue = 0, fibNext = 1;  // fib(k) and fib(k + 1), up to k = fibArgument
    for (int k = 0; k < fibArgument; ++k) fibNext = std::exchange(fibValue, fibNext) + fibNext;
    const long fibCalls = 2 * fibNext - 1;

    // A tree of about 100,000 nodes: a map of 10,000 maps of eight or nine members, every fifth one with an x.
    const long groups = static_cast<long>(count(10000));
    const std::string treeScript =
        "t = {}; g = 0; j = 0; while (g < " + std::to_string(groups) +
        ") { m = {a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, h: 7, k: 8}; if (j == 0) { m.x = g; } j = j + 1; "
        "if (j == 5) { j = 0; } t['g' + g] = m; g = g + 1 }; ";

    std::vector<Workload> list;
    const auto add = [&](Workload w) {
        if (wanted(w.name)) list.push_back(std::move(w));
    };
    add({"while loop", "iteration", double(loops),
         "i = 0; while (i < " + std::to_string(loops) + ") { i = i + 1 }; i", std::to_string(loops), false, {},
         false, loops});
    add({"fib recursion", "call", double(fibCalls),
         "function fib(n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); } fib(" +
             std::to_string(fibArgument) + ")",
         std::to_string(fibValue), false, {}, false, fibCalls});
    add({"string appends", "append", double(appends),
         "s = ''; i = 0; while (i < " + std::to_string(appends) + ") { s += 'x'; i = i + 1 }; length(s)",
         std::to_string(appends), false, {}, false, appends});
    if (wanted("literal document parse") || wanted("document parse from file")) {
        size_t elements = 0;
        std::string document = literalDocument(static_cast<size_t>(count(5.0 * 1048576)), elements);
        const double megabytes = document.size() / 1048576.0;
        add({"literal document parse", "MB", megabytes, document, "", true, {}, false, long(elements)});
        add({"document parse from file", "MB", megabytes, std::move(document), "", true, {}, true, long(elements)});
    }
    add({"reference query", "node", double(groups * 10), "reference('t/*.+/x').size()",
         std::to_string((groups + 4) / 5), false, treeScript, false, groups * 10});
    add({"function calls", "call", double(calls),
         "function add(a, b) { return a + b; } s = 0; i = 0; while (i < " + std::to_string(calls) +
             ") { s = add(s, i); i = i + 1 }; s",
         std::to_string(static_cast<long long>(calls) * (calls - 1) / 2), false, {}, false, calls});
    return list;
}

} // namespace QvlBench

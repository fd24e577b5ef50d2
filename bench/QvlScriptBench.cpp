// Measures whole-script work: the parse speed of a large literal document and the cost of parsing and
// running a loop of additions. Not part of the CMake build; from the source folder, after `make build`:
//   g++ -std=c++20 -O2 -Isrc bench/QvlScriptBench.cpp build/libqvlcore.a -o build/qvl_bench && build/qvl_bench
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlParser/QvlOMStored.h"
#include "QvlTask/QvlEvalTask.h"
#include "QvlTask/QvlParseTask.h"

using namespace Qvl;
// Processor time of the process, so that other work on a busy machine does not count.
struct Clock {
    using time_point = std::clock_t;
    static time_point now() { return std::clock(); }
};

static double secondsSince(Clock::time_point start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// An array of maps of about `bytes` bytes.
static std::string literalDocument(size_t bytes) {
    std::string text = "[";
    for (int i = 0; text.size() < bytes; ++i) {
        if (i) text += ", ";
        const std::string n = std::to_string(i);
        text += "{\"id\": " + n + ", \"name\": \"item " + n + "\", \"value\": " + n + ".25, \"ok\": true, " +
                "\"tags\": [\"a\", \"b\", " + n + "], \"child\": {\"x\": -" + n + ", \"y\": null}}";
    }
    return text + "]\n";
}

// Arguments: the document size in kilobytes (default 5120) and the number of loop iterations (default
// 1000000).
int main(int argc, char** argv) {
    Logger::setLogLevel(1);
    const size_t kilobytes = argc > 1 ? std::stoul(argv[1]) : 5120;
    const int iterations = argc > 2 ? std::stoi(argv[2]) : 1000000;

    const std::string document = literalDocument(kilobytes << 10);
    double best = 1e9;
    size_t elements = 0;
    for (int round = 0; round < 3; ++round) {
        const auto node = OMStored::undefinedFactory();
        const auto start = Clock::now();
        const bool ok = ParseTask::call(node, document);
        const double seconds = secondsSince(start);
        if (!ok) {
            std::printf("the document did not parse\n");
            return 1;
        }
        if (seconds < best) best = seconds;
        elements = node->getSize();
    }
    std::printf("parse of a %.2f MB array of %zu maps: %.3f s, %.1f MB/s\n", document.size() / 1048576.0,
                elements, best, document.size() / 1048576.0 / best);

    const std::string loop = "s = 0; for (i = 0; i < " + std::to_string(iterations) + "; i++) { s = s + i; } s";
    const auto program = OMStored::undefinedFactory();
    auto start = Clock::now();
    if (!ParseTask::call(program, loop)) {
        std::printf("the loop did not parse\n");
        return 1;
    }
    const double parseSeconds = secondsSince(start);
    start = Clock::now();
    const OMNodePtr value = EvalTask::call(program, InternalCoordinator::createCoordinatorScope(),
                                           HandleReturnValue::UNWRAP);
    const double runSeconds = secondsSince(start);
    std::printf("loop of %d additions: parse %.3f ms, run %.3f s, %.0f ns per iteration, value %s\n", iterations,
                parseSeconds * 1000, runSeconds, runSeconds * 1e9 / iterations,
                value ? value->getAsString().c_str() : "<none>");
    return 0;
}

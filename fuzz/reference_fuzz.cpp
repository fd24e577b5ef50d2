// Fuzz target: a reference path compiled and walked over two trees: five levels of maps, and a tree of maps
// and arrays that holds an array that holds itself. No path may crash the walk or run past the task's
// deadline; a path that compiles is walked by the `reference` built-in, for reading only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlExpression/QvlEvalTask.h"
#include "QvlFuzzSupport.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlMatchNode.h"
#include "QvlPath/QvlOMAccessor.h"

namespace {

// The scope holding the trees `t` and `u`, and the programs that walk them with the path in `p`.
struct Walk {
    Qvl::OMScopePtr scope;
    std::shared_ptr<Qvl::OMStored> programs[2];
};

Walk makeWalk() {
    Walk walk;
    walk.scope = Qvl::InternalCoordinator::createCoordinatorScope();
    const std::shared_ptr<Qvl::OMStored> setUp = Qvl::OMStored::undefinedFactory();
    const char* const tree =
        "function level(n) { if (n == 0) { return {x: 0, y: 'leaf'}; } "
        "return {a: level(n - 1), b: level(n - 1), x: {x: n}, y: n}; }; t = level(5); "
        "u = {m: level(2), a: [1, 'x', {x: 2, y: [3]}], s: [{x: 7}, [8, {x: 9}]]}; loop = [1]; loop.push(loop); "
        "u.loop = loop; p = ''";
    if (!Qvl::ParseTask::call(setUp, tree)) std::abort();
    Qvl::EvalTask::call(setUp, walk.scope, Qvl::HandleReturnValue::UNWRAP);
    const char* const texts[] = {"reference(t, p, 'selectarray')", "reference(u, p, 'selectarray')"};
    for (int i = 0; i < 2; ++i) {
        walk.programs[i] = Qvl::OMStored::undefinedFactory();
        if (!Qvl::ParseTask::call(walk.programs[i], texts[i])) std::abort();
    }
    return walk;
}

} // namespace

// How long one script may run.
constexpr int64_t kDeadlineMicroseconds = 500 * 1000;

// A script may build containers that hold one another, which the runtime never frees (the README's limits):
// such a leak is no finding here.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QvlFuzz::ignoreLeaksOfScripts();
    static const bool ready = QvlFuzz::setUp() && QvlFuzz::setUpScripts(kDeadlineMicroseconds);
    (void)ready;
    static const Walk walk = makeWalk();
    const std::string path(reinterpret_cast<const char*>(data), size);
    (void)Qvl::OMAccessor::parseReferenceSegments(path);
    bool isTruncated = false;
    if (Qvl::OMAccessor::parseReference(path, isTruncated)) {
        (*walk.scope->getMap())["p"] = Qvl::OMStored::factory(path);
        for (const auto& program : walk.programs) (void)QvlFuzz::DeadlineEvalTask::run(program, walk.scope, kDeadlineMicroseconds);
    }
    QvlFuzz::requireNothingOpen();
    return 0;
}

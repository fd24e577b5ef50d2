// Scripts built to break the interpreter, each of growing size: trees made deep by chains of operators (from
// a script, from `eval` of a built text and from a serialized value), evaluations that fail, runaway
// recursion on a small stack, and reference paths of many zero-or-more segments. Each ends in a value or an
// error, never in a crash or a hang.
#include <pthread.h>

#include <chrono>
#include <functional>
#include <string>

#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlData_abstract.h"
#include "QvlExpression/QvlOMExpression.h"
#include "QvlPath/QvlDataOM.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlTask/QvlYielding.h"
#include "QvlTestDeadline.h"
#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

class ScriptRobustnessTest : public ScriptTest {
protected:
    // True when a script error line since the log held `before` lines says the nesting is too deep.
    bool nestingTooDeepSince(size_t before) const {
        for (size_t i = before; i < scriptErrors().size(); ++i) {
            if (scriptErrors()[i] == "nesting too deep") return true;
        }
        return false;
    }
};

using QvlTesting::repeated;

// A chain of operators `count` links long: the text before the chain, one link, the text after it and what
// closes each link at the end; `deep` when each link nests one level deeper.
struct ChainCase {
    const char* before;
    const char* link;
    const char* after;
    const char* close;
    bool deep;
};

// Chains of operators of every kind: a right-associative chain (assignment, the conditional, an else-if
// chain) is one level deeper with each link, a left-associative one stays shallow.
const ChainCase kDeepChains[] = {
    {"a = ", "a = ", "1", "", true},
    {"", "1 == ", "1", "", false},
    {"", "1 < ", "2", "", false},
    {"", "x ? 1 : ", "2", "", true},
    {"", "(x) ? 1 : ", "2", "", true},
    {"", "x ? 1 : x ? 2 : ", "3", "", true},
    {"", "x ? ", "1", " : 2", true},
    {"", "if (x) 1 else ", "2", "", true},
    {"", "if (x) { 1 } else ", "2", "", true},
    {"", "if (0) 1 else { ", "2", " }", true},
    {"", "1 && ", "1", "", false},
    {"", "'a' + ", "'b'", "", false},
};

TEST_F(ScriptRobustnessTest, DeepChainsOfOperatorsEndWithTheNestingError) {
    const size_t cap = OMStored::MAX_PARSE_NEST_LEVEL;
    for (const ChainCase& c : kDeepChains) {
        for (const size_t links : {cap, QvlTesting::stressSize(20000, 600)}) {
            SCOPED_TRACE(std::string(c.link) + " x " + std::to_string(links));
            const std::string text = c.before + repeated(c.link, links) + c.after + repeated(c.close, links);
            const size_t before = scriptErrors().size();
            const StoredPtr program = parse(text);
            if (c.deep) {
                // Refused as a whole: no shallower part of the chain is taken for the program.
                EXPECT_FALSE(program);
                EXPECT_TRUE(nestingTooDeepSince(before));
            } else {
                // A chain to the left parses into a tree within the cap, which prints and runs.
                ASSERT_TRUE(program);
                EXPECT_LE(Qvl::OMExpression::treeDepthOf(program), cap);
                (void)Qvl::OMAccessor(program).toString();
                EXPECT_NE(runText(text), "<none>");
            }
            EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
        }
    }
}

TEST_F(ScriptRobustnessTest, ChainsWithinTheCapParsePrintAndRun) {
    // Just below the cap: the tree is printed, hashed, evaluated and released like any other.
    const std::string text = "a = " + repeated("a = ", 300) + "7";
    const StoredPtr program = parse(text);
    ASSERT_TRUE(program);
    EXPECT_EQ(Qvl::OMAccessor(program).toString().rfind("a = a = a = ", 0), 0u);
    (void)Qvl::OMAccessor(program).hash();
    EXPECT_EQ(runText(text), "7");
    EXPECT_FALSE(scriptErrorsContain("nesting too deep"));
    // A long chain to the left stays shallow and keeps working.
    const size_t terms = QvlTesting::stressSize(200000, 5000);
    EXPECT_EQ(runText("1" + repeated(" + 1", terms - 1)), std::to_string(terms));
}

TEST_F(ScriptRobustnessTest, EvalOfABuiltDeepTextEndsWithTheNestingError) {
    // The text doubles 9 times and more: 512 links and more.
    for (const size_t doublings : {size_t{9}, QvlTesting::stressSize(15, 11)}) {
        SCOPED_TRACE(doublings);
        const std::string script = "s = 'a = '; i = 0; while (i < " + std::to_string(doublings) +
                                   ") { s = s + s; i++ }; eval(s + '1')";
        const size_t before = scriptErrors().size();
        // The text does not parse: the evaluation fails with the error and gives no value.
        EXPECT_EQ(runText(script), "<none>");
        EXPECT_TRUE(nestingTooDeepSince(before));
        EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
    }
}

TEST_F(ScriptRobustnessTest, ADeepSerializedValueIsRefused) {
    using Qvl::RegisterDeregister;
    ASSERT_TRUE(Qvl::SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
    ASSERT_TRUE(Qvl::DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
    ASSERT_TRUE(Qvl::DataOM::registerDeregisterClass(RegisterDeregister::REGISTER));
    for (const size_t links : {size_t{450}, QvlTesting::stressSize(50000, 5000)}) {
        SCOPED_TRACE(links);
        for (const std::string& value : {"[" + repeated("a = ", links) + "1]", repeated("[", links) + repeated("]", links)}) {
            const size_t before = scriptErrors().size();
            EXPECT_FALSE(Qvl::Data_abstract::deserializeFromStr("DataOM\n" + value + "\n"));
            EXPECT_TRUE(nestingTooDeepSince(before));
        }
    }
    // Values within the cap still read, print and write again.
    const auto shallow = Qvl::Data_abstract::deserializeFromStr("DataOM\n[" + repeated("a = ", 300) + "1, 2]\n");
    ASSERT_TRUE(shallow);
    EXPECT_NE(shallow->toString().find("a = a = a"), std::string::npos);
    EXPECT_NE(Qvl::Data_abstract::serializeToStr(shallow), "");
    EXPECT_TRUE(Qvl::DataOM::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_TRUE(Qvl::DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_TRUE(Qvl::SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
}

// Runs `work` on a thread of its own with a stack of `bytes`.
void runOnSmallStack(size_t bytes, const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    auto* const job = new std::function<void()>(work);
    const auto start = [](void* argument) -> void* {
        auto* const run = static_cast<std::function<void()>*>(argument);
        (*run)();
        delete run;
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, start, job), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Evaluations that fail on the way give no value, never the program text of what they failed to compute.
TEST_F(ScriptRobustnessTest, AFailedEvaluationGivesNoValue) {
    const char* const failing[] = {
        "function f(n) { return f(n + 1) }; f(0)",
        "function f(n) { return 1 + f(n + 1) }; f(0)",
        "function f(n) { return [f(n + 1), 2] }; x = f(0); x",
        "function f(n) { return eval('f(' + (n + 1) + ')') }; f(0)",
    };
    for (const char* script : failing) {
        SCOPED_TRACE(script);
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
        // On a stack of 2 MiB the guard ends the recursion after fewer levels than on the usual 8 MiB.
        std::string value;
        runOnSmallStack(2 * 1024 * 1024, [&] { value = runText(script); });
        EXPECT_EQ(value, "<none>");
        EXPECT_TRUE(logged("call depth exceeded"));
        EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
        clearLogLines();
    }
    // The next script runs as usual.
    EXPECT_EQ(runText("function g(n) { return n ? g(n - 1) + 1 : 0 }; g(50)"), "50");
}

// The depth guard counts the stack that is left, not only frames: on a 1 MiB stack, where far fewer frames fit
// than the frame count allows, runaway recursion still ends with the error.
TEST_F(ScriptRobustnessTest, RunawayRecursionOnASmallStackEndsWithTheError) {
    for (const char* script : {"function down(n) { return down(n + 1) }; down(0)",
                               "function down(n) { return 1 + down(n + 1) * 2 }; down(0)",
                               "function down(n) { return [down(n + 1)] }; down(0)"}) {
        SCOPED_TRACE(script);
        std::string value;
        runOnSmallStack(1024 * 1024, [&] { value = runText(script); });
        EXPECT_EQ(value, "<none>");
        EXPECT_TRUE(logged("call depth exceeded"));
        EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
        clearLogLines();
    }
    // Recursion that fits runs to its end on the small stack as well.
    std::string value;
    runOnSmallStack(1024 * 1024, [&] { value = runText("function g(n) { return n ? g(n - 1) + 1 : 0 }; g(20)"); });
    EXPECT_EQ(value, "20");
}

// A tree of `levels` nested maps, each with an `x` entry and two nested maps.
std::string treeScript(int levels) {
    return "function level(n) { if (n == 0) { return {x: 0}; } return {x: n, a: level(n - 1), b: level(n - 1), "
           "c: {x: -n}}; }; t = level(" + std::to_string(levels) + ")";
}

// Many zero-or-more segments visit each node once per segment: the walk takes segments times nodes, and the
// matches and their order are those of a single such segment.
TEST_F(ScriptRobustnessTest, ManyZeroOrMoreSegmentsFindTheMatchesOfOne) {
    ASSERT_EQ(runText(treeScript(5) + "; 0"), "0");
    const std::string one = runText("stringify(reference(t, '*.*/x', 'selectarray'))");
    ASSERT_GT(one.size(), 50u);
    for (const int segments : {2, 3, 8, 32}) {
        SCOPED_TRACE(segments);
        std::string path;
        for (int i = 0; i < segments; ++i) path += "*.*/";
        EXPECT_EQ(runText("stringify(reference(t, '" + path + "x', 'selectarray'))"), one);
        // Walked once per combination of paths, 32 segments would not end, and the suite's time-out would
        // report it.
    }
    // One or more levels followed by any number of them reach what one or more levels reach.
    const std::string plus = runText("stringify(reference(t, '*.+/a/x', 'selectarray'))");
    ASSERT_GT(plus.size(), 20u);
    EXPECT_EQ(runText("stringify(reference(t, '*.+/*.*/*.*/*.*/a/x', 'selectarray'))"), plus);
}

} // namespace

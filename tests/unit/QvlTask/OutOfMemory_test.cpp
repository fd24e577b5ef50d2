// Memory running out inside a task's slice: the task ends with the script error "out of memory", what the
// slice had set is given back, and the next script runs as usual. The allocation failure comes from this
// file's replacement of the global allocation functions, which throws std::bad_alloc for any single
// allocation above a limit that a test sets.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "QvlExpression/ScriptTestHelpers.h"
#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlYielding.h"

namespace {

// The largest single allocation that succeeds on this thread; the default leaves every one to malloc.
thread_local size_t tAllocationLimit = static_cast<size_t>(-1);

void* allocate(size_t size) {
    if (size > tAllocationLimit) throw std::bad_alloc();
    if (void* const memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateOrNull(size_t size) noexcept {
    if (size > tAllocationLimit) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

// Every plain form goes through malloc and free, so that new and delete always pair whichever form a library
// uses; the aligned forms stay the runtime's own.
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using namespace QvlScriptTesting;

class OutOfMemoryTest : public ScriptTest {
protected:
    void TearDown() override {
        tAllocationLimit = static_cast<size_t>(-1);
        ScriptTest::TearDown();
    }
    // Runs the script with single allocations above `limit` failing.
    std::string runWithLimit(const std::string& script, size_t limit) {
        tAllocationLimit = limit;
        std::string value = runText(script);
        tAllocationLimit = static_cast<size_t>(-1);
        return value;
    }
};

struct MemoryCase {
    const char* script;
    size_t limit;
};

// Scripts whose memory grows without end, in growing depth of the operations the failure unwinds through.
const MemoryCase kGrowing[] = {
    {"s = 'x'; while (true) { s = s + s }", 1 << 20},
    {"s = 'x'; while (true) { s = s + s }", 4 << 20},
    {"function grow(s) { return grow(s + s) }; grow('ab')", 1 << 20},
    {"a = []; while (true) { a.push(a.length) }", 128 << 10},
    {"s = 'x'; while (true) { s = eval('s + s') }", 1 << 20},
};

TEST_F(OutOfMemoryTest, TheTaskEndsWithTheErrorAndTheNextScriptRuns) {
    for (const MemoryCase& c : kGrowing) {
        SCOPED_TRACE(c.script);
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
        EXPECT_EQ(runWithLimit(c.script, c.limit), "<none>");
        ASSERT_FALSE(scriptErrors().empty());
        EXPECT_EQ(scriptErrors().back(), "out of memory");
        EXPECT_TRUE(logged("out of memory"));
        EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
        // The variables the script set stay; the coordinator goes on with the next script.
        EXPECT_EQ(runText("function f(n) { return n ? f(n - 1) + 2 : 0 }; f(5)"), "10");
        clearLogLines();
    }
}

TEST_F(OutOfMemoryTest, AScriptFileThatRunsOutOfMemoryLeavesTheScriptPathStack) {
    const std::string path = writeFile("grow.qvl", "s = 'x'; while (true) { s = s + s }");
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), "");
    EXPECT_EQ(runWithLimit("evalScript('" + path + "')", 1 << 20), "<none>");
    EXPECT_TRUE(scriptErrorsContain("out of memory"));
    EXPECT_EQ(fScope->getCurrentScriptFilePath(), "");
    EXPECT_EQ(runText("1 + 2"), "3");
}

// In a read-evaluate-print loop only the statement that ran out of memory fails: nothing is printed for it, the
// loop's own task goes on with the next statement, and the levels the statement had raised are given back.
TEST_F(OutOfMemoryTest, AStatementOfTheLoopFailsAlone) {
    const auto source = std::dynamic_pointer_cast<Qvl::OutputStreamString>(Qvl::OutputStreamString::factory());
    source->write("s = 'x'; while (true) { s = s + s }\nt = s + s\ns.length\n2 + 3\n");
    source->markEndOfOutput();
    const auto printed = std::dynamic_pointer_cast<Qvl::OutputStreamString>(Qvl::OutputStreamString::factory());
    const auto task = Qvl::ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope,
                                                           Qvl::IOStreamPrompted::factory(source, printed));
    ASSERT_TRUE(task);
    tAllocationLimit = 1 << 20;
    for (int slice = 0; slice < 1000 && !task->isTaskCompleted(); ++slice) task->runTimeslice(100000);
    tAllocationLimit = static_cast<size_t>(-1);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(printed->getAndClearString(), "524288\n5\n");
    const std::vector<std::string> errors = scriptErrors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "out of memory"), 2);
    EXPECT_EQ(task->getParsingNestLevel(), 0);
    EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
}

// A text is capped before it is built: a concatenation whose result would pass the cap gives the error "text too
// long" and an Error in place of the text, so that a doubling text stops growing long before the memory runs out.
// The cap is lowered here to reach it with small texts, from either side of the operator and with a number on the
// other.
TEST_F(OutOfMemoryTest, AConcatenationPastTheTextCapIsRefused) {
    ASSERT_EQ(OMStored::maxTextLength(), OMStored::MAX_TEXT_LENGTH);
    OMStored::setMaxTextLengthForTests(1 << 16);
    const std::string atCap = "s = 'x'; i = 0; while (i < 16) { s = s + s; i++ }; ";
    struct TextCase {
        std::string script;
        const char* value;
        bool refused;
    } cases[] = {
        {atCap + "s.length", "65536", false},
        {atCap + "t = s + 'y'; typeof(t)", "\"error\"", true},
        {atCap + "t = 'y' + s; typeof(t)", "\"error\"", true},
        {atCap + "t = s + 1; typeof(t)", "\"error\"", true},
        {atCap + "t = s + s; typeof(t)", "\"error\"", true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.script);
        fScope = Qvl::InternalCoordinator::createCoordinatorScope();
        const size_t before = scriptErrors().size();
        EXPECT_EQ(runText(c.script), c.value);
        EXPECT_EQ(scriptErrors().size() > before && scriptErrors().back() == "text too long", c.refused);
    }
    OMStored::setMaxTextLengthForTests(OMStored::MAX_TEXT_LENGTH);
    EXPECT_EQ(runText(atCap + "t = s + 'y'; t.length"), "65537");
}

} // namespace

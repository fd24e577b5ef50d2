// The statement-list parse through the parse task: how statements are joined, skipped and failed, that a
// parse fed one character at a time gives the same program as the parse of the whole text, and that deep
// nesting ends in an error.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ParserTestHelpers.h"
#include "QvlExpression/QvlOMExpression.h"
#include "QvlExpression/ScriptTestHelpers.h"
#include "QvlStream/QvlInputStreamString.h"
#include "QvlTask/TaskTestHelpers.h"

namespace {

using namespace QvlScriptTesting;
using Qvl::InputStreamString;
using Qvl::OMType;
using Qvl::ParseTask;

using StatementList = ScriptTest;

// The text of a parsed program: the script text of an expression, else the value's JSON-like text.
std::string programText(const OMNodePtr& program) {
    if (!program) return "<none>";
    if (program->getType() == OMType::Expression) return program->getExpression()->toString();
    return Qvl::OMAccessor(program).stringify();
}

TEST_F(StatementList, StatementsAreJoinedIntoOneSequence) {
    struct Case {
        const char* text;
        const char* program;
    } cases[] = {
        {"", "undefined"},
        {"  \n\n ", "undefined"},
        // One statement is stored as the parser left it: folded, no sequence.
        {"1 + 2", "3"},
        {"a = 1\nb = 2", "a = 1; b = 2"},
        {"a = 1; b = 2;", "a = 1; b = 2"},
        // Empty and Undefined-valued statements after the first are dropped.
        {"a = 1\n\n;\nb = 2\n", "a = 1; b = 2"},
        {"a = 1; undefined; b = 2", "a = 1; b = 2"},
    };
    for (const auto& c : cases) {
        const StoredPtr program = OMStored::undefinedFactory();
        EXPECT_TRUE(ParseTask::call(program, c.text)) << c.text;
        EXPECT_EQ(programText(program), c.program) << c.text;
    }
    EXPECT_TRUE(scriptErrors().empty());
}

TEST_F(StatementList, AStatementThatDoesNotParseFailsTheWholeList) {
    // A closing bracket that closes nothing fails its statement too.
    const char* const texts[] = {"a = 1\n7 = a\nb = 2", "a = 1\na ==== 8", "x = 'open\n", "a = 1\n)\nb = 2"};
    for (const char* text : texts) {
        const StoredPtr program = OMStored::factory(int64_t(5));
        EXPECT_FALSE(ParseTask::call(program, text)) << text;
        EXPECT_EQ(program->getType(), OMType::Undefined) << text;
    }
    const auto errors = scriptErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "parsing failed");
}

// Runs the statement-list parse of `stream` into a new node in a task that reads asynchronous input, so
// that every read that finds no character waits for more. Before each slice `feed` may give the stream more
// text; it returns false when it has nothing left, and the stream is then ended.
StoredPtr parseFed(const std::shared_ptr<Qvl::InputStream>& stream, const std::function<bool()>& feed) {
    const StoredPtr program = OMStored::undefinedFactory();
    bool success = false;
    auto task = QvlTaskTesting::TestTask::create(
        [&](const QvlTaskTesting::TaskPtr& self, QvlTaskTesting::TestTask&) {
            program->parseExpressionList_yielding(self, success, stream);
        });
    task->setInteractionLevel(Qvl::AsyncIOType::ASYNC_IO);
    bool feeding = true;
    for (int slice = 0; slice < 100000 && !task->isTaskCompleted(); ++slice) {
        if (feeding && !feed()) {
            feeding = false;
            stream->setEOF();
        }
        task->runTimeslice(1000);
    }
    EXPECT_TRUE(task->isTaskCompleted());
    return success ? program : nullptr;
}

TEST_F(StatementList, ParsedWholeOrFedPieceByPieceGivesTheSameProgram) {
    QvlTaskTesting::ManualClock::install();
    const std::string script =
        "var total = 0;\n"
        "function add(a, b) { return a + b; }\n"
        "m = {name: 'x', list: [1, 2.5, \"t\\n\"], nested: {k: -3}};\n"
        "for (i = 0; i < 4; i++) { if (i != 2) total += add(i, m.list[0]); else skipped = i; }\n"
        "/* block */ s = <<END\nline one\nEND\n"
        "do { total--; } while (total > 10)\n"
        "x = total > 2 ? m.nested.k : m['name'] // tail\n"
        "total\n";
    const StoredPtr whole = parse(script);
    ASSERT_TRUE(whole);

    // A stream that has no character ready before each of its characters.
    const StoredPtr trickled =
        parseFed(std::make_shared<QvlParserTesting::TricklingStream>(script), [] { return true; });
    // A string stream fed one line at a time while the parse waits.
    const auto lines = std::dynamic_pointer_cast<InputStreamString>(InputStreamString::factory(""));
    size_t fedUpTo = 0;
    const StoredPtr fed = parseFed(lines, [&] {
        if (fedUpTo >= script.size()) return false;
        const size_t lineEnd = script.find('\n', fedUpTo) + 1;
        lines->feed(script.substr(fedUpTo, lineEnd - fedUpTo));
        fedUpTo = lineEnd;
        return true;
    });

    const auto wholeValue = Qvl::EvalTask::call(whole, fScope, Qvl::HandleReturnValue::UNWRAP);
    ASSERT_TRUE(wholeValue);
    for (const StoredPtr& program : {trickled, fed}) {
        ASSERT_TRUE(program);
        EXPECT_EQ(programText(program), programText(whole));
        EXPECT_EQ(program->hash(), whole->hash());
        // Both programs compute the same.
        const auto value = Qvl::EvalTask::call(program, Qvl::InternalCoordinator::createCoordinatorScope(),
                                               Qvl::HandleReturnValue::UNWRAP);
        ASSERT_TRUE(value);
        EXPECT_EQ(Qvl::OMAccessor(value).stringify(), Qvl::OMAccessor(wholeValue).stringify());
    }
}

TEST_F(StatementList, AParseTaskRunSliceBySliceResumesWhereItWas) {
    QvlTaskTesting::ManualClock::install();
    const std::string script = "a = {k: [1, 2]}\nfunction f(x) { return x * 2; }\nb = f(a.k[1]) + 1\n";
    const StoredPtr whole = parse(script);
    ASSERT_TRUE(whole);
    const StoredPtr sliced = OMStored::undefinedFactory();
    const auto task = ParseTask::factory(sliced, script);
    ASSERT_TRUE(task);
    int slices = 0;
    // A budget of 0 ends every slice after one step.
    for (; slices < 100000 && !task->isTaskCompleted(); ++slices) task->runTimeslice(0);
    EXPECT_GT(slices, 100);
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(programText(sliced), programText(whole));
}

// A conditional statement ends at its line end as every statement does: the line after it is a statement of its
// own. A '?' waits for its ':', and an operator or a ':' at a line's end for its operand; a line comment takes its
// line end along; inside brackets, braces and a branch without braces a line end ends nothing.
TEST_F(StatementList, AConditionalStatementEndsAtItsLineEnd) {
    const Case cases[] = {
        {"x = 0 ? 2 : 3\n- 1\nx", "3"},
        {"a = [10, 20]\nr = 0 ? 1 : a\n[1]\nr", "[10, 20]"},
        {"x = 0 ? 2 : 0 ? 4 : 5\n- 1\nx", "5"},
        {"x = 1 ? 2 : 3\n- 1\nx", "2"},
        // A conditional over lines reads as before.
        {"x = 0 ?\n  2 :\n  3\nx", "3"},
        {"x = 1 ? 2\n  : 3\nx", "2"},
        {"x = 0 ? 2 :\n\n  3\nx", "3"},
        {"x = 0 ? 2 : 3 +\n  1\nx", "4"},
        {"x = 0 ? 2 : !\n  0\nx", "true"},
        {"x = 0 ? 2 : 3 // c\n  - 1\nx", "2"},
        {"x = (0 ? 2 : 3\n  - 1)\nx", "2"},
        {"x = [0 ? 2 : 3\n  - 1]\nx", "[2]"},
        {"{ x = 0 ? 2 : 3\n  - 1 }\nx", "2"},
        {"if (1) x = 0 ? 2 : 3\n  - 1\nx", "2"},
        {"function f() { return 0 ? 2 : 3\n  - 1 }\nf()", "2"},
    };
    checkWholeAndInSmallestSlices(cases);
}

// A statement of a script file nests as deep as the same statement alone, read from standard input or typed at the
// console: the list that joins the statements counts no level of theirs. At the cap each parses, one level past it
// each is refused, alone or among others.
TEST_F(StatementList, StatementsOfAListNestAsDeepAsAStatementAlone) {
    // The assignment and the innermost name take two levels of the tree.
    const size_t levels = OMStored::MAX_PARSE_NEST_LEVEL - 2;
    const struct {
        const char* open;
        const char* close;
    } shapes[] = {{"!", ""}, {"~", ""}, {"id(", ")"}, {"[", "]"}, {"{a: ", "}"}};
    for (const auto& shape : shapes) {
        for (const size_t depth : {levels, levels + 1}) {
            const std::string statement =
                "r = " + QvlTesting::repeated(shape.open, depth) + "a" + QvlTesting::repeated(shape.close, depth);
            for (const std::string& text :
                 {statement, "a = 1\n" + statement, statement + "\nr", "a = 1\n" + statement + "\nr"}) {
                SCOPED_TRACE(std::string(shape.open) + " x " + std::to_string(depth) + ", " +
                             std::to_string(text.size()) + " bytes");
                std::remove((tempDir() + "script-errors.log").c_str());
                const StoredPtr program = parse(text);
                if (depth == levels) {
                    EXPECT_TRUE(program);
                    EXPECT_FALSE(scriptErrorsContain("nesting too deep"));
                } else {
                    EXPECT_FALSE(program);
                    EXPECT_TRUE(scriptErrorsContain("nesting too deep"));
                }
            }
        }
    }
}

TEST_F(StatementList, DeepNestingEndsInAnError) {
    const size_t depth = 5000;
    const std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string maps;
    for (size_t i = 0; i < depth; ++i) maps += "{a:";
    maps += '1';
    maps.append(depth, '}');
    std::string calls;
    for (size_t i = 0; i < depth; ++i) calls += "f(";
    calls += std::string(depth, ')');
    const std::string prefixes = std::string(depth, '-') + "1";
    std::string blocks;
    for (size_t i = 0; i < depth; ++i) blocks += "if (1) { ";
    blocks += std::string(depth, '}');
    for (const std::string& text : {parens, arrays, maps, calls, prefixes, blocks}) {
        // Each text must write the error itself: the log starts empty for it.
        std::remove((tempDir() + "script-errors.log").c_str());
        EXPECT_FALSE(parse(text)) << text.substr(0, 20);
        EXPECT_TRUE(scriptErrorsContain("nesting too deep")) << text.substr(0, 20);
    }
}

} // namespace

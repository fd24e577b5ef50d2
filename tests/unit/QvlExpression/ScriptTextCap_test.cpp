// The text cap on every road that makes a text: a text that would pass it is the error "text too long", and
// the value in its place is an Error, never Undefined or a text past the cap; a literal past it fails its
// statement. The cap is lowered here to reach it with small texts.
#include <filesystem>
#include <string>
#include <vector>

#include "QvlParser/QvlParseAndEvalStreamTask.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlTask/QvlYielding.h"
#include "ScriptTestHelpers.h"

namespace {

using namespace QvlScriptTesting;

constexpr size_t kCap = size_t{1} << 16;

class ScriptTextCap : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        OMStored::setMaxTextLengthForTests(kCap);
    }
    void TearDown() override {
        OMStored::setMaxTextLengthForTests(OMStored::MAX_TEXT_LENGTH);
        ScriptTest::TearDown();
    }
    struct CapCase {
        std::string script;
        const char* value;
        // Whether "text too long" is the last script error.
        bool refused;
    };
    // Runs each script after one that makes `s`, a text at the cap, and `h`, one of half of it, in a new scope
    // of its own, whole or in the smallest slices.
    template <size_t N>
    void checkCases(const CapCase (&cases)[N], bool inSmallestSlices) {
        const std::string atCap = "s = 'x'; i = 0; while (i < 16) { s = s + s; i++ }; h = substr(s, 32768); ";
        for (const CapCase& c : cases) {
            SCOPED_TRACE(c.script);
            fScope = Qvl::InternalCoordinator::createCoordinatorScope();
            const size_t before = scriptErrors().size();
            EXPECT_EQ(inSmallestSlices ? runInSmallestSlices(atCap + c.script) : runText(atCap + c.script), c.value);
            const std::vector<std::string> errors = scriptErrors();
            EXPECT_EQ(errors.size() > before && errors.back() == "text too long", c.refused);
            EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
        }
    }
    // A file of the test's own, its path quoted for a script.
    std::string quotedFile(const std::string& name, const std::string& content) const {
        return "'" + writeFile(name, content) + "'";
    }
};

// `s` a text at the cap.
const std::string kAtCap = "s = 'x'; i = 0; while (i < 16) { s = s + s; i++ }; ";

// Joins, also of numbers, containers and compound assignments, and through every built-in that makes a text of
// its argument. Before, each gave Undefined (and a join went on from it: "undefinedz") or a text past the cap.
TEST_F(ScriptTextCap, ATextPastTheCapIsAnError) {
    const CapCase cases[] = {
        {"[s.length, h.length]", "[65536, 32768]", false},
        {"t = s + 'y'; typeof(t)", "\"error\"", true},
        {"t = 1 + s; typeof(t)", "\"error\"", true},
        {"t = s; t += 'y'; [typeof(t), s.length]", "[\"error\", 65536]", true},
        {"t = s; t = t + 'y' + 'z'; t", "error", true},
        {"t = h + h + 'y'; typeof(t + 1)", "\"error\"", true},
        {"t = h + h; t.length", "65536", false},
        {"typeof([h, h] + '')", "\"error\"", true},
        {"typeof('' + {a: h, b: h})", "\"error\"", true},
        {"typeof(enquote(s))", "\"error\"", true},
        {"enquote(substr(s, 2)).length", "65536", false},
        {"typeof(toString([h, h]))", "\"error\"", true},
        {"typeof(stringify({a: h, b: h}))", "\"error\"", true},
        {"typeof(toUpperCase([h, h, 1]))", "\"error\"", true},
        {"typeof(toLowerCase([h, h, 1]))", "\"error\"", true},
        {"typeof(substr([h, h, 1], 1))", "\"error\"", true},
        {"typeof(parentPath([h, h, 1]))", "\"error\"", true},
        {"typeof(pathSegmentFromRight([h, h, 1], 0))", "\"error\"", true},
        {"toUpperCase([substr(h, 1), h]).length", "65536", false},
    };
    checkCases(cases, false);
    checkCases(cases, true);
}

// A container whose text would pass the cap many times over is not written out whole: the text stops soon after
// the cap (a thousand texts at the cap would be 64 MiB here, 1 TiB at the real cap).
TEST_F(ScriptTextCap, AContainerTextStopsAtTheCap) {
    fScope = Qvl::InternalCoordinator::createCoordinatorScope();
    ASSERT_EQ(runText(kAtCap + "a = []; i = 0; while (i < 1000) { a.push(s); i++ }; a.length"), "1000");
    const OMNodePtr array = var("a");
    ASSERT_TRUE(array);
    std::string text;
    const StoredPtr failure = OMStored::undefinedFactory();
    EXPECT_FALSE(Qvl::OMNode::textValueWithinCap(*array, text, *failure));
    EXPECT_EQ(failure->getType(), Qvl::OMType::Error);
    EXPECT_LE(text.size(), 2 * kCap + 1);
    EXPECT_FALSE(Qvl::OMNode::displayTextWithinCap(*array, text, *failure));
    EXPECT_LE(text.size(), 2 * kCap + 8);
    EXPECT_FALSE(Qvl::OMAccessor(array).stringifyWithinCap(text, *failure));
    EXPECT_LE(text.size(), 2 * kCap + 8);
    const StoredPtr atCap = OMStored::undefinedFactory();
    ASSERT_TRUE(atCap->set(std::string(kCap, 'y')));
    EXPECT_TRUE(Qvl::OMNode::textValueWithinCap(*atCap, text, *failure));
    EXPECT_EQ(text.size(), kCap);
}

// Files: readFile gives the decoded text (a byte-order mark dropped, CR LF as LF), fileRead the bytes; one past
// the cap is an Error, and so is writeFile of a value whose text would pass it (nothing is written).
TEST_F(ScriptTextCap, FilesPastTheCapAreErrors) {
    const std::string atCap(kCap, 'a');
    const std::string crLf = [] {
        std::string text;
        for (size_t i = 0; i < kCap / 2; ++i) text += "a\r\n";
        return text;
    }();
    const std::string written = tempDir() + "written.txt";
    const CapCase cases[] = {
        {"readFile(" + quotedFile("at.txt", atCap) + ").length", "65536", false},
        {"typeof(readFile(" + quotedFile("past.txt", atCap + "b") + "))", "\"error\"", true},
        // 98304 bytes that decode to the cap.
        {"readFile(" + quotedFile("crlf.txt", crLf) + ").length", "65536", false},
        {"typeof(readFile(" + quotedFile("crlfPast.txt", crLf + "b") + "))", "\"error\"", true},
        {"typeof(readFile(" + quotedFile("large.txt", std::string(2 * kCap + 4, 'c')) + "))", "\"error\"", true},
        {"typeof(readFile('" + tempDir() + "missing.txt'))", "\"string\"", false},
        {"f = fileOpen(" + quotedFile("read1.txt", atCap + "b") + ", 'read'); t = fileRead(f); fileClose(f); typeof(t)",
         "\"error\"", true},
        {"f = fileOpen(" + quotedFile("read2.txt", atCap + "b") + ", 'read'); t = fileRead(f, 65536); fileClose(f); "
         "t.length",
         "65536", false},
        {"f = fileOpen(" + quotedFile("read3.txt", atCap + "b") + ", 'read'); t = fileRead(f, 100000); fileClose(f); "
         "typeof(t)",
         "\"error\"", true},
        {"f = fileOpen(" + quotedFile("read4.txt", atCap + "b;") + ", 'read'); t = fileRead(f, ';'); fileClose(f); "
         "typeof(t)",
         "\"error\"", true},
        {"f = fileOpen(" + quotedFile("read5.txt", atCap.substr(1) + ";b") + ", 'read'); t = fileRead(f, ';'); "
         "fileClose(f); t.length",
         "65536", false},
        {"typeof(writeFile('" + written + "', [h, h]))", "\"error\"", true},
    };
    checkCases(cases, false);
    EXPECT_FALSE(std::filesystem::exists(written));
}

// A quoted text or a here-document past the cap fails its statement, as a tree past the nesting cap does, and
// so does a join of literals that the parser computes; the same texts at the cap parse.
TEST_F(ScriptTextCap, ALiteralPastTheCapFailsItsStatement) {
    const std::string past(kCap + 1, 'q');
    const std::string half(kCap / 2 + 1, 'q');
    const std::string refused[] = {
        "x = '" + past + "'",
        "'" + past + "'",
        "x = [1, \"" + past + "\"]",
        "x = <<END\n" + past + "\nEND\n",
        "x = '" + half + "' + '" + half + "'",
    };
    for (const std::string& script : refused) {
        SCOPED_TRACE(script.substr(0, 12));
        const size_t before = scriptErrors().size();
        EXPECT_FALSE(parse(script));
        ASSERT_GT(scriptErrors().size(), before);
        EXPECT_EQ(scriptErrors()[before], "text too long");
    }
    const std::string atCap(kCap, 'q');
    EXPECT_EQ(runText("x = '" + atCap + "'; x.length"), "65536");
    EXPECT_EQ(runText("x = <<END\n" + atCap + "\nEND\nx.length"), "65536");
}

// Read statement by statement, as from standard input: a statement whose value is the error prints `error`, a
// line that stdIn reads past the cap is taken and gives an Error, a statement with a literal past the cap prints
// nothing, and each time the next statement runs.
TEST_F(ScriptTextCap, StatementsFromAStreamPrintTheError) {
    const auto source = std::dynamic_pointer_cast<Qvl::OutputStreamString>(Qvl::OutputStreamString::factory());
    source->write(kAtCap + "s.length\nt = s + 'y'\ntypeof(t)\nu = stdIn()\n" + std::string(kCap + 1, 'l') +
                  "\ntypeof(u)\nv = '" + std::string(kCap + 1, 'v') + "'\n2 + 3\n");
    source->markEndOfOutput();
    const auto printed = std::dynamic_pointer_cast<Qvl::OutputStreamString>(Qvl::OutputStreamString::factory());
    const auto task = Qvl::ParseAndEvalStreamTask::factory(OMStored::undefinedFactory(), fScope,
                                                           Qvl::IOStreamPrompted::factory(source, printed));
    ASSERT_TRUE(task);
    for (int slice = 0; slice < 100000 && !task->isTaskCompleted(); ++slice) task->runTimeslice(100000);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(printed->getAndClearString(), "65536\nerror\nerror\nerror\n5\n");
    EXPECT_EQ(Qvl::YieldingDepth::fDepth, 0u);
}

} // namespace

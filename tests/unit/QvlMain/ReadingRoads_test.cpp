// One text, four roads: each case runs through the real program as a script file, through `-f -`, through `-I` and
// at the console on a pseudo-terminal (each line end typed as Enter, a CR), one test each, and what the script
// writes with stdErr is compared. A text whose statements all parse writes the same on every road; a statement that
// does not parse fails the whole file (status 1, nothing written), and read statement by statement nothing of it
// runs while the statements around it do: the roads that read statement by statement write what the same script
// without its failing statements writes as a file. No road hangs.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTestFixture.h"

namespace {

using QvlTesting::ChildProcess;

struct FourRoadsCase {
    const char* name;
    std::string text;
    int fileStatus;
    // What the script writes as a file, and statement by statement (the same for a text whose statements parse).
    std::string fileWrites;
    std::string statementWrites;
    // For a text with statements that do not parse: the text without them, which writes statementWrites as a file.
    std::string passing = "";
    // When given: the values the roads that read statement by statement print on standard output (a script file
    // prints none).
    const char* values = nullptr;
};

// Comments in every gap between the tokens of if/else, do/while, for and function statements, each kind in turn:
// each statement with one comment writes what it writes without (a line comment takes its line end along, so that
// the statement goes on on the next line). The text, and what it writes.
std::pair<std::string, std::string> commentsInEveryGap() {
    const struct {
        std::vector<std::string> tokens;
        const char* before;  // a statement of its own before it
        const char* after;   // and after it
        const char* writes;
    } statements[] = {
        {{"if", "(", "1", "<", "2", ")", "{", "stdErr", "(", "'t'", ")", "}", "else", "{", "stdErr", "(", "'e'", ")",
          "}"}, "", "", "t"},
        {{"if", "(", "2", "<", "1", ")", "{", "stdErr", "(", "'t'", ")", "}", "else", "{", "stdErr", "(", "'e'", ")",
          "}"}, "", "", "e"},
        {{"do", "{", "c", "=", "c", "+", "1", "}", "while", "(", "c", "<", "2", ")"}, "c = 0\n",
         "stdErr('' + c)\n", "2"},
        {{"for", "(", "k", "=", "0", ";", "k", "<", "1", ";", "k", "=", "k", "+", "1", ")", "{", "stdErr", "(", "'f'",
          ")", "}"}, "", "", "f"},
        {{"function", "f", "(", "a", ",", "b", ")", "{", "return", "a", "+", "b", "}"}, "",
         "stdErr(f('x', 'y'))\n", "xy"},
    };
    const char* const comments[] = {" /* c */ ", " /* c\n d */ ", " // c\n  "};
    std::string text;
    std::string writes;
    for (const auto& statement : statements) {
        for (size_t gap = 1; gap < statement.tokens.size(); ++gap) {
            for (const char* comment : comments) {
                text += statement.before;
                for (size_t k = 0; k < statement.tokens.size(); ++k) {
                    if (k > 0) text += k == gap ? comment : " ";
                    text += statement.tokens[k];
                }
                text += "\n";
                text += statement.after;
                writes += statement.writes;
            }
        }
    }
    return {text, writes};
}
const std::pair<std::string, std::string> kCommentsInEveryGap = commentsInEveryGap();

// Statements that fail in one of their parts, each after a statement that writes its number: none of them runs.
const char* const kFailingParts =
    "stdErr('1|')\n"
    "if (1 +* 2) { stdErr('LEAK') }\nelse { stdErr('LEAK') }\n"
    "stdErr('2|')\n"
    "if (1) { bad +* 1; stdErr('LEAK') } // c\nelse { stdErr('LEAK') }\n"
    "stdErr('3|')\n"
    "if (0) { stdErr('LEAK') }\n/* c */ else {\n  stdErr('LEAK'); bad +* 1\n}\n"
    "stdErr('4|')\n"
    "do { stdErr('LEAK') }\nwhile (1 +* 2)\n"
    "stdErr('5|')\n"
    "for (k = 0 +* 1; k < 1; k = k + 1) { stdErr('LEAK') }\n"
    "stdErr('6|')\n"
    "for (k = 0;\n  k < 1 +* 2;\n  k = k + 1) { stdErr('LEAK') }\n"
    "stdErr('7|')\n"
    "for (k = 0; k < 1; k = k +* 1) {\n  stdErr('LEAK')\n}\n"
    "stdErr('8|')\n"
    "for (k = 0; k < 1; k = k + 1) { stdErr('LEAK'); bad +* 1 }\n"
    "stdErr('9|')\n"
    "function f(a b) {\n  stdErr('LEAK')\n}\n"
    "stdErr('10|')\n"
    "function g(a) { bad +* 1\n  stdErr('LEAK') }\n"
    "stdErr('11|')\n"
    "if (1) {\n  while (1) {\n    x = [1, {a: (2 +* 3)}]\n    stdErr('LEAK')\n  }\n  stdErr('LEAK')\n}\n"
    "stdErr('12|')\n";
const char* const kFailingPartsPassing =
    "stdErr('1|')\nstdErr('2|')\nstdErr('3|')\nstdErr('4|')\nstdErr('5|')\nstdErr('6|')\nstdErr('7|')\n"
    "stdErr('8|')\nstdErr('9|')\nstdErr('10|')\nstdErr('11|')\nstdErr('12|')\n";

const std::string kLongHereDocumentBody = QvlTesting::repeated("a line ( of a long here-document ' // #x\n",
                                                   QvlTesting::stressSize(50000, 1000));

const FourRoadsCase kFourRoadsCases[] = {
    // Strings over lines: their line ends, empty lines, blank runs and comment and directive lines are text.
    {"stringOverLines", "x = \"a\nb\"\nstdErr(enquote(x) + \"|\")\n", 0, "\"a\\nb\"|", "\"a\\nb\"|"},
    {"stringWithEmptyLines", "x = \"c\n\n\nd\"\nstdErr(enquote(x) + \"|\")\n", 0, "\"c\\n\\n\\nd\"|",
     "\"c\\n\\n\\nd\"|"},
    {"stringWithBlanksAndComments", "x = 'a    b\n/* c */\n//@run d\n  e'\nstdErr(x + '|')\n", 0,
     "a    b\n/* c */\n//@run d\n  e|", "a    b\n/* c */\n//@run d\n  e|"},
    {"stringWithABracket", "s = \"a\n(b\"\nstdErr(s + \"|after\")\n", 0, "a\n(b|after", "a\n(b|after"},
    // Line ends inside a string or a here-document are line feeds, typed at the console too.
    {"lineEndsInLiterals", "x = \"multi\nline\"\ny = <<END\nabc\n\ndef\nEND\nstdErr(enquote(x + '|' + y))\n", 0,
     "\"multi\\nline|abc\\n\\ndef\"", "\"multi\\nline|abc\\n\\ndef\""},
    // CR LF line ends and a byte-order mark are read as a file reads them.
    {"crLfHereDocument", "x = <<E\r\nab\r\ncd\r\nE\r\nstdErr(enquote(x))\r\n", 0, "\"ab\\ncd\"", "\"ab\\ncd\""},
    {"crLfEscapedLineEnd", "x = \"a\\\r\n(b\"\r\nstdErr(enquote(x))\r\n", 0, "\"a\\n(b\"", "\"a\\n(b\""},
    {"byteOrderMark", "\xEF\xBB\xBFstdErr(\"first\")\nstdErr(\"|second\")\n", 0, "first|second", "first|second"},
    // Here-documents the parser reads where an operand is expected: a for loop's body, a statement of their own
    // after a block, a name with a comment in it.
    {"hereDocumentAfterForHeader", "for (k = 0; k < 1; k = k + 1) <<END\n/*\nEND\nstdErr(\"after\")\n", 0, "after",
     "after"},
    {"hereDocumentAfterABlock", "if (1) { stdErr(\"in|\") } <<END\n(\nEND\nstdErr(\"after\")\n", 0, "in|after",
     "in|after"},
    {"commentInAHereDocumentName", "x = <<E/**/ND\n((\nEND\nstdErr(x + \"|after\")\n", 0, "((|after", "((|after"},
    // A statement that does not parse, its here-document after an if, while or for header or a '}': nothing of it
    // runs, its quit() included.
    {"badIfHereDocument",
     "stdErr(\"before|\")\nif (1 < 2) <<END\nstdErr(\"LEAK\")\nquit()\nEND\nstdErr(\"after\")\n", 1, "",
     "before|after", "stdErr(\"before|\")\nstdErr(\"after\")\n"},
    {"badWhileHereDocument", "stdErr(\"before|\")\nwhile (0) <<END\nstdErr(\"LEAK\")\nEND\nstdErr(\"after\")\n", 1, "",
     "before|after", "stdErr(\"before|\")\nstdErr(\"after\")\n"},
    {"badForHereDocument",
     "stdErr(\"before|\")\nfor (k = 0; k < 1; k = k +* 1) <<END\nstdErr(\"LEAK\")\nEND\nstdErr(\"after\")\n", 1,
     "", "before|after", "stdErr(\"before|\")\nstdErr(\"after\")\n"},
    {"badHereDocumentAfterABrace",
     "stdErr(\"before|\")\nx = {a: 1} <<END\nstdErr(\"LEAK\")\nquit()\nEND\nstdErr(\"after\")\n", 1, "",
     "before|after", "stdErr(\"before|\")\nstdErr(\"after\")\n"},
    // Comments leave nothing behind: a line comment takes its line end along, so that the statement goes on with
    // the operator on the next line; a block comment within a name joins its two parts.
    {"lineCommentThenOperator", "x = 1 // note\n  + 2\nstdErr('' + x)\n", 0, "3", "3"},
    {"commentLinesThenDivision", "k = 4 // note\n// more\n  / 2\nstdErr('' + k)\n", 0, "2", "2"},
    {"commentWithinAName", "ab = 5\nstdErr('' + a/**/b)\n", 0, "5", "5"},
    // A long statement runs whole, and the statements after it.
    {"longHereDocument", "x = <<END\n" + kLongHereDocumentBody + "END\nstdErr('' + length(x) + \"|after\")\n", 0,
     std::to_string(kLongHereDocumentBody.size() - 1) + "|after", std::to_string(kLongHereDocumentBody.size() - 1) + "|after"},
    // A comment stands wherever a blank may: between a '}' and its else or while too, over lines.
    {"lineCommentBeforeElse", "if (1 < 0) { stdErr(\"then|\") } // c\nelse { stdErr(\"else|\") }\nstdErr(\"after\")\n", 0,
     "else|after", "else|after"},
    {"blockCommentBeforeElse", "if (1 < 0) { stdErr(\"then|\") } /* c */ else { stdErr(\"else|\") }\nstdErr(\"after\")\n",
     0, "else|after", "else|after"},
    {"blockCommentLinesBeforeElse",
     "if (1 < 0) { stdErr(\"then|\") } /* c\n d */\nelse { stdErr(\"else|\") }\nstdErr(\"after\")\n", 0, "else|after",
     "else|after"},
    {"lineCommentBeforeWhile", "c = 0\ndo { c = c + 1 } // c\nwhile (c < 3)\nstdErr('c ' + c)\n", 0, "c 3", "c 3"},
    {"blockCommentBeforeWhile", "c = 0\ndo { c = c + 1 } /* c */ while (c < 3)\nstdErr('c ' + c)\n", 0, "c 3", "c 3"},
    {"commentsInEveryGap", kCommentsInEveryGap.first, 0, kCommentsInEveryGap.second, kCommentsInEveryGap.second},
    // A comment is no statement: nothing is printed for it, as for a blank line, and the values around it are.
    {"commentsPrintNothing",
     "// header\n\nx = 1\n/* block */\n\ny = 2 // two\n\n/* over\n lines */\n  // indented\nstdErr('' + x + y);\n",
     0, "12", "12", "", "1\n2\n"},
    // An unquoted attribute name may hold a '%', as the first name of a map as well as a later one.
    {"percentInAttributeNames", "x = {c% : 1, a: 2}\ny = {a: 1, c%: 2}\nstdErr(x + '|' + y);\n", 0,
     "{ \"a\": 2, \"c%\": 1 }|{ \"a\": 1, \"c%\": 2 }", "{ \"a\": 2, \"c%\": 1 }|{ \"a\": 1, \"c%\": 2 }", "",
     "{ \"a\": 2, \"c%\": 1 }\n{ \"a\": 1, \"c%\": 2 }\n"},
    // Braces whose first statement does not parse are read again from their start as a map literal, over lines too.
    {"mapReadAgainOverLines", "x = { if\n: 1, b: 2 }\nstdErr('' + x.b)\n", 0, "2", "2"},
    // A closing bracket of another kind than the bracket open, or one that closes nothing, fails its statement.
    {"callClosedByABrace", "if (1) { stdErr(\"A\" }\nstdErr(\"B\")\n", 1, "", "B", "stdErr(\"B\")\n"},
    {"callOpenOverALine", "if (1) { stdErr(\"A\"\n}\nstdErr(\"B\")\n", 1, "", "B", "stdErr(\"B\")\n"},
    {"parenOpenInALoop", "while (1 < 0) { x = (1 + 2\n}\nstdErr(\"B\")\n", 1, "", "B", "stdErr(\"B\")\n"},
    {"parenClosingNothing", "x = 1\nx = 5)\nstdErr(\"x \" + x)\n", 1, "", "x 1", "x = 1\nstdErr(\"x \" + x)\n"},
    {"braceClosingNothing", "x = 1\nx = 5}\nstdErr(\"x \" + x)\n", 1, "", "x 1", "x = 1\nstdErr(\"x \" + x)\n"},
    {"bracketClosingNothing", "x = 1\nx = 5]\nstdErr(\"x \" + x)\n", 1, "", "x 1", "x = 1\nstdErr(\"x \" + x)\n"},
    {"aLineClosingNothing", "stdErr(\"a|\")\n)\nstdErr(\"b\")\n", 1, "", "a|b", "stdErr(\"a|\")\nstdErr(\"b\")\n"},
    {"callThenABracket", "stdErr(\"SIDE\")]\nstdErr(\"b\")\n", 1, "", "b", "stdErr(\"b\")\n"},
    // A statement that fails in one of its parts runs no part of itself, its while or else included.
    {"failedDoBody",
     "c = 0\ndo { c = c + 1; bad = 1 +* 2 }\nwhile (c < 2)\nstdErr(\"loop \" + c + \"|\")\nstdErr(\"after\")\n", 1, "",
     "loop 0|after", "c = 0\nstdErr(\"loop \" + c + \"|\")\nstdErr(\"after\")\n"},
    {"elseNeverClosed", "stdErr(\"before|\")\nif (1) { stdErr(\"THEN-RAN\") }\nelse { stdErr(\"x\")\n", 1, "", "before|",
     "stdErr(\"before|\")\n"},
    {"failingParts", kFailingParts, 1, "", "1|2|3|4|5|6|7|8|9|10|11|12|", kFailingPartsPassing},
    // A conditional statement ends at its line end, where its value is printed: the next line is a statement of its
    // own. Written over lines, with its '?', its ':' or an operator at a line's end, it goes on; a line comment takes
    // its line end along, and inside brackets a line end ends nothing.
    {"conditionalEndsAtItsLineEnd",
     "x = 0 ? 2 : 3\n- 1\na = [10, 20]\nr = 0 ? 1 : a\n[1]\nt = 0 ? 1 : 0 ? 2 : 5\n- 1\nstdErr(x + '|' + r + '|' + t);\n",
     0, "3|10,20|5", "3|10,20|5", "", "3\n-1\n10,20\n10,20\n1\n5\n-1\n"},
    {"conditionalValuesPrinted", "x = 0\nx ? 2 : 3\ny = 4\n(x ? 2 : 3)\nstdErr('done');\n", 0, "done", "done", "",
     "0\n3\n4\n3\n"},
    {"conditionalOverLines",
     "x = 0 ?\n  2 :\n  3\ny = 1 ? 5\n  : 6\nz = 0 ? 7 : 8 +\n  1\nw = 0 ? 1 : 2 // c\n  - 1\nv = (0 ? 1 : 2\n  - 1)\n"
     "stdErr('' + x + y + z + w + v);\n",
     0, "35911", "35911", "", "3\n5\n9\n1\n1\n"},
};

// The roads, one process each (so that a case stays short under the sanitizers).
enum class Road { FILE, DASH_F, DASH_I, CONSOLE };
const char* const kRoadNames[] = {"file", "dashF", "dashI", "console"};

// Runs of the real program on each road.
class RoadRuns : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        QvlTesting::Fixture::SetUp();
        // Log lines go to a file, so that standard error holds only what the script writes.
        QvlTesting::writeCoordinatorConfig("logFile = " + tempDir() + "log.txt\n");
    }

    struct Run {
        bool ended = false;
        int exitStatus = -1;
        std::string writes;   // standard error
        std::string printed;  // standard output (at the console, after the line that tells it has started)
    };
    // qvl with the arguments, its standard input the file of the text (or nothing).
    Run runQvl(const std::string& road, const std::vector<std::string>& arguments, const std::string& inputPath) {
        ChildProcess child;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + road + ".out";
        options.stderrPath = tempDir() + road + ".err";
        const int input = inputPath.empty() ? -1 : ::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
        options.stdinFd = input;
        Run run;
        if (child.spawn(QVL_PROGRAM, arguments, options)) {
            run.ended = child.waitFor(QvlTesting::kHangDeadline);
            run.exitStatus = child.exitStatus();
        }
        if (input >= 0) ::close(input);
        run.writes = QvlTesting::fileText(options.stderrPath);
        run.printed = QvlTesting::fileText(options.stdoutPath);
        return run;
    }
    // The console on a pseudo-terminal, its output and errors in files: the text typed with each line end as
    // Enter (a CR), then Ctrl-D on an empty line.
    Run runAtConsole(const std::string& text, const std::string& road = "console") {
        QvlStreamTesting::PtySession session;
        Run run;
        const std::string outPath = tempDir() + road + ".out";
        const std::string errPath = tempDir() + road + ".err";
        if (!session.start({"-i", "-e", "0"}, outPath, errPath)) return run;
        // Typed once the console reads keys: before raw mode the terminal would read the line itself.
        if (!QvlTesting::waitUntil(QvlTesting::kHangDeadline,
                                   [&session]() { return (session.settings().c_lflag & ICANON) == 0; })) {
            return run;
        }
        std::string typed;
        for (size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
            typed += text[k] == '\n' ? '\r' : text[k];
        }
        if (typed.empty() || typed.back() != '\r') typed += '\r';
        session.type(typed + "\x04");
        run.ended = session.child().waitFor(QvlTesting::kHangDeadline);
        run.exitStatus = session.child().exitStatus();
        run.writes = QvlTesting::fileText(errPath);
        const std::string printed = QvlTesting::fileText(outPath);
        const size_t started = printed.find(" started\n");
        run.printed = started == std::string::npos ? printed : printed.substr(started + 9);
        return run;
    }
    // The text on the road, its output and errors in files named after `tag`.
    Run runOnRoad(Road road, const std::string& text, const std::string& tag) {
        const std::string path = writeFile("script.qvs", text);
        switch (road) {
        case Road::FILE:
            return runQvl(tag, {"-w", "0", "-f", path}, "");
        case Road::DASH_F:
            return runQvl(tag, {"-w", "0", "-f", "-"}, path);
        case Road::DASH_I:
            return runQvl(tag, {"-w", "0", "-I"}, path);
        case Road::CONSOLE:
            return runAtConsole(text, tag);
        }
        return Run();
    }
};

class ReadingRoadsTest : public RoadRuns, public ::testing::WithParamInterface<std::tuple<FourRoadsCase, Road>> {};

TEST_P(ReadingRoadsTest, EveryRoadWritesWhatTheParserReads) {
    const FourRoadsCase& c = std::get<0>(GetParam());
    const Road road = std::get<1>(GetParam());
    const Run run = runOnRoad(road, c.text, kRoadNames[static_cast<int>(road)]);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, road == Road::FILE ? c.fileStatus : 0);
    EXPECT_EQ(run.writes, road == Road::FILE ? c.fileWrites : c.statementWrites);
    if (c.values) {
        EXPECT_EQ(run.printed, road == Road::FILE ? "" : c.values);
    }
    // What the other roads write is what the script without its failing statements writes as a file.
    if (road == Road::FILE && !c.passing.empty()) {
        const Run passing = runQvl("passing", {"-w", "0", "-f", writeFile("passing.qvs", c.passing)}, "");
        ASSERT_TRUE(passing.ended);
        EXPECT_EQ(passing.exitStatus, 0);
        EXPECT_EQ(passing.writes, c.statementWrites);
    }
}

// At the console the value of a conditional statement is printed when its line is typed, before the next line.
TEST_F(RoadRuns, AConditionalIsAnsweredWhenItsLineIsTyped) {
    QvlStreamTesting::PtySession session;
    ASSERT_TRUE(session.start({"-i", "-e", "0"}));
    ASSERT_TRUE(QvlTesting::waitUntil(QvlTesting::kHangDeadline,
                                      [&session]() { return (session.settings().c_lflag & ICANON) == 0; }));
    session.type("x = 40\r");
    ASSERT_TRUE(session.waitForOutput("40\n")) << session.output();
    session.type("x ? x + 2 : 3\r");
    EXPECT_TRUE(session.waitForOutput("42\n")) << session.output();
    session.type("\x04");
    EXPECT_TRUE(session.child().waitFor(QvlTesting::kHangDeadline));
    EXPECT_EQ(session.child().exitStatus(), 0);
}

// One nesting cap on every road: a statement nested as deep as the cap allows runs, as a file of several statements
// too, and one level more is refused ("nesting too deep"), the file as a whole, the statement alone on the roads that
// read statement by statement. The assignment and the innermost name take two levels of the tree.
constexpr size_t kCapLevels = Qvl::OMStored::MAX_PARSE_NEST_LEVEL - 2;

struct NestingShape {
    const char* name;
    const char* open;
    const char* close;
    const char* value;  // what r holds within the cap
};
const NestingShape kNestingShapes[] = {
    {"notOperators", "!", "", "true"},
    {"calls", "id(", ")", "1"},
    {"arrays", "[", "]", "1"},
};

// One run a test, so that each stays short under the sanitizers.
class NestingCapRoads : public RoadRuns,
                        public ::testing::WithParamInterface<std::tuple<NestingShape, Road, size_t>> {};

TEST_P(NestingCapRoads, AtTheCapRunsAndOnePastIsRefused) {
    const NestingShape& shape = std::get<0>(GetParam());
    const Road road = std::get<1>(GetParam());
    const size_t depth = std::get<2>(GetParam());
    const bool within = depth == kCapLevels;
    const std::string nested = QvlTesting::repeated(shape.open, depth) + "a" + QvlTesting::repeated(shape.close, depth);
    const std::string text = "a = 1\nfunction id(v) { return v }\nr = 'unset'\nr = " + nested + "\nstdErr('' + r)\n";
    const Run run = runOnRoad(road, text, kRoadNames[static_cast<int>(road)]);
    ASSERT_TRUE(run.ended);
    if (road == Road::FILE && !within) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.writes, "");
        EXPECT_NE(QvlTesting::fileText(tempDir() + "log.txt").find("script.qvs: nesting too deep"), std::string::npos);
    } else {
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.writes, within ? shape.value : "unset");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NestingCapRoads,
    ::testing::Combine(::testing::ValuesIn(kNestingShapes),
                       ::testing::Values(Road::FILE, Road::DASH_F, Road::DASH_I, Road::CONSOLE),
                       ::testing::Values(kCapLevels, kCapLevels + 1)),
    [](const ::testing::TestParamInfo<std::tuple<NestingShape, Road, size_t>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + kRoadNames[static_cast<int>(std::get<1>(info.param))] +
               "_" + std::to_string(std::get<2>(info.param));
    });

// Input that ends inside a here-document is a syntax error like a string that the input ends in, on every road (at
// the console, Ctrl-D on the line after the body): no failed check is logged; a file runs nothing and its one line
// gives the parser's reason; read statement by statement, the statement before it runs. One run a road.
class HereDocumentCutRoads : public RoadRuns, public ::testing::WithParamInterface<Road> {};

TEST_P(HereDocumentCutRoads, IsASyntaxErrorWithItsReason) {
    const Road road = GetParam();
    const struct {
        const char* what;
        const char* text;
    } cases[] = {{"hereDocument", "stdErr('ran|')\nx = <<END\nabc\n"}, {"string", "stdErr('ran|')\nx = \"abc\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = runOnRoad(road, c.text, std::string(kRoadNames[static_cast<int>(road)]) + "-" + c.what);
        ASSERT_TRUE(run.ended);
        const std::string log = QvlTesting::fileText(tempDir() + "log.txt");
        EXPECT_EQ(log.find("SANITY_CHECK"), std::string::npos) << log;
        if (road == Road::FILE) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.writes, "");
            EXPECT_EQ(QvlTesting::countOf(log, "ERROR"), 1u) << log;
            EXPECT_NE(log.find("script did not run: " + tempDir() + "script.qvs: unexpected end of inputStream\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.writes, "ran|");
        }
        std::filesystem::remove(tempDir() + "log.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, HereDocumentCutRoads,
                         ::testing::Values(Road::FILE, Road::DASH_F, Road::DASH_I, Road::CONSOLE),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(kRoadNames[static_cast<int>(info.param)]);
                         });

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingRoadsTest,
    ::testing::Combine(::testing::ValuesIn(kFourRoadsCases),
                       ::testing::Values(Road::FILE, Road::DASH_F, Road::DASH_I, Road::CONSOLE)),
    [](const ::testing::TestParamInfo<std::tuple<FourRoadsCase, Road>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               kRoadNames[static_cast<int>(std::get<1>(info.param))];
    });

} // namespace

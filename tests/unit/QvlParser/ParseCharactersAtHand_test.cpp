// The parser's reading of the characters a stream has at hand in one go (plain literal values, the first
// attribute name of a map, runs of string text): every text gives the same value, the same unread rest and
// the same script errors as the character-by-character reading of a stream that shows no characters at hand,
// however the text arrives: whole, fed in pieces whose ends fall anywhere (inside a value, between a value
// and its ',', after an opening quote), or one character per step.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ParserTestHelpers.h"
#include "QvlStream/QvlIOStreamPrompted.h"
#include "QvlStream/QvlOutputStreamString.h"
#include "QvlStream/QvlInputStreamFile.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformFiles.h"

namespace {

using namespace QvlParserTesting;

// A string stream that shows no characters at hand, so that the parser reads every character through its
// states: the reading the fast paths must agree with.
class OneByOneStringStream : public Qvl::InputStreamString {
public:
    using InputStreamString::InputStreamString;
    std::string_view bufferedRun() override { return {}; }
};

// The value with the type of every node: containers list their members, maps with their names.
std::string typed(const OMNodePtr& node) {
    if (!node) return "<none>";
    const std::string type = std::to_string(static_cast<int>(node->getType()));
    if (node->getType() == OMType::Array) {
        std::string text = "A[";
        for (size_t i = 0; i < node->getSize(); ++i) {
            text += typed((*node->asStoredNode()->getArray())[i]) + ",";
        }
        return text + "]";
    }
    if (node->getType() == OMType::Map) {
        std::string text = "M{";
        for (const auto& [name, child] : *node->asStoredNode()->getMap()) text += name + ":" + typed(child) + ",";
        return text + "}";
    }
    return type + "(" + tree(node) + ")";
}

struct Outcome {
    bool success = false;
    std::string value;
    std::string rest;
    std::vector<std::string> errors;
};

class ParseCharactersAtHandTest : public ParserTest {
protected:
    // The size of the script error log, and its lines from a size on (read from there, not from the start,
    // since the log grows with every case).
    size_t errorLogSize() const {
        std::ifstream file(tempDir() + "script-errors.log", std::ios::binary | std::ios::ate);
        const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
        return size > 0 ? static_cast<size_t>(size) : 0;
    }
    std::string logText(size_t from) const {
        std::ifstream file(tempDir() + "script-errors.log", std::ios::binary);
        file.seekg(static_cast<std::streamoff>(from));
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    Outcome outcomeOf(const Parsed& parsed, size_t logSizeBefore) {
        Outcome outcome;
        outcome.success = parsed.success;
        outcome.value = typed(parsed.node);
        outcome.rest = parsed.rest();
        std::istringstream lines(logText(logSizeBefore));
        for (std::string line; std::getline(lines, line);) outcome.errors.push_back(line);
        return outcome;
    }

    // With `interactive` a stream with no data yet is waited for instead of taken as ended.
    Outcome parseWith(const std::shared_ptr<InputStream>& stream, bool interactive = false) {
        const size_t logSizeBefore = errorLogSize();
        return outcomeOf(parseStream(stream, ParseType::STATEMENT, interactive), logSizeBefore);
    }

    // The text fed to a string stream `piece` characters at a time, one piece per slice of the parsing task,
    // which waits for more while the stream is empty; the input ends once all of it has been read.
    // With `oneByOne` the stream shows no characters at hand.
    Outcome parseFedInPieces(const std::string& text, size_t piece, bool oneByOne) {
        const size_t logSizeBefore = errorLogSize();
        Parsed parsed;
        parsed.node = ParseNode::make();
        const std::shared_ptr<Qvl::InputStreamString> stream =
            oneByOne ? std::make_shared<OneByOneStringStream>("") : std::make_shared<Qvl::InputStreamString>("");
        parsed.stream = stream;
        auto task = QvlTaskTesting::TestTask::create(
            [&parsed](const QvlTaskTesting::TaskPtr& self, QvlTaskTesting::TestTask&) {
                parsed.node->parseExpression_yielding(self, parsed.success, parsed.stream, 0, ParseType::STATEMENT);
            });
        task->setInteractionLevel(Qvl::AsyncIOType::ASYNC_IO);
        size_t fed = 0;
        while (!task->isTaskCompleted() && parsed.slices < 100000) {
            if (fed < text.size()) {
                stream->feed(text.substr(fed, piece));
                fed += piece;
            } else if (stream->getPos() >= text.size()) {
                stream->setEOF();
            }
            ++parsed.slices;
            task->runTimeslice(-1);
        }
        EXPECT_TRUE(task->isTaskCompleted()) << text;
        // What the parse left unread is compared as a whole.
        if (fed < text.size()) stream->feed(text.substr(fed));
        return outcomeOf(parsed, logSizeBefore);
    }

    void expectSame(const Outcome& expected, const Outcome& actual, const std::string& how, const std::string& text) {
        EXPECT_EQ(actual.success, expected.success) << how << ": " << text;
        EXPECT_EQ(actual.value, expected.value) << how << ": " << text;
        EXPECT_EQ(actual.rest, expected.rest) << how << ": " << text;
        EXPECT_EQ(actual.errors, expected.errors) << how << ": " << text;
    }

    // Reading the characters at hand agrees with reading them one at a time, for the whole text and for
    // the text fed in pieces of every size up to nine (pieces of one: one character per step).
    void expectAllReadingsAgree(const std::string& text) {
        expectSame(parseWith(std::make_shared<OneByOneStringStream>(text)),
                   parseWith(Qvl::InputStreamString::factory(text)), "whole", text);
        const size_t largestPiece = QvlTesting::stressSize(9, 3);
        for (size_t piece = 1; piece <= largestPiece; ++piece) {
            expectSame(parseFedInPieces(text, piece, true), parseFedInPieces(text, piece, false),
                       "pieces of " + std::to_string(piece), text);
        }
    }
};

// Texts whose values the fast paths read, and texts next to them that they must leave to the states.
const char* const kTexts[] = {
    "[1, -2, -0, 0, 0x1F, 0x, 1e3, 2.5e-3, 12345678901234567890, 1.25, -7.5, 08]",
    "[123456789012345, 1234567890123456, 999999999999999, 9999999999999999, 10x, 007, -007, 0e1, 5E2, 0X1f]",
    "[-0.0, -0x, -0x10, -1e400, -9007199254740993, -9223372036854775807, -12345678901234567890, -2.0, -1e-400]",
    "[\"a\", 'b', \"\", '', \"it's\", 'say \"hi\"', \"a/b//c/*d*/\", \"x\\ty\", 'q\\'r']",
    "[true, false, null, NaN, undefined, trueish, nullx, true1, _x, $y]",
    ("{\"id\": 7, \"name\": \"item 7\", \"value\": 7.25, \"ok\": true, \"tags\": [\"a\", \"b\", 7, [7.5, -1]], "
     "\"child\": {\"x\": -7, \"y\": null}}"),
    "{'a' : 1 ,\n 'b'\t:\r\n'two' , \"c\":[ ]}",
    "{\"\": 1}",
    "{\"a\\\"b\": 1, \"c\\\\\": 2}",
    "{\"a\" /* note */ : 1}",
    "{\"a\": 1 /* note */, \"b\": 2 // line\n}",
    "[1 // one\n, 2]",
    "[1 + 2, 3 * 4, -x, - 1, --1, 5abc, 1.e, .5, 1 . 2]",
    "[1}",
    "{\"a\": 1]",
    "[\"a\" \"b\"]",
    "{\"a\": \"unterminated",
    "[1, 2",
    "[\"a\\u00e9\", 'B\\x41', \"tab\there\"]",
    "{x: 1, y: 'two'}",
    "{\"a\": 1; \"b\": 2}",
    "{\"k\": {\"k\": {\"k\": [[[-1]]]}}}",
    "[1, 2]\nnext = 3",
    "{\"a\": 1}.a",
    "[-1].length",
    "{\"f\": 1e400, \"g\": -1e400, \"h\": 0x7FFFFFFFFFFFFFFF, \"i\": -9223372036854775808}",
    "'plain text that runs on and on' + 'more'",
    ("[0.25, 10.5, 1.0, 2.50, 0.1, 0.3, 0.0, 3.14159265358979, 9.99999999999999, 123456789012.125, "
     "12345678901234.5, 1234567890123456.5, 00.5, 007.25, 7., 1.5e3, 1.5E-3, 2.5.5, 0.5x]"),
    "[-0.25, -1.0, -123.000, -0.0, -99999999999999.9, -0.000000000000001, -5.]",
    "{\"b\": 1, \"a\": 2.5, \"c\": 3, \"a\": 4, \"d\": {\"z\": 1, \"y\": 2, \"z\": [0.5]}, \"b\": [5, []]}",
    "[[], [[]], [1, [2, [3, [], []]]], [], {\"e\": []}, [{}]]",
};

TEST_F(ParseCharactersAtHandTest, EveryWayOfReadingGivesTheSameParse) {
    for (const char* text : kTexts) expectAllReadingsAgree(text);
}

TEST_F(ParseCharactersAtHandTest, LiteralsAtHandKeepTheirTypesAndValues) {
    const Parsed parsed = parse("[7, -7, 7.25, -0.5, \"s\", true, null, {\"k\": 'v'}]");
    ASSERT_TRUE(parsed.success);
    EXPECT_EQ(typed(parsed.node), typed(parse("[7, -(7), 7.25, -(0.5), 's', !false, null, {k: 'v'}]").node));
    ASSERT_EQ(parsed.node->getSize(), 8u);
    const Qvl::OMArray& values = *parsed.node->asStoredNode()->getArray();
    EXPECT_EQ(values[0]->getType(), OMType::Int);
    EXPECT_EQ(values[1]->getInt(), -7);
    EXPECT_EQ(values[2]->getType(), OMType::Float);
    EXPECT_EQ(values[3]->getFloat(), -0.5);
    EXPECT_EQ(values[4]->getString(), "s");
    EXPECT_TRUE(values[5]->getBool());
    EXPECT_EQ(values[6]->getType(), OMType::Null);
    EXPECT_EQ(values[7]->getType(), OMType::Map);
}

// Values longer than one step takes from the characters at hand (an array of some thousand numbers, a long
// text, a long name) give the same parse as the reading one character at a time; each step reads a bounded
// part of what a string stream holds, so the whole parse of them takes many steps.
TEST_F(ParseCharactersAtHandTest, ValuesLongerThanAStepGiveTheSameParse) {
    std::string numbers = "[";
    for (int i = 0; i < 5000; ++i) numbers += std::to_string(i * 7) + ", ";
    numbers += "1]";
    const std::string text = "[" + numbers + ", \"" + std::string(40000, 'x') + "\", {\"" + std::string(20000, 'n') +
                             "\": [" + numbers + "]}, 5]";
    const Outcome expected = parseWith(std::make_shared<OneByOneStringStream>(text));
    ASSERT_TRUE(expected.success);
    expectSame(expected, parseWith(Qvl::InputStreamString::factory(text)), "whole", "long values");

    // In slices of one step each: an array too long for one step is read member by member, so its parse
    // takes a step or more per number, never the whole array in one step.
    const Parsed sliced = parseStream(Qvl::InputStreamString::factory(text), ParseType::STATEMENT, false, 0);
    ASSERT_TRUE(sliced.success);
    EXPECT_EQ(typed(sliced.node), expected.value);
    EXPECT_GT(sliced.slices, 5000);
}

// Each literal alone, cut off at every length: every prefix ends at the end of what the stream has.
TEST_F(ParseCharactersAtHandTest, TextCutAnywhereGivesTheSameParse) {
    const std::string text = "{\"id\": 12, \"name\": 'item 12', \"tags\": [\"a\", -3, 4.5, true, [null]]}";
    const size_t step = QvlTesting::stressSize(1, 3);
    for (size_t length = 1; length <= text.size(); length += step) {
        const std::string cut = text.substr(0, length);
        const Outcome expected = parseWith(std::make_shared<OneByOneStringStream>(cut));
        expectSame(expected, parseWith(Qvl::InputStreamString::factory(cut)), "whole", cut);
        expectSame(parseFedInPieces(cut, 4, true), parseFedInPieces(cut, 4, false), "pieces of 4", cut);
    }
}

// A document with a few characters replaced by ones that matter to the parser (quotes, escapes, slashes,
// separators, brackets, signs, letters, blanks): whatever comes of it, both readings give the same.
TEST_F(ParseCharactersAtHandTest, AlteredDocumentsGiveTheSameParse) {
    const std::string document =
        "[{\"id\": 3, \"name\": \"item 3\", \"value\": 3.25, \"ok\": true, \"tags\": [\"a\", 'b', 3, [3.5, -1]], "
        "\"child\": {\"x\": -3, \"y\": null}}, {'k': 0x1F, \"e\": 1e3}]";
    const std::string replacements = "\"'\\/*,:;]}[{-+.0 \na\t=(";
    uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFu;
    };
    const size_t rounds = QvlTesting::stressSize(120, 30);
    for (size_t round = 0; round < rounds; ++round) {
        std::string text = document;
        const int changes = 1 + static_cast<int>(next() % 3);
        for (int k = 0; k < changes; ++k) text[next() % text.size()] = replacements[next() % replacements.size()];
        expectSame(parseWith(std::make_shared<OneByOneStringStream>(text)),
                   parseWith(Qvl::InputStreamString::factory(text)), "whole", text);
    }
}

// Lines handed out by a prompted stream: each run ends at the end of its line, and the parse goes on with the
// next line where it stopped.
TEST_F(ParseCharactersAtHandTest, PromptedLinesGiveTheSameParse) {
    const std::string text = "[{\"id\": 1, \"name\": \"item\n1\", \"tags\": [\"a\",\n -1, 2.5]},\n"
                             " {\"id\": 2,\r\n \"child\": {\"x\": -2, \"y\": null}}]\nrest";
    const auto promptedOver = [](std::shared_ptr<InputStream> source) {
        return Qvl::IOStreamPrompted::factory(std::move(source), Qvl::OutputStreamString::factory());
    };
    const Outcome expected = parseWith(promptedOver(std::make_shared<OneByOneStringStream>(text)));
    EXPECT_TRUE(expected.success);
    EXPECT_EQ(expected.value.substr(0, 2), "A[");
    expectSame(expected, parseWith(promptedOver(Qvl::InputStreamString::factory(text))), "prompted", text);
}

// A file larger than one block of the file stream: runs end at the block's end and go on in the next.
TEST_F(ParseCharactersAtHandTest, AFileAcrossBlocksGivesTheSameParse) {
    std::string text = "[";
    // More than two blocks of the file stream.
    for (int i = 0; text.size() < 140000; ++i) {
        if (i) text += ", ";
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) + "\", \"v\": -" +
                std::to_string(i) + ".5}";
    }
    text += "]\n";
    const std::string path = tempDir() + "document.qvs";
    ASSERT_TRUE(Qvl::Platform::replaceFileAtomically(path, text, 0600));
    Qvl::Platform::FileHandle* handle = nullptr;
    ASSERT_EQ(Qvl::Platform::openFile(path, Qvl::Platform::FileOpenMode::Read, handle), 0);
    const Outcome fromFile = parseWith(Qvl::InputStreamFile::factory(handle));
    Qvl::Platform::closeFile(handle);
    // The string stream holds the whole text at hand (the other tests hold it to the reading one by one).
    const Outcome expected = parseWith(Qvl::InputStreamString::factory(text));
    EXPECT_TRUE(expected.success);
    expectSame(expected, fromFile, "file", "document");
}

} // namespace

// Number parsing into stored nodes: the text, stream and resumable forms agree on type, value and where
// they stop; the resumable scan waits for input across slices; failures and refused radixes are reported.
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "QvlNode/QvlOMStored.h"
#include "QvlStream/QvlInputStreamString.h"
#include "QvlTask/TaskTestHelpers.h"

namespace {

using namespace QvlTaskTesting;
using Qvl::AsyncIOType;
using Qvl::InputStream;
using Qvl::InputStreamString;
using Qvl::OMNode;
using Qvl::OMStored;
using Qvl::OMType;

// Script error logging is static state of OMNode, so a test that turns it on would otherwise pass
// its log file on to later tests. Only the registration during static initialization matters; the
// bool exists to make it happen.
[[maybe_unused]] const bool kScriptLogReset = QvlTesting::addResetHook([] {
    OMNode::setLogScriptError(false);
    OMNode::setScriptErrorLogFile("");
});

// Opens the protected resumable scan to the tests; setters can be made to refuse.
class ScanNode : public OMStored {
public:
    using OMStored::parseNum_yielding;
    // While this is set, the setters below return false before they reach OMStored, so the node
    // keeps the value it had.
    bool refuse = false;
    bool setNaN() override { return !refuse && OMStored::setNaN(); }
    // Declaring set here hides the base overloads, so the using declaration below is needed to set
    // a string. Those other overloads ignore the refusal.
    bool set(int64_t value) override { return !refuse && OMStored::set(value); }
    bool set(double value) override { return !refuse && OMStored::set(value); }
    using OMStored::set;
};

class OMStoredNumbersTest : public TaskTest {
protected:
    // Sends script errors to a file of the test's folder.
    std::string logScriptErrorsToFile() {
        const std::string path = tempDir() + "scriptErrors.log";
        OMNode::setLogScriptError(true);
        OMNode::setScriptErrorLogFile(path);
        return path;
    }
    // The file is opened anew on each call, so a later call sees lines added since. A file that
    // cannot be opened reads as an empty string.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
};

// What is left in a string stream: its characters up to the first "no data yet".
std::string rest(const std::shared_ptr<InputStream>& stream) {
    std::string text;
    // getChar only looks at the character and advance consumes it; without the advance the loop
    // would not end. A negative value stops it.
    for (int c = stream->getChar(); c >= 0; c = stream->getChar()) {
        text += static_cast<char>(c);
        stream->advance();
    }
    return text;
}

// The rest field holds the characters that must still be unread after the scan, which pins down
// where it stops as well as what it returns.
struct NumberCase {
    const char* text;
    int radix;
    OMType type;
    double value;  // Int and Float results; NaN for a Float NaN
    const char* rest;
};

// A whole result becomes an Int even when written with a fraction or exponent: "20e-1" gives Int
// 2, while "1.25" stays a Float. Characters tried in vain stay consumed: "-e5" loses its minus and
// leaves "e5", and "1e" gives 1 with nothing left. With -2, "1.9" stops at the dot. "0x" without
// digits gives a Float holding NaN, not the type NaN.
const NumberCase kCases[] = {
    {"", -1, OMType::NaN, 0, ""},
    {" \t\r\n", -1, OMType::NaN, 0, ""},
    {"-", -1, OMType::NaN, 0, ""},
    {" \t\n42abc", -1, OMType::Int, 42, "abc"},
    {"0x1F", -2, OMType::Int, 31, ""},
    {"0x", -2, OMType::Float, std::numeric_limits<double>::quiet_NaN(), ""},
    {"-0x10", -2, OMType::Int, -16, ""},
    {"-e5", -1, OMType::NaN, 0, "e5"},
    {".e5", -3, OMType::NaN, 0, "e5"},
    {"1.9", -2, OMType::Int, 1, ".9"},
    {"ff", 16, OMType::Int, 255, ""},
    {"z", 36, OMType::Int, 35, ""},
    {"19", 8, OMType::Int, 1, "9"},
    {"1e3", -3, OMType::Int, 1000, ""},
    {"20e-1", -3, OMType::Int, 2, ""},
    {"2.00", -3, OMType::Int, 2, ""},
    {"1.25", -3, OMType::Float, 1.25, ""},
    {"1.5.3", -3, OMType::Float, 1.5, ".3"},
    {"1e", -3, OMType::Int, 1, ""},
    {"9223372036854775807", -3, OMType::Int, 9223372036854775807.0, ""},
    {"0.100000", -1, OMType::Float, 0.1, ""},
    {"1e400", -3, OMType::Float, std::numeric_limits<double>::infinity(), ""},
};

void expectNode(const OMStored& node, const NumberCase& c, const std::string& label) {
    EXPECT_EQ(node.getType(), c.type) << label;
    if (c.type == OMType::Int) {
        // The comparison is made in double, so it is exact only up to 2^53. The largest int64 and
        // the table's 9223372036854775807.0 both round to 2^63 and therefore match.
        EXPECT_EQ(static_cast<double>(node.getInt()), c.value) << label;
    } else if (c.type == OMType::Float && std::isnan(c.value)) {
        // NaN never compares equal to itself, so the table value only selects this branch.
        EXPECT_TRUE(std::isnan(node.getFloat())) << label;
    } else if (c.type == OMType::Float) {
        EXPECT_DOUBLE_EQ(node.getFloat(), c.value) << label;
    }
}

TEST_F(OMStoredNumbersTest, TheThreeFormsAgree) {
    for (const NumberCase& c : kCases) {
        const std::string label = std::string("'") + c.text + "' radix " + std::to_string(c.radix);

        const auto fromText = std::make_shared<ScanNode>();
        // An earlier string value shows that the parse replaces what the node held, also when the
        // result is NaN.
        fromText->set(std::string("previous value"));
        EXPECT_TRUE(fromText->parseNum(c.text, c.radix)) << label;
        expectNode(*fromText, c, label + " text");

        const auto fromStream = std::make_shared<ScanNode>();
        const auto stream = InputStreamString::factory(c.text);
        EXPECT_TRUE(fromStream->parseNum(stream, c.radix)) << label;
        expectNode(*fromStream, c, label + " stream");
        EXPECT_EQ(rest(stream), c.rest) << label;

        const auto resumable = std::make_shared<ScanNode>();
        const auto resumableStream = InputStreamString::factory(c.text);
        auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
            resumable->parseNum_yielding(self, t.resultFlag(), resumableStream, c.radix);
        });
        // One slice is not enough for a text that ends within the number, because the scan pauses
        // once for more input. The bound keeps a scan that never finishes from hanging the test.
        for (int slice = 0; slice < 5 && !task->isTaskCompleted(); ++slice) task->runTimeslice(1000000);
        ASSERT_TRUE(task->isTaskCompleted()) << label;
        EXPECT_TRUE(task->getResultFlag()) << label;
        expectNode(*resumable, c, label + " resumable");
        // A scan that ran into the end of the text has ended the stream (one pause, then the end).
        if (*c.rest) {
            EXPECT_EQ(rest(resumableStream), c.rest) << label;
        } else {
            EXPECT_TRUE(resumableStream->atEOF()) << label;
        }
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMStoredNumbersTest, AnEndedStreamGivesNaNWithoutReading) {
    const auto node = std::make_shared<ScanNode>();
    const auto stream = InputStreamString::factory("12");
    // The characters "12" are still unread, yet the end mark wins. NaN counts as a successful
    // parse, so the call returns true.
    stream->setEOF();
    EXPECT_TRUE(node->parseNum(stream, -3));
    EXPECT_EQ(node->getType(), OMType::NaN);
}

TEST_F(OMStoredNumbersTest, ResumableScanWaitsForInteractiveInput) {
    const auto node = std::make_shared<ScanNode>();
    const auto stream = std::dynamic_pointer_cast<InputStreamString>(InputStreamString::factory("1"));
    auto task = TestTask::create([&](const TaskPtr& self, TestTask& t) {
        node->parseNum_yielding(self, t.resultFlag(), stream, -3);
    });
    // With this level an empty stream means waiting for more input. In TheThreeFormsAgree, which
    // does not set it, the stream ends after one pause.
    task->setInteractionLevel(AsyncIOType::ASYNC_IO);
    struct Step {
        const char* feed;
        bool done;
    } steps[] = {{"", false}, {"2.", false}, {"", false}, {"5e", false}, {"-1", false}, {"x", true}};
    // Together with the initial "1" the pieces spell "12.5e-1x", cut before a digit, after the dot
    // and after the "e", so the scan must keep its state at each of these places. The empty pieces
    // check that a slice without new input does not finish the number; only the "x", which cannot
    // continue it, does.
    for (const Step& step : steps) {
        stream->feed(step.feed);
        ASSERT_TRUE(task->runTimeslice(1000000));
        EXPECT_EQ(task->isTaskCompleted(), step.done) << step.feed;
    }
    EXPECT_TRUE(task->getResultFlag());
    EXPECT_EQ(node->getType(), OMType::Float);
    // The comparison is exact, so the expected value is built from the digits 125 scaled down by
    // two places, one for the fraction digit and one for the exponent.
    EXPECT_EQ(node->getFloat(), 125.0 * (1.0 / 100.0));  // "12.5e-1"
    EXPECT_EQ(stream->getChar(), 'x');
}

TEST_F(OMStoredNumbersTest, RadixAbove36IsNaNWithAScriptError) {
    const std::string log = logScriptErrorsToFile();
    const auto node = std::make_shared<ScanNode>();
    // A refused radix is a script error but not a failed parse: the call returns true and the node
    // becomes NaN.
    EXPECT_TRUE(node->parseNum("12", 37));
    EXPECT_EQ(node->getType(), OMType::NaN);
    const auto stream = InputStreamString::factory("12");
    EXPECT_TRUE(node->parseNum(stream, 40));
    EXPECT_EQ(node->getType(), OMType::NaN);
    EXPECT_EQ(stream->getChar(), '1');  // nothing consumed
    EXPECT_EQ(readFile(log), "radix 37 out of range\nradix 40 out of range\n");
    // 36 is the highest radix accepted, with "z" as digit 35, so "zz" is 35 * 36 + 35 = 1295. The
    // log must not grow.
    EXPECT_TRUE(node->parseNum("zz", 36));
    EXPECT_EQ(node->getInt(), 35 * 36 + 35);
    EXPECT_EQ(readFile(log), "radix 37 out of range\nradix 40 out of range\n");
}

TEST_F(OMStoredNumbersTest, RefusedSettersAreReported) {
    const std::string log = logScriptErrorsToFile();
    // Each text leads to a particular setter: "x" to setNaN, "12" to the integer one, "1.5" to the
    // double one, and "0x" also to the double one because its NaN is stored as a Float.
    struct Case {
        const char* text;
        const char* check;
    } cases[] = {
        {"x", "SANITY_CHECK failed: 'setNaN()' evaluates to false"},
        {"12", "SANITY_CHECK failed: 'set(iVal)' evaluates to false"},
        {"1.5", "SANITY_CHECK failed: 'set(dVal)' evaluates to false"},
        {"0x", "SANITY_CHECK failed: 'set(dVal)' evaluates to false"},
    };
    for (const auto& c : cases) {
        clearLogLines();
        const auto node = std::make_shared<ScanNode>();
        node->refuse = true;
        EXPECT_FALSE(node->parseNum(c.text, -3)) << c.text;
        EXPECT_TRUE(logged(c.check)) << c.text;

        clearLogLines();
        // The flag starts as true, so the scan itself has to write the failure.
        bool success = true;
        const auto stream = InputStreamString::factory(c.text);
        auto task = TestTask::create([&](const TaskPtr& self, TestTask&) {
            node->parseNum_yielding(self, success, stream, -3);
        });
        for (int slice = 0; slice < 3 && !task->isTaskCompleted(); ++slice) task->runTimeslice(1000000);
        EXPECT_FALSE(success) << c.text;
        EXPECT_TRUE(logged(c.check)) << c.text;
    }
    // Each of the four texts fails in both forms, yet leaves one script error line, not two.
    // clearLogLines does not touch this file, so the lines add up over the loop.
    EXPECT_EQ(readFile(log), "parseNum failed\nparseNum failed\nparseNum failed\nparseNum failed\n");
}

TEST_F(OMStoredNumbersTest, MissingStream) {
    const auto node = std::make_shared<ScanNode>();
    // The typed null pointer selects the stream overload rather than the one taking text.
    EXPECT_FALSE(node->parseNum(std::shared_ptr<InputStream>(), -3));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'stream' evaluates to false"));
    clearLogLines();
    bool success = true;
    auto task = TestTask::create([&](const TaskPtr& self, TestTask&) {
        node->parseNum_yielding(self, success, nullptr, -3);
    });
    // A single slice must complete the task, since without a stream there is no input to wait for.
    task->runTimeslice(1000000);
    EXPECT_TRUE(task->isTaskCompleted());
    EXPECT_FALSE(success);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'stream' evaluates to false"));
}

TEST_F(OMStoredNumbersTest, StringValueReadsAsNumber) {
    // The conversion takes the leading number and ignores what follows, so " 42abc" reads as 42;
    // hexadecimal and exponent forms are read too. A text with no number at its start gives NaN.
    EXPECT_EQ(OMStored::factory(std::string(" 42abc"))->getAsNum(), 42.0);
    EXPECT_EQ(OMStored::factory(std::string("0x10"))->getAsNum(), 16.0);
    EXPECT_EQ(OMStored::factory(std::string("2.5e1"))->getAsNum(), 25.0);
    EXPECT_TRUE(std::isnan(OMStored::factory(std::string("abc"))->getAsNum()));
}

} // namespace

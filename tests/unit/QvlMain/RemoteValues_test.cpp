// Values that cross between coordinators, each coordinator a real process (main, b and the client) over real
// sockets: a number arrives as b computed it, on a waited eval and through a data request; a value nested as deep as
// a copy may be arrives whole, at once, on -r and on a waited eval; one nested deeper, or one that holds itself, is
// the error value with the reason, at once; the empty text is Undefined. The remote time-out is half the hang
// deadline: a value dropped on its way shows as a request that timed out, never as a slow pass.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"

// A namespace of its own: the folder's tests compile as one unit.
namespace remote_values {

using QvlTesting::ChildProcess;
using QvlTesting::fileText;
using QvlTesting::kHangDeadline;

const std::string kUrlB = "qvl:///net.quorvalen.coordinator.b/default";

// A script whose value is 1 inside `levels` Arrays, each holding the one below: statements that each nest the
// value so far in at most 250 more (a parsed tree nests at most 400 levels), joined by `separator`.
std::string nestedScript(size_t levels, const std::string& separator) {
    std::string script = "v = 1";
    for (size_t done = 0; done < levels;) {
        const size_t step = std::min<size_t>(250, levels - done);
        script += separator + "v = " + QvlTesting::repeated("[", step) + "v" + QvlTesting::repeated("]", step);
        done += step;
    }
    return script + separator + "v";
}

class RemoteValuesTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        QvlTesting::writeCoordinatorConfig("");
    }
    // Main, and b with a data-request callback "compute" that answers with the value of the text it is sent,
    // written as data; both start at once, and run once each has published its pipe.
    bool startServers() {
        ChildProcess::Options mainOptions;
        mainOptions.stdoutPath = tempDir() + "main.out";
        mainOptions.stderrPath = tempDir() + "main.err";
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "b.out";
        options.stderrPath = tempDir() + "b.err";
        const std::string handler = writeFile(
            "handler.qvs", "setDataRequestCallBack('compute', function(url, id, data) { sendData(stringify(eval(data))) })\n");
        return fMain.spawn(QVL_PROGRAM, {"-N", "main", "-s"}, mainOptions) &&
               fB.spawn(QVL_PROGRAM, {"-N", "b", "-s", "-F", handler}, options) &&
               QvlTesting::serverPipePublished("main") && QvlTesting::serverPipePublished("b");
    }
    // `qvl -N client ARGUMENTS`, run to its end; its exit status, -1 for a hang.
    int runClient(const std::vector<std::string>& arguments) {
        ChildProcess client;
        ChildProcess::Options options;
        options.stdoutPath = tempDir() + "client.out";
        options.stderrPath = tempDir() + "client.err";
        std::vector<std::string> all = {"-N", "client"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        if (!client.spawn(QVL_PROGRAM, all, options) || !client.waitFor(kHangDeadline)) return -1;
        return client.exitStatus();
    }
    std::string clientOut() const { return fileText(tempDir() + "client.out"); }
    std::string clientErr() const { return QvlTesting::withoutMachineWarnings(fileText(tempDir() + "client.err")); }

    ChildProcess fMain;
    ChildProcess fB;
};

// Each number b computes arrives as b computed it, the same type and the same double (-0 with its sign, NaN as NaN,
// an infinity as itself), alone and inside Arrays and Maps: as the value of a waited eval, and written as data by b
// in its answer to a data request. Before, Floats crossed with six decimals ("0.333333"), 1e-10 as the Int 0, an
// infinity as the expression {inf}.
TEST_F(RemoteValuesTest, NumbersArriveAsComputed) {
    const char* const texts[] = {
        "1 / 3", "1e-10", "1e20", "1.5e308 * 10", "-1.5e308 * 10", "0.1", "0.1 + 0.2", "1 / 7 * 1e300",
        "parseFloat('-1e-400')", "parseFloat('1e-400')", "parseFloat('0.99999999999999999999')",
        "parseFloat('5e-324')", "parseFloat('-4.9406564584124654e-324')", "2.2250738585072014e-308",
        "1.7976931348623157e308", "9223372036854775807", "-9223372036854775808", "123456789012345678",
        "parseFloat('100000000000000000000.000000')", "{t: 1 / 7, v: 2.5, w: [1e-300, -0.5, 1e999]}", "0 / 0",
        "NaN",
    };
    // The texts as one Array of the script, computed here and on b, and one value alone on each road.
    std::string list;
    std::string expected;
    for (const char* text : texts) {
        list += std::string(list.empty() ? "" : ", ") + text;
        expected += std::string(text) + ": same, same\n";
    }
    expected += "alone: same, same\n";
    ASSERT_TRUE(startServers()) << fileText(tempDir() + "b.err");
    const std::string script = "U = \"" + kUrlB + "\"\nt = \"[" + list + "]\"\nnames = [\"" + [&texts] {
        std::string names;
        for (const char* text : texts) names += std::string(names.empty() ? "" : "\", \"") + text;
        return names;
    }() + "\"]\n" + R"qvs(
function same(a, b) {
    if (typeof a == "number" && isNaN(a)) return typeof b == "number" && isNaN(b)
    return a == b && toString(a) == toString(b)
}
local = eval(t)
byEval = eval(t, U)
byData = eval(sendData(t, U, "compute", function(d) { 0 }, 20000))
i = 0
while (i < names.size()) {
    stdOut(names[i] + ": " + (same(local[i], byEval[i]) ? "same" : "eval gave " + stringify(byEval[i])) + ", " +
           (same(local[i], byData[i]) ? "same" : "data gave " + stringify(byData[i])) + "\n")
    i = i + 1
}
alone = eval("1 / 3", U)
aloneData = eval(sendData("1 / 3", U, "compute", function(d) { 0 }, 20000))
stdOut("alone: " + (same(1 / 3, alone) ? "same" : stringify(alone)) + ", " +
       (same(1 / 3, aloneData) ? "same" : stringify(aloneData)) + "\n")
)qvs";
    EXPECT_EQ(runClient({"-f", writeFile("numbers.qvs", script)}), 0) << clientErr();
    EXPECT_EQ(clientOut(), expected);
    EXPECT_EQ(clientErr(), "");
}

// A waited eval gives the value as the local road gives it, at once: whole up to 1000 levels; the error value past
// them and for a value that holds itself (the reason is b's answer: a copy that cannot be made); Undefined for the
// empty text, as for a blank one. Before, 400 levels and more waited out the time-out and gave no value, a map that
// holds itself arrived with its repeat cut to null, and the empty text waited out the time-out.
TEST_F(RemoteValuesTest, AWaitedEvalGivesTheValueOrTheErrorAtOnce) {
    ASSERT_TRUE(startServers()) << fileText(tempDir() + "b.err");
    std::string script = "U = \"" + kUrlB + "\"\n";
    for (const size_t levels : {400, 1000}) {
        const std::string text = QvlTesting::repeated("[", levels) + "1" + QvlTesting::repeated("]", levels);
        script += "v = eval(\"" + nestedScript(levels, "; ") + "\", U)\n";
        script += "stdOut(\"" + std::to_string(levels) + ": \" + (stringify(v) == \"" + text +
                  "\" ? \"whole\" : typeof v) + \"\\n\")\n";
    }
    script += "v = eval(\"" + nestedScript(1005, "; ") + "\", U)\nstdOut(\"1005: \" + typeof v + \"\\n\")\n";
    script += "v = eval(\"o = {x: 1}; o.self = o; o\", U)\nstdOut(\"holds itself: \" + typeof v + \"\\n\")\n";
    for (const char* text : {"", " "}) {
        script += "v = eval(\"" + std::string(text) + "\", U)\n";
        script += "stdOut(\"'" + std::string(text) + "': \" + typeof v + \" \" + stringify(v) + \" \" + (v == undefined) + \"\\n\")\n";
    }
    EXPECT_EQ(runClient({"-f", writeFile("waited.qvs", script)}), 0) << clientErr();
    EXPECT_EQ(clientOut(), "400: whole\n1000: whole\n1005: error\nholds itself: error\n"
                           "'': undefined undefined true\n' ': undefined undefined true\n");
    EXPECT_EQ(clientErr(), "");
}

struct RemoteRunCase {
    const char* label;
    std::string script;
    int exitStatus;
    const char* reason;  // the end of the one line on standard error; "" for none
};

class RemoteRunTest : public RemoteValuesTest, public ::testing::WithParamInterface<RemoteRunCase> {};

// `qvl -N client -f s.qvs -r URL` ends at once with what the script's value is on b: 0 for a value that crosses
// whole (400 and 900 levels, the empty script), 1 with the reason for one that cannot cross as it is. Before, 400 and
// 900 levels waited out -o and ended with 1, past 1000 levels b sent a copy cut short that the client dropped (-o
// again), and the empty script was never answered.
TEST_P(RemoteRunTest, EndsAtOnceWithTheValuesOutcome) {
    const RemoteRunCase& c = GetParam();
    ASSERT_TRUE(startServers()) << fileText(tempDir() + "b.err");
    const std::string path = writeFile("s.qvs", c.script);
    EXPECT_EQ(runClient({"-f", path, "-r", kUrlB}), c.exitStatus) << clientErr();
    const std::string err = clientErr();
    if (*c.reason == '\0') {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(QvlTesting::countOf(err, "\n"), 1u) << err;
        EXPECT_NE(err.find("remote script failed: " + path + ": " + c.reason + "\n"), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("payload is no Map"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Values, RemoteRunTest,
    ::testing::Values(RemoteRunCase {"levels400", nestedScript(400, "\n") + "\n", 0, ""},
                      RemoteRunCase {"levels900", nestedScript(900, "\n") + "\n", 0, ""},
                      RemoteRunCase {"levels1005", nestedScript(1005, "\n") + "\n", 1,
                                     "copy of containers nested deeper than 1000 levels"},
                      RemoteRunCase {"holdsItself", "o = {x: 1}; o.self = o; o\n", 1,
                                     "copy of a container that holds itself"},
                      RemoteRunCase {"empty", "", 0, ""}),
    [](const ::testing::TestParamInfo<RemoteRunCase>& info) { return std::string(info.param.label); });

// A text longer than one message holds (64 MiB, the most a string of the pipe holds), sent back by b to a `-r` client:
// written with stdOut it arrives whole, in pieces, and the run exits with 0; as the script's answer it is the error
// value at once, with the reason, and the run exits with 1 and its line. Texts of 12 MiB, which take more than one
// piece of output, run in the ordinary build's suite; those of 70 MiB, and every one under the sanitizers, only when
// QVL_LONG_TESTS is set (the suite's time is not theirs). No lower limit of a message can be set for a test. Before, b's answer of 70 MiB was dropped ("message too long for pipe" in b's log) and the client waited
// its whole time-out for it; its 70 MiB of output were dropped likewise, and the client printed none of it and
// exited with 0.
struct LongTextCase {
    const char* label;
    size_t mebibytes;     // the text's length
    bool written;         // stdOut(text), then 1; else the text is the script's answer
    bool long_;           // run only when QVL_LONG_TESTS is set
    int exitStatus;
    const char* errPart;  // what standard error holds ("": nothing)
};

class LongTextTest : public RemoteValuesTest, public ::testing::WithParamInterface<LongTextCase> {};

TEST_P(LongTextTest, ArrivesWholeOrFailsAtOnce) {
    const LongTextCase& c = GetParam();
#ifdef QVL_SANITIZE
    // Under the sanitizers even the texts of the suite, more than a piece of output long, take far longer than a test
    // may: they run there only when asked for.
    constexpr bool kLong = true;
#else
    const bool kLong = c.long_;
#endif
    if (kLong && std::getenv("QVL_LONG_TESTS") == nullptr) GTEST_SKIP() << "a long test: set QVL_LONG_TESTS to run it";
    ASSERT_TRUE(startServers());
    // The text of that many mebibytes: the largest power of two within it, doubled up from one byte, and the rest.
    const size_t bytes = c.mebibytes << 20;
    size_t doublings = 0;
    while ((size_t{2} << doublings) <= bytes) ++doublings;
    const std::string script = writeFile(
        "text.qvs", "m = 'x'\ni = 0\nwhile (i < " + std::to_string(doublings) + ") { m = m + m; i = i + 1 }\nt = m + substr(m, 0, " +
                        std::to_string(bytes - (size_t{1} << doublings)) + ")\n" + (c.written ? "stdOut(t)\n1\n" : "t\n"));
    EXPECT_EQ(runClient({"-f", script, "-r", kUrlB}), c.exitStatus) << clientErr();
    const std::string out = clientOut();
    if (c.written) {
        EXPECT_EQ(out.size(), bytes);
        EXPECT_EQ(out.find_first_not_of('x'), std::string::npos);
    } else {
        EXPECT_EQ(out, "");
    }
    if (*c.errPart == '\0') {
        EXPECT_EQ(clientErr(), "");
    } else {
        EXPECT_NE(clientErr().find(c.errPart), std::string::npos) << clientErr();
    }
}

INSTANTIATE_TEST_SUITE_P(
    RemoteValues, LongTextTest,
    ::testing::Values(LongTextCase{"outputInPieces", 12, true, false, 0, ""},
                      LongTextCase{"answerWithinAMessage", 12, false, false, 0, ""},
                      LongTextCase{"outputPastAMessage", 70, true, true, 0, ""},
                      LongTextCase{"answerPastAMessage", 70, false, true, 1,
                                   "too long for a message between coordinators (at most 67108864 bytes)"}),
    [](const ::testing::TestParamInfo<LongTextCase>& info) { return std::string(info.param.label); });

} // namespace remote_values

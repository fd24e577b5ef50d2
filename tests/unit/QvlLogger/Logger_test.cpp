// Logger line format, level filtering, destinations and the checking macros.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "QvlLogger/QvlCheck.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::Logger;

// Calls the static Logger and the checking macros and compares their output with exact texts, read
// back from the collected listener lines, from the log file or from captured standard error.
// Level, file and switches belong to Logger, not to a test object, so a test sets those it depends
// on first, and clears the collected lines before it counts new ones. The macros are tried inside
// small helper functions, whose results show whether a failed check left the block, while the one
// line logged shows which check it was.
class LoggerTest : public QvlTesting::Fixture {};

// Binary mode keeps the line feeds as written, for comparison byte for byte. A file that cannot be
// opened reads as an empty string, so a missing log shows up as a failed comparison.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One line for each level, the most severe first, so at level n the first n lines pass: level 2
// lets "e" and "w" through.
void logAllLevels() {
    Logger::logError("f.cpp", 1, "void sig()", "e");
    Logger::logWarning("f.cpp", 2, "void sig()", "w");
    Logger::logNote("f.cpp", 3, "void sig()", "n");
    Logger::logTrace("f.cpp", 4, "void sig()", "t");
}

TEST_F(LoggerTest, LevelsFilterByTag) {
    // The ends matter too: -1 acts like 0 and lets nothing through, and 9 acts like 4.
    struct Case {
        int level;
        size_t expected;
    } cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (const auto& c : cases) {
        clearLogLines();
        Logger::setLogLevel(c.level);
        logAllLevels();
        EXPECT_EQ(logLines().size(), c.expected) << "level " << c.level;
    }
}

TEST_F(LoggerTest, LineFormatHasStampTagSignatureAndMessage) {
    Logger::setLogLevel(4);
    logAllLevels();
    ASSERT_EQ(logLines().size(), 4u);
    const char* tags[] = {"ERROR", "WARN ", "NOTE ", "TRACE"};
    const char* msgs[] = {"e", "w", "n", "t"};
    const std::regex stamp(R"(^\d\d-\d\d-\d{4} \d\d:\d\d:\d\d $)");
    for (size_t i = 0; i < 4; ++i) {
        const std::string& line = logLines()[i];
        // The stamp is 20 characters: a date of 10, a space, a time of 8, a space. A shorter line
        // has to stop the test here, since substr(20) below would throw on it.
        ASSERT_GE(line.size(), 20u);
        EXPECT_TRUE(std::regex_match(line.substr(0, 20), stamp)) << line;
        // Each tag is padded to five characters ("WARN ", "NOTE "), so the text after it starts in
        // the same column at every level.
        EXPECT_EQ(line.substr(20), std::string(tags[i]) + ": in void sig() " + msgs[i]);
        EXPECT_EQ(line.find("f.cpp"), std::string::npos);
    }
    // The file gets the same lines, each with a line feed.
    const std::string file = readAll(tempDir() + "test.log");
    EXPECT_EQ(file, logLines()[0] + "\n" + logLines()[1] + "\n" + logLines()[2] + "\n" + logLines()[3] + "\n");
}

TEST_F(LoggerTest, UnopenableFileLosesLineButListenerGetsIt) {
    Logger::setLogFile(tempDir() + "missing/folder/log.txt");
    // The capture starts after setLogFile, so the complaint expected below has to come from the
    // logging call.
    testing::internal::CaptureStderr();
    Logger::logError("f", 1, "s", "lost");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged("ERROR: in s lost"));
    // The logger does not make missing folders, which is why the reason told is ENOENT.
    EXPECT_FALSE(std::ifstream(tempDir() + "missing/folder/log.txt").good());
    EXPECT_NE(err.find("cannot write log lines to " + tempDir() + "missing/folder/log.txt: " + std::strerror(ENOENT)),
              std::string::npos)
        << err;
}

// Lines a log file does not take (a full disk: /dev/full fails every write with ENOSPC) are told on standard
// error: the first at once, the count of the later ones when it is due or, as here, when the file changes.
// Every line still reaches the listeners, and a file that takes lines again starts over.
TEST_F(LoggerTest, LinesAFullDiskDoesNotTakeAreToldOnceThenCounted) {
    Logger::setLogFile("/dev/full");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) Logger::logError("f", 1, "s", "lost");
    const std::string firstErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loggedCount("ERROR: in s lost"), 5u);
    const std::string reason = std::strerror(ENOSPC);
    const std::string first = "cannot write log lines to /dev/full: " + reason +
                              "; lines it does not take are lost, and their count is told here at most once a minute\n";
    EXPECT_EQ(std::count(firstErr.begin(), firstErr.end(), '\n'), 1) << firstErr;
    // The line has to end with this text and be longer than it, because a prefix that the test
    // leaves open comes first.
    EXPECT_TRUE(firstErr.size() > first.size() &&
                firstErr.compare(firstErr.size() - first.size(), first.size(), first) == 0)
        << firstErr;

    const std::string path = tempDir() + "again.log";
    // The capture has to start before setLogFile, because it is the change of file that writes the
    // count held back for /dev/full.
    testing::internal::CaptureStderr();
    Logger::setLogFile(path);
    Logger::logError("f", 1, "s", "kept");
    const std::string countErr = testing::internal::GetCapturedStderr();
    // Five lines were lost and the first was told at once, which leaves 4.
    const std::string count = " 4 more log lines could not be written to /dev/full: " + reason + "\n";
    EXPECT_EQ(std::count(countErr.begin(), countErr.end(), '\n'), 1) << countErr;
    EXPECT_TRUE(countErr.size() > count.size() &&
                countErr.compare(countErr.size() - count.size(), count.size(), count) == 0)
        << countErr;
    EXPECT_NE(readAll(path).find("ERROR: in s kept\n"), std::string::npos);
    // A new file's first loss is told at once again, with no count of the old file's.
    testing::internal::CaptureStderr();
    Logger::setLogFile("/dev/full");
    Logger::logError("f", 1, "s", "lost");
    // Only one line was lost this time and it has been told, so this change of file adds no count
    // and the capture holds a single line.
    Logger::setLogFile(path);
    const std::string againErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(againErr.begin(), againErr.end(), '\n'), 1) << againErr;
    EXPECT_NE(againErr.find(first), std::string::npos) << againErr;
}

// A log file the logger makes is private to the user.
TEST_F(LoggerTest, ANewLogFileIsPrivate) {
    const std::string path = tempDir() + "new.log";
    Logger::setLogFile(path);
    Logger::logError("f", 1, "s", "first");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(LoggerTest, EmptyLogFileWritesToStandardError) {
    Logger::setLogFile("");
    testing::internal::CaptureStderr();
    Logger::logWarning("f", 1, "int main()", "to stderr");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARN : in int main() to stderr\n"), std::string::npos) << err;
}

TEST_F(LoggerTest, SwitchSettersAndTheirDiagnostics) {
    Logger::setIsLogEntryExit(true);
    // The switch is refused: it stays off, an error says why, and the entry and exit calls below
    // write nothing.
    EXPECT_FALSE(Logger::isLogEntryExit());
    EXPECT_TRUE(logged("ERROR: in ") &&
                logged("code is not instrumented with entry/exit code. Change ADD_LOG_ENTRY_EXIT_CODE and recompile."));
    Logger::logEntry("f", 1, "s");
    Logger::logExit("f", 1, "s");
    EXPECT_FALSE(logged("ENTRY >>>"));

    Logger::setIsLogTiming(true);
    // Unlike the entry/exit switch, this one does go on; the failed EXPECTED only warns.
    EXPECT_TRUE(Logger::isLogTiming());
    EXPECT_TRUE(logged("WARN : in ") && logged("EXPECTED failed: '! isLogTiming' evaluates to false"));

    Logger::setIsLogIPC(true);
    Logger::setIsLogScriptError(true);
    EXPECT_TRUE(Logger::isLogIPC());
    EXPECT_TRUE(Logger::isLogScriptError());
}

TEST_F(LoggerTest, TimingLinesRightAlignNumbers) {
    Logger::setIsLogTiming(true);
    const std::string path = tempDir() + "timing.log";
    Logger::setTimingLogFile(path);
    // Turning timing on logged a warning, which would spoil the check at the end that listeners
    // got nothing.
    clearLogLines();
    // An elapsed time of -1 marks a start: its column stays blank and the line says "start". The 7
    // below is printed and the line says "elapsed". Both number columns are ten wide, so 42 gets
    // eight spaces before it and 123456789 gets one.
    Logger::logTiming("f", 1, "void t()", "m", -1, 42);
    Logger::logTiming("f", 1, "void t()", "m", 7, 123456789);
    const std::string text = readAll(path);
    const std::regex re(
        R"(^        42            \d\d-\d\d-\d{4} \d\d:\d\d:\d\d: in void t\(\): start \(m\)
 123456789          7 \d\d-\d\d-\d{4} \d\d:\d\d:\d\d: in void t\(\): elapsed \(m\)
$)");
    EXPECT_TRUE(std::regex_match(text, re)) << text;
    EXPECT_TRUE(logLines().empty());  // no listener sees timing lines
}

// --- checking macros ---

int gEvaluations = 0;
bool countedTrue() {
    ++gEvaluations;
    return true;
}
bool countedFalse() {
    ++gEvaluations;
    return false;
}

// Returns true only if the block ran to its end. With fail set, the check fails in the loop's
// second pass (i == 1) and has to leave the loop and the whole block, so that neither the EXPECTED
// below nor the last assignments run.
bool sanityInNestedBlock(bool fail, bool& reachedEnd) {
    bool retVal = false;
    reachedEnd = false;
    QVL_BLOCK_BEGIN
    for (int i = 0; i < 3; ++i) {
        SANITY_CHECK(! (fail && i == 1));
    }
    QVL_LEAVE_IF_LEFT
    QVL_NESTED_BEGIN
    EXPECTED(countedFalse());
    // The EXPECTED above always fails, but it only warns, so control goes on to the assignments.
    QVL_NESTED_END
    reachedEnd = true;
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// A silence holds back every line while it lives, a failed check's too, and leaves the level as it found it, also
// when silences nest.
TEST_F(LoggerTest, ASilenceHoldsBackEveryLineAndRestoresTheLevel) {
    // At the highest level, any line missing below is missing because of the silence.
    Logger::setLogLevel(4);
    const auto failedCheck = []() {
        bool retVal = false;
        QVL_BLOCK_BEGIN
            SANITY_CHECK(retVal);
        QVL_BLOCK_END
        return retVal;
    };
    {
        const Qvl::LogSilence silence;
        LOG_ERROR("held back");
        {
            const Qvl::LogSilence inner;
            LOG_WARNING("held back");
        }
        // The inner silence has ended, and must have put back the outer one's 0, not the 4 from
        // before both.
        EXPECT_EQ(Logger::getLogLevel(), 0);
        EXPECT_FALSE(failedCheck());
        LOG_TRACE("held back");
    }
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(Logger::getLogLevel(), 4);
    LOG_TRACE("let through");
    EXPECT_FALSE(failedCheck());
    // The trace line and the failed check's error: both get through again.
    EXPECT_EQ(logLines().size(), 2u);
    EXPECT_TRUE(logged("let through"));
}

TEST_F(LoggerTest, SanityCheckLeavesEnclosingBlocks) {
    bool reachedEnd = true;
    EXPECT_FALSE(sanityInNestedBlock(true, reachedEnd));
    EXPECT_FALSE(reachedEnd);
    // A single line also proves that the EXPECTED after the loop was not reached.
    ASSERT_EQ(logLines().size(), 1u);
    // The signature is the compiler's spelling; the rest of the line is fixed.
    const std::regex line(R"(.* ERROR: in bool .*sanityInNestedBlock\(bool, bool ?&\) )"
                          R"(SANITY_CHECK failed: '! \(fail && i == 1\)' evaluates to false)");
    EXPECT_TRUE(std::regex_match(logLines()[0], line)) << logLines()[0];

    clearLogLines();
    EXPECT_TRUE(sanityInNestedBlock(false, reachedEnd));
    EXPECT_TRUE(reachedEnd);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_NE(logLines()[0].find("WARN : in ") , std::string::npos);
    EXPECT_NE(logLines()[0].find("EXPECTED failed: 'countedFalse()' evaluates to false"), std::string::npos);
}

// The virtual destructor makes Base polymorphic, so a cast to Derived can be checked at run time.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};

// Each value from 0 to 3 makes a different macro fail and leave the block, so the result stays 0;
// it becomes 1 only when no check fails.
int assignVariants(int which) {
    int retVal = 0;
    QVL_BLOCK_BEGIN
    std::shared_ptr<Base> objPtr = std::make_shared<Base>();
    std::shared_ptr<Base> derivedPtr = std::make_shared<Derived>();
    int number = 0;
    if (which == 0) {
        // An assigned zero counts as a failure. The sum is there to show that the log quotes the
        // expression as written, not its value.
        ASSIGN(number, 0 + 0);
    }
    if (which == 1) {
        ASSIGN_TYPED(Derived, obj, objPtr);
    }
    if (which == 2) {
        ASSIGN_CONST_TYPED(Derived, constObj, objPtr);
    }
    if (which == 3) {
        // Here the object really is a Derived, so this step, the assignment of 5 and the first
        // VERIFY pass silently; the last VERIFY fails because obj is set.
        ASSIGN_TYPED(Derived, obj, derivedPtr);
        ASSIGN(number, 5);
        VERIFY(countedTrue());
        VERIFY(obj == nullptr);
    }
    retVal = 1;
    QVL_BLOCK_END
    return retVal;
}

TEST_F(LoggerTest, AssignAndVerifyTexts) {
    struct Case {
        int which;
        const char* text;
    } cases[] = {
        {0, "ASSIGN failed: 'number = 0 + 0;'"},
        {1, "ASSIGN_TYPED failed: 'Derived obj = objPtr;'"},
        {2, "ASSIGN_CONST_TYPED failed: 'Derived constObj = objPtr;'"},
        {3, "VERIFY failed: 'obj == nullptr' evaluates to false"},
    };
    for (const auto& c : cases) {
        clearLogLines();
        // Reset for each case, so the count checked after the loop comes from the last case alone,
        // the only one that calls countedTrue.
        gEvaluations = 0;
        EXPECT_EQ(assignVariants(c.which), 0);
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_NE(logLines()[0].find(std::string("ERROR: in ")), std::string::npos);
        EXPECT_NE(logLines()[0].find(c.text), std::string::npos) << logLines()[0];
    }
    EXPECT_EQ(gEvaluations, 1);  // the checked expression ran exactly once
}

} // namespace

// The log service: thresholds by opcode, its three outputs (standard error, a private log file appended line
// by line, a shared text), the settings stack and the messages it does not write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "QvlService/QvlServiceLog.h"
#include "ServiceTestHelpers.h"

namespace QvlServiceTesting {
namespace {

// The part after the slashes is the name the service reports through getName(), so a message sent
// here reaches the instance the tests configure.
const std::string kLog = "qvl:////net.quorvalen.service.log";

// Reads the whole file unchanged, line feeds included. A file that cannot be opened yields an
// empty string, so a comparison with expected content fails instead of throwing.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Sends standard error (descriptor 2) to a file while it lives.
class StdErrToFile {
public:
    // The duplicate of descriptor 2 is taken before dup2 replaces it; without it the destructor
    // would have nothing to restore. The target file starts out empty.
    explicit StdErrToFile(const std::string& path) : fSaved(::dup(2)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Descriptor 2 is pointed back first and the duplicate closed afterwards, since closing it
    // earlier would lose the original output.
    ~StdErrToFile() {
        ::dup2(fSaved, 2);
        ::close(fSaved);
    }

private:
    int fSaved;
};

class ServiceLogTest : public ServiceTest {
protected:
    static std::shared_ptr<ServiceLog> logService() { return std::dynamic_pointer_cast<ServiceLog>(ServiceLog::factory()); }
    // Sends and then drains the queues, so the caller can check the outputs as soon as this
    // returns.
    static void logThrough(OpCode opCode, const std::string& payload) {
        send(kLog, opCode, payload);
        drain();
    }
};

TEST_F(ServiceLogTest, LevelAgainstOpcode) {
    auto log = logService();
    ASSERT_TRUE(log);
    EXPECT_EQ(log->getName(), "net.quorvalen.service.log");
    EXPECT_EQ(log->getServiceName(), "net.quorvalen.service.log");
    auto text = std::make_shared<std::string>();
    struct Case {
        int32_t level;
        std::string written; // one letter per opcode 4 to 7 that is written: t n w e
    };
    // With the opcode numbers 4 to 7, a message is written when level plus opcode reaches 8. Level
    // 2 takes the warning (2 + 6) and the error (2 + 7) but not the note (2 + 5). Levels below 1
    // write nothing, and 5 adds nothing to 4.
    const Case cases[] = {{-1, ""}, {0, ""}, {1, "e"}, {2, "we"}, {4, "tnwe"}, {5, "tnwe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        text->clear();
        ASSERT_TRUE(log->setLogString(text));
        ASSERT_TRUE(log->setLogLevel(c.level));
        logThrough(OpCode::LOG_TRACE, "t");
        logThrough(OpCode::LOG_NOTE, "n");
        logThrough(OpCode::LOG_WARNING, "w");
        logThrough(OpCode::LOG_ERROR, "e");
        std::string expected;
        // The service ends each payload with a line feed, so "we" becomes "w\ne\n".
        for (char letter : c.written) expected += std::string(1, letter) + "\n";
        EXPECT_EQ(*text, expected);
    }
    // Level 3 lets notes through but not traces.
    text->clear();
    log->setLogLevel(3);
    logThrough(OpCode::LOG_TRACE, "t");
    logThrough(OpCode::LOG_NOTE, "n");
    EXPECT_EQ(*text, "n\n");
    // Nothing answers.
    EXPECT_TRUE(recorder->messages.empty());
    EXPECT_FALSE(logged("ERROR"));
}

TEST_F(ServiceLogTest, ThreeOutputsAtOnce) {
    auto log = logService();
    const std::string file = tempDir() + "service.log";
    const std::string errFile = tempDir() + "stderr.txt";
    // The text starts with content of its own to show that the service appends to it.
    auto text = std::make_shared<std::string>("before\n");
    log->setLogToStdErr(true);
    log->setLogFilePath(file);
    log->setLogString(text);
    log->setLogLevel(4);
    EXPECT_TRUE(log->getLogToStdErr());
    EXPECT_EQ(log->getLogFilePath(), file);
    EXPECT_EQ(log->getLogString(), text);
    EXPECT_EQ(log->getLogLevel(), 4);
    {
        // The inner scope puts standard error back before the file is read, so later output cannot
        // end up in it.
        StdErrToFile redirect(errFile);
        logThrough(OpCode::LOG_ERROR, "first line");
        logThrough(OpCode::LOG_TRACE, "ends in a line feed\n");
    }
    // The line feed is added even when the payload already ends in one, hence the empty line after
    // the second message.
    const std::string lines = "first line\nends in a line feed\n\n";
    EXPECT_EQ(readAll(errFile), lines);
    EXPECT_EQ(readAll(file), lines);
    EXPECT_EQ(*text, "before\n" + lines);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file is appended to, never truncated.
    log->setLogToStdErr(false);
    logThrough(OpCode::LOG_NOTE, "third");
    EXPECT_EQ(readAll(file), lines + "third\n");
}

TEST_F(ServiceLogTest, UnwritableFile) {
    auto log = logService();
    auto text = std::make_shared<std::string>();
    log->setLogString(text);
    log->setLogLevel(1);
    // Neither path can be opened for appending: the first lies in a folder that does not exist,
    // the second is itself a folder.
    for (const std::string& path : {tempDir() + "missing/folder/x.log", tempDir()}) {
        SCOPED_TRACE(path);
        text->clear();
        log->setLogFilePath(path);
        clearLogLines();
        send(kLog, OpCode::LOG_ERROR, "lost");
        // Processing the queues still succeeds: a log line that cannot be written does not fail
        // the coordinator's run.
        ASSERT_TRUE(coordinator()->processMessageQueues());
        EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'Platform::openFile(fState.fLogFilePath, "
                              "Platform::FileOpenMode::Append, logFile, LOG_FILE_MODE) == 0' evaluates to false"),
                  1u);
        // The shared text is set and the level would let the error through, yet it gets nothing: a
        // file that fails to open stops the message before the text output.
        EXPECT_EQ(*text, "");
        EXPECT_FALSE(log->logMessage("direct"));
    }
}

TEST_F(ServiceLogTest, SettingsStack) {
    auto log = logService();
    // The creation settings drop everything.
    EXPECT_EQ(log->getLogLevel(), 0);
    EXPECT_FALSE(log->getLogString());
    EXPECT_EQ(log->getLogFilePath(), "");
    EXPECT_FALSE(log->getLogToStdErr());
    // With no output set there is nothing that can fail, so the call succeeds.
    EXPECT_TRUE(log->logMessage("nowhere"));

    auto text = std::make_shared<std::string>();
    log->setLogString(text);
    log->setLogLevel(2);
    log->setLogFilePath(tempDir() + "a.log");
    EXPECT_TRUE(log->pushState());
    // Resetting returns to the creation settings but leaves the stack alone; the second pop below
    // still finds the level 2 settings.
    EXPECT_TRUE(log->resetState());
    EXPECT_FALSE(log->getLogString());
    EXPECT_EQ(log->getLogLevel(), 0);
    auto other = std::make_shared<std::string>();
    log->setLogString(other);
    log->setLogLevel(4);
    log->setLogToStdErr(false);
    EXPECT_TRUE(log->pushState());
    // Changed after the push, so the next pop discards -3 and brings back 4.
    log->setLogLevel(-3);
    EXPECT_TRUE(log->popState());
    EXPECT_EQ(log->getLogLevel(), 4);
    EXPECT_EQ(log->getLogString(), other);
    EXPECT_TRUE(log->popState());
    EXPECT_EQ(log->getLogString(), text);
    EXPECT_EQ(log->getLogLevel(), 2);
    EXPECT_EQ(log->getLogFilePath(), tempDir() + "a.log");
    // More pops than pushes: refused, nothing changes.
    clearLogLines();
    EXPECT_FALSE(log->popState());
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: '! fStateStack.empty()' evaluates to false"), 1u);
    EXPECT_EQ(log->getLogString(), text);
    EXPECT_EQ(log->getLogLevel(), 2);
}

TEST_F(ServiceLogTest, OtherOpcodes) {
    auto log = logService();
    auto text = std::make_shared<std::string>();
    log->setLogString(text);
    // Level 5 lets every log opcode through, so the text staying empty below is due to the opcode
    // and not to the threshold.
    log->setLogLevel(5);
    auto received = std::make_shared<MessageRecorder>();
    ASSERT_TRUE(log->attachDetachEventHandler(AttachDetach::ATTACH, "messageReceived", "seen", received));
    clearLogLines();
    logThrough(OpCode::PING, "not a log line");
    // The event fires for the ping too, which proves that the message arrived and was then
    // dropped.
    EXPECT_EQ(received->messages.size(), 1u);
    // Counted in the account of bad peer input, which logs the first of its kind.
    EXPECT_EQ(loggedCount("a message of kind ping from this process"), 1u);
    EXPECT_EQ(loggedCount("which the log service does not take, dropped: \"not a log line\""), 1u);
    EXPECT_FALSE(logged("failed"));
    EXPECT_EQ(*text, "");
    EXPECT_TRUE(recorder->messages.empty());
    // The one instance, also through the registered factory.
    EXPECT_EQ(Object::getFactory("ServiceLog").call(), std::static_pointer_cast<IObject>(log));
}

} // namespace
} // namespace QvlServiceTesting

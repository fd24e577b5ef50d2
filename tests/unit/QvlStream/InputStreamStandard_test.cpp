// The streams over descriptor 0: the console stream, which never waits, and the standard-input stream, which
// does; peeking and stepping, the end of the input, the coordinator's termination and positions.
#include <memory>
#include <string>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlStream/QvlInputStreamConsole.h"
#include "QvlStream/QvlInputStreamStdIn.h"
#include "QvlStream/StreamTestHelpers.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::InputStream;
using Qvl::InputStreamConsole;
using Qvl::InputStreamStdIn;
using Qvl::InternalCoordinator;
using namespace QvlStreamTesting;

class InputStreamStandardTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(startCoordinator());
    }
};

TEST_F(InputStreamStandardTest, ConsoleNeverWaits) {
    StdInFromPipe input("", true);
    const auto console = std::make_shared<InputStreamConsole>();
    EXPECT_EQ(console->getChar(), InputStream::NO_DATA_YET);
    EXPECT_FALSE(console->advance());
    EXPECT_EQ(console->getPos(), 0u);
    input.write("a\xff");
    EXPECT_EQ(console->getChar(), 'a');
    EXPECT_EQ(console->getChar(), 'a');
    EXPECT_TRUE(console->advance());
    EXPECT_EQ(console->getChar(), 255);
    EXPECT_TRUE(console->advance());
    EXPECT_EQ(console->getChar(), InputStream::NO_DATA_YET);
    EXPECT_TRUE(console->setPos(2));
    EXPECT_FALSE(console->setPos(1));
    input.closeWriter();
    EXPECT_EQ(console->getChar(), InputStream::END_OF_INPUT);
    EXPECT_TRUE(console->atEOF());
    EXPECT_EQ(console->getPos(), 2u);
}

// Once the coordinator terminates, both streams end, even with a byte peeked.
TEST_F(InputStreamStandardTest, TerminationEndsTheInput) {
    StdInFromPipe input("x", true);
    const std::shared_ptr<InputStream> streams[] = {std::make_shared<InputStreamConsole>(),
                                                    std::make_shared<InputStreamStdIn>()};
    // Each stream reads ahead what is there: the second one gets its own byte.
    EXPECT_EQ(streams[0]->getChar(), 'x');
    input.write("y");
    EXPECT_EQ(streams[1]->getChar(), 'y');
    Qvl::Logger::setLogLevel(3);
    EXPECT_TRUE(InternalCoordinator::terminate());
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    EXPECT_TRUE(logged("terminate()"));
    for (const auto& stream : streams) {
        EXPECT_EQ(stream->getChar(), InputStream::END_OF_INPUT);
        EXPECT_TRUE(stream->atEOF());
    }
}

// Without a coordinator object nothing is read: none is had while it is going away. A peek before start-up
// has made the object makes it, and reads.
TEST_F(InputStreamStandardTest, NothingIsReadWithoutACoordinator) {
    InternalCoordinator::resetStaticStateForTests();
    InternalCoordinator::markShuttingDown();
    StdInFromPipe input("z");
    const auto console = std::make_shared<InputStreamConsole>();
    EXPECT_EQ(console->getChar(), InputStream::NO_DATA_YET);
    EXPECT_TRUE(logged("ASSIGN failed: 'internalCoordinator = "
                       "std::dynamic_pointer_cast<Qvl::InternalCoordinator>(Qvl::InternalCoordinator::factory());'"));
    EXPECT_FALSE(console->atEOF());

    InternalCoordinator::resetStaticStateForTests();
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    EXPECT_EQ(console->getChar(), 'z');
    EXPECT_FALSE(InternalCoordinator::isTerminating());
}

// A termination requested before the object exists holds for the object made after it.
TEST_F(InputStreamStandardTest, TerminationRequestedBeforeTheObjectHolds) {
    InternalCoordinator::resetStaticStateForTests();
    StdInFromPipe input("z");
    EXPECT_TRUE(InternalCoordinator::terminate());
    ASSERT_TRUE(InternalCoordinator::factory());
    EXPECT_TRUE(InternalCoordinator::isTerminating());
    const auto stdIn = std::make_shared<InputStreamStdIn>();
    EXPECT_EQ(stdIn->getChar(), InputStream::END_OF_INPUT);
    EXPECT_TRUE(stdIn->atEOF());
}

// Standard input waits for its bytes and never answers "no data yet". It gives them as a script file's are read:
// the byte-order mark at the start dropped, CR LF as LF, a lone CR kept (the last byte too).
TEST_F(InputStreamStandardTest, StdInGivesEveryByteThenTheEnd) {
    const std::string bytes("\xEF\xBB\xBF\0\xff\r\nq\rz\r", 11);
    const std::string decoded("\0\xff\nq\rz\r", 7);
    StdInFromPipe input(bytes);
    const auto stdIn = std::make_shared<InputStreamStdIn>();
    std::string read;
    for (int c = stdIn->getChar(); c >= 0; c = stdIn->getChar()) {
        read += static_cast<char>(c);
        EXPECT_TRUE(stdIn->advance());
    }
    EXPECT_EQ(read, decoded);
    EXPECT_TRUE(stdIn->atEOF());
    EXPECT_EQ(stdIn->getPos(), 7u);
    EXPECT_TRUE(stdIn->setPos(7));
    EXPECT_FALSE(stdIn->setPos(6));
}

// The coordinator's input stream follows readStdIn at its first call and keeps it; the console gets the
// configured echo mode.
TEST_F(InputStreamStandardTest, CoordinatorInputStreamFollowsTheSetting) {
    StdInFromPipe input("");
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('e', {"3"}));
    const auto console = std::dynamic_pointer_cast<InputStreamConsole>(InternalCoordinator::inputStreamFactory());
    ASSERT_TRUE(console);
    EXPECT_EQ(console->getEchoMode(), 3);
    ASSERT_TRUE(InternalCoordinator::processCmdLineArg('I', {}));
    EXPECT_EQ(InternalCoordinator::inputStreamFactory(), console);
    InternalCoordinator::releaseProcessStreams();
    EXPECT_TRUE(std::dynamic_pointer_cast<InputStreamStdIn>(InternalCoordinator::inputStreamFactory()));
    EXPECT_EQ(InternalCoordinator::outputStreamFactory(), InternalCoordinator::outputStreamFactory());
}

} // namespace

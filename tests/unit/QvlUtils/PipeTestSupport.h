// Shared helpers of the named-pipe tests: a fixture with a private pipe folder, pumping the pipes until
// strings arrive, raw sockets and hand-made packets, and the peer program's path.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlDirs.h"

namespace QvlTesting {

// Pipe paths in the tests are checked for a trailing separator.
inline constexpr auto CHECK = Qvl::TrailingPathCharHandling::Check;

constexpr const char* kPeerPath = QVL_PIPE_PEER;
using std::chrono::milliseconds;

class PipeTest : public Fixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A pipe path in this test's private pipe folder.
    std::string pipePath(const std::string& name) const { return fPipeDir + name; }
    // Runs the pipe time slice and reads (separator 0) until `count` strings have arrived or the time
    // has passed; returns what arrived.
    static std::vector<std::string> readStrings(int handle, size_t count, milliseconds timeout = kHangDeadline);
    // Runs the pipe time slice until the condition holds or the time has passed.
    static bool pumpUntil(const std::function<bool()>& condition, milliseconds timeout = kHangDeadline);
    // Starts the peer program with the arguments; its error output goes to a file of the test folder.
    bool startPeer(ChildProcess& peer, const std::vector<std::string>& arguments) const;
    // The peer's error output so far (for failure messages).
    std::string peerErrors() const;
    // True when peers can take another user's id (QvlTesting::canActAsAnotherUser).
    static bool canActAsAnotherUser();

    // Hand-made packets: a header and a body, or a packet 0 with its total length.
    static std::string packet(uint64_t stringSeq, uint64_t packetSeq, uint32_t pid, const std::string& body);
    static std::string packet0(uint64_t stringSeq, uint32_t pid, uint64_t totalLength, const std::string& data);
    // A raw connection to the socket of a pipe path; -1 on failure.
    static int rawConnect(const std::string& pipePath);
    static bool rawSend(int fd, const std::string& record);

private:
    std::string fPipeDir;
};

} // namespace QvlTesting

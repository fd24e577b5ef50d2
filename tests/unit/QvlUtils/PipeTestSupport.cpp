// Shared helpers of the named-pipe tests.
#include "PipeTestSupport.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "QvlPipeSocketFolder.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlPipe.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlPipePacket.h"
#include "QvlUtils/QvlPipes.h"
#include "QvlUtils/QvlProcess.h"

namespace QvlTesting {

namespace {
// The initializer runs for its side effect and the constant is never read, hence maybe_unused. The
// hook clears registry, process and host state, which is global and would otherwise carry over
// into later tests.
[[maybe_unused]] const bool kResetRegistered = addResetHook([] {
    Qvl::Pipes::resetForTests();
    Qvl::Process::resetForTests();
    Qvl::PipeHost::install(nullptr);
});
} // namespace

void PipeTest::SetUp() {
    Fixture::SetUp();
    // The trailing slash is needed because pipePath() appends the bare name.
    fPipeDir = tempDir() + "data/net.quorvalen/NamedPipes/";
    ASSERT_TRUE(Qvl::Dirs::mkDir(fPipeDir, Qvl::DirRecurse::RECURSE, '/', 0700));
}

void PipeTest::TearDown() {
    // Pipes go first, while the base fixture is still up: the reverse of SetUp.
    Qvl::Pipes::resetForTests();
    Fixture::TearDown();
}

std::vector<std::string> PipeTest::readStrings(int handle, size_t count, milliseconds timeout) {
    std::vector<std::string> strings;
    // The result is dropped on purpose: after a timeout the shorter list shows the caller what
    // came.
    waitUntil(timeout, [&] {
        Qvl::Pipes::timeslice();
        std::string text;
        bool complete = false;
        // The size is tested first, so a string beyond `count` stays queued for a later read.
        while (strings.size() < count && Qvl::Pipes::readFromNamedPipe(text, handle, complete, '\0'))
            strings.push_back(text);
        return strings.size() >= count;
    });
    return strings;
}

bool PipeTest::pumpUntil(const std::function<bool()>& condition, milliseconds timeout) {
    return waitUntil(timeout, [&] {
        Qvl::Pipes::timeslice();
        return condition();
    });
}

bool PipeTest::startPeer(ChildProcess& peer, const std::vector<std::string>& arguments) const {
    ChildProcess::Options options;
    options.stderrPath = tempDir() + "peer-errors.txt";
    return peer.spawn(kPeerPath, arguments, options);
}

std::string PipeTest::peerErrors() const {
    std::ifstream in(tempDir() + "peer-errors.txt");
    std::stringstream text;
    // A missing or empty file only sets the fail bit of `text`, and the result is an empty string.
    text << in.rdbuf();
    return text.str();
}

// Without the qualifier the method would call itself.
bool PipeTest::canActAsAnotherUser() { return QvlTesting::canActAsAnotherUser(); }

std::string PipeTest::packet(uint64_t stringSeq, uint64_t packetSeq, uint32_t pid, const std::string& body) {
    Qvl::PipePacket header;
    header.clear(Qvl::PipePacket::HEADER_SIZE);
    header.setStringSeq(stringSeq);
    header.setPacketSeq(packetSeq);
    header.setProcessId(pid);
    // The cast keeps 16 bits, so header and body agree only up to 65535 bytes.
    header.setBodyLength(static_cast<uint16_t>(body.size()));
    return std::string(reinterpret_cast<const char*>(header.fBytes), Qvl::PipePacket::HEADER_SIZE) + body;
}

std::string PipeTest::packet0(uint64_t stringSeq, uint32_t pid, uint64_t totalLength, const std::string& data) {
    std::string length(8, '\0');
    // Lowest byte first: 300 (0x12C) becomes 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<char>(totalLength >> (8 * i));
    // The body length includes the 8 length bytes: 5 bytes of data give 13.
    return packet(stringSeq, 0, pid, length + data);
}

int PipeTest::rawConnect(const std::string& pipePath) {
    int fd = -1;
    if (Qvl::Platform::openSeqPacketSocket(fd) != 0) return -1;
    if (PipeSocketFolder().connect(fd, pipePath) != 0) {
        // The caller sees only -1 and could not close it.
        Qvl::Platform::closeDescriptor(fd);
        return -1;
    }
    return fd;
}

bool PipeTest::rawSend(int fd, const std::string& record) {
    return Qvl::Platform::sendRecord(fd, record.data(), record.size()) == 0;
}

} // namespace QvlTesting

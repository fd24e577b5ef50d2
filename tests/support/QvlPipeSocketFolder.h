// The socket folder of the pipes as the tests' own raw sockets use it: opened and judged once as a pipe opens it,
// and every socket in it bound, connected or removed through the folder's descriptor, as the program does, so that
// a socket's address stays short whatever the length of the folder's path (an address holds 108 bytes).
#pragma once
#include <cerrno>
#include <string>

#include "QvlPlatform/QvlPlatformPrivateFolder.h"
#include "QvlUtils/QvlPipe.h"

namespace QvlTesting {

class PipeSocketFolder {
public:
    // Opens the socket folder, made first (0700) when `make` and it is missing.
    explicit PipeSocketFolder(bool make = false)
        : fReady(Qvl::Pipe::openSocketFolder(make, fFolder, true) == Qvl::Pipe::SocketFolder::Ready) {}
    PipeSocketFolder(const PipeSocketFolder&) = delete;
    PipeSocketFolder& operator=(const PipeSocketFolder&) = delete;

    bool isReady() const { return fReady; }

    // On the socket of the pipe path: 0 or the errno value, as Platform::connectSocket and Platform::bindSocket
    // give it; ENOENT when the folder could not be opened. The folder stays open, so that these work also once the
    // process has taken another user's id (a peer that plays another user).
    int connect(int fd, const std::string& pipePath) const {
        return fReady ? fFolder.connectSocket(fd, Qvl::Pipe::socketNameFor(pipePath)) : ENOENT;
    }
    int bind(int fd, const std::string& pipePath) const {
        return fReady ? fFolder.bindSocket(fd, Qvl::Pipe::socketNameFor(pipePath)) : ENOENT;
    }
    // Removes the socket file; ENOENT when there is none.
    int remove(const std::string& pipePath) const {
        return fReady ? fFolder.removeEntry(Qvl::Pipe::socketNameFor(pipePath)) : ENOENT;
    }

private:
    Qvl::Platform::PrivateFolder fFolder;
    const bool fReady;
};

} // namespace QvlTesting

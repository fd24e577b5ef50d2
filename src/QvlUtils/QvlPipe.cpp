// The base of the read and write pipes, the socket names and the trusted user.
#include "QvlUtils/QvlPipe.h"

#include <cerrno>
#include <climits>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlIniFile.h"
#include "QvlUtils/QvlPipeHost.h"
#include "QvlUtils/QvlReadPipe.h"
#include "QvlUtils/QvlUtils.h"
#include "QvlUtils/QvlWritePipe.h"

namespace Qvl {

// Turns a pipe path into a socket file in a per-user folder and keeps the bookkeeping that read
// and write pipes share. The constructor hashes the path into a file name once; binding code and
// removal then go through openSocketFolder, which works out the folder again, opens it and judges
// it before anything in it is touched. Handles come from one process-wide counter that steps over
// those registered by either kind of pipe. The counter and the trusted-user override are static,
// so they are shared by all pipes until resetForTests.
std::shared_ptr<PipeHost> PipeHost::sHost;
PipeHost PipeHost::sDefaultHost;

int Pipe::sNextExternalHandle = 1;
// A separate flag marks the override, because 0 is itself a valid user id (root) and could not
// mean "not set".
bool Pipe::sTrustedUserIdSet = false;
uint32_t Pipe::sTrustedUserId = 0;

// Both socket members are computed from the parameter, not from fNamedPipePath, which is declared
// after them and so is not yet initialised when they are.
Pipe::Pipe(const std::string& namedPipePath)
    : fRawNamedPipePath(socketPathFor(namedPipePath)), fSocketName(socketNameFor(namedPipePath)),
      fNamedPipePath(namedPipePath) {}

Pipe::~Pipe() = default;

int Pipe::getPipeExternalHandle() {
    // A stored 0 means that no handle has been assigned yet; allocation starts at 1 and never
    // yields 0.
    QVL_BLOCK_BEGIN
        if (fPipeExternalHandle == 0) fPipeExternalHandle = allocateExternalHandle();
        SANITY_CHECK(fPipeExternalHandle != 0);
    QVL_BLOCK_END
    return fPipeExternalHandle;
}

const std::string& Pipe::getRawNamedPipePath() const {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! fRawNamedPipePath.empty());
    QVL_BLOCK_END
    return fRawNamedPipePath;
}

int Pipe::openCountIncrement() {
    int retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fOpenCount >= 0);
        ++fOpenCount;
        // A second open is only warned about: it still counts, and needs its own decrement.
        if (fOpenCount > 1) LOG_WARNING("pipe opened more than once");
        retVal = fOpenCount;
    QVL_BLOCK_END
    return retVal;
}

int Pipe::openCountDecrement() {
    int retVal = 0;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fOpenCount > 0);
        --fOpenCount;
        retVal = fOpenCount;
    QVL_BLOCK_END
    return retVal;
}

// Handles only grow, so a stale handle never reaches a pipe opened later. After the largest int the count
// starts at 1 again and passes over handles still in use.
int Pipe::allocateExternalHandle() {
    for (;;) {
        const int handle = sNextExternalHandle;
        // The limit is tested before adding, since overflowing a signed int is undefined: INT_MAX
        // itself is handed out, and the next candidate is 1.
        sNextExternalHandle = sNextExternalHandle == INT_MAX ? 1 : sNextExternalHandle + 1;
        // Both registries are asked because read and write pipes draw from the same sequence.
        if (!ReadPipe::isRegisteredHandle(handle) && !WritePipe::isRegisteredHandle(handle)) return handle;
    }
}

std::string Pipe::getSocketFolderPath() {
    std::string runtimeDir;
    // A relative or empty value is ignored and the temporary folder is used instead. There the
    // user id becomes part of the folder name, so that users sharing that folder get separate
    // ones.
    if (Platform::getEnv("XDG_RUNTIME_DIR", runtimeDir) && !runtimeDir.empty() && runtimeDir[0] == '/')
        return Dirs::addTrailingSeparator(runtimeDir, Dirs::PATH_SEPARATOR) + "net.quorvalen" + Dirs::PATH_SEPARATOR;
    return Dirs::getTmpPath() + "net.quorvalen-" + std::to_string(Platform::currentUserId()) + Dirs::PATH_SEPARATOR;
}

std::string Pipe::socketNameFor(const std::string& namedPipePath) {
    // Without this, "/a/b" and "/a/b/" would hash differently and two ends of one pipe would miss
    // each other.
    const std::string bare = Dirs::removeTrailingSeparator(namedPipePath, Dirs::PATH_SEPARATOR);
    // Zero padding keeps the name at 21 characters: 16 hex digits and ".sock".
    return Utils::stringFormat("%016llx", static_cast<unsigned long long>(fnv1a64(bare))) + ".sock";
}

std::string Pipe::socketPathFor(const std::string& namedPipePath) {
    return getSocketFolderPath() + socketNameFor(namedPipePath);
}

Pipe::SocketFolder Pipe::openSocketFolder(bool makeIfMissing, Platform::PrivateFolder& folder, bool quiet) {
    const std::string path = getSocketFolderPath();
    // Only the socket folder itself is made: the folder it is in belongs to the login session (or is the
    // temporary folder), and a missing one is a fault to name, not a folder to make.
    const Platform::FolderSafety safety =
        Dirs::openOwnFolder(path, makeIfMissing ? OwnFolderMaking::FOLDER : OwnFolderMaking::NONE, folder,
                            Platform::NO_GROUP_OR_OTHER_BITS);
    if (safety == Platform::FolderSafety::Private) return SocketFolder::Ready;
    // Missing is reported only when making was not asked for. If the folder is still missing after
    // an attempt to make it, the result is Unsafe.
    if (safety == Platform::FolderSafety::Missing && !makeIfMissing) return SocketFolder::Missing;
    if (!quiet) LOG_ERROR(Utils::stringFormat("unsafe socket folder %s", path.c_str()));
    return SocketFolder::Unsafe;
}

Pipe::SocketFolder Pipe::prepareSocketFolder(bool makeIfMissing, bool quiet) {
    Platform::PrivateFolder folder;
    return openSocketFolder(makeIfMissing, folder, quiet);
}

namespace {

// Where the socket folder's path comes from, for the person who has to fix it.
std::string socketFolderSource() {
    std::string value;
    // Must stay the same test as in getSocketFolderPath, or the message would name the wrong
    // variable.
    if (Platform::getEnv("XDG_RUNTIME_DIR", value) && !value.empty() && value[0] == '/') return "XDG_RUNTIME_DIR";
    if (Platform::getEnv("TMPDIR", value) && !value.empty())
        return "TMPDIR (XDG_RUNTIME_DIR is unset or not an absolute path)";
    return "/tmp (XDG_RUNTIME_DIR is unset or not an absolute path, and TMPDIR is unset)";
}

} // namespace

std::string Pipe::describeSocketFolderFault() {
    Platform::PrivateFolder folder;
    // This call may create the folder. It is quiet because the fault goes back to the caller as
    // text.
    if (openSocketFolder(true, folder, true) == SocketFolder::Ready) return "";
    const std::string path = getSocketFolderPath();
    const std::string parent = Dirs::getParentPath(path, Dirs::PATH_SEPARATOR);
    // A missing parent gets its own wording, as the socket folder is never made without it; other
    // faults use the folder's own finding.
    const std::string finding = folder.safety() == Platform::FolderSafety::Missing && !Dirs::exists(parent)
                                    ? "the folder " + parent + " it would be in does not exist"
                                    : folder.findingText();
    return Utils::stringFormat("the socket folder %s must be a folder owned by uid %u with mode 0700, but %s; its "
                               "path comes from %s",
                               path.c_str(), Platform::currentUserId(), finding.c_str(), socketFolderSource().c_str());
}

void Pipe::removeSocketFile(const std::string& socketName) {
    Platform::PrivateFolder folder;
    // Does not make the folder: if it is missing there is nothing to remove, and if it is unsafe
    // nothing in it is touched.
    if (openSocketFolder(false, folder, true) != SocketFolder::Ready) return;
    const int rc = folder.removeEntry(socketName);
    // ENOENT means the socket file is already gone, which is the wanted outcome.
    if (rc != 0 && rc != ENOENT)
        LOG_WARNING(Utils::stringFormat("cannot remove socket %s: %s", (getSocketFolderPath() + socketName).c_str(),
                                        Platform::errorText(rc).c_str()));
}

uint32_t Pipe::getTrustedUserId() { return sTrustedUserIdSet ? sTrustedUserId : Platform::currentUserId(); }

void Pipe::setTrustedUserIdForTests(uint32_t uid) {
    sTrustedUserId = uid;
    sTrustedUserIdSet = true;
}

uint32_t Pipe::getWriterProcessId() {
    static const uint32_t processId = static_cast<uint32_t>(Platform::currentProcessId());
    return processId;
}

void Pipe::resetForTests() {
    sNextExternalHandle = 1;
    // Clearing the flag is enough, since sTrustedUserId is read only while it is set.
    sTrustedUserIdSet = false;
}

std::string Pipe::stateText(const char* name) {
    if (name != nullptr) return name;
    LOG_ERROR("unexpected state");
    return std::string();
}

void Pipe::noteStateSwitch(const std::string& prefix, const char* verb, const char* type, const char* from,
                           const char* to) {
    // Null names become empty text, because passing null to a %s conversion is undefined.
    LOG_NOTE(Utils::stringFormat("%s: %s from %s::%s to %s::%s", prefix.c_str(), verb, type, from ? from : "", type,
                                 to ? to : ""));
}

std::string Pipe::logPrefix() const {
    // Reads the field directly, so logging never allocates a handle; a pipe without one shows as
    // (0).
    return Utils::stringFormat("%s (%d)", PipeHost::get().getCoordinatorName().c_str(), fPipeExternalHandle);
}

} // namespace Qvl

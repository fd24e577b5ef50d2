// The base of the read and write pipes: the pipe path and the socket file named after it, the proxy file
// of a read pipe, the count of owners holding the pipe open and the handle the `Pipes` functions use;
// also the socket folder and the user whose peers a pipe trusts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlPlatform/QvlPlatformPrivateFolder.h"

namespace Qvl {

class IniFile;

// A pipe is named by its pipe path, an ordinary file path whose regular file (the proxy) announces it.
// The socket behind it is "<socket folder><16 hex digits>.sock", the digits being the FNV-1a-64 hash of the
// pipe path without a trailing '/'. The socket folder is $XDG_RUNTIME_DIR/net.quorvalen/ when that variable
// holds an absolute path, else <tmp>/net.quorvalen-<uid>/; it must be private to this user. Each bind,
// connect or removal opens the folder, judges the opened folder and works through it, so that the socket's
// address stays short whatever the length of the folder's path.
class Pipe {
public:
    explicit Pipe(const std::string& namedPipePath);
    virtual ~Pipe();

    virtual bool close() = 0;
    virtual const std::string& getNamedPipePath() const { return fNamedPipePath; }
    // Assigned on the first request and kept for the pipe's life; handles are never given out twice.
    virtual int getPipeExternalHandle();
    // The socket file's path.
    virtual const std::string& getRawNamedPipePath() const;
    // The socket file's name in the socket folder.
    const std::string& getSocketName() const { return fSocketName; }
    virtual int openCountDecrement();
    virtual int openCountIncrement();
    virtual bool poll() = 0;
    virtual bool open() = 0;

    int getOpenCount() const { return fOpenCount; }

    static int allocateExternalHandle();

    static std::string getSocketFolderPath();
    static std::string socketPathFor(const std::string& namedPipePath);
    static std::string socketNameFor(const std::string& namedPipePath);
    enum class SocketFolder { Ready, Missing, Unsafe };
    // Opens and judges the socket folder into `folder`, making it (0700) first when `makeIfMissing` and the
    // folder it is in exists (that one is never made); an unsafe folder logs the error "unsafe socket folder %s"
    // unless `quiet`. Ready: `folder` is open.
    static SocketFolder openSocketFolder(bool makeIfMissing, Platform::PrivateFolder& folder, bool quiet = false);
    // The same, the folder closed again at once.
    static SocketFolder prepareSocketFolder(bool makeIfMissing, bool quiet = false);
    // Why no pipe of this process can listen in the socket folder (made first when missing): "" when the
    // folder is usable, else one sentence naming the folder, the owner and mode it must have, what was found
    // instead (a folder it would be in that does not exist is named) and where the folder's path comes from.
    static std::string describeSocketFolderFault();
    // Removes the socket file of that name from the socket folder, when the folder is still private.
    static void removeSocketFile(const std::string& socketName);

    // The user whose peers are accepted: this process's effective user.
    static uint32_t getTrustedUserId();
    // Tests that cannot run a peer of another user make their own user look foreign instead.
    static void setTrustedUserIdForTests(uint32_t uid);
    // The id every packet of this process carries, read once.
    static uint32_t getWriterProcessId();
    // Starts handles at 1 again and trusts this user again (tests; only with no pipe registered).
    static void resetForTests();

    // The text of a state for getStateName: the name, or (an unknown value) "" after the error
    // "unexpected state".
    static std::string stateText(const char* name);
    // The note of a state change: "<prefix>: <verb> from <type>::<from> to <type>::<to>".
    static void noteStateSwitch(const std::string& prefix, const char* verb, const char* type, const char* from,
                                const char* to);

protected:
    // "coordinator name (handle)", the opening of the pipes' log lines.
    std::string logPrefix() const;

    std::shared_ptr<IniFile> fProxyIniFile;
    std::string fRawNamedPipePath;
    std::string fSocketName;
    std::string fNamedPipePath;
    int fOpenCount = 0;
    int fPipeExternalHandle = 0;

private:
    static int sNextExternalHandle;
    static bool sTrustedUserIdSet;
    static uint32_t sTrustedUserId;
};

} // namespace Qvl

// The registry of files that scripts open by number: each open file with its id, path, mode and handle, the
// process-wide table from id to file, and the id counter.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Qvl {

namespace Platform {
struct FileHandle;
}

// How a script file is open: 1 read, 2 write (created or truncated), 3 append; 0 once closed.
enum class FileMode : uint32_t { NONE = 0, READ = 1, WRITE = 2, APPEND = 3 };

// One file opened by fileOpen. The registry holds one shared handle per open file; a built-in working on a
// file holds a second one for the length of its call. Ids count from 1 for the whole run, are shared by all
// scripts and tasks, and are never handed out twice; a failed open takes none.
class OpenedFile {
public:
    OpenedFile(const std::string& filePath, FileMode fileMode, Platform::FileHandle* stdFile, int64_t fileId);
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    // Closes the file when it is still open.
    virtual ~OpenedFile();

    // Removes the file from the registry and closes it; false (logged) when it is closed or not registered.
    virtual bool close();
    virtual int64_t getFileId() const { return fFileId; }
    virtual FileMode getFileMode() const { return fFileMode; }
    // The platform's handle of the open file; null once closed.
    virtual Platform::FileHandle* getStdFile() const { return fStdFile; }
    const std::string& getFilePath() const { return fFilePath; }

    // Opens the path in the mode and registers the file under the next id; empty (logged) for a mode other
    // than READ, WRITE and APPEND or a file that cannot be opened.
    static std::shared_ptr<OpenedFile> open(const std::string& path, FileMode mode);
    // The registered file of the id; empty (logged) for 0 and for an id that is not registered.
    static std::shared_ptr<OpenedFile> getFile(int64_t fileId);
    // Closes every registered file and empties the registry, without a log line (the end of the program).
    static void closeAll();
    // closeAll, and the id counter back to 0 (tests).
    static void resetForTests();

private:
    int64_t fFileId = 0;
    std::string fFilePath;
    FileMode fFileMode = FileMode::NONE;
    Platform::FileHandle* fStdFile = nullptr;

    static std::map<int64_t, std::shared_ptr<OpenedFile>> fOpenedFiles;
    static int64_t fLastFileId;
};

} // namespace Qvl

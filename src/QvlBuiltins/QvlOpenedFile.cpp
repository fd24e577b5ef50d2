// The registry of files opened by scripts: opening, lookup by id, closing and closing all at the end.
#include "QvlBuiltins/QvlOpenedFile.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"

namespace Qvl {

// Owns the open files by id, so a file stays open after the caller of open drops its handle.
std::map<int64_t, std::shared_ptr<OpenedFile>> OpenedFile::fOpenedFiles;
// Raised before use, so the first id is 1 and 0 can stand for no file.
int64_t OpenedFile::fLastFileId = 0;

OpenedFile::OpenedFile(const std::string& filePath, FileMode fileMode, Platform::FileHandle* stdFile,
                       int64_t fileId)
    : fFileId(fileId), fFilePath(filePath), fFileMode(fileMode), fStdFile(stdFile) {}

// Closes only a handle that is still there; close and closeAll null it, so none is closed twice.
OpenedFile::~OpenedFile() {
    if (fStdFile) Platform::closeFile(fStdFile);
}

bool OpenedFile::close() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fStdFile);
        SANITY_CHECK(fFileId);
        const auto iter = fOpenedFiles.find(fFileId);
        SANITY_CHECK(iter != fOpenedFiles.end());
        // The registry's handle may be the last one: keep this object alive until the end of the call.
        const std::shared_ptr<OpenedFile> self = std::move(iter->second);
        fOpenedFiles.erase(iter);
        // With id and handle cleared, a second close on this object fails its checks.
        fFileId = 0;
        Platform::closeFile(fStdFile);
        fStdFile = nullptr;
        fFileMode = FileMode::NONE;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OpenedFile> OpenedFile::open(const std::string& path, FileMode mode) {
    std::shared_ptr<OpenedFile> retVal;
    QVL_BLOCK_BEGIN
        const char* modeChar = nullptr;
        Platform::FileOpenMode openMode = Platform::FileOpenMode::Read;
        switch (mode) {
        case FileMode::READ:
            modeChar = "r";
            openMode = Platform::FileOpenMode::Read;
            break;
        case FileMode::WRITE:
            modeChar = "w";
            openMode = Platform::FileOpenMode::Write;
            break;
        case FileMode::APPEND:
            modeChar = "a";
            openMode = Platform::FileOpenMode::Append;
            break;
        default:
            break;
        }
        // Still null for a mode other than the three above, which ends the call before anything is
        // opened.
        SANITY_CHECK(modeChar);
        Platform::FileHandle* file = nullptr;
        const int err = Platform::openFile(path, openMode, file);
        SANITY_CHECK(err == 0);
        SANITY_CHECK(file);
        // Taken only after the file has opened, so a failed open uses up no id.
        const int64_t fileId = ++fLastFileId;
        retVal = std::make_shared<OpenedFile>(path, mode, file, fileId);
        fOpenedFiles[fileId] = retVal;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OpenedFile> OpenedFile::getFile(int64_t fileId) {
    std::shared_ptr<OpenedFile> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fileId);
        const auto iter = fOpenedFiles.find(fileId);
        SANITY_CHECK(iter != fOpenedFiles.end());
        retVal = iter->second;
    QVL_BLOCK_END
    return retVal;
}

// Nulls each handle before dropping the entries, because an object may live on in another holder
// and its destructor must not close the handle again.
void OpenedFile::closeAll() {
    for (auto& entry : fOpenedFiles) {
        OpenedFile& file = *entry.second;
        if (file.fStdFile) {
            Platform::closeFile(file.fStdFile);
            file.fStdFile = nullptr;
        }
    }
    fOpenedFiles.clear();
}

void OpenedFile::resetForTests() {
    // Must come before the counter restarts: ids begin at 1 again, and a new file would replace an
    // entry still registered under that id.
    closeAll();
    fLastFileId = 0;
}

} // namespace Qvl

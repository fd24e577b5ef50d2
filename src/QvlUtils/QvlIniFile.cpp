// A configuration model tied to a file.
#include "QvlUtils/QvlIniFile.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlUtils/QvlDirs.h"

namespace Qvl {

IniFile::IniFile(const std::string& filePath) : fFilePath(filePath) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(parseFile());
    QVL_BLOCK_END
}

IniFile::~IniFile() {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(save());
    QVL_BLOCK_END
}

std::shared_ptr<IniFile> IniFile::factory(const std::string& filePath) {
    return std::make_shared<IniFile>(filePath);
}

bool IniFile::parseFile() {
    parse(Dirs::readFile(fFilePath));
    fModificationTime = Dirs::getFileModificationTime(fFilePath);
    return true;
}

bool IniFile::isChangedOnDisk() { return Dirs::getFileModificationTime(fFilePath) != fModificationTime; }

bool IniFile::readUpdate() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        // Changes in memory are never overwritten by a re-read.
        SANITY_CHECK(! fIsDirty);
        if (!isChangedOnDisk()) QVL_LEAVE
        SANITY_CHECK(parseFile());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The model becomes clean only once its text is in place, so a failed write can be retried.
bool IniFile::save() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (!fIsDirty) {
            retVal = true;
            QVL_LEAVE
        }
        SANITY_CHECK(! Dirs::exists(fFilePath) || Dirs::fileExists(fFilePath));
        std::string text = regenerateText();
        SANITY_CHECK(Platform::replaceFileAtomically(fFilePath, text, 0600));
        fIniStr = std::move(text);
        fIsDirty = false;
        // The file's own write must not count as a change on disk.
        fModificationTime = Dirs::getFileModificationTime(fFilePath);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

// A configuration model tied to a file: read when made, re-read on request when the file changed, written
// back when changed (at the latest when the last handle goes).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlUtils/QvlIni.h"

namespace Qvl {

class IniFile : public Ini {
public:
    explicit IniFile(const std::string& filePath);
    // Saves a changed model.
    ~IniFile() override;
    static std::shared_ptr<IniFile> factory(const std::string& filePath);

    // Reads the file into the model; a missing or unreadable file gives an empty model.
    virtual bool parseFile();
    // True when the file's modification time differs from the one seen at the last read or write.
    virtual bool isChangedOnDisk();
    // Re-reads a changed file; refused while the model holds unsaved changes.
    virtual bool readUpdate();
    // Writes a changed model atomically (temporary file and rename); on failure it stays dirty.
    virtual bool save();

    const std::string& getFilePath() const { return fFilePath; }

private:
    int64_t fModificationTime = 0;
    const std::string fFilePath;
};

} // namespace Qvl

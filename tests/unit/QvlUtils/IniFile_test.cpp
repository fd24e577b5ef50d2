// Configuration files: reading when made, saving changes atomically, re-reading changed files.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlIniFile.h"
#include "QvlTestFixture.h"

namespace {

namespace fs = std::filesystem;
using Qvl::Dirs;
using Qvl::IniFile;

// An IniFile is read when the factory makes it and saves unsaved changes when it is destroyed. The
// tests therefore watch the object's lifetime as well as its calls, and compare raw bytes, times
// and folder entries from outside.
class IniFileTest : public QvlTesting::Fixture {
protected:
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Moves the file's modification time, as a rewrite by another process in a later second would.
    static void touchLater(const std::string& path, int seconds) {
        // The time is moved on from the file's own time, not from now, so it surely differs even
        // if both writes fell into the same tick of the file clock.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    }
    // Entries of a folder, temporaries included.
    static size_t entryCount(const std::string& folder) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
};

TEST_F(IniFileTest, MissingFileGivesEmptyModelAndNoFileUnlessChanged) {
    const std::string path = tempDir() + "absent.ini";
    {
        // The inner scope ends the object's life before the file is looked for, so neither the
        // explicit save nor the destructor may have made one for an unchanged model.
        auto ini = IniFile::factory(path);
        EXPECT_TRUE(ini->getSectionNames().empty());
        EXPECT_FALSE(ini->isDirty());
        EXPECT_TRUE(ini->save());
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(logLines().empty());

    // The temporary object dies at the end of this statement, and its destructor writes the
    // change; there is no call of save.
    IniFile::factory(path)->setEntry("s", "k", "v");
    EXPECT_EQ(readAll(path), "[s]\nk=\"v\"\n");
    // Written for this user alone.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniFileTest, ReadsAnyLineEndAndRewritesWithLineFeeds) {
    // One file with three line ends: "\r\n", "\r\r\n" and a lone '\r' between "[b]" and "y=2".
    // Dirs::readFile would leave the lone one in the text; the parser takes it as the end of the
    // line, or section b would have no "y".
    const std::string path = writeFile("conf.ini", "\xEF\xBB\xBF# c\r\n[a]\r\nx=1\r\r\n[b]\ry=2\n");
    auto ini = IniFile::factory(path);
    EXPECT_EQ(ini->getEntry("a", "x"), "1");
    EXPECT_EQ(ini->getEntry("b", "y"), "2");
    EXPECT_TRUE(ini->save());
    EXPECT_EQ(readAll(path), "\xEF\xBB\xBF# c\r\n[a]\r\nx=1\r\r\n[b]\ry=2\n");  // clean: untouched
    // One change is enough for the whole file to be written anew: the mark, the comment and the
    // old line ends go, and the untouched values get quotes too.
    ini->setEntry("b", "z", "3");
    EXPECT_TRUE(ini->save());
    EXPECT_FALSE(ini->isDirty());
    EXPECT_EQ(readAll(path), "[a]\nx=\"1\"\n[b]\ny=\"2\"\nz=\"3\"\n");
    // After its own save the object knows the new state of the file, so it does not mistake its
    // own write for somebody else's.
    EXPECT_FALSE(ini->isChangedOnDisk());
}

TEST_F(IniFileTest, SaveReplacesTheFileAtomically) {
    const std::string folder = tempDir() + "cfg/";
    const std::string path = writeFile("cfg/app.ini", "[s]\nk=old\n");
    // Group read goes beyond the 0600 that a new file gets, so the final check can tell kept
    // permissions from default ones.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A second name for the old file shows whether it was rewritten in place or replaced.
    fs::create_hard_link(path, folder + "before.ini");

    auto ini = IniFile::factory(path);
    ini->setEntry("s", "k", "new");
    EXPECT_TRUE(ini->save());
    EXPECT_EQ(readAll(path), "[s]\nk=\"new\"\n");
    // The second name still leads to the old text: the new text went into another file, which then
    // took over the name. A reader meets either the old file or the new one, not a half-written
    // mix.
    EXPECT_EQ(readAll(folder + "before.ini"), "[s]\nk=old\n");
    EXPECT_EQ(entryCount(folder), 2u);  // no temporary left behind
    // The replaced file keeps the permissions it had.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, SaveWritesThroughASymbolicLink) {
    const std::string real = writeFile("store/real.ini", "[s]\nk=1\n");
    const std::string link = tempDir() + "link.ini";
    fs::create_symlink(real, link);
    auto ini = IniFile::factory(link);
    ini->setEntry("s", "k", "2");
    EXPECT_TRUE(ini->save());
    // Moving the new file onto the link's own name would turn the link into a plain file and leave
    // real.ini outdated. The target has to be replaced instead, and no temporary may remain in its
    // folder.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAll(real), "[s]\nk=\"2\"\n");
    EXPECT_EQ(entryCount(tempDir() + "store/"), 1u);
}

TEST_F(IniFileTest, FailedSaveIsReportedAndKeepsTheChanges) {
    const std::string folder = tempDir() + "later/";
    const std::string path = folder + "x.ini";
    auto ini = IniFile::factory(path);
    ini->setEntry("s", "k", "v");
    EXPECT_FALSE(ini->save());
    // The flag stays set after a failure, so the same change is tried again by the next save,
    // which succeeds once the folder exists.
    EXPECT_TRUE(ini->isDirty());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Platform::replaceFileAtomically(fFilePath, text, 0600)'"));

    fs::create_directory(folder);
    EXPECT_TRUE(ini->save());
    EXPECT_FALSE(ini->isDirty());
    EXPECT_EQ(readAll(path), "[s]\nk=\"v\"\n");
    EXPECT_EQ(entryCount(folder), 1u);
}

TEST_F(IniFileTest, SaveOnAFolderPathFails) {
    const std::string path = tempDir() + "folder.ini";
    fs::create_directory(path);
    auto ini = IniFile::factory(path);
    EXPECT_TRUE(ini->save());  // clean: nothing to do
    ini->setEntry("s", "k", "v");
    // The check refuses the folder before anything is written, so it stays in place and empty.
    EXPECT_FALSE(ini->save());
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! Dirs::exists(fFilePath) || Dirs::fileExists(fFilePath)' evaluates to false"));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(fs::is_empty(path));
    ini->removeEntry("s", "k");
    ini->parse("");  // clean again, so that the destructor has nothing to save
}

TEST_F(IniFileTest, ReadUpdateFollowsTheFileButNeverOverwritesChanges) {
    const std::string path = writeFile("upd.ini", "[s]\nk=1\n");
    auto ini = IniFile::factory(path);
    // False means that nothing was read. The file has not changed, so this is no error and the log
    // stays empty.
    EXPECT_FALSE(ini->readUpdate());
    EXPECT_TRUE(logLines().empty());

    writeFile("upd.ini", "[s]\nk=2\nj=3\n");
    touchLater(path, 5);
    EXPECT_TRUE(ini->isChangedOnDisk());
    EXPECT_TRUE(ini->readUpdate());
    EXPECT_EQ(ini->getEntry("s", "k"), "2");
    EXPECT_EQ(ini->getEntry("s", "j"), "3");
    EXPECT_FALSE(ini->isChangedOnDisk());

    // From here the model has a change of its own while the file changes as well. readUpdate
    // refuses and logs it, since reading "k=4" would lose "mine"; the model keeps both its new
    // entry and the old "k".
    ini->setEntry("s", "mine", "m");
    writeFile("upd.ini", "[s]\nk=4\n");
    touchLater(path, 10);
    EXPECT_FALSE(ini->readUpdate());
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fIsDirty' evaluates to false"));
    EXPECT_EQ(ini->getEntry("s", "mine"), "m");
    EXPECT_EQ(ini->getEntry("s", "k"), "2");

    // A removed file counts as changed and reads as empty.
    ini->save();
    // The save just before wrote the model over the other version and made it clean. Without it,
    // readUpdate would refuse again instead of following the removal.
    fs::remove(path);
    EXPECT_TRUE(ini->isChangedOnDisk());
    EXPECT_TRUE(ini->readUpdate());
    EXPECT_TRUE(ini->getSectionNames().empty());
}

// The parent and the placeholder are set on the object and do not come from its file, so reading
// the file again must replace the entries and leave these two alone.
TEST_F(IniFileTest, PlaceholdersAndParentSurviveARead) {
    const std::string path = writeFile("ph.ini", "[s]\nk=${P}\n");
    auto ini = IniFile::factory(path);
    ini->setParent(Qvl::Ini::factory("[s]\nfromParent=1\n"));
    ini->setPlaceholder("P", "one");
    EXPECT_EQ(ini->getResolvedEntry("s", "k"), "one");
    writeFile("ph.ini", "[s]\nk=<${P}>\n");
    touchLater(path, 3);
    EXPECT_TRUE(ini->readUpdate());
    EXPECT_EQ(ini->getResolvedEntry("s", "k"), "<one>");
    // The raw value carries quotes although the parent's text has none, and it is found through
    // the parent, as the file itself has no such entry.
    EXPECT_EQ(ini->getRawEntry("s", "fromParent"), "\"1\"");
}

} // namespace

// A path or a name that holds a NUL byte names nothing: every call of the platform layer that hands a text to the
// system as a path or a name refuses it as one that does not exist, and touches nothing under the part before the
// byte. Each call gets such a name whose part before the byte names a file, a folder or a variable that exists.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "QvlChildProcess.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformFileHandle.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformFolderWatch.h"
#include "QvlPlatform/QvlPlatformLock.h"
#include "QvlPlatform/QvlPlatformNames.h"
#include "QvlPlatform/QvlPlatformPrivateFolder.h"
#include "QvlPlatform/QvlPlatformProcess.h"
#include "QvlPlatform/QvlPlatformSocket.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl::Platform;

// Sets up a folder with a file and a subfolder that exist, and hands platform calls names whose
// part before a NUL byte is real. The helper cut() makes such a name by adding five characters,
// the NUL and ".bak"; it gives the length because a string built from that literal alone would end
// at the NUL and add nothing. The second test runs a table of calls and, after each one, compares
// the folder's entries, the victim's text and HOME with their state before the loop. A call that
// stopped reading at the NUL could thus be seen by its answer or by its effect.
class PlatformNamesTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        QvlTesting::Fixture::SetUp();
        fVictim = writeFile("victim.txt", "kept");
        std::filesystem::create_directory(tempDir() + "folder");
    }
    // The victim's name with a NUL byte and more after it.
    static std::string cut(const std::string& name) { return name + std::string("\0.bak", 5); }
    // The entries of the test's folder, to see that a call made nothing and removed nothing.
    std::set<std::string> entries() const {
        // A set, because directory_iterator promises no order and two listings must compare equal
        // whenever the names do. Only the top level is listed, so a change inside "folder" would
        // not show here.
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tempDir())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Used both as the intact path, to read the file back, and as the start of the cut names.
    std::string fVictim;
};

TEST_F(PlatformNamesTest, TheTextNamesNothing) {
    EXPECT_FALSE(namesNothing("victim.txt"));
    // The empty text holds no NUL byte, so this check lets it through; only the byte counts, not
    // whether the text is usable as a path.
    EXPECT_FALSE(namesNothing(""));
    EXPECT_TRUE(namesNothing(cut("victim.txt")));
    // The count form makes a string of length 1 that is just the NUL, the shortest text that must
    // be refused.
    EXPECT_TRUE(namesNothing(std::string(1, '\0')));
}

TEST_F(PlatformNamesTest, EveryCallRefusesItAsAMissingEntry) {
    const std::string victim = cut(fVictim);
    const std::string folder = cut(tempDir() + "folder");
    const std::string folderSlash = cut(tempDir() + "folder/");
    // Each entry returns true when its call refused the name. How a refusal looks differs by call:
    // an errno, a returned error code, or a plain false with the output left empty. isFileLocked
    // is the odd one, as it succeeds and answers "not locked". Outputs such as fd = 0 or locked =
    // true start at the wrong value, so the check passes only if the call itself set them.
    const struct {
        const char* call;
        std::function<bool()> refused;
    } cases[] = {
        {"statPath", [&] { FileStatus s; return !statPath(victim, s) && errno == ENOENT; }},
        {"linkStatPath", [&] { FileStatus s; return !linkStatPath(victim, s) && errno == ENOENT; }},
        {"describeEntry", [&] { return describeEntry(victim).empty(); }},
        {"makeDirectory", [&] { return !makeDirectory(cut(fVictim + "dir"), 0700) && errno == ENOENT; }},
        {"makeUniqueDirectory", [&] { std::string p; return !makeUniqueDirectory(folderSlash, p) && p.empty(); }},
        {"removeDirectory", [&] { return !removeDirectory(folder) && errno == ENOENT; }},
        {"removeFile", [&] { return !removeFile(victim) && errno == ENOENT; }},
        {"renamePath from", [&] { return !renamePath(victim, tempDir() + "moved.txt"); }},
        {"renamePath to", [&] { return !renamePath(fVictim, cut(tempDir() + "moved.txt")); }},
        {"listDirectory", [&] { std::vector<std::string> n; return !listDirectory(folder, n) && n.empty(); }},
        {"readLink", [&] { std::string t; return !readLink(victim, t); }},
        {"readWholeFile", [&] { std::string c; return !readWholeFile(victim, c) && c.empty(); }},
        {"readWholeInput", [&] { std::string c; return readWholeInput(victim, c) == ENOENT && c.empty(); }},
        {"readableError", [&] { return readableError(victim) == ENOENT; }},
        {"replaceFileAtomically", [&] { return !replaceFileAtomically(victim, "overwritten", 0600); }},
        {"openFile for reading", [&] {
             FileHandle* handle = nullptr;
             return openFile(victim, FileOpenMode::Read, handle) == ENOENT && !handle;
         }},
        {"openFile for writing", [&] {
             FileHandle* handle = nullptr;
             return openFile(victim, FileOpenMode::Write, handle) == ENOENT && !handle;
         }},
        {"openFile for appending", [&] {
             FileHandle* handle = nullptr;
             return openFile(victim, FileOpenMode::Append, handle) == ENOENT && !handle;
         }},
        {"appendToFile", [&] { return appendToFile(victim, "appended", 0600) == ENOENT; }},
        {"getEnv", [&] { std::string v; return !getEnv(cut("HOME"), v) && v.empty(); }},
        {"setEnv name", [&] { return !setEnv(cut("HOME"), "elsewhere"); }},
        {"setEnv value", [&] { return !setEnv("QVL_NAMES_TEST", cut("value")); }},
        {"unsetEnv", [&] { return !unsetEnv(cut("HOME")); }},
        {"addFolderWatch", [&] {
             int fd = -1;
             if (openFolderWatch(fd) != 0) return true;  // no watch to be had: nothing to ask
             int watchId = -1;
             // The result is kept in a variable so that the watch descriptor is closed before
             // returning, whatever the answer.
             const bool refused = addFolderWatch(fd, folder, FolderChanges::ANY, watchId) == ENOENT;
             closeDescriptor(fd);
             return refused;
         }},
        {"lockFolder", [&] { int fd = 0; return lockFolder(folder, 0, fd) == ENOENT && fd < 0; }},
        {"isFileLocked", [&] { bool locked = true; return isFileLocked(victim, locked) == 0 && !locked; }},
        {"publishLockedFile", [&] { int fd = 0; return publishLockedFile(victim, "1", 0600, fd) == ENOENT && fd < 0; }},
        {"processHoldsFileLock", [&] { return !processHoldsFileLock(currentProcessId(), victim); }},
        {"fileLockTakers", [&] { std::vector<int64_t> p; return !fileLockTakers(victim, p) && p.empty(); }},
        {"fileIdentity", [&] { FileIdentity i; return !fileIdentity(victim, i); }},
        {"PrivateFolder::open", [&] {
             PrivateFolder f;
             return f.open(folder) == FolderSafety::Missing && f.getOpenError() == ENOENT;
         }},
        {"PrivateFolder::make", [&] {
             PrivateFolder f;
             return f.make(cut(tempDir() + "made"), 0700) == FolderSafety::Missing;
         }},
        {"PrivateFolder entries", [&] {
             PrivateFolder f;
             // The second argument is the set of forbidden mode bits. Zero forbids none, so the
             // folder counts as private whatever mode the umask left it with, and the entry calls
             // below get past the verdict on the folder.
             if (f.open(tempDir() + "folder", 0) != FolderSafety::Private) return false;
             int fd = -1;
             if (openSeqPacketSocket(fd) != 0) return false;
             // One socket serves both calls, since a refused bind leaves it unbound. The expected
             // error is ENOENT, not the EINVAL that names like ".." or "a/b.sock" get from the
             // same class.
             const bool refused = f.bindSocket(fd, cut("x.sock")) == ENOENT &&
                                  f.connectSocket(fd, cut("x.sock")) == ENOENT && f.removeEntry(cut("victim")) == ENOENT;
             closeDescriptor(fd);
             return refused;
         }},
        {"bindSocket and connectSocket", [&] {
             int fd = -1;
             if (openSeqPacketSocket(fd) != 0) return false;
             const bool refused = bindSocket(fd, cut(tempDir() + "s.sock")) == ENOENT &&
                                  connectSocket(fd, cut(tempDir() + "s.sock")) == ENOENT;
             closeDescriptor(fd);
             return refused;
         }},
        {"spawnDetached path", [&] {
             int64_t pid = 0;
             // The part before the byte is a program path, so pid staying 0 shows that no process
             // was reported as started.
             return spawnDetached(cut("/bin/true"), {"true"}, pid) == ENOENT && pid == 0;
         }},
        {"spawnDetached argument", [&] {
             int64_t pid = 0;
             // The program path is intact here and only an argument holds the byte, hence EINVAL
             // instead of ENOENT: nothing is missing, the argument just cannot be passed on whole.
             return spawnDetached("/bin/sh", {"sh", "-c", cut("true")}, pid) == EINVAL && pid == 0;
         }},
    };
    // Taken once, before the first case, so an entry left behind by one call also fails the cases
    // after it.
    const std::set<std::string> before = entries();
    std::string home;
    // The environment cases need a variable that really exists under the part before the byte;
    // without HOME they would prove nothing, so the test stops here.
    ASSERT_TRUE(getEnv("HOME", home));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Several cases read errno after the call; cleared first, an ENOENT left over from an
        // earlier case cannot pass for this one's.
        errno = 0;
        EXPECT_TRUE(c.refused());
        // Nothing was made, moved, removed or written under the part before the byte.
        EXPECT_EQ(entries(), before);
        // Catches a write or append to the victim, which leaves the list of entries unchanged.
        EXPECT_EQ(QvlTesting::fileText(fVictim), "kept");
        std::string nowHome;
        EXPECT_TRUE(getEnv("HOME", nowHome));
        EXPECT_EQ(nowHome, home);
    }
    std::string unset;
    // The "setEnv value" case uses a valid name with a cut value. Had the text been taken up to
    // the byte, the variable would now exist and hold "value".
    EXPECT_FALSE(getEnv("QVL_NAMES_TEST", unset));
}

} // namespace

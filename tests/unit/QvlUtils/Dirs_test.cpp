// Paths and special folders: path text, existence tests, resolution, folder operations and whole files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QvlLogger/QvlLogger.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlUtils/QvlIni.h"
#include "QvlTestFixture.h"
#include "QvlUtils/QvlDirs.h"

namespace {

namespace fs = std::filesystem;
using Qvl::DirRecurse;
using Qvl::Dirs;
using Qvl::TrailingPathCharHandling;
using Strings = std::vector<std::string>;

// The initialiser is run for its side effect: it hands the fixture the function that makes Dirs
// forget the folder paths it has cached. The bool is there so that the call can stand at namespace
// scope, and nothing reads it, hence maybe_unused.
[[maybe_unused]] const bool kResetRegistered = QvlTesting::addResetHook(&Dirs::resetCacheForTests);

class DirsTest : public QvlTesting::Fixture {
protected:
    // Takes the bytes as they are, in binary and without Dirs::readFile, which drops a leading
    // mark and carriage returns and so could hide what was really written. A missing file gives
    // "", the same as an empty one.
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Neither path ends in a separator; the cases append one where they need it. The first has no '/'
// at all, so asking for '/' treats it as a single segment, while the second starts with its
// separator and so splits into an empty first segment.
const std::string kPath1 = "C:\\Users\\user1\\Desktop";
const std::string kPath2 = "/Users/user1/Desktop";
// The default separator of this platform is '/'.
constexpr char DETECT = 0;

// With DETECT the separator found more often wins and a tie goes to '/': "a\b/c" has one of each
// and splits at '/', "a\b\c/d" has two backslashes against one slash and splits at '\'. Empty
// segments at the end are dropped while leading and inner ones stay, so "a//b//" gives "a", "",
// "b" and "/" gives no segment at all.
TEST_F(DirsTest, SplitPathDetectsTheSeparator) {
    struct Case {
        std::string path;
        char separator;
        Strings segments;
        char detected;
    } cases[] = {
        {kPath1, DETECT, {"C:", "Users", "user1", "Desktop"}, '\\'},
        {kPath2, DETECT, {"", "Users", "user1", "Desktop"}, '/'},
        {kPath2 + "/", DETECT, {"", "Users", "user1", "Desktop"}, '/'},
        {"name", DETECT, {"name"}, '/'},
        {"a\\b/c", DETECT, {"a\\b", "c"}, '/'},
        {"a\\b\\c/d", DETECT, {"a", "b", "c/d"}, '\\'},
        {"a//b//", '/', {"a", "", "b"}, '/'},
        {kPath2, '\\', {kPath2}, '\\'},
        {"", DETECT, {}, DETECT},
        {"/", '/', {}, '/'},
    };
    for (const auto& c : cases) {
        // splitPath takes the separator by reference and writes the detected one back, so it gets
        // a copy and the const case stays intact. For an empty path there is nothing to detect and
        // the variable keeps DETECT.
        char separator = c.separator;
        EXPECT_EQ(Dirs::splitPath(c.path, separator), c.segments) << c.path;
        EXPECT_EQ(separator, c.detected) << c.path;
    }
}

// A given separator is taken literally: a path ending in '/' still gets a '\' appended when '\' is
// asked for, and removing '\' leaves that '/' alone. A separator that is already there is not
// doubled. An empty path stays empty, as adding one would turn "no path" into the root folder.
TEST_F(DirsTest, TrailingSeparators) {
    struct Case {
        std::string path;
        char separator;
        std::string added;
        std::string removed;
    } cases[] = {
        {kPath1, DETECT, kPath1 + "\\", kPath1},
        {kPath1, '\\', kPath1 + "\\", kPath1},
        {kPath1, '/', kPath1 + "/", kPath1},
        {kPath2, DETECT, kPath2 + "/", kPath2},
        {kPath2, '/', kPath2 + "/", kPath2},
        {kPath2, '\\', kPath2 + "\\", kPath2},
        {kPath2 + "/", '\\', kPath2 + "/\\", kPath2 + "/"},
        {kPath2 + "/", DETECT, kPath2 + "/", kPath2},
        {kPath1 + "\\", DETECT, kPath1 + "\\", kPath1},
        {"", '/', "", ""},
        {"", DETECT, "", ""},
    };
    for (const auto& c : cases) {
        // The separator is printed as a number because DETECT is the character 0, which would not
        // show in the message.
        EXPECT_EQ(Dirs::addTrailingSeparator(c.path, c.separator), c.added) << c.path << " " << int(c.separator);
        EXPECT_EQ(Dirs::removeTrailingSeparator(c.path, c.separator), c.removed) << c.path;
    }
    // Leaving the argument out is not the same as passing DETECT: the platform's '/' is used
    // without looking at the path, so the backslash path gets a '/' here but a '\' in the first
    // case above.
    EXPECT_EQ(Dirs::addTrailingSeparator(kPath1), kPath1 + "/");
    EXPECT_EQ(Dirs::addTrailingSeparator(kPath2), kPath2 + "/");
}

// A parent keeps its trailing separator, and a path that does not contain the separator has the
// parent "". A separator at the end opens no further segment: "/a/" splits into "" and "a", so its
// parent is "/", segment 0 from the right is "a" and segment 1 from the right is the empty one
// before the first '/'.
TEST_F(DirsTest, ParentsAndSegments) {
    struct Case {
        std::string path;
        char separator;
        std::string parent;
        std::string left0, left1, right0, right1;
    } cases[] = {
        {kPath1, DETECT, "C:\\Users\\user1\\", "C:", "Users", "Desktop", "user1"},
        {kPath1, '\\', "C:\\Users\\user1\\", "C:", "Users", "Desktop", "user1"},
        {kPath1, '/', "", kPath1, "", kPath1, ""},
        {kPath2, DETECT, "/Users/user1/", "", "Users", "Desktop", "user1"},
        {kPath2, '/', "/Users/user1/", "", "Users", "Desktop", "user1"},
        {kPath2, '\\', "", kPath2, "", kPath2, ""},
        {"/a/", '/', "/", "", "a", "a", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dirs::getParentPath(c.path, c.separator), c.parent) << c.path << " " << int(c.separator);
        EXPECT_EQ(Dirs::getPathSegmentFromLeft(c.path, 0, c.separator), c.left0) << c.path;
        EXPECT_EQ(Dirs::getPathSegmentFromLeft(c.path, 1, c.separator), c.left1) << c.path;
        EXPECT_EQ(Dirs::getPathSegmentFromRight(c.path, 0, c.separator), c.right0) << c.path;
        EXPECT_EQ(Dirs::getPathSegmentFromRight(c.path, 1, c.separator), c.right1) << c.path;
        // An index past the last segment gives "", which a caller cannot tell from a segment that
        // is itself empty, such as the first one of "/Users".
        EXPECT_EQ(Dirs::getPathSegmentFromLeft(c.path, 99, c.separator), "") << c.path;
    }
    // The platform's default separator.
    EXPECT_EQ(Dirs::getParentPath(kPath2), "/Users/user1/");
    EXPECT_EQ(Dirs::getParentPath(kPath1), "");
    EXPECT_EQ(Dirs::getPathSegmentFromRight(kPath1, 0), kPath1);
    // Indexes out of range and paths without a parent are ordinary answers and log nothing. This
    // has to be tested before the calls below, which log on purpose.
    EXPECT_TRUE(logLines().empty());

    EXPECT_EQ(Dirs::getParentPath(""), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! path.empty()' evaluates to false"));
    // "//" is not empty, so it passes the check on the path, but all its segments are empty and
    // dropped. That trips the second check, the one on the list of segments.
    EXPECT_EQ(Dirs::getPathSegmentFromLeft("//", 0), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! segments.empty()' evaluates to false"));
}

TEST_F(DirsTest, MixedSeparatorsAndExtensions) {
    const std::string mixed = "/Users/user1\\Desktop/t.1";
    // Both kinds of separator are turned into the wanted one, whichever of them the path began
    // with.
    EXPECT_EQ(Dirs::cleanupMixedSeparators(mixed, '\\'), "\\Users\\user1\\Desktop\\t.1");
    EXPECT_EQ(Dirs::cleanupMixedSeparators(mixed, '/'), "/Users/user1/Desktop/t.1");
    EXPECT_EQ(Dirs::cleanupMixedSeparators(mixed), "/Users/user1/Desktop/t.1");

    // The extension is what follows the last dot of the whole text, and separators play no part:
    // "x.tar.gz" gives "gz", "dir.d/file" gives "d/file". No dot, or a dot at the very end, gives
    // "" without a log line.
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {{"C:\\a.b\\c", "b\\c"}, {"name", ""}, {"x.tar.gz", "gz"}, {"dir.d/file", "d/file"}, {"end.", ""}};
    for (const auto& c : cases) EXPECT_EQ(Dirs::getFileNameExtension(c.path), c.extension) << c.path;
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(Dirs::getFileNameExtension(""), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! path.empty()' evaluates to false"));
}

// The expected values rest on the folders home, tmp and data below the fixture's temporary folder.
// The paths come back with a trailing '/', the mark of a folder path throughout Dirs.
TEST_F(DirsTest, SpecialFoldersComeFromTheEnvironment) {
    const std::string home = tempDir() + "home/";
    EXPECT_EQ(Dirs::getHomePath(), home);
    EXPECT_EQ(Dirs::getTmpPath(), tempDir() + "tmp/");
    EXPECT_EQ(Dirs::getUserDataPath(), tempDir() + "data/");
    EXPECT_EQ(Dirs::getSystemDataPath(), "/var/lib/");
    // Without Desktop and Documents folders the home folder stands in, without an error.
    EXPECT_EQ(Dirs::getDesktopPath(), home);
    EXPECT_EQ(Dirs::getDocumentsPath(), home);
    // Taking addresses works because the getters return references to strings that Dirs keeps, not
    // temporaries.
    for (const std::string* path : {&Dirs::getHomePath(), &Dirs::getDesktopPath(), &Dirs::getDocumentsPath(),
                                    &Dirs::getTmpPath(), &Dirs::getUserDataPath(), &Dirs::getSystemDataPath()}) {
        EXPECT_TRUE(Dirs::exists(*path)) << *path;
        EXPECT_TRUE(Dirs::dirExists(*path)) << *path;
        // Ignore is needed here: these paths end in '/', and fileExists would otherwise log a
        // failed expectation and spoil the empty log tested below.
        EXPECT_FALSE(Dirs::fileExists(*path, TrailingPathCharHandling::Ignore)) << *path;
    }
    EXPECT_TRUE(logLines().empty());

    // Cached: a later change of the environment is not seen until the reset.
    fs::create_directories(home + "Desktop");
    fs::create_directories(home + "Documents");
    // The new value already ends in '/', so the last line of this test also shows that no second
    // one is added.
    Qvl::Platform::setEnv("TMPDIR", home);
    EXPECT_EQ(Dirs::getDesktopPath(), home);
    EXPECT_EQ(Dirs::getTmpPath(), tempDir() + "tmp/");
    // Dropping the cache makes the next calls read the environment and look for the folders again,
    // so Desktop and Documents are now found instead of the home folder standing in for them.
    Dirs::resetCacheForTests();
    EXPECT_EQ(Dirs::getDesktopPath(), home + "Desktop/");
    EXPECT_EQ(Dirs::getDocumentsPath(), home + "Documents/");
    EXPECT_EQ(Dirs::getTmpPath(), home);
}

TEST_F(DirsTest, SpecialFolderFallbacks) {
    Qvl::Platform::unsetEnv("TMPDIR");
    Qvl::Platform::unsetEnv("XDG_DATA_HOME");
    // The folder is made beforehand, so the getter finds it in place and this test is about the
    // choice of path alone.
    fs::create_directories(tempDir() + "home/.local/share");
    EXPECT_EQ(Dirs::getTmpPath(), "/tmp/");
    EXPECT_EQ(Dirs::getUserDataPath(), tempDir() + "home/.local/share/");
    // getUserDataPath has cached its answer by now; without this reset the next expectation would
    // pass whatever XDG_DATA_HOME says.
    Dirs::resetCacheForTests();
    // A relative XDG_DATA_HOME is not used.
    Qvl::Platform::setEnv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Dirs::getUserDataPath(), tempDir() + "home/.local/share/");
    Dirs::resetCacheForTests();
    // Without HOME the password database names the home folder.
    Qvl::Platform::unsetEnv("HOME");
    // The real home folder differs from machine to machine, so the test asks just for a folder
    // path that is not the fixture's.
    EXPECT_FALSE(Dirs::getHomePath().empty());
    EXPECT_EQ(Dirs::getHomePath().back(), '/');
    EXPECT_NE(Dirs::getHomePath(), tempDir() + "home/");
}

// A home folder that does not exist is still returned, with a failed check in the log, so callers
// must not take a path from getHomePath as proof that the folder is there. The Desktop path then
// falls back to that same home path.
TEST_F(DirsTest, MissingHomeFolderIsReportedButCached) {
    Qvl::Platform::setEnv("HOME", tempDir() + "nohome");
    EXPECT_EQ(Dirs::getHomePath(), tempDir() + "nohome/");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'dirExists(fHomePath)' evaluates to false"));
    EXPECT_EQ(Dirs::getDesktopPath(), tempDir() + "nohome/");
}

// The user data folder located without a word and without making anything, with where its path comes from; a
// home folder that does not exist is named, not made.
TEST_F(DirsTest, UserDataFolderLocatedQuietly) {
    const std::string t = tempDir();
    const std::string fromHome = "HOME (XDG_DATA_HOME is unset or not an absolute path)";
    struct Case {
        const char* what;
        std::string dataHome;  // "": unset
        std::string home;
        bool located;
        std::string path;
        std::string namedHome;
        std::string source;
    };
    // The first case pairs a usable XDG_DATA_HOME with a missing home folder: the home folder is
    // not consulted, so its name stays empty and the result is still true. In the last case the
    // result is false, yet path and home are filled in so that a caller can name them.
    const Case cases[] = {
        {"XDG_DATA_HOME", t + "data", t + "nohome", true, t + "data/", "", "XDG_DATA_HOME"},
        {"home", "", t + "home", true, t + "home/.local/share/", t + "home/", fromHome},
        {"relative XDG_DATA_HOME", "relative/data", t + "home", true, t + "home/.local/share/", t + "home/", fromHome},
        {"no home folder", "", t + "nohome", false, t + "nohome/.local/share/", t + "nohome/", fromHome},
    };
    // The environment changes from case to case with no cache reset in between, so
    // locateUserDataPath has to read it afresh on every call instead of using the paths cached by
    // the getters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dataHome.empty()) Qvl::Platform::unsetEnv("XDG_DATA_HOME");
        else Qvl::Platform::setEnv("XDG_DATA_HOME", c.dataHome);
        Qvl::Platform::setEnv("HOME", c.home);
        // Fresh strings for each case, so that a value left over from the case before cannot
        // satisfy an expectation.
        std::string path;
        std::string home;
        std::string source;
        EXPECT_EQ(Dirs::locateUserDataPath(path, home, source), c.located);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(home, c.namedHome);
        EXPECT_EQ(source, c.source);
    }
    EXPECT_FALSE(fs::exists(t + "nohome"));
    // Two cases answered true for home/.local/share although even .local is missing. In the home
    // branch true therefore tells that the home folder exists, not that the data folder does.
    EXPECT_FALSE(fs::exists(t + "home/.local"));
    EXPECT_TRUE(logLines().empty());
}

// A folder of this user is opened and judged, made 0700 when asked, alone in a parent that exists or with its
// missing parents; what is in the way is judged, not replaced.
TEST_F(DirsTest, OwnFolderOpenedOrMade) {
    using Qvl::OwnFolderMaking;
    using Qvl::Platform::FolderSafety;
    // The same object is passed to all the calls below, those that fail included; the returned
    // value alone says how a folder was judged.
    Qvl::Platform::PrivateFolder folder;
    const std::string made = tempDir() + "a/b/c/";
    // NONE just looks. FOLDER, in the next call, may make the last part "c" but not "a" and "a/b",
    // so it too answers Missing and leaves nothing half made behind.
    EXPECT_EQ(Dirs::openOwnFolder(made, OwnFolderMaking::NONE, folder, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE),
              FolderSafety::Missing);
    EXPECT_EQ(Dirs::openOwnFolder(made, OwnFolderMaking::FOLDER, folder, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE),
              FolderSafety::Missing);
    EXPECT_FALSE(fs::exists(tempDir() + "a"));
    EXPECT_EQ(Dirs::openOwnFolder(made, OwnFolderMaking::WITH_PARENTS, folder, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE),
              FolderSafety::Private);
    // The parents made on the way are as private as the folder asked for: no level of the new
    // chain is open to the group or others.
    for (const char* sub : {"a", "a/b", "a/b/c"})
        EXPECT_EQ(fs::status(tempDir() + sub).permissions() & fs::perms::all, fs::perms::owner_all) << sub;
    // The parent "a/b/c" exists now, so FOLDER is enough to make "d".
    EXPECT_EQ(Dirs::openOwnFolder(made + "d/", OwnFolderMaking::FOLDER, folder, Qvl::Platform::NO_GROUP_OR_OTHER_WRITE),
              FolderSafety::Private);
    EXPECT_EQ(fs::status(made + "d").permissions() & fs::perms::all, fs::perms::owner_all);
    // The file is tried in two places: as the folder itself, which gives NotAFolder, and as a
    // parent on the way to "file/x/", where the path cannot be followed and the answer is
    // Unreachable. WITH_PARENTS changes neither, and the file stays.
    std::ofstream(tempDir() + "file") << "x";
    EXPECT_EQ(Dirs::openOwnFolder(tempDir() + "file/", OwnFolderMaking::WITH_PARENTS, folder,
                                  Qvl::Platform::NO_GROUP_OR_OTHER_WRITE),
              FolderSafety::NotAFolder);
    EXPECT_EQ(Dirs::openOwnFolder(tempDir() + "file/x/", OwnFolderMaking::WITH_PARENTS, folder,
                                  Qvl::Platform::NO_GROUP_OR_OTHER_WRITE),
              FolderSafety::Unreachable);
    EXPECT_TRUE(fs::is_regular_file(tempDir() + "file"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DirsTest, LogFolderIsCreatedPrivate) {
    const std::string logDir = tempDir() + "data/net.quorvalen/Logs/";
    // Asking for the path makes the folder: two levels below the user data folder are missing
    // here, and the checks below find both of them with mode 0700.
    EXPECT_EQ(Dirs::getLogDirPath(), logDir);
    EXPECT_TRUE(Dirs::dirExists(logDir));
    EXPECT_EQ(fs::status(logDir).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(tempDir() + "data/net.quorvalen").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(logLines().empty());
}

// A fresh account has no user data folder yet: it is made, with its missing parents, private to the user.
TEST_F(DirsTest, MissingUserDataFolderIsCreatedPrivate) {
    const std::string fresh = tempDir() + "fresh/";
    Qvl::Platform::setEnv("XDG_DATA_HOME", fresh + "share");
    // Unlike locateUserDataPath, the getter makes the folder it names. Two levels are missing,
    // "fresh" and "share", and neither may be open to others.
    EXPECT_EQ(Dirs::getUserDataPath(), fresh + "share/");
    for (const std::string& made : {fresh, fresh + "share/"}) {
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DirsTest, ApplicationPaths) {
    const std::string& appPath = Dirs::getAppPath();
    ASSERT_FALSE(appPath.empty());
    // On Linux /proc/self/exe is a link to the running program, and canonical follows it to the
    // real file; getAppPath must therefore return the path with links resolved.
    EXPECT_EQ(appPath, fs::canonical("/proc/self/exe").string());
    // The folder path ends in '/', so folder and name can be joined as plain text.
    EXPECT_EQ(Dirs::getAppDirPath() + Dirs::getAppName(), appPath);
    EXPECT_EQ(Dirs::getAppDirPath().back(), '/');
    // No base folder is given: a bare name is then found beside the program.
    EXPECT_EQ(Dirs::resolvePartialFilePath(Dirs::getAppName()), appPath);
    // The tests run from the build tree: the release folder is looked up in the source tree, where it exists
    // (it holds the release test scripts), so it comes back as a folder path.
    const std::string currentRelease = Dirs::resolvePartialFilePath("CurrentRelease", DirRecurse::DONT_RECURSE, 0);
    const std::string sourceDir = QVL_SOURCE_DIR;
    // (A source tree named "Quorvalen" would also search its "QuorvalenDocs" sibling.)
    if (sourceDir.size() < 9 || sourceDir.compare(sourceDir.size() - 9, 9, "Quorvalen") != 0) {
        EXPECT_EQ(currentRelease, sourceDir + "/CurrentRelease/");
    }
    EXPECT_TRUE(logLines().empty());
}

// A folder path ends in '/' and a file path does not. Breaking this rule changes no answer, it is
// merely logged, and Ignore turns the logging off.
TEST_F(DirsTest, ExistenceTestsAndTheTrailingSeparatorConvention) {
    const std::string file = writeFile("f.txt", "12345");
    const std::string dir = tempDir() + "d/";
    fs::create_directory(dir);
    struct Case {
        std::string path;
        bool exists, dirExists, fileExists;
        const char* warning;  // logged by the test with Check, or null
    } cases[] = {
        {file, true, false, true, "not a folder path"},
        {dir, true, true, false, nullptr},
        {tempDir() + "d", true, true, false, "*(dirPath.rbegin()) == '/'' evaluates to false"},
        {tempDir() + "missing", false, false, false, nullptr},
        {"", false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty log, so a warning found below belongs to this path and
        // not to an earlier one.
        clearLogLines();
        EXPECT_EQ(Dirs::exists(c.path), c.exists) << c.path;
        EXPECT_EQ(Dirs::dirExists(c.path, TrailingPathCharHandling::Ignore), c.dirExists) << c.path;
        EXPECT_EQ(Dirs::fileExists(c.path, TrailingPathCharHandling::Ignore), c.fileExists) << c.path;
        EXPECT_TRUE(logLines().empty()) << c.path;
        EXPECT_EQ(Dirs::dirExists(c.path), c.dirExists) << c.path;
        // What counts is whether the case names a warning, not its text. The missing path has no
        // '/' at the end either but logs nothing: the convention is applied to paths that exist,
        // and an empty path has no last character to look at.
        EXPECT_EQ(c.warning != nullptr, logged("EXPECTED failed: 'trailingPathCharHandling == "
                                               "TrailingPathCharHandling::Ignore || *(dirPath.rbegin()) == '/'' "
                                               "evaluates to false"))
            << c.path;
    }
    clearLogLines();
    // The same rule seen from the other side: a path ending in '/' is no file path, so the test
    // answers false and logs it.
    EXPECT_FALSE(Dirs::fileExists(dir));
    EXPECT_TRUE(logged("EXPECTED failed: 'trailingPathCharHandling == TrailingPathCharHandling::Ignore || "
                       "*(filePath.rbegin()) != '/'' evaluates to false"));
}

TEST_F(DirsTest, FileSizeTimeAndRemoval) {
    const std::string file = writeFile("f.txt", "12345");
    EXPECT_EQ(Dirs::getFileSize(file), 5);
    // A missing file has size -1 because 0 is the size of an existing empty file. The modification
    // time has no such separate value: a missing file gives 0.
    EXPECT_EQ(Dirs::getFileSize(tempDir() + "missing"), -1);
    EXPECT_EQ(Dirs::getFileModificationTime(tempDir() + "missing"), 0);

    // Sizes beyond 32 bits come through whole (a sparse file takes no space).
    const std::string big = tempDir() + "big.bin";
    std::ofstream(big).close();
    // 5 * 2^30 + 7 is 5368709127 bytes. Cut to 32 bits it would come back as 1073741831, a
    // believable but wrong size.
    const int64_t bigSize = (int64_t{5} << 30) + 7;
    fs::resize_file(big, static_cast<uintmax_t>(bigSize));
    EXPECT_EQ(Dirs::getFileSize(big), bigSize);

    // Two days back, so that a function returning the present time could not pass.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(file, when);
    // The file clock may count from another epoch than the system clock, so the time is converted
    // first and then cut to whole seconds, the unit getFileModificationTime returns.
    const int64_t expected = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::file_clock::to_sys(when).time_since_epoch())
                                 .count();
    EXPECT_EQ(Dirs::getFileModificationTime(file), expected);

    EXPECT_TRUE(Dirs::rmFile(file));
    EXPECT_FALSE(Dirs::exists(file));
    // Removing a file that is already gone is a failure, in contrast to rmDir with RECURSE, which
    // accepts a missing folder.
    EXPECT_FALSE(Dirs::rmFile(file));
    const std::string dir = tempDir() + "keep/";
    fs::create_directory(dir);
    // rmFile refuses a folder even when it is empty.
    EXPECT_FALSE(Dirs::rmFile(dir));
    EXPECT_TRUE(Dirs::dirExists(dir));
}

TEST_F(DirsTest, MakeListAndRemoveFolders) {
    const std::string tmp = Dirs::getTmpPath();
    const std::string outer = tmp + "dummyDir_123/";
    const std::string inner = outer + "dummyDir_456/";
    // A missing folder counts as removed, so this call succeeds on a first run and clears any
    // leftovers as well.
    EXPECT_TRUE(Dirs::rmDir(outer, DirRecurse::RECURSE));
    EXPECT_FALSE(Dirs::exists(outer));

    // The parent is missing too: without RECURSE the call fails and must not leave "outer" behind.
    EXPECT_FALSE(Dirs::mkDir(inner, DirRecurse::DONT_RECURSE));
    EXPECT_FALSE(Dirs::exists(outer));
    EXPECT_TRUE(Dirs::mkDir(inner, DirRecurse::RECURSE));
    EXPECT_TRUE(Dirs::dirExists(inner));
    // Names come back bare, without the path, without a '/' on folders and without the "." and
    // ".." entries.
    EXPECT_EQ(Dirs::scanDir(outer), Strings{"dummyDir_456"});
    EXPECT_TRUE(Dirs::mkDir(inner, DirRecurse::DONT_RECURSE));  // already there

    std::ofstream(inner + "a.txt") << "a";
    std::ofstream(outer + "b.txt") << "b";
    Strings names = Dirs::scanDir(outer);
    // The order in which a folder is listed is up to the file system, so the names are sorted
    // before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"b.txt", "dummyDir_456"}));

    // Without RECURSE a folder that still has entries is kept. The call after it shows that rmDir
    // does not remove a file, even with RECURSE.
    EXPECT_FALSE(Dirs::rmDir(outer, DirRecurse::DONT_RECURSE));
    EXPECT_TRUE(Dirs::dirExists(outer));
    EXPECT_FALSE(Dirs::rmDir(outer + "b.txt", DirRecurse::RECURSE));
    EXPECT_TRUE(Dirs::rmDir(outer, DirRecurse::RECURSE));
    EXPECT_FALSE(Dirs::exists(outer));
    EXPECT_TRUE(logLines().empty());

    // A file in the way, and a relative path of which nothing exists.
    std::ofstream(tmp + "plain") << "x";
    EXPECT_FALSE(Dirs::mkDir(tmp + "plain/sub/", DirRecurse::RECURSE));
    // The path is relative to whatever folder the tests run in. Since not even its first part
    // exists, mkDir has no existing folder to build on; it gives up with a failed check rather
    // than making a tree in an unexpected place.
    EXPECT_FALSE(Dirs::mkDir("no_such_top_qvl/sub/", DirRecurse::RECURSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Dirs::dirExists(dirPath)' evaluates to false"));
    EXPECT_FALSE(fs::exists("no_such_top_qvl"));
    EXPECT_FALSE(Dirs::mkDir("", DirRecurse::RECURSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! dirPath.empty()' evaluates to false"));

    clearLogLines();
    Qvl::Logger::setLogLevel(3);
    // The empty list does not say whether the folder is missing or just empty; the log line,
    // looked for with the level set to 3, does.
    EXPECT_TRUE(Dirs::scanDir(tmp + "missing/").empty());
    EXPECT_TRUE(logged("invalid directory"));
}

TEST_F(DirsTest, RecursiveRemovalNeverFollowsLinks) {
    // The victim lies beside the doomed folder, not in it, so its files can be reached only
    // through the links. These stand at the top and one level down, because the removal must treat
    // links alike at every depth.
    const std::string victim = tempDir() + "victim/";
    const std::string doomed = tempDir() + "doomed/";
    fs::create_directories(victim + "sub");
    std::ofstream(victim + "precious.txt") << "keep";
    std::ofstream(victim + "sub/deep.txt") << "keep";
    fs::create_directories(doomed + "nested");
    fs::create_directory_symlink(victim, doomed + "linkToDir");
    fs::create_directory_symlink(victim, doomed + "nested/linkToDir");
    fs::create_symlink(victim + "precious.txt", doomed + "linkToFile");
    fs::create_symlink(tempDir() + "nowhere", doomed + "dangling");

    // A link given as the folder itself is not a folder.
    fs::create_directory_symlink(victim, tempDir() + "alias");
    // With a '/' at the end the system resolves the link itself, and a plain look at "alias/"
    // would see the real victim folder. rmDir must still recognise the link, or it would empty the
    // folder behind it.
    EXPECT_FALSE(Dirs::rmDir(tempDir() + "alias/", DirRecurse::RECURSE));
    EXPECT_TRUE(fs::is_symlink(tempDir() + "alias"));

    // The links themselves, the dangling one included, are entries of the folder and have to go,
    // or the folder could not be removed.
    EXPECT_TRUE(Dirs::rmDir(doomed, DirRecurse::RECURSE));
    EXPECT_FALSE(fs::exists(fs::symlink_status(doomed)));
    EXPECT_EQ(readAll(victim + "precious.txt"), "keep");
    EXPECT_EQ(readAll(victim + "sub/deep.txt"), "keep");
}

TEST_F(DirsTest, RecursiveRemovalIsCappedInDepth) {
    // The chain grows from the bottom: each level is renamed into a fresh parent, so every call names a short
    // path (a mkdir per level at the growing depth would resolve a thousand long paths).
    const int levels = 1005;
    const std::string top = tempDir() + "deep/";
    std::string chain;
    fs::create_directory(tempDir() + "level0");
    // Step 1 moves level0 to level1/d, step 2 moves level1 to level2/d, and so on. After 1005
    // steps level1005 holds 1005 nested folders "d", and chain is the text leading down to the
    // deepest.
    for (int i = 1; i <= levels; ++i) {
        fs::create_directory(tempDir() + "level" + std::to_string(i));
        fs::rename(tempDir() + "level" + std::to_string(i - 1), tempDir() + "level" + std::to_string(i) + "/d");
        chain += "d/";
    }
    fs::rename(tempDir() + "level" + std::to_string(levels), top);
    // At two characters a level the chain takes 2010 characters, so even the deepest folder stays
    // within the 4096 bytes Linux allows for a path and can be tested by name below.
    const std::string path = top + chain;
    EXPECT_FALSE(Dirs::rmDir(top, DirRecurse::RECURSE));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'depth < MAX_DEPTH' evaluates to false"));
    // The deepest folder is still there: the descent stopped at the cap before it had removed
    // anything at the bottom. The number of levels has to stay above MAX_DEPTH, or the removal
    // would succeed and test nothing.
    EXPECT_TRUE(fs::exists(path));
}

// RECURSE climbs from the base folder through its parents: "found.ini" is not in a/b/c but is
// found two levels up in "a". If nothing is found, the name is simply joined to the base, so a
// result is no proof that the file exists. An existing folder comes back with a '/', an absolute
// path is not joined to the base, and an empty name gives the base itself.
TEST_F(DirsTest, ResolvingPaths) {
    const std::string base = tempDir() + "a/b/c/";
    fs::create_directories(base);
    const std::string upper = writeFile("a/found.ini", "x");
    fs::create_directories(tempDir() + "a/folder");

    struct Case {
        std::string partial;
        DirRecurse recurse;
        std::string expected;
    } cases[] = {
        {"found.ini", DirRecurse::RECURSE, upper},
        {"found.ini", DirRecurse::DONT_RECURSE, base + "found.ini"},
        {"folder", DirRecurse::RECURSE, tempDir() + "a/folder/"},
        {"nothing.ini", DirRecurse::RECURSE, base + "nothing.ini"},
        {"/abs/path", DirRecurse::RECURSE, "/abs/path"},
        {"/tmp", DirRecurse::DONT_RECURSE, "/tmp/"},
        {"", DirRecurse::DONT_RECURSE, base},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Dirs::resolvePartialFilePath(c.partial, base, c.recurse, 0), c.expected) << c.partial;
    EXPECT_TRUE(logLines().empty());

    // A base folder that does not exist gives "", not a joined path.
    EXPECT_EQ(Dirs::resolvePartialFilePath("x", tempDir() + "none/", DirRecurse::RECURSE, 0), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Dirs::dirExists(baseFolderPath)' evaluates to false"));

    clearLogLines();
    EXPECT_EQ(Dirs::resolveRelativePath(tempDir() + "a", "b", 0), tempDir() + "a/b/");
    EXPECT_EQ(Dirs::resolveRelativePath(tempDir() + "a/", "found.ini", 0), upper);
    // The ".." stays in the result: the parts are joined as text and not normalised, so two
    // results can differ and still name the same folder.
    EXPECT_EQ(Dirs::resolveRelativePath(tempDir() + "a/", "../a/b", 0), tempDir() + "a/../a/b/");
    // An absolute path needs no root, so a missing root folder goes unreported here; with a
    // relative one, in the next call, it is an error and gives "".
    EXPECT_EQ(Dirs::resolveRelativePath(tempDir() + "none/", "/tmp", 0), "/tmp/");
    EXPECT_EQ(Dirs::resolveRelativePath(tempDir() + "none/", "x", 0), "");
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Dirs::dirExists(rootPath)' evaluates to false"));
}

TEST_F(DirsTest, CurrentFolderAndFullPaths) {
    // The current folder belongs to the whole process, so it is put back before the test ends;
    // other tests use relative paths too. The expectations in between do not stop the test, so the
    // line that restores it is still reached when one of them fails.
    const std::string saved = fs::current_path().string();
    const std::string work = tempDir() + "work";
    fs::create_directory(work);
    fs::current_path(work);
    fs::create_directory("sub");
    EXPECT_EQ(Dirs::getCurrentDir(), work + "/");
    EXPECT_EQ(Dirs::fullPath("file.txt", 0), work + "/file.txt");
    // "sub" exists as a folder and so gets a '/'; "file.txt" does not exist and is just joined to
    // the current folder.
    EXPECT_EQ(Dirs::fullPath("sub", '/'), work + "/sub/");
    EXPECT_EQ(Dirs::fullPath("/etc/hostname", 0), "/etc/hostname");
    fs::current_path(saved);
    EXPECT_TRUE(logLines().empty());
}

// The UTF-8 mark is dropped if it is complete and at the very start; two of its three bytes, or a
// mark further on, stay. A carriage return goes only if a line feed follows directly: of
// "cr\r\r\n" one '\r' remains, and a lone one inside or at the end of the text is kept.
TEST_F(DirsTest, ReadFileDropsTheMarkAndCarriageReturns) {
    struct Case {
        std::string content;
        std::string expected;
    } cases[] = {
        {"\xEF\xBB\xBF[s]\r\nk=1\r\n", "[s]\nk=1\n"},
        {"plain\nlines\n", "plain\nlines\n"},
        {"lone\rcr\r\r\nend\r", "lone\rcr\r\nend\r"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB", "\xEF\xBB"},
        {"mid\xEF\xBB\xBF", "mid\xEF\xBB\xBF"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
        {"\xEF\xBB\xBFno\ncr\n", "no\ncr\n"},
        {"\r\n\r\nfirst\r\r", "\n\nfirst\r\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(Dirs::readFile(writeFile("r.txt", c.content)), c.expected);
    // A missing file and a folder both read as "", so the caller cannot tell them from an empty
    // file.
    EXPECT_EQ(Dirs::readFile(tempDir() + "missing.txt"), "");
    EXPECT_EQ(Dirs::readFile(tempDir()), "");
}

TEST_F(DirsTest, ReadAndWriteIni) {
    Qvl::Logger::setLogLevel(3);
    EXPECT_EQ(Dirs::readIni(tempDir() + "none.ini"), nullptr);
    EXPECT_TRUE(logged("iniFilePath does not exist or is empty: " + tempDir() + "none.ini"));

    // The mark and the carriage returns are removed by readFile before the text is parsed, which
    // is why the text written back below has neither.
    auto ini = Dirs::readIni(writeFile("in.ini", "\xEF\xBB\xBF[s]\r\nk=v\r\n"));
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->getEntry("s", "k"), "v");

    const std::string out = tempDir() + "out.ini";
    EXPECT_TRUE(Dirs::writeIni(out, *ini));
    EXPECT_EQ(readAll(out), "[s]\nk=v\n");  // clean: the text as it was read
    // A change makes the text be built anew from the model: values are quoted, and "j" comes
    // before "k" although it was added later.
    ini->setEntry("s", "j", "w");
    EXPECT_TRUE(Dirs::writeIni(out, *ini));
    EXPECT_EQ(readAll(out), "[s]\nj=\"w\"\nk=\"v\"\n");
    // Here writeIni differs from IniFile::save, which clears the flag: writing a copy elsewhere
    // does not count as saving the model.
    EXPECT_TRUE(ini->isDirty());  // writing does not change the model

    EXPECT_FALSE(Dirs::writeIni(tempDir(), *ini));
    EXPECT_TRUE(logged(
        "SANITY_CHECK failed: '! Dirs::exists(iniFilePath) || Dirs::fileExists(iniFilePath)' evaluates to false"));
    // writeIni does not make missing folders; the call fails and leaves nothing behind.
    EXPECT_FALSE(Dirs::writeIni(tempDir() + "nofolder/x.ini", *ini));
    EXPECT_FALSE(Dirs::exists(tempDir() + "nofolder"));
}

} // namespace

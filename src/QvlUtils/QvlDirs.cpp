// File-system paths and special folders; every system call goes through the platform layer.
#include "QvlUtils/QvlDirs.h"

#include <cerrno>

#include "QvlLogger/QvlCheck.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlPlatform/QvlPlatformTerminal.h"
#include "QvlUtils/QvlIni.h"
#include "QvlUtils/QvlInputDecoding.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

// Cuts and joins path text, resolves partial paths, makes and removes folders, reads and writes
// whole files and finds the user's special folders. A separator argument that is neither slash nor
// backslash means undecided, and splitPath settles it from the path. Folder paths carry a trailing
// separator, because names are appended to them by plain concatenation. The special-folder getters
// fill static strings on first use and build on each other: the log folder on the user data
// folder, that one on the home folder, the application folder on the executable's path.
static_assert(Dirs::PATH_SEPARATOR == '/', "the convention tests below spell the separator out");

// These strings are the getters' caches: an empty one means not found yet, so a getter looks the
// folder up again as long as its string is empty.
std::string Dirs::fAppDirPath;
std::string Dirs::fAppName;
std::string Dirs::fAppPath;
std::string Dirs::fDesktopPath;
std::string Dirs::fDocumentsPath;
std::string Dirs::fHomePath;
std::string Dirs::fLogDirPath;
std::string Dirs::fSystemDataPath;
std::string Dirs::fTmpPath;
std::string Dirs::fUserDataPath;

namespace {

// Bounds the recursion of rmDirAtDepth. The folder given to rmDir has depth 0, so depth 999 is
// still handled and depth 1000 is refused.
constexpr int MAX_DEPTH = 1000;

// Applied to a separator argument, this also tells whether the caller has chosen one; any other
// character leaves the choice to the path.
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The folder the tests and benchmarks run from when they are built in place: a development build.
bool isInBuildTree(const std::string& appDirPath) {
    // The trailing separator keeps a sibling with the same beginning from matching: with
    // "/b/build/" as the prefix, "/b/build2/" is outside the tree.
    const std::string buildTree = Dirs::addTrailingSeparator(QVL_BINARY_DIR, Dirs::PATH_SEPARATOR);
    return Utils::startsWith(appDirPath, buildTree);
}

} // namespace

// ---- path text -------------------------------------------------------------------------------------------

std::vector<std::string> Dirs::splitPath(const std::string& path, char& separator) {
    std::vector<std::string> segments;
    // An undecided separator stays undecided here. Callers that go on to join with it rule out the
    // empty path first, and cleanupMixedSeparators has no character to replace then.
    if (path.empty()) return segments;
    if (isSeparator(separator)) {
        segments = Utils::split(path, separator, false);
    } else {
        // Backslashes win only when they cut the path into strictly more pieces than slashes do.
        std::vector<std::string> backslashSegments = Utils::split(path, '\\', false);
        std::vector<std::string> slashSegments = Utils::split(path, '/', false);
        if (backslashSegments.size() > slashSegments.size()) {
            segments = std::move(backslashSegments);
            separator = '\\';
        } else {
            // Ties end here too: "a\b/c" gives two pieces either way and is cut into "a\b" and
            // "c". A name without any separator is one piece and also settles on '/'.
            segments = std::move(slashSegments);
            separator = '/';
        }
    }
    while (!segments.empty() && segments.back().empty()) segments.pop_back();
    // Empty segments have been dropped at the end only, so "a/b//" gives "a" and "b", and a path
    // made of nothing but separators gives no segments at all.
    return segments;
}

// The empty path stays empty: a lone separator would turn a relative path joined to it into an absolute one.
std::string Dirs::addTrailingSeparator(const std::string& path, char separator) {
    if (path.empty()) return path;
    // With a chosen separator only that character counts as already there; with an undecided one
    // either kind at the end will do.
    if (!isSeparator(separator)) {
        if (isSeparator(path.back())) return path;
        // Called for its effect on separator, which it takes by reference; the segments are not
        // needed.
        splitPath(path, separator);
    } else if (path.back() == separator) {
        return path;
    }
    std::string result;
    result.reserve(path.size() + 1);
    result = path;
    result.push_back(separator);
    return result;
}

// Takes off one character at most: "a//" becomes "a/", and the root "/" becomes the empty path.
std::string Dirs::removeTrailingSeparator(const std::string& path, char separator) {
    if (path.empty()) return path;
    const bool strip = isSeparator(separator) ? path.back() == separator : isSeparator(path.back());
    return strip ? path.substr(0, path.size() - 1) : path;
}

// An undecided separator becomes the one that cuts the path into more pieces: "a\b\c/d" has three
// pieces by backslash and two by slash, so the result is "a\b\c\d".
std::string Dirs::cleanupMixedSeparators(const std::string& path, char separator) {
    if (!isSeparator(separator)) splitPath(path, separator);
    std::string result = path;
    for (char& c : result)
        if (isSeparator(c)) c = separator;
    return result;
}

// Joins all segments but the last again, each followed by the separator, so the result can take a
// name directly: "a/b/c" and "a/b/c/" both give "a/b/". A single name has an empty parent, which
// is no error, while a path of separators alone fails the check on the segments.
std::string Dirs::getParentPath(const std::string& path, char separator) {
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! path.empty());
        const std::vector<std::string> segments = splitPath(path, separator);
        SANITY_CHECK(! segments.empty());
        SANITY_CHECK(separator == '\\' || separator == '/');
        for (size_t i = 0; i + 1 < segments.size(); ++i) {
            result += segments[i];
            result += separator;
        }
    QVL_BLOCK_END
    return result;
}

std::string Dirs::getPathSegmentFromLeft(const std::string& path, size_t n, char separator) {
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! path.empty());
        std::vector<std::string> segments = splitPath(path, separator);
        SANITY_CHECK(! segments.empty());
        SANITY_CHECK(separator == '\\' || separator == '/');
        // Counting starts at 0, and an index past the end gives an empty string without failing a
        // check.
        if (n < segments.size()) result = std::move(segments[n]);
    QVL_BLOCK_END
    return result;
}

std::string Dirs::getPathSegmentFromRight(const std::string& path, size_t n, char separator) {
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! path.empty());
        std::vector<std::string> segments = splitPath(path, separator);
        SANITY_CHECK(! segments.empty());
        SANITY_CHECK(separator == '\\' || separator == '/');
        // The comparison comes first because the subtraction is unsigned and would wrap around.
        // For "a/b/c", n = 0 gives "c" and n = 2 gives "a"; n = 3 leaves the result empty.
        if (n < segments.size()) result = std::move(segments[segments.size() - 1 - n]);
    QVL_BLOCK_END
    return result;
}

// The extension comes without its dot and from the last dot on: "x.tar.gz" gives "gz". A path
// without a dot and one that ends in a dot both give an empty string.
std::string Dirs::getFileNameExtension(const std::string& path) {
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! path.empty());
        const size_t dot = path.rfind('.');
        if (dot != std::string::npos) result = path.substr(dot + 1);
    QVL_BLOCK_END
    return result;
}

// ---- existence and file status -----------------------------------------------------------------------

bool Dirs::exists(const std::string& path) {
    Platform::FileStatus status;
    return !path.empty() && Platform::statPath(path, status);
}

bool Dirs::dirExists(const std::string& dirPath, TrailingPathCharHandling trailingPathCharHandling) {
    Platform::FileStatus status;
    if (dirPath.empty() || !Platform::statPath(dirPath, status)) return false;
    // By convention a folder path ends in '/' and a file path does not; Ignore is for callers
    // whose path may lack it. Reading the last character needs the test for an empty path above.
    EXPECTED(trailingPathCharHandling == TrailingPathCharHandling::Ignore || *(dirPath.rbegin()) == '/');
    return status.kind == Platform::FileKind::Directory;
}

bool Dirs::fileExists(const std::string& filePath, TrailingPathCharHandling trailingPathCharHandling) {
    Platform::FileStatus status;
    if (filePath.empty() || !Platform::statPath(filePath, status)) return false;
    EXPECTED(trailingPathCharHandling == TrailingPathCharHandling::Ignore || *(filePath.rbegin()) != '/');
    return status.kind == Platform::FileKind::Regular;
}

// Returns -1 when the status cannot be read, so that an empty file with size 0 stays distinct from
// a missing one.
int64_t Dirs::getFileSize(const std::string& path) {
    Platform::FileStatus status;
    return Platform::statPath(path, status) ? status.size : -1;
}

// Here 0, not -1 as in getFileSize, stands for a status that cannot be read.
int64_t Dirs::getFileModificationTime(const std::string& path) {
    Platform::FileStatus status;
    return Platform::statPath(path, status) ? status.modificationTime : 0;
}

bool Dirs::rmFile(const std::string& path) { return Platform::removeFile(path); }

// ---- resolution --------------------------------------------------------------------------------------

// There are no drive letters: a path is absolute when it begins with '/'.
bool Dirs::isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == PATH_SEPARATOR; }

std::string Dirs::getCurrentDir() {
    std::string result;
    QVL_BLOCK_BEGIN
        std::string currentDir;
        VERIFY(Platform::currentDirectory(currentDir));
        result = addTrailingSeparator(currentDir, PATH_SEPARATOR);
    QVL_BLOCK_END
    return result;
}

std::string Dirs::fullPath(const std::string& path, char separator) {
    std::string result;
    QVL_BLOCK_BEGIN
        std::string cwdBuffer;
        SANITY_CHECK(Platform::currentDirectory(cwdBuffer));
        // The separator has to be added before the call, since resolvePartialFilePath joins base
        // and partial path without one.
        result = resolvePartialFilePath(path, addTrailingSeparator(cwdBuffer, PATH_SEPARATOR),
                                        DirRecurse::DONT_RECURSE, separator);
    QVL_BLOCK_END
    return result;
}

// On this platform only a leading '/' makes a path absolute, so the separator does not take part.
std::string Dirs::resolvePartialFilePath(const std::string& partialPath, const std::string& baseFolderPath,
                                         DirRecurse recurse, char /*separator*/) {
    // The base folder must exist even when partialPath is absolute and the base goes unused;
    // otherwise the result is empty.
    std::string result;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(Dirs::dirExists(baseFolderPath));
        result = isAbsolutePath(partialPath) ? partialPath : baseFolderPath + partialPath;
        if (recurse == DirRecurse::RECURSE && !isAbsolutePath(partialPath)) {
            // Climbs from the base towards the root until the partial path exists: for "/a/b/" and
            // "x" it tries "/a/b/x", "/a/x" and "/x". The nearest match wins. When none exists,
            // result keeps the first candidate, so a caller that needs an existing path must still
            // test it.
            std::string folder = baseFolderPath;
            std::string candidate = result;
            while (!exists(candidate)) {
                // The root has no parent.
                char separator = PATH_SEPARATOR;
                // Asked before getParentPath, which fails a check when a path has no segments, as
                // "/" has none.
                if (splitPath(folder, separator).empty()) break;
                folder = getParentPath(folder, PATH_SEPARATOR);
                if (folder.empty() || !dirExists(folder)) break;
                candidate = folder + partialPath;
                if (exists(candidate)) result = candidate;
            }
        }
        // A folder gets its trailing separator so that names can be appended to the result; a file
        // or a missing path stays as it is.
        if (dirExists(result, TrailingPathCharHandling::Ignore)) result = addTrailingSeparator(result, PATH_SEPARATOR);
    QVL_BLOCK_END
    return result;
}

// Resolves against the folder of the executable, which may be replaced by the source tree, and
// then against a docs folder beside it.
std::string Dirs::resolvePartialFilePath(const std::string& partialPath, DirRecurse recurse, char separator) {
    std::string result;
    QVL_BLOCK_BEGIN
        std::string appDirPath = getAppDirPath();
        SANITY_CHECK(Dirs::dirExists(appDirPath));
        // A development build runs from the build tree; its release files lie in the source tree.
        if (partialPath == "CurrentRelease" && isInBuildTree(appDirPath)) {
            appDirPath = addTrailingSeparator(QVL_SOURCE_DIR, PATH_SEPARATOR);
            SANITY_CHECK(Dirs::dirExists(appDirPath));
        }
        result = resolvePartialFilePath(partialPath, appDirPath, recurse, separator);
        // The second try is made only when the first found nothing, and its result replaces the
        // first one in any case: if the docs folder is missing, the result becomes empty.
        if (!exists(result) && Utils::endsWith(appDirPath, "Quorvalen/")) {
            const std::string docsPath = getParentPath(appDirPath, PATH_SEPARATOR) + "QuorvalenDocs/";
            result = resolvePartialFilePath(partialPath, docsPath, recurse, separator);
        }
    QVL_BLOCK_END
    return result;
}

std::string Dirs::resolvePartialFilePath(const std::string& partialPath, char separator) {
    return resolvePartialFilePath(partialPath, DirRecurse::DONT_RECURSE, separator);
}

// Unlike resolvePartialFilePath, this adds the separator to the root itself, asks for an existing
// root only when relativePath is relative, and does not climb to parent folders.
std::string Dirs::resolveRelativePath(const std::string& rootPath, const std::string& relativePath,
                                      char /*separator*/) {
    std::string result;
    QVL_BLOCK_BEGIN
        if (isAbsolutePath(relativePath)) {
            result = relativePath;
        } else {
            SANITY_CHECK(Dirs::dirExists(rootPath));
            result = addTrailingSeparator(rootPath, PATH_SEPARATOR) + relativePath;
        }
        if (dirExists(result, TrailingPathCharHandling::Ignore)) result = addTrailingSeparator(result, PATH_SEPARATOR);
    QVL_BLOCK_END
    return result;
}

// ---- folders -----------------------------------------------------------------------------------------

bool Dirs::mkDir(const std::string& dirPath, DirRecurse recurse, char separator, uint32_t mode) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! dirPath.empty());
        const std::vector<std::string> segments = splitPath(dirPath, separator);
        SANITY_CHECK(! segments.empty());
        SANITY_CHECK(separator == '\\' || separator == '/');
        // The walk is anchored at the first prefix that exists; missing prefixes before it are passed over,
        // missing ones after it are created (with DONT_RECURSE only the last).
        std::string prefix;
        // A relative path whose first segment is missing never gets anchored, so nothing is
        // created and the final check on dirPath fails.
        bool anchored = false;
        for (size_t i = 0; i < segments.size(); ++i) {
            prefix += segments[i];
            prefix += separator;
            if (exists(prefix)) {
                if (!dirExists(prefix)) QVL_LEAVE
                anchored = true;
            } else if (anchored) {
                // For "/a/b/c" the segments are "", "a", "b" and "c". If "/a/b/" is missing, i is
                // 2 and 3 < 4 holds, so DONT_RECURSE gives up before creating anything; at "c", 4
                // < 4 is false and the folder is made.
                if (recurse == DirRecurse::DONT_RECURSE && i + 1 < segments.size()) QVL_LEAVE
                // Another process may have created it in the meantime; that is as good.
                if (!Platform::makeDirectory(prefix, mode) && !dirExists(prefix)) QVL_LEAVE
            }
        }
        // An exit taken inside the loop must not go on to the success result below.
        QVL_LEAVE_IF_LEFT
        SANITY_CHECK(Dirs::dirExists(dirPath));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

Platform::FolderSafety Dirs::openOwnFolder(const std::string& path, OwnFolderMaking making,
                                           Platform::PrivateFolder& folder, uint32_t forbiddenBits) {
    const Platform::FolderSafety safety = folder.open(path, forbiddenBits);
    // Making is tried for a missing folder only. Any other verdict, good or bad, goes back to the
    // caller with the existing folder left as it is.
    if (safety != Platform::FolderSafety::Missing || making == OwnFolderMaking::NONE) return safety;
    // The parents quietly: what cannot be made shows in the verdict on the folder itself.
    const std::string parent = getParentPath(path, PATH_SEPARATOR);
    if (making == OwnFolderMaking::WITH_PARENTS && !parent.empty() && !exists(parent))
        mkDir(parent, DirRecurse::RECURSE, PATH_SEPARATOR, 0700);
    // The verdict returned is that of the making, under the same forbidden bits as the opening; it
    // also covers the case that the parents could not be made.
    return folder.make(path, 0700, forbiddenBits);
}

// With DONT_RECURSE the entries of the folder are left alone and only the removal of the folder
// itself is tried.
bool Dirs::rmDir(const std::string& dirPath, DirRecurse recurse, char separator) {
    return rmDirAtDepth(dirPath, recurse, separator, 0);
}

// Entries are examined without following symbolic links: a link (to a folder or anything else) is
// unlinked and its target left alone, so the removal never leaves the folder it was given.
bool Dirs::rmDirAtDepth(const std::string& dirPath, DirRecurse recurse, char separator, int depth) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! dirPath.empty());
        SANITY_CHECK(depth < MAX_DEPTH);
        Platform::FileStatus status;
        // A path that is not there counts as removed, so removing twice succeeds both times.
        if (!Platform::linkStatPath(dirPath, status)) {
            retVal = true;
            QVL_LEAVE
        }
        if (status.kind != Platform::FileKind::Directory) QVL_LEAVE
        bool entriesRemoved = true;
        if (recurse == DirRecurse::RECURSE) {
            const std::string folder = addTrailingSeparator(dirPath, separator);
            for (const std::string& name : scanDir(folder)) {
                const std::string entryPath = folder + name;
                Platform::FileStatus entryStatus;
                // The status is read before a separator is added to the entry, because a trailing
                // '/' makes a POSIX lstat look through a link at its target.
                const bool isFolder = Platform::linkStatPath(entryPath, entryStatus) &&
                                      entryStatus.kind == Platform::FileKind::Directory;
                const bool removed = isFolder ? rmDirAtDepth(addTrailingSeparator(entryPath, separator), recurse,
                                                             separator, depth + 1)
                                              : rmFile(entryPath);
                // The removal has already been tried when the results are combined, so one failure
                // does not keep the remaining entries from being removed.
                entriesRemoved = entriesRemoved && removed;
            }
        }
        // The folder's own removal comes first in the condition and is therefore tried even after
        // an entry has failed; the result is then false either way.
        retVal = Platform::removeDirectory(dirPath) && entriesRemoved;
    QVL_BLOCK_END
    return retVal;
}

std::vector<std::string> Dirs::scanDir(const std::string& dirPath) {
    std::vector<std::string> names;
    if (!Platform::listDirectory(dirPath, names)) {
        LOG_NOTE("invalid directory");
        // Drops names gathered before a failure. The caller gets the same empty list as for an
        // empty folder; only the log tells them apart.
        names.clear();
    }
    return names;
}

// ---- whole files -------------------------------------------------------------------------------------

std::string Dirs::readFile(const std::string& filePath) {
    // Reads without a size limit and ignores the verdict, so a missing, an unreadable and an empty
    // file all give an empty string.
    std::string content;
    readFile(filePath, UINT64_MAX, content);
    return content;
}

// False means one thing only: the file is longer than maxBytes. A missing or unreadable file
// returns true with empty content, so true does not prove that anything was read.
bool Dirs::readFile(const std::string& filePath, uint64_t maxBytes, std::string& content) {
    content.clear();
    bool tooLong = false;
    if (!fileExists(filePath) || !Platform::readWholeFile(filePath, content, maxBytes, tooLong)) {
        content.clear();
        return !tooLong;
    }
    // As every road of script input reads its bytes.
    InputDecoding::decodeWhole(content);
    return true;
}

// Returns 0 on success and otherwise an error number that readFaultText can put into words. Unlike
// readFile, it lets the caller tell a failed read from an empty file; content is decoded on
// success only.
int Dirs::readScriptFile(const std::string& filePath, std::string& content) {
    const int error = Platform::readWholeInput(filePath, content);
    // As every road of script input reads its bytes.
    if (error == 0) InputDecoding::decodeWhole(content);
    return error;
}

int Dirs::scriptFileError(const std::string& filePath) { return Platform::readableError(filePath); }

// Takes an errno value; a folder gets wording of its own, and other values get the platform's
// text.
std::string Dirs::readFaultText(int error) {
    if (error == EISDIR) return "it is a folder";
    return Platform::errorText(error);
}

std::string Dirs::readStdIn() {
    std::string content;
    Platform::readStandardInput(content);
    return content;
}

// Returns null for a missing, unreadable or empty file alike, so callers must test the handle
// before use.
std::shared_ptr<Ini> Dirs::readIni(const std::string& iniFilePath) {
    const std::string iniStr = readFile(iniFilePath);
    if (iniStr.empty()) {
        LOG_NOTE(Utils::stringFormat("iniFilePath does not exist or is empty: %s", iniFilePath.c_str()));
        return nullptr;
    }
    return std::make_shared<Ini>(iniStr);
}

bool Dirs::writeIni(const std::string& iniFilePath, const Ini& ini) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(! Dirs::exists(iniFilePath) || Dirs::fileExists(iniFilePath));
        // Mode 0600 lets only the owner read and write the settings. The check above has refused a
        // path taken by something other than a regular file, such as a folder.
        SANITY_CHECK(Platform::replaceFileAtomically(iniFilePath, ini.peekString(), 0600));
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// ---- special folders ---------------------------------------------------------------------------------

const std::string& Dirs::getAppPath() {
    // The reference returned is to the cache itself, as in the other special-folder getters, so
    // resetCacheForTests empties what a caller still holds; keep a copy where the text must last.
    if (fAppPath.empty()) {
        QVL_BLOCK_BEGIN
            SANITY_CHECK(Platform::executablePath(fAppPath));
            SANITY_CHECK(! fAppPath.empty());
        QVL_BLOCK_END
    }
    return fAppPath;
}

// The parent path keeps its trailing separator: "/opt/x/prog" gives "/opt/x/", the form in which
// resolvePartialFilePath needs its base.
const std::string& Dirs::getAppDirPath() {
    if (fAppDirPath.empty()) {
        QVL_BLOCK_BEGIN
            fAppDirPath = getParentPath(getAppPath(), PATH_SEPARATOR);
            SANITY_CHECK(Dirs::dirExists(fAppDirPath));
        QVL_BLOCK_END
    }
    return fAppDirPath;
}

const std::string& Dirs::getAppName() {
    if (fAppName.empty()) {
        QVL_BLOCK_BEGIN
            const std::string& appPath = getAppPath();
            SANITY_CHECK(Dirs::fileExists(appPath));
            fAppName = getPathSegmentFromRight(appPath, 0, PATH_SEPARATOR);
        QVL_BLOCK_END
    }
    return fAppName;
}

bool Dirs::readHomeSetting(std::string& home, bool& fromEnvironment) {
    // A HOME that is set but empty counts as unset. The flag lets locateUserDataPath name the
    // source of the folder.
    fromEnvironment = Platform::getEnv("HOME", home) && !home.empty();
    if (fromEnvironment) return true;
    home.clear();
    return Platform::passwordHomeDirectory(home);
}

// A relative value is ignored, as the XDG base directory rules ask. dataHome may then still hold
// the rejected text, so it may be used only when the result is true.
bool Dirs::readDataHomeSetting(std::string& dataHome) {
    return Platform::getEnv("XDG_DATA_HOME", dataHome) && isAbsolutePath(dataHome);
}

// $HOME, or the password database when it is unset or empty.
const std::string& Dirs::getHomePath() {
    if (fHomePath.empty()) {
        QVL_BLOCK_BEGIN
            std::string home;
            bool fromEnvironment = false;
            SANITY_CHECK_AS("Platform::passwordHomeDirectory(home)", readHomeSetting(home, fromEnvironment));
            SANITY_CHECK(! home.empty());
            // The getters below append folder names directly, so the separator is added here once
            // for all of them.
            fHomePath = addTrailingSeparator(home, PATH_SEPARATOR);
            SANITY_CHECK(dirExists(fHomePath));
        QVL_BLOCK_END
    }
    return fHomePath;
}

namespace {
// A folder under home, or home itself on a machine without it (normal here, so no error).
const std::string& homeSubfolderOrHome(std::string& cache, const char* name) {
    if (cache.empty()) {
        const std::string& home = Dirs::getHomePath();
        cache = home.empty() ? std::string() : home + name + Dirs::PATH_SEPARATOR;
        // The choice is cached, so a subfolder created later is not noticed. Without a home folder
        // the cache stays empty and the next call looks again.
        if (!Dirs::dirExists(cache)) cache = home;
    }
    return cache;
}
} // namespace

const std::string& Dirs::getDesktopPath() { return homeSubfolderOrHome(fDesktopPath, "Desktop"); }

const std::string& Dirs::getDocumentsPath() { return homeSubfolderOrHome(fDocumentsPath, "Documents"); }

// $TMPDIR, else /tmp/.
const std::string& Dirs::getTmpPath() {
    if (fTmpPath.empty()) {
        QVL_BLOCK_BEGIN
            std::string tmp;
            if (!Platform::getEnv("TMPDIR", tmp) || tmp.empty()) tmp = "/tmp/";
            fTmpPath = addTrailingSeparator(tmp, PATH_SEPARATOR);
            // The temporary folder is only checked; unlike the user data folder it is not created
            // when missing.
            SANITY_CHECK(dirExists(fTmpPath));
        QVL_BLOCK_END
    }
    return fTmpPath;
}

// $XDG_DATA_HOME when it is an absolute path, else the home folder's .local/share/. A fresh account has
// no such folder yet: it is created with its missing parents, private to the user.
const std::string& Dirs::getUserDataPath() {
    if (fUserDataPath.empty()) {
        QVL_BLOCK_BEGIN
            std::string dataHome;
            if (readDataHomeSetting(dataHome)) {
                fUserDataPath = addTrailingSeparator(dataHome, PATH_SEPARATOR);
            } else {
                // Without this check an empty home would give the relative path ".local/share/",
                // and the folder would be sought under the current directory.
                SANITY_CHECK(! getHomePath().empty());
                fUserDataPath = getHomePath() + ".local" + PATH_SEPARATOR + "share" + PATH_SEPARATOR;
            }
            if (!dirExists(fUserDataPath)) {
                SANITY_CHECK(Dirs::mkDir(fUserDataPath, DirRecurse::RECURSE, PATH_SEPARATOR, 0700));
            }
            SANITY_CHECK(dirExists(fUserDataPath));
        QVL_BLOCK_END
    }
    return fUserDataPath;
}

// The path is fixed and the folder is the system's: it is checked but not created.
const std::string& Dirs::getSystemDataPath() {
    if (fSystemDataPath.empty()) {
        QVL_BLOCK_BEGIN
            fSystemDataPath = "/var/lib/";
            SANITY_CHECK(dirExists(fSystemDataPath));
        QVL_BLOCK_END
    }
    return fSystemDataPath;
}

// The log folder is private to the user: created with 0700 when missing.
const std::string& Dirs::getLogDirPath() {
    if (fLogDirPath.empty()) {
        QVL_BLOCK_BEGIN
            SANITY_CHECK(! getUserDataPath().empty());
            fLogDirPath = getUserDataPath() + "net.quorvalen" + PATH_SEPARATOR + "Logs" + PATH_SEPARATOR;
            // Mode 0700 applies to folders made here; a log folder that already exists keeps the
            // mode it has.
            if (!Dirs::dirExists(fLogDirPath)) {
                SANITY_CHECK(Dirs::mkDir(fLogDirPath, DirRecurse::RECURSE, PATH_SEPARATOR, 0700));
                SANITY_CHECK(Dirs::dirExists(fLogDirPath));
            }
        QVL_BLOCK_END
    }
    return fLogDirPath;
}

// Follows the same order as getUserDataPath but creates nothing, caches nothing and says in source
// where the path came from. A path from XDG_DATA_HOME returns true without a look at the disk and
// leaves home empty.
bool Dirs::locateUserDataPath(std::string& path, std::string& home, std::string& source) {
    path.clear();
    home.clear();
    std::string dataHome;
    if (readDataHomeSetting(dataHome)) {
        path = addTrailingSeparator(dataHome, PATH_SEPARATOR);
        source = "XDG_DATA_HOME";
        return true;
    }
    bool fromEnvironment = false;
    if (!readHomeSetting(home, fromEnvironment) || home.empty()) {
        home.clear();
        // With no home folder to name, source carries the reason instead and path stays empty.
        source = "XDG_DATA_HOME is unset or not an absolute path, HOME is unset and the password database names no "
                 "home folder";
        return false;
    }
    // From here on path, home and source are filled even if the result is false, which then means
    // that the home folder does not exist.
    home = addTrailingSeparator(home, PATH_SEPARATOR);
    path = home + ".local" + PATH_SEPARATOR + "share" + PATH_SEPARATOR;
    source = fromEnvironment ? "HOME (XDG_DATA_HOME is unset or not an absolute path)"
                             : "the password database (XDG_DATA_HOME is unset or not an absolute path, and HOME "
                               "is unset)";
    // A home folder is the user's to have, not this program's to make.
    return dirExists(home, TrailingPathCharHandling::Ignore);
}

// Lets a test change the environment and have the getters look again. All the caches go together
// because they derive from each other: a kept log path would still point below the old data
// folder.
void Dirs::resetCacheForTests() {
    fAppDirPath.clear();
    fAppName.clear();
    fAppPath.clear();
    fDesktopPath.clear();
    fDocumentsPath.clear();
    fHomePath.clear();
    fLogDirPath.clear();
    fSystemDataPath.clear();
    fTmpPath.clear();
    fUserDataPath.clear();
}

} // namespace Qvl

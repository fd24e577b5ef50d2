// File-system paths: splitting and joining, existence tests, absolute and partial path resolution,
// creating, listing and removing folders, whole-file and INI reading and writing, and the special folders.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlPlatform/QvlPlatformPrivateFolder.h"

namespace Qvl {

class Ini;

// RECURSE: mkDir creates missing parents, rmDir removes contents, resolvePartialFilePath searches upwards.
enum class DirRecurse { RECURSE = 0, DONT_RECURSE = 1 };
// Check: the existence tests warn when a path breaks the trailing-separator convention.
enum class TrailingPathCharHandling { Ignore = 0, Check = 1 };
// What openOwnFolder makes of a missing folder: nothing, the folder alone (in a parent that exists), or the
// folder with its missing parents.
enum class OwnFolderMaking { NONE, FOLDER, WITH_PARENTS };

// Paths are byte strings. A folder path ends with the separator, a file path does not; every folder path
// computed here ends with PATH_SEPARATOR. Both '\\' and '/' count as separators for the string helpers: an
// explicit '\\' or '/' names the separator, any other value (callers pass 0) detects it from the path.
class Dirs {
public:
    static constexpr char PATH_SEPARATOR = '/';

    // Segments of a path; writes back the separator used (detected when it is neither '\\' nor '/').
    // Trailing empty segments are dropped, so a trailing separator adds no segment.
    static std::vector<std::string> splitPath(const std::string& path, char& separator);
    static std::string addTrailingSeparator(const std::string& path, char separator = PATH_SEPARATOR);
    static std::string removeTrailingSeparator(const std::string& path, char separator);
    // Every '\\' and '/' replaced by the separator.
    static std::string cleanupMixedSeparators(const std::string& path, char separator = PATH_SEPARATOR);
    // All segments but the last, each followed by the separator.
    static std::string getParentPath(const std::string& path, char separator = PATH_SEPARATOR);
    static std::string getPathSegmentFromLeft(const std::string& path, size_t n, char separator = PATH_SEPARATOR);
    static std::string getPathSegmentFromRight(const std::string& path, size_t n = 0,
                                               char separator = PATH_SEPARATOR);
    // The text after the last '.', anywhere in the path.
    static std::string getFileNameExtension(const std::string& path);

    static bool exists(const std::string& path);
    static bool dirExists(const std::string& dirPath,
                          TrailingPathCharHandling trailingPathCharHandling = TrailingPathCharHandling::Check);
    static bool fileExists(const std::string& filePath,
                           TrailingPathCharHandling trailingPathCharHandling = TrailingPathCharHandling::Check);
    // Size in bytes, -1 on failure.
    static int64_t getFileSize(const std::string& path);
    // Seconds since 1970, 0 on failure.
    static int64_t getFileModificationTime(const std::string& path);
    static bool rmFile(const std::string& path);

    // The current folder with a trailing separator; not cached.
    static std::string getCurrentDir();
    // The path resolved against the current folder; an absolute path (leading '/') stays as it is.
    static std::string fullPath(const std::string& path, char separator);
    // The partial path against a base folder; with RECURSE the search goes upwards until a candidate
    // exists. A result naming an existing folder gets a trailing separator.
    static std::string resolvePartialFilePath(const std::string& partialPath, const std::string& baseFolderPath,
                                              DirRecurse recurse, char separator);
    // The same from the application folder, with the "CurrentRelease" and "QuorvalenDocs" rules.
    static std::string resolvePartialFilePath(const std::string& partialPath, DirRecurse recurse, char separator);
    static std::string resolvePartialFilePath(const std::string& partialPath, char separator = PATH_SEPARATOR);
    // relativePath against rootPath; "." and ".." are not interpreted.
    static std::string resolveRelativePath(const std::string& rootPath, const std::string& relativePath,
                                           char separator);

    // Creates the folder (and with RECURSE its missing parents) with the given permission bits; the
    // system's data folders pass 0700.
    static bool mkDir(const std::string& dirPath, DirRecurse recurse, char separator = PATH_SEPARATOR,
                      uint32_t mode = 0777);
    // Opens and judges the folder into `folder` (a real folder of this user without any of `forbiddenBits`,
    // Platform::PrivateFolder); when it is missing, it is made as `making` says, with 0700 (its missing parents
    // first for WITH_PARENTS, also 0700). Quiet: the caller tells what the verdict means.
    static Platform::FolderSafety openOwnFolder(const std::string& path, OwnFolderMaking making,
                                                Platform::PrivateFolder& folder, uint32_t forbiddenBits);
    // Removes the folder; with RECURSE its contents first. Symbolic links are removed, never followed.
    static bool rmDir(const std::string& dirPath, DirRecurse recurse, char separator = PATH_SEPARATOR);
    // Entry names of a folder, files and folders alike, in the system's order.
    static std::vector<std::string> scanDir(const std::string& dirPath);

    // The whole file as bytes, decoded as script input is (InputDecoding: without a leading UTF-8 byte-order
    // mark, CR LF as LF); empty when the path is not a regular file.
    static std::string readFile(const std::string& filePath);
    // The same for a file of at most `maxBytes` bytes: false, the content empty, when it holds more.
    static bool readFile(const std::string& filePath, uint64_t maxBytes, std::string& content);
    // A script file, read once to its end and decoded as readFile decodes it, whatever kind of file holds it: a
    // regular file, or a named pipe, a pipe or a terminal (as /dev/stdin and /dev/fd/N name them) read as its
    // writer writes it (Platform::readWholeInput). 0, or the error number (readFaultText tells it): EINTR when a
    // termination signal ended the wait for the writer.
    static int readScriptFile(const std::string& filePath, std::string& content);
    // Whether readScriptFile could read the file, found without reading from it: 0 or the error number.
    static int scriptFileError(const std::string& filePath);
    // Why a file cannot be read, as a line says it: "it is a folder" for EISDIR, else the system's text.
    static std::string readFaultText(int error);
    static std::string readStdIn();
    static std::shared_ptr<Ini> readIni(const std::string& iniFilePath);
    // Replaces the file atomically with the INI's text; false when it cannot be written.
    static bool writeIni(const std::string& iniFilePath, const Ini& ini);

    // Special folders, computed on first use and cached; folder paths end with PATH_SEPARATOR.
    static const std::string& getAppPath();
    static const std::string& getAppDirPath();
    static const std::string& getAppName();
    static const std::string& getHomePath();
    static const std::string& getDesktopPath();
    static const std::string& getDocumentsPath();
    static const std::string& getTmpPath();
    static const std::string& getUserDataPath();
    static const std::string& getSystemDataPath();
    static const std::string& getLogDirPath();
    // The user data folder's path as getUserDataPath forms it, worked out quietly and without making anything:
    // true and the path, with `source` saying where it comes from for the person who has to mend it. False
    // when the path would be under a home folder that does not exist (`home` names it), or when no home folder
    // can be found at all (`home` empty, `source` says why).
    static bool locateUserDataPath(std::string& path, std::string& home, std::string& source);

    // Empties the cached folders, so that the next getter reads the environment again (tests).
    static void resetCacheForTests();

private:
    static bool isAbsolutePath(const std::string& path);
    // The home folder's path as set: $HOME when it is not empty, else the password database's entry for the
    // user; false when neither gives one. `fromEnvironment` tells which.
    static bool readHomeSetting(std::string& home, bool& fromEnvironment);
    // $XDG_DATA_HOME when it is an absolute path.
    static bool readDataHomeSetting(std::string& dataHome);
    static bool rmDirAtDepth(const std::string& dirPath, DirRecurse recurse, char separator, int depth);

    static std::string fAppDirPath;
    static std::string fAppName;
    static std::string fAppPath;
    static std::string fDesktopPath;
    static std::string fDocumentsPath;
    static std::string fHomePath;
    static std::string fLogDirPath;
    static std::string fSystemDataPath;
    static std::string fTmpPath;
    static std::string fUserDataPath;
};

} // namespace Qvl

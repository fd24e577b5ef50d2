// The self-test of paths, folders and the named-pipe round trip within one process.
#include "QvlUtils/QvlDirsTest.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "QvlObject/QvlIInternalCoordinator.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlTask/QvlTask.h"
#include "QvlUtils/QvlDirs.h"
#include "QvlUtils/QvlPipes.h"

namespace Qvl {

const std::string DirsTest::TYPENAME = "DirsTest";

std::shared_ptr<Test> DirsTest::factory() { return singleInstance<DirsTest>(); }

// The sections build on one another: the scratch folders made in the middle serve the folder
// listing and hold the named pipe, and are removed only after the pipe loop has closed its
// handles. The result starts as false and turns true on the last step, so leaving early through a
// failed check reports failure.
bool DirsTest::test() {
    REPORT_OTHER_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const std::shared_ptr<IInternalCoordinator> internalCoordinator = IInternalCoordinator::current();
    // Without a current coordinator the test fails here, before any path is checked.
    if (!internalCoordinator) QVL_CHECK_FAIL(logError, IInternalCoordinator::ASSIGN_FAILED_TEXT)

    // Separator 0 detects the separator from the path; the default is this platform's '/'.
    const std::string testPath1 = "C:\\Users\\user1\\Desktop";
    const std::string testPath2 = "/Users/user1/Desktop";
    const std::string testPath3 = "/Users/user1\\Desktop/t.1";
    // Adding a separator leaves those already in the path alone, so an explicit '/' on a backslash
    // path gives a mixed one, as the third check expects. Only 0 adapts to the path: '\\' for
    // testPath1, '/' for testPath2.
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath1, 0) == "C:\\Users\\user1\\Desktop\\");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath1, '\\') == "C:\\Users\\user1\\Desktop\\");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath1, '/') == "C:\\Users\\user1\\Desktop/");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath1) == "C:\\Users\\user1\\Desktop/");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath2, 0) == "/Users/user1/Desktop/");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath2, '\\') == "/Users/user1/Desktop\\");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath2, '/') == "/Users/user1/Desktop/");
    SANITY_CHECK(Dirs::addTrailingSeparator(testPath2) == "/Users/user1/Desktop/");

    // The same checks run for six special folders. dirExists keeps its default Check mode, which
    // fits because these paths end with the separator; fileExists and namedPipeExists get Ignore,
    // since that folder-style ending would otherwise draw a warning where a plain false is wanted.
    const std::string homePath = Dirs::getHomePath();
    SANITY_CHECK(! homePath.empty());
    SANITY_CHECK(Dirs::exists(homePath));
    SANITY_CHECK(Dirs::dirExists(homePath));
    SANITY_CHECK(! Dirs::fileExists(homePath, TrailingPathCharHandling::Ignore));
    SANITY_CHECK(! Pipes::namedPipeExists(homePath, TrailingPathCharHandling::Ignore));
    const std::string documentsPath = Dirs::getDocumentsPath();
    SANITY_CHECK(! documentsPath.empty());
    SANITY_CHECK(Dirs::exists(documentsPath));
    SANITY_CHECK(Dirs::dirExists(documentsPath));
    SANITY_CHECK(! Dirs::fileExists(documentsPath, TrailingPathCharHandling::Ignore));
    SANITY_CHECK(! Pipes::namedPipeExists(documentsPath, TrailingPathCharHandling::Ignore));
    const std::string desktopPath = Dirs::getDesktopPath();
    SANITY_CHECK(! desktopPath.empty());
    SANITY_CHECK(Dirs::exists(desktopPath));
    SANITY_CHECK(Dirs::dirExists(desktopPath));
    SANITY_CHECK(! Dirs::fileExists(desktopPath, TrailingPathCharHandling::Ignore));
    SANITY_CHECK(! Pipes::namedPipeExists(desktopPath, TrailingPathCharHandling::Ignore));
    const std::string systemDataPath = Dirs::getSystemDataPath();
    SANITY_CHECK(! systemDataPath.empty());
    SANITY_CHECK(Dirs::exists(systemDataPath));
    SANITY_CHECK(Dirs::dirExists(systemDataPath));
    SANITY_CHECK(! Dirs::fileExists(systemDataPath, TrailingPathCharHandling::Ignore));
    SANITY_CHECK(! Pipes::namedPipeExists(systemDataPath, TrailingPathCharHandling::Ignore));
    const std::string tmpPath = Dirs::getTmpPath();
    SANITY_CHECK(! tmpPath.empty());
    SANITY_CHECK(Dirs::exists(tmpPath));
    SANITY_CHECK(Dirs::dirExists(tmpPath));
    SANITY_CHECK(! Dirs::fileExists(tmpPath, TrailingPathCharHandling::Ignore));
    SANITY_CHECK(! Pipes::namedPipeExists(tmpPath, TrailingPathCharHandling::Ignore));
    const std::string userDataPath = Dirs::getUserDataPath();
    SANITY_CHECK(! userDataPath.empty());
    SANITY_CHECK(Dirs::exists(userDataPath));
    SANITY_CHECK(Dirs::dirExists(userDataPath));
    SANITY_CHECK(! Dirs::fileExists(userDataPath, TrailingPathCharHandling::Ignore));
    SANITY_CHECK(! Pipes::namedPipeExists(userDataPath, TrailingPathCharHandling::Ignore));

    // Scratch folders; a tree left by an earlier failed run goes first.
    const std::string dummyDir = Dirs::getTmpPath() + "dummyDir_123" + Dirs::PATH_SEPARATOR;
    const std::string dummyDirNested = dummyDir + "dummyDir_456" + Dirs::PATH_SEPARATOR;
    SANITY_CHECK(! Dirs::fileExists(dummyDir, TrailingPathCharHandling::Ignore));
    if (Dirs::dirExists(dummyDir)) {
        SANITY_CHECK(Dirs::rmDir(dummyDir, DirRecurse::RECURSE));
    }
    SANITY_CHECK(! Dirs::dirExists(dummyDir));
    // This has to fail because the parent dummyDir is missing, which is why a leftover tree was
    // removed first. With the parent in place the nested folder could be made and the check would
    // fail.
    SANITY_CHECK(! Dirs::mkDir(dummyDirNested, DirRecurse::DONT_RECURSE));
    SANITY_CHECK(! Dirs::dirExists(dummyDirNested));
    SANITY_CHECK(Dirs::mkDir(dummyDirNested, DirRecurse::RECURSE));
    SANITY_CHECK(Dirs::dirExists(dummyDirNested));
    SANITY_CHECK(Dirs::dirExists(dummyDir));

    SANITY_CHECK(! Dirs::getAppPath().empty());
    SANITY_CHECK(Dirs::fileExists(Dirs::getAppPath()));
    // Segment 0 from the right is the program's bare file name. Resolving it starts from the
    // application folder, so it must lead back to the full path: /opt/x/prog gives prog, which
    // gives /opt/x/prog again.
    SANITY_CHECK(Dirs::resolvePartialFilePath(Dirs::getPathSegmentFromRight( Dirs::getAppPath())) == Dirs::getAppPath());

    std::vector<std::string> itemList = Dirs::scanDir(dummyDir);
    // The size is checked before element 0 is read, as indexing an empty vector is undefined. A
    // count of 1 also shows that "." and ".." are not listed.
    SANITY_CHECK(itemList.size() == 1);
    SANITY_CHECK(itemList[0] == "dummyDir_456");

    // Ten round trips of a text with a NUL in it through a pipe of this process, driving the task
    // engine while waiting. Handles still open when a check fails are closed before leaving.
    const std::string namedPipePath = dummyDirNested + RuntimeContext::settings().coordinatorName + "_Pipe";
    // 0 stands for "no handle", both as the result of a failed open and after a close. The two
    // variables live outside the loop so that the closing code after it can still see them.
    int fdIn = 0;
    int fdOut = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        // The reader is opened first: under POSIX a non-blocking open for writing fails while
        // nobody has the pipe open for reading, and a blocking one would wait for a reader that
        // this same function has yet to open.
        fdIn = Pipes::openReadNamedPipe(namedPipePath, TrailingPathCharHandling::Check);
        SANITY_CHECK(fdIn);
        fdOut = Pipes::openWriteNamedPipe(namedPipePath, TrailingPathCharHandling::Check);
        SANITY_CHECK(fdOut);
        std::string outString = "TestString123";
        // The NUL is appended as a single character because a string literal containing it would
        // be cut there on conversion to std::string.
        outString += '\0';
        outString += "XXX";
        SANITY_CHECK(Pipes::writeToNamedPipe(fdOut, outString));
        bool readComplete = false;
        std::string inString;
        // Each cycle gets its own limit of 1000 ms, on the steady clock so that a change of the
        // system time cannot shorten or stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (!readComplete && std::chrono::steady_clock::now() < deadline) {
            // Set afresh so that each pass starts with 10000 microseconds, whatever the call does
            // to the variable. That is 10 ms, so about 100 passes fit into the limit if the tasks
            // use all of it.
            int64_t availableMicroseconds = 10000;
            Task::runActiveTasks(availableMicroseconds);
            Pipes::readFromNamedPipe(inString, fdIn, readComplete, 0);
        }
        // Tells a finished read from a loop that ran out of time.
        SANITY_CHECK(readComplete);
        SANITY_CHECK(Pipes::closeNamedPipe(fdOut));
        // Cleared at once so that the code after the loop does not close the handle a second time,
        // when its number may already belong to something else.
        fdOut = 0;
        SANITY_CHECK(Pipes::closeNamedPipe(fdIn));
        fdIn = 0;
        SANITY_CHECK(inString == outString);
        // 13 characters, the NUL and 3 more make 17. Equality alone would also hold if both
        // strings had been cut at the NUL, with 13 each.
        SANITY_CHECK(inString.size() == 17);
    }
    // After ten good cycles both handles are 0 and nothing happens here. After a failed check the
    // handles still open are closed first, and only then does the next macro leave the block.
    if (fdOut != 0) Pipes::closeNamedPipe(fdOut);
    if (fdIn != 0) Pipes::closeNamedPipe(fdIn);
    QVL_LEAVE_IF_LEFT

    SANITY_CHECK(Dirs::cleanupMixedSeparators(testPath3,'\\') == "\\Users\\user1\\Desktop\\t.1");
    SANITY_CHECK(Dirs::cleanupMixedSeparators(testPath3,'/') == "/Users/user1/Desktop/t.1");
    SANITY_CHECK(Dirs::cleanupMixedSeparators(testPath3) == "/Users/user1/Desktop/t.1");

    SANITY_CHECK(Dirs::rmDir(dummyDir, DirRecurse::RECURSE));
    SANITY_CHECK(! Dirs::dirExists(dummyDir));

    // testPath1 splits into C:, Users, user1 and Desktop, and the first three are joined again.
    // With a separator that does not occur in the path, the whole path is one segment, so no
    // parent remains and the result is empty.
    SANITY_CHECK(Dirs::getParentPath(testPath1, 0) == "C:\\Users\\user1\\");
    SANITY_CHECK(Dirs::getParentPath(testPath1, '\\') == "C:\\Users\\user1\\");
    SANITY_CHECK(Dirs::getParentPath(testPath1) == "");
    SANITY_CHECK(Dirs::getParentPath(testPath2, 0) == "/Users/user1/");
    SANITY_CHECK(Dirs::getParentPath(testPath2, '\\') == "");
    SANITY_CHECK(Dirs::getParentPath(testPath2) == "/Users/user1/");

    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath1, 0, 0) == "C:");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath1, 1, 0) == "Users");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath1, 0, '\\') == "C:");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath1, 1, '\\') == "Users");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath1, 0) == "C:\\Users\\user1\\Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath1, 1) == "");
    // The leading '/' makes segment 0 an empty string, so Users is number 1. An index past the
    // end, as in testPath1 with '/' and 1, also gives an empty string, so the result alone does
    // not tell the two cases apart.
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath2, 0, 0) == "");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath2, 1, 0) == "Users");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath2, 0, '\\') == "/Users/user1/Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath2, 1, '\\') == "");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath2, 0) == "");
    SANITY_CHECK(Dirs::getPathSegmentFromLeft(testPath2, 1) == "Users");

    // Here n counts back from the last segment: of the four in testPath1, 0 is Desktop and 1 is
    // user1. The empty first segment of testPath2 therefore does not shift these numbers.
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath1, 0, 0) == "Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath1, 1, 0) == "user1");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath1, 0, '\\') == "Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath1, 1, '\\') == "user1");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath1, 0) == "C:\\Users\\user1\\Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath1, 1) == "");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath2, 0, 0) == "Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath2, 1, 0) == "user1");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath2, 0, '\\') == "/Users/user1/Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath2, 1, '\\') == "");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath2, 0) == "Desktop");
    SANITY_CHECK(Dirs::getPathSegmentFromRight(testPath2, 1) == "user1");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

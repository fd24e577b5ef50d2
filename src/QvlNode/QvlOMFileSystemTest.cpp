// The file-system view self-test.
#include "QvlNode/QvlOMFileSystemTest.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMFileSystem.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlPath/QvlGetterTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPlatform/QvlPlatformFiles.h"
#include "QvlUtils/QvlDirs.h"

namespace Qvl {

// Checks the view against real folders of the machine it runs on, comparing a file's attributes
// with the file itself. test() runs the two partial tests between two readings of the node
// counters, so a node left over by either one is noticed. Each method sets its return value to
// true only as the last act of its block, so a check that leaves the block early makes it report
// failure.
const std::string OMFileSystemTest::TYPENAME = "OMFileSystemTest";

std::shared_ptr<Test> OMFileSystemTest::factory() { return singleInstance<OMFileSystemTest>(); }

bool OMFileSystemTest::test() {
    bool retVal = false;
    REPORT_OTHER_TEST;
    QVL_BLOCK_BEGIN
        const uint64_t curOMFileSystemCount = OMFileSystem::getOMFileSystemCount();
        // Other nodes may be alive when the test starts, so the counts are compared with their
        // earlier values and not with zero.
        const int64_t curOMStoredCount = OMStored::getOMStoredCount();
        SANITY_CHECK(test_factory());
        SANITY_CHECK(test_functionality());
        // The nodes are held by locals of the two methods and should be gone by now; a cycle of
        // strong references would show up here as a higher count.
        SANITY_CHECK(OMFileSystem::getOMFileSystemCount() == curOMFileSystemCount);
        SANITY_CHECK(OMStored::getOMStoredCount() == curOMStoredCount);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMFileSystemTest::test_factory() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        ASSIGN_TYPED(IOMNode, omFileSystemNode, OMFileSystem::factoryFromFilePath(Dirs::getHomePath()));
        SANITY_CHECK(omFileSystemNode);
        // The size is the number of attribute names, 8, whatever the home folder contains.
        SANITY_CHECK(omFileSystemNode->getSize() > 0);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMFileSystemTest::test_functionality() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        // The user data folder holds the program's data folder with its log folder.
        const std::string appData = Dirs::getUserDataPath();
        SANITY_CHECK(! appData.empty());
        ASSIGN_TYPED(IOMNode, omFileSystemNode, OMFileSystem::factoryFromFilePath(appData));
        OMAccessor accessor(omFileSystemNode);
        const OMNodePtr targetFileList = GetterTask::call(accessor, "fileList", OM_REF_SELECTOR_FIRST_MATCH);
        SANITY_CHECK(targetFileList);
        OMAccessor fileListAccessor(targetFileList);
        const OMNodePtr omSubFileNode = fileListAccessor.getOMNode("net.quorvalen");
        SANITY_CHECK(omSubFileNode);
        OMAccessor subFileAccessor(omSubFileNode);
        const OMNodePtr logsFileNode = GetterTask::call(subFileAccessor, "{,3}.+/Logs", OM_REF_SELECTOR_FIRST_MATCH);
        SANITY_CHECK(logsFileNode);
        // A path that matches nothing still gives a node, an Undefined one.
        SANITY_CHECK(logsFileNode->getType() != OMType::Undefined);
        // This second read fills the listing with new child nodes; omSubFileNode stays valid
        // because it has a pointer of its own.
        const OMNodePtr omNodeFileList = omFileSystemNode->getOMNode("fileList");
        SANITY_CHECK(omNodeFileList);
        const std::shared_ptr<IOMNodeIterator> iterator = omNodeFileList->getNodeIterator();
        SANITY_CHECK(iterator);
        for (; !iterator->atEnd(); ++*iterator) {
            // The first star reaches the iterator behind the pointer, the second asks it for the
            // current child.
            const OMNodePtr omFileNode = **iterator;
            SANITY_CHECK(omFileNode);
            OMAccessor fileAccessor(omFileNode);
            const OMNodePtr omFileNameNode = omFileNode->getOMNode("name");
            SANITY_CHECK(omFileNameNode);
            const OMNodePtr omIsFileNode = omFileNode->getOMNode("isFile");
            SANITY_CHECK(omIsFileNode);
            // The name and file flag are fetched for each entry before this filter. A folder
            // without a ".profile" passes on those checks alone.
            if (omFileNameNode->getString() != ".profile") continue;
            const bool isFile = omIsFileNode->getBool();
            SANITY_CHECK(isFile);
            const OMNodePtr omFileSizeNode = omFileNode->getOMNode("fileSize");
            SANITY_CHECK(omFileSizeNode);
            const int64_t fileSize = omFileSizeNode->getInt();
            const OMNodePtr omContentNode = omFileNode->getOMNode("contents");
            SANITY_CHECK(omContentNode);
            const std::string contents = omContentNode->getString();
            // The size counts the file's bytes; the contents are its text as files are read, without a
            // byte-order mark and with CR LF as LF, so both are compared with the file itself.
            const std::string profilePath = appData + ".profile";
            std::string fileBytes;
            SANITY_CHECK(Platform::readWholeFile(profilePath, fileBytes));
            // The raw bytes are counted here, so a size of -1, given for a path that is no file,
            // fails this check.
            SANITY_CHECK(fileSize == (int64_t) fileBytes.size());
            // Both sides have gone through readFile(), so line ends are converted alike. A file
            // "a", CR, LF, "b" has size 4 but contents of 3 characters, which is why the length of
            // contents is not compared with fileSize.
            SANITY_CHECK(contents == Dirs::readFile(profilePath));
            const std::string str = fileAccessor.stringify();
            // The text of the whole node is expected to carry the other attributes besides the
            // contents, and so to be longer than the file.
            SANITY_CHECK(str.length() > (size_t) fileSize);
        }
        // A check that fails inside the loop leaves only the loop; this line carries the exit on
        // to the block, as otherwise retVal would still become true.
        QVL_LEAVE_IF_LEFT
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

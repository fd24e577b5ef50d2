// The file-system view node over a fixture folder: its attributes for folders, files and missing paths, the
// attribute caches, the folder listing, iteration, refused writes, and walking it with reference paths.
#include <filesystem>

#include "QvlNode/QvlAccessOMNodeReadOnlyResolvedByAttrTask.h"
#include "QvlNode/QvlAccessOMNodeResolvedByAttrTask.h"
#include "QvlNode/QvlOMFileSystem.h"
#include "QvlPath/PathTestHelpers.h"

namespace QvlPathTesting {
namespace {

using namespace Qvl;

class OMFileSystemTest : public NodeTest {
protected:
    void SetUp() override {
        NodeTest::SetUp();
        fCountAtStart = OMFileSystem::getOMFileSystemCount();
        fFixture = tempDir() + "fixture/";
        writeFile("fixture/a.txt", "hello\nworld\n");
        writeFile("fixture/sub/b.txt", "bee");
        std::filesystem::create_directories(fFixture + "empty");
    }
    void TearDown() override {
        // The test body's handles are gone by now, so a higher count means that some view node is
        // still held elsewhere.
        EXPECT_EQ(OMFileSystem::getOMFileSystemCount(), fCountAtStart);
        NodeTest::TearDown();
    }
    // One attribute read through the node's resumable read.
    static bool read(const OMFileSystem& node, const std::string& attribute, OMNodePtr& result) {
        return AccessOMNodeReadOnlyResolvedByAttrTask::call(node, OMScopePtr(), OMArgList(), attribute, result);
    }
    static OMNodePtr read(const OMFileSystem& node, const std::string& attribute) {
        OMNodePtr result;
        // A failed read becomes null here, so a test that expects failure can check the returned
        // handle. The other overload shows what the read does to the caller's handle.
        return read(node, attribute, result) ? result : nullptr;
    }

    std::string fFixture;
    uint64_t fCountAtStart = 0;
};

TEST_F(OMFileSystemTest, AFolderShowsItsAttributes) {
    const auto folder = OMFileSystem::factoryFromFilePath(fFixture);
    EXPECT_EQ(folder->getType(), OMType::Map);
    // The size counts the eight attributes, not the three entries of the folder.
    EXPECT_EQ(folder->getSize(), 8u);
    EXPECT_EQ(folder->getFilePath(), fFixture);
    EXPECT_EQ(read(*folder, "name")->getString(), "fixture");
    EXPECT_EQ(read(*folder, "path")->getString(), fFixture);
    EXPECT_TRUE(read(*folder, "isDir")->getBool());
    EXPECT_FALSE(read(*folder, "isFile")->getBool());
    EXPECT_FALSE(read(*folder, "isPipe")->getBool());
    EXPECT_EQ(read(*folder, "fileSize")->getInt(), -1);
    // The handle starts on a node so that the null check below shows that a failed read clears it.
    OMNodePtr contents = makeInt(1);
    EXPECT_FALSE(read(*folder, "contents", contents));
    EXPECT_FALSE(contents);
    OMNodePtr unknown = makeInt(1);
    EXPECT_FALSE(read(*folder, "size", unknown));
    EXPECT_FALSE(unknown);

    struct Case {
        const char* attribute;
        OMType type;
    };
    // The type is answered by attribute name alone: "contents" is a String even for this folder,
    // where reading it fails.
    const Case types[] = {{"name", OMType::String}, {"path", OMType::String},   {"isDir", OMType::Bool},
                          {"isFile", OMType::Bool}, {"isPipe", OMType::Bool},   {"fileSize", OMType::Int},
                          {"fileList", OMType::Map}, {"contents", OMType::String}, {"x", OMType::Undefined}};
    for (const Case& c : types) EXPECT_EQ(folder->getType(c.attribute), c.type) << c.attribute;
    EXPECT_EQ(folder->getType(size_t{0}), OMType::Undefined);

    std::vector<std::string> keys;
    for (auto it = folder->getNodeIterator(); !it->atEnd(); ++(*it)) {
        keys.push_back(it->getKey());
        // Attributes have keys but no positions, so the iterator reports the largest size_t as
        // index.
        EXPECT_EQ(it->getIndex(), static_cast<size_t>(-1));
        // Iteration yields a node for each key, including "contents", whose direct read fails on a
        // folder.
        ASSERT_TRUE(**it);
    }
    const std::vector<std::string> expected = {"contents", "fileList", "fileSize", "isDir",
                                               "isFile",   "isPipe",   "name",     "path"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(folder->getMapKeys(), expected);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(OMFileSystemTest, AFileShowsItsContents) {
    const auto file = OMFileSystem::factoryFromFilePath(fFixture + "a.txt");
    EXPECT_EQ(read(*file, "name")->getString(), "a.txt");
    EXPECT_EQ(read(*file, "path")->getString(), fFixture + "a.txt");
    EXPECT_FALSE(read(*file, "isDir")->getBool());
    EXPECT_TRUE(read(*file, "isFile")->getBool());
    EXPECT_TRUE(read(*file, "isPipe")->getBool());
    const OMNodePtr contents = read(*file, "contents");
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->getString(), "hello\nworld\n");
    // The size is in bytes and includes both line ends: 6 + 6 = 12.
    EXPECT_EQ(read(*file, "fileSize")->getInt(), static_cast<int64_t>(contents->getString().size()));
    const OMNodePtr fileList = read(*file, "fileList");
    ASSERT_TRUE(fileList);
    EXPECT_EQ(fileList->getType(), OMType::Map);
    // A file has an empty listing rather than a failed read, so a walk through "fileList" simply
    // ends there.
    EXPECT_EQ(fileList->getSize(), 0u);
}

TEST_F(OMFileSystemTest, AMissingPathHasANameButNoContent) {
    // The separator at the end is dropped, and the name is the last part of the path even though
    // its parent folder does not exist either.
    const auto missing = OMFileSystem::factoryFromFilePath(fFixture + "nothing/here.txt/");
    EXPECT_EQ(read(*missing, "name")->getString(), "here.txt");
    EXPECT_EQ(read(*missing, "path")->getString(), fFixture + "nothing/here.txt");
    for (const char* attribute : {"isDir", "isFile", "isPipe"}) EXPECT_FALSE(read(*missing, attribute)->getBool());
    // A missing path gives the same -1 and empty listing as other paths without a size or entries;
    // isDir and isFile are what tell it apart.
    EXPECT_EQ(read(*missing, "fileSize")->getInt(), -1);
    EXPECT_EQ(read(*missing, "fileList")->getSize(), 0u);
    EXPECT_FALSE(read(*missing, "contents"));

    // The root folder keeps its separator.
    const auto root = OMFileSystem::factoryFromFilePath("/");
    EXPECT_EQ(read(*root, "path")->getString(), "/");
    // Nothing follows the separator, so the root has an empty name.
    EXPECT_EQ(read(*root, "name")->getString(), "");
    EXPECT_TRUE(read(*root, "isDir")->getBool());
}

// Held attribute nodes are handed out again: name and path unchanged, the others set to the current value.
TEST_F(OMFileSystemTest, HeldAttributeNodesAreReused) {
    const auto folder = OMFileSystem::factoryFromFilePath(fFixture + "empty");
    const OMNodePtr isDir = read(*folder, "isDir");
    const OMNodePtr name = read(*folder, "name");
    ASSERT_TRUE(isDir->getBool());
    // The write goes to the held attribute node, not to the disk. As the name is not computed
    // again while that node is held, the next read shows "renamed".
    name->set(std::string("renamed"));
    std::filesystem::remove(fFixture + "empty");
    EXPECT_EQ(read(*folder, "isDir"), isDir);
    // The second read found the folder gone and wrote false into the node handed out earlier, so
    // holders of the old handle see the change.
    EXPECT_FALSE(isDir->getBool());
    EXPECT_EQ(read(*folder, "name"), name);
    EXPECT_EQ(name->getString(), "renamed");

}

TEST_F(OMFileSystemTest, TheListingIsAMapOfViewNodesRefilledOnEveryRead) {
    const auto folder = OMFileSystem::factoryFromFilePath(fFixture);
    // The listing has to be complete both in an unlimited run and with a budget of 0.
    for (const int64_t budget : {Task::RUN_TO_COMPLETION, int64_t{0}}) {
        OMNodePtr fileList;
        bool success = false;
        CallTask::run(
            [&](const TaskPtr& task) {
                folder->accessOMNodeReadOnlyResolved_yielding(task, success, OMScopePtr(), OMArgList(), "fileList",
                                                              fileList);
            },
            budget);
        ASSERT_TRUE(success);
        EXPECT_EQ(fileList->getMapKeys(), (std::vector<std::string>{"a.txt", "empty", "sub"}));
        for (const std::string& key : fileList->getMapKeys()) {
            // The entries are view nodes themselves, which is what lets a path go on into a
            // subfolder.
            const auto entry = std::dynamic_pointer_cast<OMFileSystem>(fileList->getOMNode(key));
            ASSERT_TRUE(entry) << key;
            EXPECT_EQ(read(*entry, "name")->getString(), key);
        }
    }
    const OMNodePtr held = read(*folder, "fileList");
    writeFile("fixture/c.txt", "");
    EXPECT_EQ(read(*folder, "fileList"), held);
    // The handle was taken before c.txt existed. The later read refilled the same Map in place, so
    // the entry shows up in it.
    EXPECT_TRUE(held->contains("c.txt"));
}

TEST_F(OMFileSystemTest, NothingCanBeWritten) {
    const auto folder = OMFileSystem::factoryFromFilePath(fFixture);
    for (const AccessType type : {AccessType::SET, AccessType::GET_CREATE}) {
        for (const char* attribute : {"name", "newKey"}) {
            // The handle holds a node before the call, so the null check shows that a refused
            // write clears it, for a known attribute and a new key alike.
            OMNodePtr value = makeString("x");
            EXPECT_FALSE(
                AccessOMNodeResolvedByAttrTask::call(*folder, OMScopePtr(), OMArgList(), type, attribute, value));
            EXPECT_FALSE(value);
        }
    }
    EXPECT_EQ(read(*folder, "name")->getString(), "fixture");
    OMNodePtr value;
    // The same task succeeds with plain GET, so the refusals above come from the access type and
    // not from the route.
    EXPECT_TRUE(
        AccessOMNodeResolvedByAttrTask::call(*folder, OMScopePtr(), OMArgList(), AccessType::GET, "isDir", value));
    EXPECT_TRUE(value->getBool());
    EXPECT_TRUE(logLines().empty());
}

// Reference paths walk down the folder tree through "fileList".
TEST_F(OMFileSystemTest, PathsWalkTheFolderTree) {
    const auto folder = OMFileSystem::factoryFromFilePath(fFixture);
    PathAccess access = readPath(folder, "fileList/sub/fileList/b.txt/contents", OM_REF_SELECTOR_FIRST_MATCH);
    ASSERT_TRUE(access.success);
    EXPECT_EQ(access.result->getString(), "bee");
    access = readPath(folder, "fileList/$\\.txt$/name", OM_REF_SELECTOR_ARRAY);
    // Only the top listing is matched by the pattern, so b.txt inside sub is not found.
    EXPECT_EQ(texts(access.result), (std::vector<std::string>{"a.txt"}));
    access = readPath(folder, "count()/fileList/$.+/isFile", OM_REF_SELECTOR_FIRST_MATCH);
    // The count is of isFile nodes, not of true values, so the folders "empty" and "sub" count
    // along with a.txt.
    EXPECT_EQ(access.result->getInt(), 3);
    // "*" goes down through every listing: a.txt, empty, sub and sub/b.txt (the listings have no isFile).
    access = readPath(folder, "count()/fileList/*/isFile", OM_REF_SELECTOR_FIRST_MATCH);
    EXPECT_EQ(access.result->getInt(), 4);

    // A container that holds a view node can be marked for a walk without the view reading its tree.
    const StoredPtr holder = makeMap({{"fs", folder}});
    access = readPath(holder, "fs/fileList/a.txt/fileSize", OM_REF_SELECTOR_FIRST_MATCH);
    EXPECT_EQ(access.result->getInt(), 12);
    EXPECT_TRUE(folder->isDataStructure());
}

} // namespace
} // namespace QvlPathTesting

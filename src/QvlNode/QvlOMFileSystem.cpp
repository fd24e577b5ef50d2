// The file-system view node: its attributes, computed from the file system on each read, and the resumable
// listing of a folder into a Map of view nodes.
#include "QvlNode/QvlOMFileSystem.h"

#include <algorithm>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMFileSystemIterator.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlTask/QvlYielding.h"
#include "QvlUtils/QvlDirs.h"

namespace Qvl {

// Answers reads of eight fixed attribute names for one path, mostly by asking the file system at
// that moment. The general access passes a GET on to the read-only access, a resumable step
// function: seven attributes finish in its first step, while "fileList" collects the entry names
// there and then alternates between two steps, one child node per round. Attribute nodes are
// shared through the weak references in fCache, so a caller that still holds one usually gets the
// same node back. The counter below is raised in the constructor and lowered in the destructor.
uint64_t OMFileSystem::fOMFileSystemCount = 0;

namespace {

constexpr char SEPARATOR = Dirs::PATH_SEPARATOR;

} // namespace

std::shared_ptr<OMFileSystem> OMFileSystem::factoryFromFilePath(const std::string& path) {
    // Shared ownership is needed: getNodeIterator() locks weak_from_this(), which gives null for a
    // node that no shared_ptr owns, and an iterator without a node is at its end from the start.
    return std::make_shared<OMFileSystem>(path);
}

// The root folder keeps its one separator: without it the path would be empty.
OMFileSystem::OMFileSystem(const std::string& path) : fPath(Dirs::removeTrailingSeparator(path, SEPARATOR)) {
    // A path that was empty to begin with stays empty and does not turn into the root.
    if (fPath.empty() && !path.empty()) fPath.assign(1, SEPARATOR);
    // Set as a plain field, with no walk over children, so making a node reads no attribute.
    fIsDataStructure = true;
    ++fOMFileSystemCount;
}

OMFileSystem::~OMFileSystem() { --fOMFileSystemCount; }

std::string OMFileSystem::getFilePath() const {
    // The folder test runs on every call, so the answer follows the file system: "/tmp/a" gives
    // "/tmp/a/" while that folder exists, and "/tmp/a" when it is a file or missing.
    if (Dirs::dirExists(fPath, TrailingPathCharHandling::Ignore)) return Dirs::addTrailingSeparator(fPath, SEPARATOR);
    return fPath;
}

uint64_t OMFileSystem::getOMFileSystemCount() { return fOMFileSystemCount; }

const std::vector<std::string>& OMFileSystem::getAttributeNames() {
    static std::vector<std::string> attributeNames;
    // Filled and sorted once, on the first call. The iterator uses positions in this vector and
    // getSize() keeps its length, so neither order nor length may change afterwards.
    if (attributeNames.empty()) {
        attributeNames = {"name", "path", "isDir", "isFile", "isPipe", "fileSize", "fileList", "contents"};
        std::sort(attributeNames.begin(), attributeNames.end());
    }
    return attributeNames;
}

void OMFileSystem::accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                 const OMArgList& args, AccessType accessType,
                                                 const std::string& attribute, OMNodePtr& result) {
    enum Step : uint32_t { READ = 1 };
    struct LocalVariableState : virtual OMFunctionState {
        // Kept in the frame because the read may suspend, and a local variable would be lost when
        // the method is entered again.
        bool readSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    // Cleared on the first entry only; a path that finishes without setting it therefore reports
    // failure.
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0:
        if (accessType == AccessType::GET) QVL_NEXT(frame, READ);
        // Reached by SET and GET_CREATE only. For SET, result brings in the node to store, so the
        // caller's handle is empty after the refusal.
        result.reset();
        QVL_FINISH(frame);
    QVL_CALL_STEP(frame, READ,
                  accessOMNodeReadOnlyResolved_yielding(task, frame->readSuccess, scope, args, attribute, result))
    QVL_AFTER_CALL(READ)
        success = frame->readSuccess;
        QVL_FINISH(frame);
    QVL_STEPS_END(frame)
}

// Step 0 compares the name with each attribute in turn. scope and args have no influence on the
// values; they are only handed on when a listing stores its entries.
void OMFileSystem::accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                                         const OMArgList& args, const std::string& attribute,
                                                         OMNodePtr& result) const {
    enum Step : uint32_t {
        NEXT_ENTRY = 1,   // the next folder entry of "fileList"
        STORE_ENTRY = 2,
    };
    struct LocalVariableState : virtual OMFunctionState {
        // The names are scanned once, in step 0, so entries that appear or vanish during the
        // listing do not shift the position.
        std::vector<std::string> names;
        size_t position = 0;
        std::string folderPath;
        // A strong reference: the cache holds the Map only weakly, so without this one it could be
        // gone between two steps.
        OMNodePtr fileList;
        OMNodePtr childNode;
        bool accessOMNodeResolvedSuccess = false;
    };
    YieldingFrame<LocalVariableState> frame(task);
    if (frame.isStarting()) success = false;
    QVL_STEPS_BEGIN(frame)
    case 0: {
        if (attribute == "name") {
            OMNodePtr attrName = fCache.name.lock();
            if (!attrName) {
                // The root folder has no last segment.
                attrName = OMStored::factory(fPath == "/" ? std::string() :
                                                            Dirs::getPathSegmentFromRight(fPath, 0, SEPARATOR));
                SANITY_CHECK(attrName);
                // The local pointer keeps the new node alive until result takes it; the weak
                // reference alone would let it go at once.
                fCache.name = attrName;
            }
            result = attrName;
            success = true;
            QVL_FINISH(frame);
        }
        if (attribute == "path") {
            OMNodePtr attrPath = fCache.path.lock();
            // A held node keeps its text even if the folder has come or gone since: it may still
            // say "/tmp/a" when getFilePath() already gives "/tmp/a/".
            if (!attrPath) {
                attrPath = OMStored::factory(getFilePath());
                SANITY_CHECK(attrPath);
                fCache.path = attrPath;
            }
            result = attrPath;
            success = true;
            QVL_FINISH(frame);
        }
        if (attribute == "isDir") {
            const bool isDir = Dirs::dirExists(fPath, TrailingPathCharHandling::Ignore);
            OMNodePtr attrIsDir = fCache.isDir.lock();
            if (attrIsDir) {
                // Writing into the held node lets a caller that kept it from an earlier read see
                // the new answer as well.
                SANITY_CHECK(attrIsDir->set(isDir));
            } else {
                attrIsDir = OMStored::factory(isDir);
                SANITY_CHECK(attrIsDir);
                fCache.isDir = attrIsDir;
            }
            result = attrIsDir;
            success = true;
            QVL_FINISH(frame);
        }
        if (attribute == "isFile") {
            // The constructor has already dropped one trailing separator, so a node made from
            // "/tmp/f/" tests "/tmp/f" here.
            const bool isFile = Dirs::fileExists(fPath, TrailingPathCharHandling::Check);
            OMNodePtr attrIsFile = fCache.isFile.lock();
            if (attrIsFile) {
                SANITY_CHECK(attrIsFile->set(isFile));
            } else {
                attrIsFile = OMStored::factory(isFile);
                SANITY_CHECK(attrIsFile);
                fCache.isFile = attrIsFile;
            }
            result = attrIsFile;
            success = true;
            QVL_FINISH(frame);
        }
        if (attribute == "isPipe") {
            // A named pipe is represented by its proxy file at the pipe's path: the pipe test is a file test.
            const bool isNamedPipe = Dirs::fileExists(fPath, TrailingPathCharHandling::Check);
            OMNodePtr attrIsNamedPipe = fCache.isPipe.lock();
            if (attrIsNamedPipe) {
                SANITY_CHECK(attrIsNamedPipe->set(isNamedPipe));
            } else {
                attrIsNamedPipe = OMStored::factory(isNamedPipe);
                SANITY_CHECK(attrIsNamedPipe);
                fCache.isPipe = attrIsNamedPipe;
            }
            result = attrIsNamedPipe;
            success = true;
            QVL_FINISH(frame);
        }
        if (attribute == "fileSize") {
            // -1 stands for a path that is no existing file, which keeps a folder or a missing
            // file apart from an empty file with size 0.
            const int64_t fileSize =
                Dirs::fileExists(fPath, TrailingPathCharHandling::Check) ? Dirs::getFileSize(fPath) : -1;
            OMNodePtr attrFileSize = fCache.fileSize.lock();
            if (attrFileSize) {
                SANITY_CHECK(attrFileSize->set(fileSize));
            } else {
                attrFileSize = OMStored::factory(fileSize);
                SANITY_CHECK(attrFileSize);
                fCache.fileSize = attrFileSize;
            }
            result = attrFileSize;
            success = true;
            QVL_FINISH(frame);
        }
        if (attribute == "fileList") {
            OMNodePtr attrFileList = fCache.fileList.lock();
            if (!attrFileList) {
                attrFileList = OMStored::undefinedFactory();
                SANITY_CHECK(attrFileList);
                fCache.fileList = attrFileList;
            }
            // A node handed out earlier is emptied and refilled, so every holder sees the current listing.
            SANITY_CHECK(attrFileList->setEmptyMap());
            // The trailing separator of an existing folder lets an entry name be appended
            // directly: "/tmp/a/" and "b" give "/tmp/a/b".
            frame->folderPath = getFilePath();
            // For anything but a folder the names stay empty, and the read succeeds with an empty
            // Map instead of failing.
            if (Dirs::dirExists(fPath, TrailingPathCharHandling::Ignore)) frame->names = Dirs::scanDir(fPath);
            frame->fileList = attrFileList;
            QVL_NEXT(frame, NEXT_ENTRY);
        }
        if (attribute == "contents") {
            if (!Dirs::fileExists(fPath, TrailingPathCharHandling::Check)) {
                // Dropping the reference makes the next successful read start a new node; a holder
                // of the old one keeps the text it has.
                fCache.contents.reset();
                result.reset();
                QVL_FINISH(frame);
            }
            // The whole file is loaded into memory within this one step, without a chance for the
            // task to suspend in between.
            const std::string inStr = Dirs::readFile(fPath);
            OMNodePtr attrContents = fCache.contents.lock();
            if (!attrContents) {
                // Made without a value, so that new and held nodes both get their text from the
                // one set() below.
                attrContents = OMStored::undefinedFactory();
                SANITY_CHECK(attrContents);
                fCache.contents = attrContents;
            }
            SANITY_CHECK(attrContents->set(inStr));
            result = attrContents;
            success = true;
            QVL_FINISH(frame);
        }
        result.reset();
        QVL_FINISH(frame);
    }
    case NEXT_ENTRY:
        // One folder entry per pass: a view node for it, stored in the listing under its name.
        if (frame->position >= frame->names.size()) {
            // With two names, positions 0 and 1 are stored and the pass at position 2 ends here;
            // an empty list ends on its first pass. The caller's result is set only now, when the
            // Map is complete.
            result = frame->fileList;
            success = true;
            QVL_FINISH(frame);
        }
        // Making the child reads nothing from it, so a listing goes one level deep; a subfolder is
        // scanned when its own "fileList" is read.
        frame->childNode = factoryFromFilePath(frame->folderPath + frame->names[frame->position]);
        QVL_NEXT(frame, STORE_ENTRY);
    QVL_CALL_STEP(frame, STORE_ENTRY,
                  frame->fileList->accessOMNodeResolved_yielding(task, frame->accessOMNodeResolvedSuccess, scope, args,
                                                                 AccessType::SET, frame->names[frame->position],
                                                                 frame->childNode))
    QVL_AFTER_CALL(STORE_ENTRY) {
        SANITY_CHECK_AS("accessOMNodeResolvedSuccess", frame->accessOMNodeResolvedSuccess);
        frame->childNode.reset();
        // Must come after the store, which takes its key from names[position]: advancing earlier
        // would file the child under the next name.
        ++frame->position;
        QVL_NEXT(frame, NEXT_ENTRY);
    }
    QVL_STEPS_END(frame)
}

std::vector<std::string> OMFileSystem::getMapKeys() const { return getAttributeNames(); }

std::shared_ptr<IOMNodeIterator> OMFileSystem::getNodeIterator() const {
    // The cast has to be dynamic, since a static cast cannot go down from a virtual base. The
    // iterator holds the node strongly and so keeps it alive.
    return std::make_shared<OMFileSystemIterator>(
        std::dynamic_pointer_cast<const OMFileSystem>(weak_from_this().lock()));
}

size_t OMFileSystem::getSize() const {
    static const size_t size = getAttributeNames().size();
    return size;
}

// Answered from the name alone. The inherited version fetches the child, which would scan the
// folder for "fileList" and load the file for "contents".
OMType OMFileSystem::getType(const std::string& attribute) const {
    if (attribute == "name" || attribute == "path" || attribute == "contents") return OMType::String;
    if (attribute == "isDir" || attribute == "isFile" || attribute == "isPipe") return OMType::Bool;
    if (attribute == "fileSize") return OMType::Int;
    if (attribute == "fileList") return OMType::Map;
    return OMType::Undefined;
}

// Answered without any child access, so asking by index cannot log a script error as the inherited
// lookup may.
OMType OMFileSystem::getType(size_t) const { return OMType::Undefined; }

OMType OMFileSystem::getType() const { return OMType::Map; }

// The view is a data structure from construction on and stays one; unmarking only drops its container link.
bool OMFileSystem::setIsDataStructure(bool value) {
    fIsDataStructure = true;
    // With true the link has to stay: setDataStructureParent() sets it just before calling this
    // method.
    if (!value) fDataStructureParent.reset();
    return true;
}

} // namespace Qvl

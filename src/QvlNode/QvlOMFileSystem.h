// The file-system view: one path shown as a read-only Map node whose eight attributes (name, path, isDir,
// isFile, isPipe, fileSize, fileList, contents) are computed from the file system when they are read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QvlNode/QvlOMNode.h"

namespace Qvl {

// The node keeps only weak references to the attribute nodes it hands out: an attribute nobody holds any more
// is made afresh on its next read. name and path keep a held node unchanged; isDir, isFile, isPipe, fileSize,
// fileList and contents set their node anew on every read. "fileList" is a Map of OMFileSystem nodes, one per
// folder entry, so that a path can walk down a folder tree; it is refilled (in the same node) on every read.
// Nothing can be written: every access other than a read fails.
class OMFileSystem : public virtual OMNode {
public:
    // A new node for the path, which need not exist; one trailing separator is dropped.
    static std::shared_ptr<OMFileSystem> factoryFromFilePath(const std::string& path);
    explicit OMFileSystem(const std::string& path);
    ~OMFileSystem() override;

    // The path, with a trailing separator when it names an existing folder.
    virtual std::string getFilePath() const;

    // Live OMFileSystem nodes in the process.
    static uint64_t getOMFileSystemCount();
    // "contents", "fileList", "fileSize", "isDir", "isFile", "isPipe", "name", "path": ascending byte order.
    static const std::vector<std::string>& getAttributeNames();

    // GET reads the attribute; SET and GET_CREATE fail with an empty result.
    using OMNode::accessOMNodeResolved_yielding;
    void accessOMNodeResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                       const OMArgList& args, AccessType accessType, const std::string& attribute,
                                       OMNodePtr& result) override;
    // Reads one attribute; an unknown name fails without a log line.
    using OMNode::accessOMNodeReadOnlyResolved_yielding;
    void accessOMNodeReadOnlyResolved_yielding(const TaskPtr& task, bool& success, const OMScopePtr& scope,
                                               const OMArgList& args, const std::string& attribute,
                                               OMNodePtr& result) const override;

    // The attribute names.
    std::vector<std::string> getMapKeys() const override;
    std::shared_ptr<IOMNodeIterator> getNodeIterator() const override;
    size_t getSize() const override;
    // The type an attribute's node has when read; Undefined for any other name and for every index.
    OMType getType(const std::string& attribute) const override;
    OMType getType(size_t index) const override;
    OMType getType() const override;
    // The node stays marked, and its attribute nodes are never linked to it: linking them would read every
    // attribute, and through "fileList" the whole folder tree and every file in it. Unmarking only drops
    // the link to the node's own container.
    bool setIsDataStructure(bool value) override;

private:
    // The attribute nodes handed out last, as long as somebody else holds them.
    struct AttributeCache {
        std::weak_ptr<IOMNode> name;
        std::weak_ptr<IOMNode> path;
        std::weak_ptr<IOMNode> isDir;
        std::weak_ptr<IOMNode> isFile;
        std::weak_ptr<IOMNode> isPipe;
        std::weak_ptr<IOMNode> fileSize;
        std::weak_ptr<IOMNode> fileList;
        std::weak_ptr<IOMNode> contents;
    };

    std::string fPath;
    mutable AttributeCache fCache;

    static uint64_t fOMFileSystemCount;
};

} // namespace Qvl

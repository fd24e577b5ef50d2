// The iterator over the attributes of a file-system view node.
#pragma once
#include <memory>
#include <string>

#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

class OMFileSystem;

// Walks the attribute names in ascending byte order; the current child is the attribute read at the time it
// is asked for (a new Undefined node when the read fails, as "contents" of a folder does).
class OMFileSystemIterator : public IOMNodeIterator {
public:
    explicit OMFileSystemIterator(const std::shared_ptr<const OMFileSystem>& node);
    OMFileSystemIterator(const OMFileSystemIterator& other) = default;
    ~OMFileSystemIterator() override = default;

    bool atEnd() const override;
    // Attributes have no index: all bits set.
    size_t getIndex() const override;
    std::string getKey() const override;
    OMFileSystemIterator& operator++() override;
    OMNodePtr operator*() const override;
    // A copy standing on the current attribute; this iterator then advances.
    virtual OMFileSystemIterator operator++(int);

private:
    std::shared_ptr<const OMFileSystem> fOMFileSystem;
    size_t fPosition = 0;
};

} // namespace Qvl

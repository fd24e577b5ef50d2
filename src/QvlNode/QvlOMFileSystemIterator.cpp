// The iterator over the attributes of a file-system view node.
#include "QvlNode/QvlOMFileSystemIterator.h"

#include "QvlNode/QvlOMFileSystem.h"
#include "QvlNode/QvlOMStored.h"

namespace Qvl {

// Moves a position through the shared, sorted vector of attribute names and turns the current name
// into a node by a synchronous read of the view. The view is held strongly and so lives at least
// as long as the iterator.
OMFileSystemIterator::OMFileSystemIterator(const std::shared_ptr<const OMFileSystem>& node)
    : IOMNodeIterator(node), fOMFileSystem(node) {
    OMFileSystem::getAttributeNames();
}

bool OMFileSystemIterator::atEnd() const {
    return !fOMFileSystem || fPosition >= OMFileSystem::getAttributeNames().size();
}

size_t OMFileSystemIterator::getIndex() const { return static_cast<size_t>(-1); }

std::string OMFileSystemIterator::getKey() const {
    if (atEnd()) return std::string();
    return OMFileSystem::getAttributeNames()[fPosition];
}

OMFileSystemIterator& OMFileSystemIterator::operator++() {
    if (!atEnd()) ++fPosition;
    return *this;
}

OMNodePtr OMFileSystemIterator::operator*() const {
    if (atEnd()) return nullptr;
    OMNodePtr result;
    const std::string& attribute = OMFileSystem::getAttributeNames()[fPosition];
    // Each dereference reads anew, so taking the child of "fileList" twice scans the folder twice.
    if (fOMFileSystem->accessOMNodeReadOnlyResolved(OMScopePtr(), OMArgList(), attribute, result) && result) {
        return result;
    }
    // A failed read does not end the walk; the caller gets a placeholder and can advance to the
    // next attribute.
    return OMStored::undefinedFactory();
}

OMFileSystemIterator OMFileSystemIterator::operator++(int) {
    OMFileSystemIterator before(*this);
    ++(*this);
    return before;
}

} // namespace Qvl

// Deep copy and cloning of stored nodes: setTo, cloneFactory and clone, with the nest level that says how
// many container levels are copied child by child.
#include "QvlNode/QvlOMStored.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlObject/QvlGUID.h"
#include "QvlTask/QvlLongWork.h"

namespace Qvl {

namespace {

// A copy walks into one container per level; a deeper tree, or a container that holds itself, stops the
// walk with a logged line instead of exhausting the stack or never ending.
constexpr size_t MAX_COPY_DEPTH = 1000;

// The source containers being copied child by child, outermost first, and whether the copy under way met a
// container deeper than the limit.
struct CopyWalk {
    std::vector<const IOMNode*> path;
    bool tooDeep = false;
};

CopyWalk& copyWalk() {
    // Never destroyed: copies may still run in other static destructors at exit.
    static CopyWalk* walk = new CopyWalk();
    return *walk;
}

// Enters a source container on the copy path, or refuses it. A container that holds itself is copied once,
// with Undefined where it comes again; a copy that meets a container deeper than the limit is not whole,
// and fails as a whole (tooDeep): its value is an Error, so that no copy stands for the value with its
// deeper part cut off.
class CopyPathEntry {
public:
    explicit CopyPathEntry(const IOMNode& container) {
        CopyWalk& walk = copyWalk();
        std::vector<const IOMNode*>& path = walk.path;
        // The outermost container of a copy starts it afresh.
        if (path.empty()) walk.tooDeep = false;
        if (path.size() >= MAX_COPY_DEPTH) {
            OMNode::logScriptError(OMNode::COPY_TOO_DEEP_TEXT);
            walk.tooDeep = true;
            return;
        }
        if (std::find(path.begin(), path.end(), &container) != path.end()) {
            LOG_ERROR("copy stopped: the container holds itself");
            return;
        }
        path.push_back(&container);
        fEntered = true;
    }
    ~CopyPathEntry() {
        if (fEntered) copyWalk().path.pop_back();
    }
    CopyPathEntry(const CopyPathEntry&) = delete;
    CopyPathEntry& operator=(const CopyPathEntry&) = delete;

    bool isEntered() const { return fEntered; }

private:
    bool fEntered = false;
};

// The nest level of the children of a copied container: one less, except that 0 (share below the top
// when allowed) and all bits set (copy everything) stay as they are.
size_t childNestLevel(size_t cloneNestLevel) {
    if (cloneNestLevel == 0 || cloneNestLevel == static_cast<size_t>(-1)) return cloneNestLevel;
    return cloneNestLevel - 1;
}

// This node as a handle of its own, for the data-structure links of the copied children.
std::shared_ptr<OMStored> selfHandle(OMStored& node) {
    const OMNodePtr owner = node.weak_from_this().lock();
    if (!owner) return nullptr;
    return std::shared_ptr<OMStored>(owner, &node);
}

} // namespace

// Copies the Array value of `fromOMNode` into `target`, which has been reset. `ended` tells that a message
// of its own has already reported the failure.
static bool copyArrayInto(OMStored& target, const IOMNode& fromOMNode, const OMStored* fromStored,
                          size_t cloneNestLevel, bool& ended) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fromStored && !target.isDataStructure() && cloneNestLevel == 0) {
            // Level 0 of a plain stored source: both nodes hold the same vector.
            retVal = target.set(fromStored->getArray());
            QVL_LEAVE
        }
        const CopyPathEntry pathEntry(fromOMNode);
        // The refusal has logged its own line.
        ended = true;
        if (!pathEntry.isEntered()) QVL_LEAVE
        ended = false;
        if (!target.setEmptyArray()) QVL_LEAVE
        const std::shared_ptr<IOMNodeIterator> arrayIterator = fromOMNode.getNodeIterator();
        if (!arrayIterator) QVL_LEAVE
        ended = true;
        const std::shared_ptr<OMStored> thisNode = selfHandle(target);
        SANITY_CHECK(thisNode);
        const OMNodePtr parent = thisNode;
        const OMArgList& elements = target.getArray();
        elements->reserve(fromOMNode.getSize());
        const size_t childLevel = childNestLevel(cloneNestLevel);
        const bool linkChildren = target.isDataStructure();
        size_t counter = 0;
        for (; !arrayIterator->atEnd(); ++(*arrayIterator)) {
            // A long copy looks for a time-out or a termination now and then, and gives up quietly.
            if (counter % LongWork::CHECK_ELEMENTS == LongWork::CHECK_ELEMENTS - 1 && LongWork::mustStop()) QVL_LEAVE
            SANITY_CHECK(*(*arrayIterator));
            const OMNodePtr child = *(*arrayIterator);
            std::shared_ptr<OMStored> copy = OMStored::undefinedFactory();
            if (!copy) continue;
            // A child too deep to copy whole fails the copy; its line is logged.
            if (!copy->setTo(*child, childLevel) && copyWalk().tooDeep) QVL_LEAVE
            if (linkChildren) copy->setDataStructureParent(parent, std::to_string(counter));
            elements->push_back(std::move(copy));
            ++counter;
        }
        QVL_LEAVE_IF_LEFT
        ended = false;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// The same for a Map value; children whose key the copied permissions do not let write are left out.
static bool copyMapInto(OMStored& target, const IOMNode& fromOMNode, const OMStored* fromStored,
                        size_t cloneNestLevel, bool& ended) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fromStored && !target.isDataStructure() && cloneNestLevel == 0) {
            retVal = target.set(fromStored->getMap());
            QVL_LEAVE
        }
        const CopyPathEntry pathEntry(fromOMNode);
        ended = true;
        if (!pathEntry.isEntered()) QVL_LEAVE
        ended = false;
        if (!target.setEmptyMap()) QVL_LEAVE
        const std::shared_ptr<IOMNodeIterator> mapIterator = fromOMNode.getNodeIterator();
        if (!mapIterator) QVL_LEAVE
        ended = true;
        const std::shared_ptr<OMStored> thisNode = selfHandle(target);
        SANITY_CHECK(thisNode);
        const OMNodePtr parent = thisNode;
        const std::shared_ptr<OMMap>& entries = target.getMap();
        const size_t childLevel = childNestLevel(cloneNestLevel);
        const bool linkChildren = target.isDataStructure();
        size_t counter = 0;
        for (; !mapIterator->atEnd(); ++(*mapIterator)) {
            if (++counter % LongWork::CHECK_ELEMENTS == 0 && LongWork::mustStop()) QVL_LEAVE
            const OMNodePtr copyFrom = *(*mapIterator);
            SANITY_CHECK(copyFrom);
            std::shared_ptr<OMStored> copy = OMStored::undefinedFactory();
            if (!copy) continue;
            if (!copy->setTo(*copyFrom, childLevel) && copyWalk().tooDeep) QVL_LEAVE
            std::string key = mapIterator->getKey();
            if (linkChildren) copy->setDataStructureParent(parent, key);
            if ((target.getAttrPermissions(key) & OMStored::PERMISSION_WRITE) == 0) {
                LOG_ERROR("not permitted -- need PERMISSION_WRITE");
                continue;
            }
            // Sources walk their keys in ascending order, so the end is the right place as a rule.
            entries->insert_or_assign(entries->end(), std::move(key), std::move(copy));
        }
        QVL_LEAVE_IF_LEFT
        ended = false;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::setTo(const IOMNode& fromOMNode, size_t cloneNestLevel) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (&fromOMNode == static_cast<const IOMNode*>(this)) {
            retVal = true;
            QVL_LEAVE
        }
        // The source may live only inside this node's own containers (a = a[0]): they stay alive until the
        // copy is done.
        const OMArgList keepArray = fArray;
        const std::shared_ptr<OMMap> keepMap = fMap;
        SANITY_CHECK(setUndefined());
        fIsDataStructure = fromOMNode.isDataStructure();
        const OMStored* fromStored = fromOMNode.asStoredNode();
        if (fromStored && (hasAttrPermissions() || fromStored->hasAttrPermissions())) {
            copyAttrPermissionsFrom(*fromStored);
        }

        bool success = false;
        bool ended = false;
        switch (fromOMNode.getType()) {
            case OMType::Undefined:
                success = true;
                break;
            case OMType::Null:
                success = setNull();
                break;
            case OMType::Bool:
                success = set(fromOMNode.getBool());
                break;
            case OMType::Date:
                success = setDate(fromOMNode.getDate());
                break;
            case OMType::Int:
                success = set(fromOMNode.getInt());
                break;
            case OMType::Float:
                success = set(fromOMNode.getFloat());
                break;
            case OMType::String:
                if (fromStored && fromStored->fString.size() >= LongWork::CHECK_BYTES) {
                    // A long text is copied in pieces; a copy given up for a time-out or a termination ends
                    // the copy without a message of its own.
                    std::string copied;
                    if (!LongWork::copy(copied, fromStored->fString)) {
                        ended = true;
                        break;
                    }
                    success = setMovedString(std::move(copied));
                    break;
                }
                success = fromStored ? set(fromStored->fString) : set(fromOMNode.getString());
                break;
            case OMType::Array:
                success = copyArrayInto(*this, fromOMNode, fromStored, cloneNestLevel, ended);
                break;
            case OMType::Map:
                success = copyMapInto(*this, fromOMNode, fromStored, cloneNestLevel, ended);
                break;
            case OMType::Expression:
                success = set(fromOMNode.getExpression());
                break;
            case OMType::Error:
                success = setError();
                break;
            case OMType::Function:
                success = set(fromOMNode.getFunctionSignature(), fromOMNode.getExpression());
                break;
            case OMType::NaN:
                success = setNaN();
                break;
            case OMType::GUID:
                // GUIDs are interned and immutable: the copy holds the same GUID object.
                success = setGUID(fromOMNode.getGUID());
                break;
            default:
                LOG_ERROR("unexpected type");
                break;
        }
        if (ended) {
            // A copy too deep to make whole has logged its line, and ends in its outermost container, whose
            // value is then an Error.
            CopyWalk& walk = copyWalk();
            if (walk.tooDeep && walk.path.empty()) {
                walk.tooDeep = false;
                retVal = setError();
            }
            QVL_LEAVE
        }
        SANITY_CHECK(success);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OMStored> OMStored::cloneFactory(const IOMNode& fromOMNode, size_t cloneNestLevel) {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        // A stored number or truth value, the operand an operator copies most: the new node takes what setTo
        // would give it (the data-structure mark, the permissions, the type and the value) field by field.
        const OMStored* const fromStored = fromOMNode.asStoredNode();
        if (fromStored && (fromStored->fType == OMType::Int || fromStored->fType == OMType::Float ||
                           fromStored->fType == OMType::Bool)) {
            retVal = undefinedFactory();
            retVal->fIsDataStructure = fromStored->fIsDataStructure;
            if (fromStored->hasAttrPermissions()) retVal->copyAttrPermissionsFrom(*fromStored);
            retVal->fType = fromStored->fType;
            if (fromStored->fType == OMType::Int) retVal->fUnion.fInt = fromStored->fUnion.fInt;
            if (fromStored->fType == OMType::Float) retVal->fUnion.fFloat = fromStored->fUnion.fFloat;
            if (fromStored->fType == OMType::Bool) retVal->fUnion.fBool = fromStored->fUnion.fBool;
            QVL_LEAVE
        }
        retVal = undefinedFactory();
        SANITY_CHECK(retVal);
        SANITY_CHECK(retVal->setTo(fromOMNode, cloneNestLevel));
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<OMStored> OMStored::cloneFactory(const OMNodePtr& fromOMNode, size_t cloneNestLevel) {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(fromOMNode);
        retVal = cloneFactory(*fromOMNode, cloneNestLevel);
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMStored::clone(size_t cloneNestLevel) const { return cloneFactory(*this, cloneNestLevel); }

} // namespace Qvl

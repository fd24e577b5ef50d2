// The stored value node: construction and release, factories, typed getters and setters, the Array and
// Map payloads, iteration hooks and per-attribute permissions.
#include "QvlNode/QvlOMStored.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlFunctionSignature.h"
#include "QvlNode/QvlOMStoredNodeIterator.h"
#include "QvlObject/QvlGUID.h"
#include "QvlTask/QvlLongWork.h"
#include "QvlUtils/QvlBlockPool.h"

namespace Qvl {

int64_t OMStored::fOMStoredCount = 0;

namespace {

// Lets the factories make node and control block in one allocation although the constructor is protected.
class OMStoredInstance final : public OMStored {
public:
    OMStoredInstance() = default;
};

// Releasing a node releases its children, and theirs: a deep tree would be torn down by a recursion as
// deep as the tree. Up to this depth nodes release their payloads directly; below it a node hands the
// children it alone holds to the deferred list, which the outermost release empties one node at a time.
constexpr uint32_t DIRECT_RELEASE_DEPTH = 200;
uint32_t sReleaseDepth = 0;

std::vector<OMNodePtr>& deferredReleases() {
    // Never destroyed: nodes may still be released by other static destructors at exit.
    static std::vector<OMNodePtr>* list = new std::vector<OMNodePtr>();
    return *list;
}

} // namespace

OMStored::OMStored() { ++fOMStoredCount; }

OMStored::~OMStored() {
    --fOMStoredCount;
    if (fType == OMType::GUID && fUnion.fGUID) fUnion.fGUID->letGo();
    if (!fArray && !fMap) return;
    std::vector<OMNodePtr>& deferred = deferredReleases();
    if (sReleaseDepth >= DIRECT_RELEASE_DEPTH) {
        // Only children that this container alone keeps alive would be destroyed further down.
        if (fArray && fArray.use_count() == 1) {
            for (OMNodePtr& child : *fArray) {
                if (child && child.use_count() == 1) deferred.push_back(std::move(child));
            }
        }
        if (fMap && fMap.use_count() == 1) {
            for (auto& entry : *fMap) {
                if (entry.second && entry.second.use_count() == 1) deferred.push_back(std::move(entry.second));
            }
        }
        fArray.reset();
        fMap.reset();
        return;
    }
    ++sReleaseDepth;
    fArray.reset();
    fMap.reset();
    if (sReleaseDepth == 1) {
        while (!deferred.empty()) {
            OMNodePtr next = std::move(deferred.back());
            deferred.pop_back();
            next.reset();
        }
    }
    --sReleaseDepth;
}

int64_t OMStored::getOMStoredCount() { return fOMStoredCount; }

// --- factories ---------------------------------------------------------------------------------------------

std::shared_ptr<OMStored> OMStored::undefinedFactory() {
    // Node and handle in one block from the per-thread pool: the evaluator makes and drops a node for most
    // operations it runs.
    std::shared_ptr<OMStored> retVal = std::allocate_shared<OMStoredInstance>(PoolAllocator<OMStoredInstance>());
    QVL_BLOCK_BEGIN
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

// The common shape of the factories: a new Undefined node, then one setter whose failure is logged with
// the setter call as written; the node is returned either way.
#define QVL_STORED_FACTORY(setterCall)          \
    std::shared_ptr<OMStored> retVal;           \
    QVL_BLOCK_BEGIN                             \
        retVal = undefinedFactory();            \
        SANITY_CHECK(retVal);                   \
        SANITY_CHECK(setterCall);               \
    QVL_BLOCK_END                               \
    return retVal;

std::shared_ptr<OMStored> OMStored::nullFactory() { QVL_STORED_FACTORY(retVal->setNull()) }
std::shared_ptr<OMStored> OMStored::nanFactory() { QVL_STORED_FACTORY(retVal->setNaN()) }
std::shared_ptr<OMStored> OMStored::errorFactory() { QVL_STORED_FACTORY(retVal->setError()) }
std::shared_ptr<OMStored> OMStored::arrayFactory() { QVL_STORED_FACTORY(retVal->setEmptyArray()) }
std::shared_ptr<OMStored> OMStored::mapFactory() { QVL_STORED_FACTORY(retVal->setEmptyMap()) }
std::shared_ptr<OMStored> OMStored::dateFactory(int64_t d) { QVL_STORED_FACTORY(retVal->setDate(d)) }
std::shared_ptr<OMStored> OMStored::factory(const std::string& str) { QVL_STORED_FACTORY(retVal->set(str)) }
std::shared_ptr<OMStored> OMStored::factory(const std::shared_ptr<OMMap>& map) {
    QVL_STORED_FACTORY(retVal->set(map))
}
std::shared_ptr<OMStored> OMStored::factory(const OMArgList& array) { QVL_STORED_FACTORY(retVal->set(array)) }
std::shared_ptr<OMStored> OMStored::factory(const std::shared_ptr<FunctionSignature>& functionSignature,
                                            const std::shared_ptr<OMExpression>& expression) {
    QVL_STORED_FACTORY(retVal->set(functionSignature, expression))
}
std::shared_ptr<OMStored> OMStored::factory(const std::shared_ptr<OMExpression>& expression) {
    QVL_STORED_FACTORY(retVal->set(expression))
}
std::shared_ptr<OMStored> OMStored::factory(const IOMNode& fromOMNode) {
    QVL_STORED_FACTORY(retVal->set(fromOMNode))
}
std::shared_ptr<OMStored> OMStored::factory(const char* str) { QVL_STORED_FACTORY(retVal->set(str)) }
std::shared_ptr<OMStored> OMStored::factory(int64_t i) { QVL_STORED_FACTORY(retVal->set(i)) }
std::shared_ptr<OMStored> OMStored::factory(bool b) { QVL_STORED_FACTORY(retVal->set(b)) }

std::shared_ptr<OMStored> OMStored::factory(double d) {
    if (std::isnan(d)) return nanFactory();
    QVL_STORED_FACTORY(retVal->set(d))
}

#undef QVL_STORED_FACTORY

// --- literal values ----------------------------------------------------------------------------------------
//
// The type and payload written straight into the new node: what the setters' reset would release is not
// there yet. (The pool's allocation throws rather than giving no node.)

std::shared_ptr<OMStored> OMStored::literalIntFactory(int64_t i) {
    std::shared_ptr<OMStored> node = undefinedFactory();
    node->fType = OMType::Int;
    node->fUnion.fInt = i;
    return node;
}

std::shared_ptr<OMStored> OMStored::literalFloatFactory(double d) {
    std::shared_ptr<OMStored> node = undefinedFactory();
    node->fType = OMType::Float;
    node->fUnion.fFloat = d;
    return node;
}

std::shared_ptr<OMStored> OMStored::literalBoolFactory(bool b) {
    std::shared_ptr<OMStored> node = undefinedFactory();
    node->fType = OMType::Bool;
    node->fUnion.fBool = b;
    return node;
}

std::shared_ptr<OMStored> OMStored::literalTextFactory(std::string_view text) {
    std::shared_ptr<OMStored> node = undefinedFactory();
    node->fType = OMType::String;
    node->fString.assign(text.data(), text.size());
    return node;
}

std::shared_ptr<OMStored> OMStored::literalNullFactory() {
    std::shared_ptr<OMStored> node = undefinedFactory();
    node->fType = OMType::Null;
    return node;
}

std::shared_ptr<OMStored> OMStored::literalArrayFactory(OMArray&& elements) {
    std::shared_ptr<OMStored> node = undefinedFactory();
    node->fType = OMType::Array;
    node->fArray = std::make_shared<OMArray>(std::move(elements));
    return node;
}

std::shared_ptr<OMStored> OMStored::rewrapFactory(IOMNode& node) {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        if (OMStored* stored = node.asStoredNode()) {
            retVal = stored->getOMStoredPtr();
            QVL_LEAVE
        }
        retVal = undefinedFactory();
        SANITY_CHECK(retVal);
        SANITY_CHECK_AS("retVal->set(fromOMNode)", retVal->set(node));
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<const OMStored> OMStored::rewrapFactory(const IOMNode& node) {
    std::shared_ptr<const OMStored> retVal;
    QVL_BLOCK_BEGIN
        if (const OMStored* stored = node.asStoredNode()) {
            const std::shared_ptr<const IOMNode> owner = stored->weak_from_this().lock();
            if (owner) retVal = std::shared_ptr<const OMStored>(owner, stored);
            QVL_LEAVE
        }
        std::shared_ptr<OMStored> clone = undefinedFactory();
        SANITY_CHECK(clone);
        retVal = clone;
        SANITY_CHECK_AS("clone->set(fromOMNode)", clone->set(node));
    QVL_BLOCK_END
    return retVal;
}

// --- getters -----------------------------------------------------------------------------------------------

bool OMStored::getBool() const { return fType == OMType::Bool ? fUnion.fBool : false; }
int64_t OMStored::getDate() const { return fType == OMType::Date ? fUnion.fDate : 0; }
double OMStored::getFloat() const { return fType == OMType::Float ? fUnion.fFloat : 0.0; }
int64_t OMStored::getInt() const { return fType == OMType::Int ? fUnion.fInt : 0; }
std::string OMStored::getString() const { return fType == OMType::String ? fString : std::string(); }
std::shared_ptr<FunctionSignature> OMStored::getFunctionSignature() const { return functionSignature(); }

std::shared_ptr<OMExpression> OMStored::getExpression() const {
    std::shared_ptr<OMExpression> retVal;
    QVL_BLOCK_BEGIN
        if (fType != OMType::Expression && fType != OMType::Function) QVL_LEAVE
        SANITY_CHECK(fExpression);
        retVal = fExpression;
    QVL_BLOCK_END
    return retVal;
}

const GUIDClass* OMStored::getGUID() const {
    if (fType != OMType::GUID) return OMNode::getGUID();
    EXPECTED(fUnion.fGUID);
    if (!fUnion.fGUID) return GUIDClass::factoryFromValue(GUIDValue{});
    return fUnion.fGUID;
}

std::vector<std::string> OMStored::getMapKeys() const {
    std::vector<std::string> retVal;
    if (fType != OMType::Map || !fMap) return retVal;
    // The map keeps its keys in ascending byte order already.
    retVal.reserve(fMap->size());
    for (const auto& entry : *fMap) retVal.push_back(entry.first);
    return retVal;
}

std::shared_ptr<OMStored> OMStored::getOMStoredPtr() {
    std::shared_ptr<OMStored> retVal;
    QVL_BLOCK_BEGIN
        // Shares ownership with the node's own handle; no downcast through the virtual bases is needed.
        const OMNodePtr owner = weak_from_this().lock();
        if (owner) retVal = std::shared_ptr<OMStored>(owner, this);
        SANITY_CHECK(retVal);
    QVL_BLOCK_END
    return retVal;
}

size_t OMStored::getSize() const {
    if (fArray) return fArray->size();
    if (fMap) return fMap->size();
    return 0;
}

std::shared_ptr<IOMNodeIterator> OMStored::getNodeIterator() const {
    std::shared_ptr<const OMStored> self;
    const std::shared_ptr<const IOMNode> owner = weak_from_this().lock();
    if (owner) self = std::shared_ptr<const OMStored>(owner, this);
    return std::make_shared<OMStoredNodeIterator>(self);
}

bool OMStored::getArray(OMArray::const_iterator& it) const {
    if (fType != OMType::Array || !fArray) return false;
    it = fArray->cbegin();
    return true;
}

bool OMStored::getMap(OMMap::const_iterator& it) const {
    if (fType != OMType::Map || !fMap) return false;
    it = fMap->cbegin();
    return true;
}

bool OMStored::atEnd(const OMMap::const_iterator& position) const {
    if (fType != OMType::Map || !fMap) return true;
    return position == fMap->cend();
}

bool OMStored::atEnd(const OMArray::const_iterator& position) const {
    if (fType != OMType::Array || !fArray) return true;
    return position == fArray->cend();
}

// --- permissions -------------------------------------------------------------------------------------------

uint32_t OMStored::getAttrPermissions(const std::string& attribute) const {
    if (!hasAttrPermissions()) return PERMISSION_ALL;
    const AttrPermissions& permissions = *fRare->permissions;
    const auto it = permissions.find(attribute);
    return it == permissions.end() ? PERMISSION_ALL : it->second;
}

bool OMStored::setAttrPermissions(const std::string& attribute, uint32_t bits) {
    if (bits == PERMISSION_ALL) {
        if (hasAttrPermissionTable()) fRare->permissions->erase(attribute);
    } else {
        std::unique_ptr<AttrPermissions>& permissions = rareParts().permissions;
        if (!permissions) permissions = std::make_unique<AttrPermissions>();
        (*permissions)[attribute] = bits;
    }
    return true;
}

// --- containers --------------------------------------------------------------------------------------------

bool OMStored::push(const OMNodePtr& child) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        if (fType != OMType::Array) QVL_LEAVE
        SANITY_CHECK(fArray);
        fArray->push_back(child);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

OMNodePtr OMStored::pop() {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        if (fType != OMType::Array) {
            retVal = undefinedFactory();
            QVL_LEAVE
        }
        SANITY_CHECK(fArray);
        if (fArray->empty()) {
            retVal = undefinedFactory();
            QVL_LEAVE
        }
        retVal = std::move(fArray->back());
        fArray->pop_back();
    QVL_BLOCK_END
    return retVal;
}

// --- setters -----------------------------------------------------------------------------------------------

OMNodePtr OMStored::set(const OMNodePtr& from) { return OMNode::set(from); }
OMNodePtr OMStored::set(const IOMNode& from) { return OMNode::set(from); }

// The common shape of the typed setters: reset to Undefined, then the type and the payload.
#define QVL_STORED_SETTER(type, ...)            \
    bool retVal = false;                        \
    QVL_BLOCK_BEGIN                             \
        SANITY_CHECK(setUndefined());           \
        fType = (type);                         \
        __VA_ARGS__;                            \
        retVal = true;                          \
    QVL_BLOCK_END                               \
    return retVal;

bool OMStored::set(const std::shared_ptr<FunctionSignature>& functionSignature,
                   const std::shared_ptr<OMExpression>& expression) {
    // Copies first: the arguments may be this node's own handles, which the reset releases.
    std::shared_ptr<FunctionSignature> signature = functionSignature;
    std::shared_ptr<OMExpression> body = expression;
    QVL_STORED_SETTER(OMType::Function, rareParts().signature = std::move(signature); fExpression = std::move(body))
}
bool OMStored::set(const std::shared_ptr<OMExpression>& expression) {
    QVL_STORED_SETTER(OMType::Expression, fExpression = expression)
}
bool OMStored::set(const std::string& str) {
    // The node's own text given back to it: the reset would empty it first.
    if (&str == &fString) return fType == OMType::String || set(std::string(str));
    QVL_STORED_SETTER(OMType::String, fString = str)
}
bool OMStored::setMovedString(std::string&& str) {
    // A text that is this node's own is no text built for it: it keeps the copying setter's handling.
    if (&str == &fString) return set(str);
    QVL_STORED_SETTER(OMType::String, fString = std::move(str))
}
bool OMStored::appendToString(const char* data, size_t size) {
    if (fType != OMType::String) return false;
    const size_t oldSize = fString.size();
    const size_t newSize = oldSize + size;
    if (newSize > fString.capacity()) {
        // Twice the room, but no more than the longest text allowed needs.
        const size_t doubled = fString.capacity() > SIZE_MAX / 2 ? SIZE_MAX : 2 * fString.capacity();
        const size_t capacity = std::max(newSize, std::min(doubled, maxTextLength()));
        std::string grown;
        grown.reserve(capacity);
        if (!LongWork::append(grown, fString.data(), oldSize)) return false;
        fString.swap(grown);
    }
    if (!LongWork::append(fString, data, size)) {
        fString.resize(oldSize);
        return false;
    }
    return true;
}
bool OMStored::set(int64_t i) { QVL_STORED_SETTER(OMType::Int, fUnion.fInt = i) }
bool OMStored::set(double d) { QVL_STORED_SETTER(OMType::Float, fUnion.fFloat = d) }
bool OMStored::set(bool b) { QVL_STORED_SETTER(OMType::Bool, fUnion.fBool = b) }
bool OMStored::setDate(int64_t d) { QVL_STORED_SETTER(OMType::Date, fUnion.fDate = d) }
// The container and its handle's count in one block from the per-thread pool: every call makes a Map for its
// scope and an Array for its "arguments".
bool OMStored::setEmptyArray() {
    QVL_STORED_SETTER(OMType::Array, fArray = std::allocate_shared<OMArray>(PoolAllocator<OMArray>()))
}
bool OMStored::setEmptyMap() {
    QVL_STORED_SETTER(OMType::Map, fMap = std::allocate_shared<OMMap>(PoolAllocator<OMMap>()))
}
bool OMStored::setError() { QVL_STORED_SETTER(OMType::Error, (void)0) }
bool OMStored::setNaN() { QVL_STORED_SETTER(OMType::NaN, (void)0) }
bool OMStored::setNull() { QVL_STORED_SETTER(OMType::Null, (void)0) }

#undef QVL_STORED_SETTER

bool OMStored::set(const char* str) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(str);
        SANITY_CHECK(setUndefined());
        fType = OMType::String;
        fString = str;
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::set(const OMArgList& array) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(array);
        // The container may be held only through this node's own payload.
        OMArgList keep = array;
        SANITY_CHECK(setUndefined());
        fType = OMType::Array;
        fArray = std::move(keep);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::set(const std::shared_ptr<OMMap>& map) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(map);
        std::shared_ptr<OMMap> keep = map;
        SANITY_CHECK(setUndefined());
        fType = OMType::Map;
        fMap = std::move(keep);
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMStored::setGUID(const GUIDClass* guid) {
    // The reset keeps the payload invariants (no container handle on a GUID node). The node holds its GUID,
    // taken before the reset lets go of the one it had (which may be the same).
    const GUIDClass* held = guid ? guid : GUIDClass::factoryFromValue(GUIDValue{});
    held->hold();
    setUndefined();
    fType = OMType::GUID;
    fUnion.fGUID = held;
    return true;
}

} // namespace Qvl

// The node data value: building from text, content pass, equality, hash, display text and registration.
#include "QvlPath/QvlDataOM.h"

#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlSerializer/QvlISerializer.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

const std::string DataOM::TYPENAME = "DataOM";

std::shared_ptr<IObject> DataOM::factory(const OMNodePtr& omNode) {
    std::shared_ptr<IObject> data(new DataOM(omNode), DataOM::deleter, HandleAllocator());
    Object::registerObjectID(data);
    return data;
}

namespace {

bool holdsProgramWithin(const IOMNode& node, size_t depth) {
    const OMType type = node.getType();
    if (type == OMType::Expression || type == OMType::Function) return true;
    if (type != OMType::Array && type != OMType::Map) return false;
    const OMStored* const stored = node.asStoredNode();
    if (!stored) return false;
    if (depth >= OMNode::MAX_WALK_DEPTH) return true;
    if (const OMArgList& elements = stored->getArray()) {
        for (const OMNodePtr& element : *elements) {
            if (element && holdsProgramWithin(*element, depth + 1)) return true;
        }
    }
    if (const std::shared_ptr<OMMap>& entries = stored->getMap()) {
        for (const auto& entry : *entries) {
            if (entry.second && holdsProgramWithin(*entry.second, depth + 1)) return true;
        }
    }
    return false;
}

} // namespace

bool DataOM::holdsProgram(const IOMNode& node) { return holdsProgramWithin(node, 0); }

OMNodePtr DataOM::parseNode(const std::string& jsonString) {
    OMNodePtr retVal;
    QVL_BLOCK_BEGIN
        const std::shared_ptr<OMStored> omNode = OMStored::undefinedFactory();
        SANITY_CHECK(omNode);
        SANITY_CHECK(ParseTask::call(omNode, jsonString));
        // The text a program writes may nest deeper than the text it was read from (braces around a program that
        // stands as a value or as the branch of an if, parentheses its grouping needs), and every text is read up
        // to the same nesting cap: read near the cap, a program could write a text past it, which would not read
        // again. A value is taken only when what it writes reads again; plain data writes as it reads.
        if (holdsProgram(*omNode)) {
            const std::shared_ptr<OMStored> again = OMStored::undefinedFactory();
            SANITY_CHECK(again);
            if (!ParseTask::call(again, OMAccessor(omNode).stringify())) {
                LOG_ERROR("data value refused: the text it writes does not read again");
                QVL_LEAVE
            }
        }
        retVal = omNode;
    QVL_BLOCK_END
    return retVal;
}

std::shared_ptr<IObject> DataOM::factoryFromJSONStr(const std::string& jsonString) {
    const OMNodePtr omNode = parseNode(jsonString);
    if (!omNode) return nullptr;
    return factory(omNode);
}

std::shared_ptr<IObject> DataOM::factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj) {
    std::shared_ptr<IObject> retVal;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        retVal = factoryFromJSONStr(serializer->getString());
    QVL_BLOCK_END
    return retVal;
}

std::string DataOM::getJSONStr() const {
    if (!fOMNode) return std::string();
    return OMAccessor(fOMNode).stringify();
}

bool DataOM::serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                         const std::shared_ptr<IObject>& serializerObj) {
    bool retVal = false;
    QVL_BLOCK_BEGIN
        QVL_ASSIGN_SERIALIZER(serializer, serializerObj);
        if (serializeDeserialize == SerializeDeserialize::SERIALIZE) {
            retVal = serializer->putString(fOMNode ? getJSONStr() : std::string("null"));
        } else if (serializeDeserialize == SerializeDeserialize::DESERIALIZE) {
            OMNodePtr omNode = parseNode(serializer->getString());
            if (!omNode) QVL_LEAVE
            fOMNode = std::move(omNode);
            // The node changed: a hash taken before would no longer match equal objects.
            fHash = 0;
            retVal = true;
        } else {
            LOG_ERROR("no serializeDeserialize");
        }
    QVL_BLOCK_END
    return retVal;
}

uint64_t DataOM::hash() const {
    if (fHash == 0) fHash = fnv1a64(TYPENAME) ^ static_cast<uint64_t>(OMAccessor(fOMNode).hash());
    return fHash;
}

std::string DataOM::toString() const {
    if (!fOMNode) return Object::toString() + " OM = nullptr";
    return Object::toString() + " OM = " + Utils::quoteString(OMAccessor(fOMNode).toString(), '"');
}

bool DataOM::operator==(const IObject& other) const {
    const auto* otherOM = dynamic_cast<const DataOM*>(&other);
    if (!otherOM) return false;
    if (otherOM == this || fOMNode == otherOM->fOMNode) return true;
    if (!fOMNode || !otherOM->fOMNode) return false;
    return OMAccessor(fOMNode) == OMAccessor(otherOM->fOMNode);
}

bool DataOM::registerDeregisterClass(RegisterDeregister registerDeregister) {
    QVL_REGISTER_DEREGISTER_CLASS(registerDeregister, DeserializationFactory, DataOM, factoryFromSerialized)
}

void DataOM::deleter(DataOM* data) {
    if (data) data->fOMNode.reset();
    Data_abstract::deleter(data);
}

} // namespace Qvl

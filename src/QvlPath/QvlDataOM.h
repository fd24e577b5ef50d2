// A data value holding one object-model node, which travels as the node's JSON-like text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlNode/QvlIOMNode.h"

namespace Qvl {

// One node, possibly none. Its content on the wire is one value: the node's JSON-like text, or "null"
// without a node; reading it back parses the text into a new stored node, so a DataOM written without a
// node reads back holding the node the parser builds from "null".
class DataOM : public virtual Data_abstract {
public:
    static const std::string TYPENAME;

    // A new, ID-registered object holding the node (which may be empty).
    static std::shared_ptr<IObject> factory(const OMNodePtr& omNode);
    // A new object holding the node parsed from the text; empty when the text does not parse.
    static std::shared_ptr<IObject> factoryFromJSONStr(const std::string& jsonString);
    // Deserialization factory: a new object holding the node parsed from the next value.
    static std::shared_ptr<IObject> factoryFromSerialized(const std::shared_ptr<IObject>& serializerObj);
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);
    // Releases the node first, then the object's registrations.
    static void deleter(DataOM* data);

    // The JSON-like text of the node; empty without a node.
    virtual std::string getJSONStr() const;
    // Whether the node is a program (an Expression or a Function) or a stored Array or Map that holds one, at any
    // depth (one nested past OMNode::MAX_WALK_DEPTH counts as holding one). Its JSON-like text writes such a program
    // in a form of its own, which may nest deeper than the text it was read from.
    static bool holdsProgram(const IOMNode& node);
    // A copy of the handle of the held node.
    OMNodePtr getOMNode() const { return fOMNode; }

    bool serializeDeserializeContent(SerializeDeserialize serializeDeserialize,
                                     const std::shared_ptr<IObject>& serializerObj) override;
    // FNV-1a of "DataOM" XOR the node's hash (1122323 without a node), computed on first use and kept.
    uint64_t hash() const override;
    std::string toString() const override;
    std::string typeName() const override { return TYPENAME; }
    // Another DataOM holding the same node, or a node equal to this one's by the script's ==.
    bool operator==(const IObject& other) const override;

private:
    explicit DataOM(const OMNodePtr& omNode) : fOMNode(omNode) {}
    // A new stored node parsed from the text; empty (after a logged check) when it does not parse, or when it holds
    // a program whose JSON-like text does not parse again (an error line says so).
    static OMNodePtr parseNode(const std::string& jsonString);

    OMNodePtr fOMNode;
};

} // namespace Qvl

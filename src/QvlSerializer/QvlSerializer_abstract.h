// The common base of the serializers and the factories that hand them out by type name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlLogger/QvlCheck.h"
#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlISerializer.h"

namespace Qvl {

class Serializer_abstract : public virtual Object, public virtual ISerializer {
public:
    // The serializer every value line of the system goes through: a new "SimpleSerializer".
    static std::shared_ptr<IObject> defaultSerializerFactory();
    // A new serializer of the registered type; empty when no factory is registered under the name.
    static std::shared_ptr<IObject> serializerFactory(const std::string& typeName);

    // The object as a serializer, null when it is none.
    static ISerializer* asSerializer(const std::shared_ptr<IObject>& object);
    // The same object as a Serializer_abstract (which keeps a read's context), null when it is none.
    static Serializer_abstract* asSerializerContext(const std::shared_ptr<IObject>& object);

    // Writing into a text and reading from one in place, without a stream: a serializer that only knows
    // streams starts nothing and answers false, and the caller wraps the text in a stream. The text must
    // outlive the write (the read); the end calls are those of the stream forms.
    virtual bool startSerializeToText(std::string* /*text*/) { return false; }
    virtual bool startDeserializeFromText(const std::string* /*text*/) { return false; }

    // --- the context of one type-prefixed read ---
    // Asked before an object is made from a type name read from this serializer; `depth` is 0 for the value
    // read first and grows by one for each value read inside another. Without a filter every registered name
    // is made; text from another process is read with a filter that names the few classes a peer may send.
    using TypeFilter = bool (*)(const std::string& typeName, uint32_t depth);
    void setTypeFilter(TypeFilter filter) { fTypeFilter = filter; }
    TypeFilter getTypeFilter() const { return fTypeFilter; }
    // How many type-prefixed values are being read inside one another right now.
    uint32_t getNestingDepth() const { return fNestingDepth; }
    void enterNesting() { ++fNestingDepth; }
    void leaveNesting() {
        if (fNestingDepth > 0) --fNestingDepth;
    }
    // Set when a value was asked for that the input did not hold (a read past the end of the text): such a
    // value reads as empty, which a reader of outside text must not take for an empty value that was sent.
    bool wasReadPastEnd() const { return fReadPastEnd; }
    void clearReadPastEnd() { fReadPastEnd = false; }

protected:
    Serializer_abstract() = default;
    void markReadPastEnd() { fReadPastEnd = true; }

private:
    TypeFilter fTypeFilter = nullptr;
    uint32_t fNestingDepth = 0;
    bool fReadPastEnd = false;
};

} // namespace Qvl

// Declares `var` as the serializer that `obj` is; logs the ASSIGN_TYPED line and leaves the block when it is none.
#define QVL_ASSIGN_SERIALIZER(var, obj)                                                          \
    ::Qvl::ISerializer* var = ::Qvl::Serializer_abstract::asSerializer(obj);                    \
    if (!(var)) QVL_CHECK_FAIL(logError, "ASSIGN_TYPED failed: 'ISerializer " #var " = " #obj ";'")

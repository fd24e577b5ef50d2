// The interface through which values are written to and read from a stream of value lines.
#pragma once
#include <iosfwd>
#include <string>

#include "QvlObject/QvlIObject.h"

namespace Qvl {

class GUIDClass;

// A writer and reader of single values. The streams are owned by the caller; one write and one read may be
// open at the same time, each between its start and end call.
class ISerializer : public virtual IObject {
public:
    ~ISerializer() override = default;

    // Begins writing to the caller's stream; false for a null stream or while a write is open.
    virtual bool startSerialize(std::ostream* outputStream) = 0;
    // Ends the write; the stream is neither flushed nor closed.
    virtual bool endSerialize() = 0;
    // Writes one GUID value (an empty value for a null GUID).
    virtual bool putGUID(GUIDClass* guid) = 0;
    // Writes one text value.
    virtual bool putString(const std::string& str) = 0;

    // Begins reading from the caller's stream; false for a null stream or while a read is open.
    virtual bool startDeserialize(std::istream* inputStream) = 0;
    // Ends the read; false when input is left over.
    virtual bool endDeserialize() = 0;
    // The next value as a GUID; null for an empty value or when no value can be read. The name is shared
    // with the object's own GUID getter (const); on a non-const serializer this read is the one chosen.
    using IObject::getGUID;
    virtual GUIDClass* getGUID() = 0;
    // The next text value; empty when none can be read.
    virtual std::string getString() = 0;
    // True when a complete value is ready to be read.
    virtual bool isStringAvailable() = 0;
    // True when the input holds no further character.
    virtual bool atEnd() = 0;
};

} // namespace Qvl

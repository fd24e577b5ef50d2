// The line serializer: one escaped value per line, ended by a line feed.
#pragma once
#include <iosfwd>
#include <memory>
#include <string>

#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlSerializer_abstract.h"

namespace Qvl {

// Writes every value as its text escaped with `Utils::escapeSerializer` followed by one line feed, and reads
// such lines back. The escaping leaves no line feed or carriage return inside a value, so a line is a value.
// There is no header, count or terminator: the reader knows how many values to expect.
class SimpleSerializer : public virtual Serializer_abstract {
public:
    static const std::string TYPENAME;

    // A new, ID-registered serializer.
    static std::shared_ptr<IObject> factory();
    // Enters or removes `factory` as the plain factory under TYPENAME.
    static bool registerDeregisterClass(RegisterDeregister registerDeregister);

    std::string typeName() const override { return TYPENAME; }

    bool startSerialize(std::ostream* outputStream) override;
    bool endSerialize() override;
    bool putGUID(GUIDClass* guid) override;
    bool putString(const std::string& str) override;
    // Writes the text unchanged and one line feed.
    bool putRawString(const std::string& str);

    bool startDeserialize(std::istream* inputStream) override;
    bool endDeserialize() override;
    using Object::getGUID;
    GUIDClass* getGUID() override;
    std::string getString() override;
    bool isStringAvailable() override;
    bool atEnd() override;

private:
    SimpleSerializer() = default;

    std::ostream* fpOutputStream = nullptr; // not owned; set between startSerialize and endSerialize
    std::istream* fpInputStream = nullptr;  // not owned; set between startDeserialize and endDeserialize
    // The characters of the value line being read. A last line without its line feed stays here, so that a
    // later call completes it once more input has arrived; it also survives the end of a read.
    std::string fPendingLine;
    bool fIsLineReady = false; // fPendingLine is complete: its line feed was read
};

} // namespace Qvl

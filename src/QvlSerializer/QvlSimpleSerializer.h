// The line serializer: one escaped value per line, ended by a line feed.
#pragma once
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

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
    // Appends the values to the text instead of a stream.
    bool startSerializeToText(std::string* text) override;
    bool endSerialize() override;
    bool putGUID(GUIDClass* guid) override;
    bool putString(const std::string& str) override;
    // Writes the text unchanged and one line feed.
    bool putRawString(const std::string& str);

    bool startDeserialize(std::istream* inputStream) override;
    // Reads the lines of the text in place, found with one search per line.
    bool startDeserializeFromText(const std::string* text) override;
    bool endDeserialize() override;
    using Object::getGUID;
    GUIDClass* getGUID() override;
    std::string getString() override;
    bool isStringAvailable() override;
    bool atEnd() override;

private:
    SimpleSerializer() = default;
    // True while a read is open, from a stream or from a text.
    bool isReading() const { return fpInputStream != nullptr || fpInputText != nullptr; }
    // Marks the ready line as taken.
    void dropReadyLine();
    // Makes the line complete and ready, noting whether it needs unescaping.
    void setReadyLine(std::string_view line, bool hasEscape);

    std::ostream* fpOutputStream = nullptr; // not owned; set between startSerialize and endSerialize
    std::string* fpOutputText = nullptr;    // not owned; set between startSerializeToText and endSerialize
    std::istream* fpInputStream = nullptr;  // not owned; set between startDeserialize and endDeserialize
    // The text being read in place (not owned) and the first character not yet taken; set between
    // startDeserializeFromText and endDeserialize.
    const std::string* fpInputText = nullptr;
    size_t fInputPosition = 0;
    // The characters of a value line read in pieces. A last line without its line feed stays here, so that a
    // later call completes it once more input has arrived; it also survives the end of a read.
    std::string fPendingLine;
    // The value line ready to be taken: a part of the text read in place, or fPendingLine.
    std::string_view fReadyLine;
    bool fIsLineReady = false;         // fReadyLine is complete: its line feed was read
    bool fReadyLineHasEscape = false;  // fReadyLine holds a backslash, so it must be unescaped
};

} // namespace Qvl

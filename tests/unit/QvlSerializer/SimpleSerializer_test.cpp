// The line serializer: value lines, reading partial input, misuse, GUID values and its factory.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QvlObject/QvlGUID.h"
#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlSerializer_abstract.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl;

class SimpleSerializerTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        fObject = SimpleSerializer::factory();
        fSerializer = std::dynamic_pointer_cast<SimpleSerializer>(fObject);
        ASSERT_TRUE(fSerializer);
    }

    std::string write(const std::vector<std::string>& values) {
        std::ostringstream out;
        EXPECT_TRUE(fSerializer->startSerialize(&out));
        for (const auto& v : values) EXPECT_TRUE(fSerializer->putString(v));
        EXPECT_TRUE(fSerializer->endSerialize());
        return out.str();
    }

    std::shared_ptr<IObject> fObject;
    std::shared_ptr<SimpleSerializer> fSerializer;
};

std::string allBytes() {
    std::string s;
    for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
    return s;
}

TEST_F(SimpleSerializerTest, WritesOneEscapedValuePerLine) {
    struct Case {
        std::vector<std::string> values;
        std::string text;
    } cases[] = {
        {{"abc", "", "def"}, "abc\n\ndef\n"},
        {{"a\nb"}, "a\\nb\n"},
        {{"\r\n"}, "\\r\\n\n"},
        {{std::string("x\0y", 3)}, "x\\zy\n"},
        {{"\x07\x08\x1b"}, "\\b\\<\\!\n"},
        {{"say \"hi\" 'x' \\"}, "say \\\"hi\\\" \\'x\\' \\\\\n"},
        {{"\xC3\xA9-\x7F"}, "\xC3\xA9-\x7F\n"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(write(c.values), c.text);
}

TEST_F(SimpleSerializerTest, ValuesReadBackExactly) {
    std::string controls;
    for (int c = 0; c < 32; ++c) controls.push_back(static_cast<char>(c));
    const std::vector<std::string> values = {"abc", "", "def", "a\nb", controls, allBytes(), "\\", "\\n"};
    const std::string text = write(values);
    // Only the line ends of the values themselves remain, and no carriage return at all.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<std::ptrdiff_t>(values.size()));
    EXPECT_EQ(text.find('\r'), std::string::npos);

    std::istringstream in(text);
    ASSERT_TRUE(fSerializer->startDeserialize(&in));
    for (const auto& v : values) {
        EXPECT_FALSE(fSerializer->atEnd());
        EXPECT_EQ(fSerializer->getString(), v);
    }
    EXPECT_TRUE(fSerializer->atEnd());
    EXPECT_EQ(fSerializer->getString(), "");
    EXPECT_TRUE(fSerializer->endDeserialize());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SimpleSerializerTest, ReadsLinesAsWritten) {
    struct Case {
        std::string text;
        std::vector<std::string> values;
    } cases[] = {
        // A carriage return before the line feed belongs to the value.
        {"a\r\nb\n", {"a\r", "b"}},
        // An unknown code yields its character; a lone escape character at the end is dropped.
        {"\\q\nx\\\n", {"q", "x"}},
        {"\n\n", {"", ""}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        ASSERT_TRUE(fSerializer->startDeserialize(&in));
        for (const auto& v : c.values) {
            EXPECT_TRUE(fSerializer->isStringAvailable());
            EXPECT_EQ(fSerializer->getString(), v) << c.text;
        }
        EXPECT_TRUE(fSerializer->endDeserialize());
    }
}

TEST_F(SimpleSerializerTest, AtEndDoesNotCountTheLineAlreadyTaken) {
    std::istringstream in("last\n");
    ASSERT_TRUE(fSerializer->startDeserialize(&in));
    EXPECT_FALSE(fSerializer->atEnd());
    EXPECT_TRUE(fSerializer->isStringAvailable());
    EXPECT_TRUE(fSerializer->isStringAvailable()); // the ready line is kept, nothing more is read
    EXPECT_TRUE(fSerializer->atEnd());
    EXPECT_EQ(fSerializer->getString(), "last");
    EXPECT_TRUE(fSerializer->endDeserialize());
}

TEST_F(SimpleSerializerTest, UnterminatedLineWaitsForMoreInput) {
    std::istringstream first("abc");
    ASSERT_TRUE(fSerializer->startDeserialize(&first));
    EXPECT_FALSE(fSerializer->isStringAvailable());
    EXPECT_EQ(fSerializer->getString(), "");
    // Every character went into the pending line, so nothing is left over.
    EXPECT_TRUE(fSerializer->endDeserialize());

    // The pending line survives the end of the read and is completed by the next input.
    std::istringstream second("def\nghi\n");
    ASSERT_TRUE(fSerializer->startDeserialize(&second));
    EXPECT_EQ(fSerializer->getString(), "abcdef");
    EXPECT_EQ(fSerializer->getString(), "ghi");
    EXPECT_TRUE(fSerializer->endDeserialize());

    // Input appended to the same stream after its end had been reached completes the line as well.
    std::stringstream growing;
    growing << "par";
    ASSERT_TRUE(fSerializer->startDeserialize(&growing));
    EXPECT_FALSE(fSerializer->isStringAvailable());
    growing << "tial\n";
    EXPECT_EQ(fSerializer->getString(), "partial");
    EXPECT_TRUE(fSerializer->endDeserialize());
}

TEST_F(SimpleSerializerTest, LeftOverInputFailsTheEndOfTheRead) {
    std::istringstream in("one\ntwo\n");
    ASSERT_TRUE(fSerializer->startDeserialize(&in));
    EXPECT_EQ(fSerializer->getString(), "one");
    EXPECT_FALSE(fSerializer->endDeserialize());
    EXPECT_TRUE(logged("not at inputStream.eof()"));
    // The stream was released all the same: a new read can start.
    std::istringstream next("x\n");
    EXPECT_TRUE(fSerializer->startDeserialize(&next));
}

TEST_F(SimpleSerializerTest, GUIDValues) {
    GUIDClass* guid = GUIDClass::randomFactory();
    std::ostringstream out;
    ASSERT_TRUE(fSerializer->startSerialize(&out));
    EXPECT_TRUE(fSerializer->putGUID(nullptr));
    EXPECT_TRUE(fSerializer->putGUID(guid));
    EXPECT_TRUE(fSerializer->endSerialize());
    EXPECT_EQ(out.str(), "\n" + guid->toString() + "\n");

    std::istringstream in(out.str());
    ASSERT_TRUE(fSerializer->startDeserialize(&in));
    EXPECT_EQ(fSerializer->getGUID(), nullptr);
    EXPECT_EQ(fSerializer->getGUID(), guid); // interned: the very same object
    EXPECT_EQ(fSerializer->getGUID(), nullptr);
    EXPECT_TRUE(fSerializer->endDeserialize());
}

TEST_F(SimpleSerializerTest, MisuseIsRefusedAndLogged) {
    std::ostringstream first, second;
    EXPECT_FALSE(fSerializer->startSerialize(nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'outputStream' evaluates to false"));
    ASSERT_TRUE(fSerializer->startSerialize(&first));
    EXPECT_FALSE(fSerializer->startSerialize(&second));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fpOutputStream' evaluates to false"));
    EXPECT_TRUE(fSerializer->putString("v"));
    EXPECT_EQ(first.str(), "v\n");
    EXPECT_EQ(second.str(), "");
    EXPECT_TRUE(fSerializer->endSerialize());

    clearLogLines();
    EXPECT_FALSE(fSerializer->putString("v"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'fpOutputStream' evaluates to false"));
    EXPECT_TRUE(logged("failed to write str"));
    EXPECT_FALSE(fSerializer->putGUID(nullptr));
    EXPECT_TRUE(logged("failed to write guid"));
    EXPECT_FALSE(fSerializer->putRawString("v"));

    std::istringstream in1("a\n"), in2("b\n");
    EXPECT_FALSE(fSerializer->startDeserialize(nullptr));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'inputStream' evaluates to false"));
    ASSERT_TRUE(fSerializer->startDeserialize(&in1));
    EXPECT_FALSE(fSerializer->startDeserialize(&in2));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fpInputStream' evaluates to false"));
    EXPECT_EQ(fSerializer->getString(), "a");
    EXPECT_TRUE(fSerializer->endDeserialize());

    clearLogLines();
    EXPECT_FALSE(fSerializer->isStringAvailable());
    EXPECT_EQ(fSerializer->getString(), "");
    EXPECT_EQ(fSerializer->getGUID(), nullptr);
    EXPECT_TRUE(fSerializer->atEnd());
    EXPECT_EQ(loggedCount("SANITY_CHECK failed: 'fpInputStream' evaluates to false"), 4u);
    EXPECT_FALSE(fSerializer->endDeserialize());
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'inputStream' evaluates to false"));
}

TEST_F(SimpleSerializerTest, WriteAndReadMayBeOpenTogether) {
    std::ostringstream out;
    std::istringstream in("x\n");
    ASSERT_TRUE(fSerializer->startSerialize(&out));
    ASSERT_TRUE(fSerializer->startDeserialize(&in));
    EXPECT_TRUE(fSerializer->putString(fSerializer->getString() + "y"));
    EXPECT_TRUE(fSerializer->endDeserialize());
    EXPECT_TRUE(fSerializer->endSerialize());
    EXPECT_EQ(out.str(), "xy\n");
}

// Reading a text in place answers exactly as reading a stream over the same text: the values, the end of
// input, a line left unterminated (kept and completed by the next read, in either form), left-over input.
TEST_F(SimpleSerializerTest, TextReadInPlaceAnswersAsTheStreamRead) {
    std::shared_ptr<IObject> otherObject = SimpleSerializer::factory();
    auto inPlace = std::dynamic_pointer_cast<SimpleSerializer>(otherObject);
    ASSERT_TRUE(inPlace);
    // Each read: the text, the values taken from it (beyond the last one the reads run past the end).
    struct Read {
        std::string text;
        int values;
    };
    const std::vector<std::vector<Read>> cases = {
        {{"abc\n\ndef\n", 3}},
        {{"a\\nb\\\nx\\q\n", 2}},
        {{"", 1}},
        {{"\n", 1}},
        {{"one\ntwo\n", 1}},
        {{"abc", 1}, {"def\nghi\n", 2}},
        {{"ab", 0}, {"c", 0}, {"\nrest\n", 2}},
        {{"x\ny", 2}, {"\n", 1}},
    };
    for (const auto& reads : cases) {
        for (const Read& read : reads) {
            std::istringstream in(read.text);
            ASSERT_TRUE(fSerializer->startDeserialize(&in));
            ASSERT_TRUE(inPlace->startDeserializeFromText(&read.text));
            for (int k = 0; k < read.values; ++k) {
                EXPECT_EQ(inPlace->atEnd(), fSerializer->atEnd()) << read.text;
                EXPECT_EQ(inPlace->isStringAvailable(), fSerializer->isStringAvailable()) << read.text;
                EXPECT_EQ(inPlace->getString(), fSerializer->getString()) << read.text;
            }
            EXPECT_EQ(inPlace->atEnd(), fSerializer->atEnd()) << read.text;
            EXPECT_EQ(inPlace->wasReadPastEnd(), fSerializer->wasReadPastEnd()) << read.text;
            EXPECT_EQ(inPlace->endDeserialize(), fSerializer->endDeserialize()) << read.text;
        }
        // Whatever a case left pending is taken, so that the next case starts afresh.
        for (SimpleSerializer* serializer : {fSerializer.get(), inPlace.get()}) {
            const std::string newline = "\n";
            ASSERT_TRUE(serializer->startDeserializeFromText(&newline));
            serializer->getString();
            serializer->endDeserialize();
            serializer->clearReadPastEnd();
        }
    }
}

// A text read in place is scanned sixteen bytes at a time for the line end and the escape character: values of
// every length up to three blocks, plain or with an escape at every place, come back exactly, whatever escape
// the next line holds.
TEST_F(SimpleSerializerTest, TextReadInPlaceFindsLineEndsAndEscapesAnywhere) {
    std::vector<std::string> values;
    for (size_t length = 0; length < 48; ++length) {
        const std::string plain(length, 'p');
        values.push_back(plain);
        for (size_t place = 0; place < length; ++place) {
            std::string value = plain;
            value[place] = (place % 2 == 0) ? '\n' : '\\';
            values.push_back(value);
        }
    }
    std::string text;
    ASSERT_TRUE(fSerializer->startSerializeToText(&text));
    for (const auto& v : values) ASSERT_TRUE(fSerializer->putString(v));
    ASSERT_TRUE(fSerializer->endSerialize());
    ASSERT_TRUE(fSerializer->startDeserializeFromText(&text));
    for (const auto& v : values) ASSERT_EQ(fSerializer->getString(), v);
    EXPECT_TRUE(fSerializer->atEnd());
    EXPECT_TRUE(fSerializer->endDeserialize());
}

// A line found but not taken before the end of a read lies in the text; it is kept past the text's end.
TEST_F(SimpleSerializerTest, ReadyLineOutlivesTheTextItWasFoundIn) {
    auto text = std::make_unique<std::string>("kept\n");
    ASSERT_TRUE(fSerializer->startDeserializeFromText(text.get()));
    EXPECT_TRUE(fSerializer->isStringAvailable());
    EXPECT_TRUE(fSerializer->atEnd());
    EXPECT_TRUE(fSerializer->endDeserialize());
    text.reset();
    const std::string next = "more\n";
    ASSERT_TRUE(fSerializer->startDeserializeFromText(&next));
    EXPECT_EQ(fSerializer->getString(), "kept");
    EXPECT_EQ(fSerializer->getString(), "more");
    EXPECT_TRUE(fSerializer->endDeserialize());

    ASSERT_TRUE(fSerializer->startDeserializeFromText(&next));
    EXPECT_FALSE(fSerializer->startDeserializeFromText(&next));
    std::istringstream in("x\n");
    EXPECT_FALSE(fSerializer->startDeserialize(&in));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fpInputText' evaluates to false"));
    // The text read first is the one read; left unread, it fails the end of the read.
    EXPECT_FALSE(fSerializer->endDeserialize());
    EXPECT_TRUE(logged("not at inputStream.eof()"));
    ASSERT_TRUE(fSerializer->startDeserializeFromText(&next));
    EXPECT_EQ(fSerializer->getGUID(), GUIDClass::factoryFromString("e"));
    EXPECT_TRUE(fSerializer->endDeserialize());
}

// A GUID line is unescaped before it is parsed: a lone escape character is an empty value (no GUID), an
// escaped NUL a text without digits (the null GUID), an unknown code its own character.
TEST_F(SimpleSerializerTest, GUIDLinesAreUnescapedFirst) {
    const std::string text = "\\\n\\z\n\\q1\n";
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
        std::istringstream in(text);
        ASSERT_TRUE(inPlace ? fSerializer->startDeserializeFromText(&text) : fSerializer->startDeserialize(&in));
        EXPECT_EQ(fSerializer->getGUID(), nullptr);
        EXPECT_EQ(fSerializer->getGUID(), GUIDClass::factoryFromValue(GUIDValue{}));
        EXPECT_EQ(fSerializer->getGUID(), GUIDClass::factoryFromValue(GUIDValue{0, 1}));
        EXPECT_TRUE(fSerializer->endDeserialize());
    }
}

// Writing into a text gives the bytes the stream gets, and one write at a time is open.
TEST_F(SimpleSerializerTest, TextWriteMatchesTheStreamWrite) {
    GUIDClass* guid = GUIDClass::randomFactory();
    const std::vector<std::string> values = {"abc", "", "a\nb", allBytes(), "\\"};
    std::string text = "kept ";
    ASSERT_TRUE(fSerializer->startSerializeToText(&text));
    for (const auto& v : values) EXPECT_TRUE(fSerializer->putString(v));
    EXPECT_TRUE(fSerializer->putGUID(guid));
    EXPECT_TRUE(fSerializer->putGUID(nullptr));
    EXPECT_TRUE(fSerializer->putRawString("raw\\"));
    std::ostringstream other;
    EXPECT_FALSE(fSerializer->startSerialize(&other));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fpOutputText' evaluates to false"));
    EXPECT_TRUE(fSerializer->endSerialize());

    std::ostringstream out;
    ASSERT_TRUE(fSerializer->startSerialize(&out));
    for (const auto& v : values) EXPECT_TRUE(fSerializer->putString(v));
    EXPECT_TRUE(fSerializer->putGUID(guid));
    EXPECT_TRUE(fSerializer->putGUID(nullptr));
    EXPECT_TRUE(fSerializer->putRawString("raw\\"));
    EXPECT_FALSE(fSerializer->startSerializeToText(&text));
    EXPECT_TRUE(fSerializer->endSerialize());
    EXPECT_EQ(text, "kept " + out.str());

    ASSERT_TRUE(fSerializer->startDeserializeFromText(&text));
    EXPECT_EQ(fSerializer->getString(), "kept abc");
    for (size_t k = 1; k < values.size(); ++k) EXPECT_EQ(fSerializer->getString(), values[k]);
    EXPECT_EQ(fSerializer->getGUID(), guid);
    EXPECT_EQ(fSerializer->getGUID(), nullptr);
    EXPECT_EQ(fSerializer->getString(), "raw");
    EXPECT_TRUE(fSerializer->endDeserialize());
}

TEST_F(SimpleSerializerTest, FactoryByTypeName) {
    EXPECT_FALSE(Serializer_abstract::defaultSerializerFactory());
    EXPECT_FALSE(Serializer_abstract::serializerFactory("NoSuchSerializer"));
    EXPECT_TRUE(logLines().empty());

    ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
    auto made = Serializer_abstract::defaultSerializerFactory();
    ASSERT_TRUE(std::dynamic_pointer_cast<SimpleSerializer>(made));
    EXPECT_NE(made->getID(), 0u);
    EXPECT_NE(made, Serializer_abstract::defaultSerializerFactory()); // a new serializer each time
    EXPECT_EQ(made->typeName(), "SimpleSerializer");

    EXPECT_FALSE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::registerFactory( TYPENAME, SimpleSerializer::factory)' "
                       "evaluates to false"));
    EXPECT_FALSE(SimpleSerializer::registerDeregisterClass(static_cast<RegisterDeregister>(2)));
    EXPECT_TRUE(logged("no registerDeregister"));

    ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_FALSE(Serializer_abstract::defaultSerializerFactory());
    EXPECT_FALSE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::deregisterFactory(TYPENAME)' evaluates to false"));
}

} // namespace

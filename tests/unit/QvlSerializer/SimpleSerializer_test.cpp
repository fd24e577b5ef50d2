// The line serializer: value lines, reading partial input, misuse, GUID values and its factory.
#include <algorithm>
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

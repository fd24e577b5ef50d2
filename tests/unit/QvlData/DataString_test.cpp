// DataString: round trips of every kind of text, equality, hash, display text and the unregistered case.
#include <sstream>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataString.h"
#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl;

// Registers the serializer, DataNull and DataString around each test. The text functions need the
// first to obtain a serializer, and reading looks up the others by type name.
class DataStringTest : public QvlTesting::Fixture {
protected:
    // A failing ASSERT here makes GoogleTest skip the test body, but TearDown still runs and
    // reports its own failures on top.
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataString::registerDeregisterClass(RegisterDeregister::REGISTER));
    }
    // Runs in reverse order of SetUp and expects all three classes to be registered still, so a
    // test may not leave one of them deregistered.
    void TearDown() override {
        EXPECT_TRUE(DataString::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        Fixture::TearDown();
    }
};

// Compares as the system does, through the object interface.
bool same(const IObject& a, const IObject& b) { return a == b; }

// Gives the concrete type, so that tests can call getString and hash without a cast. The result is
// null if the factory yields nothing or another type.
std::shared_ptr<DataString> makeString(const std::string& text) {
    return std::dynamic_pointer_cast<DataString>(DataString::factoryFromString(text));
}

TEST_F(DataStringTest, RoundTrip) {
    // Built byte by byte because the first character is NUL, which would end a string made from a
    // plain literal.
    std::string controls;
    for (int c = 0; c < 32; ++c) controls.push_back(static_cast<char>(c));
    std::string everyByte;
    // The counter is an int: an unsigned char would wrap from 0 to 255 and the loop would not end.
    // Running downwards also puts the bytes above 127 first and NUL last.
    for (int c = 255; c >= 0; --c) everyByte.push_back(static_cast<char>(c));
    struct Case {
        const char* name;
        std::string value;
        std::string wire; // empty: only the round trip is checked
    } cases[] = {
        {"plain", "abc", "DataString\nabc\n"},
        {"empty", "", "DataString\n\n"},
        {"every control byte", controls,
         "DataString\n\\z\\S\\s\\e\\E\\T\\A\\b\\<\\t\\n\\V\\f\\r\\O\\I\\L\\1\\2\\3\\4\\K\\Y\\P\\D\\R\\C\\!\\U\\F\\W\\X\n"},
        {"every byte", everyByte, ""},
        {"looks like a type name", "DataNull", "DataString\nDataNull\n"},
        {"escapes as text", "\\n\\\\", "DataString\n\\\\n\\\\\\\\\n"},
        {"quotes", "\"'", "DataString\n\\\"\\'\n"},
    };
    for (const auto& c : cases) {
        auto original = makeString(c.value);
        ASSERT_TRUE(original);
        const std::string wire = Data_abstract::serializeToStr(original);
        // The "every byte" case gives no expected text, so for it only the way there and back
        // counts.
        if (!c.wire.empty()) {
            EXPECT_EQ(wire, c.wire) << c.name;
        }
        // Goes through the type name on the first line, so this also covers the lookup of the
        // registered factory. Text that looks like a type name, such as "DataNull", must come back
        // as a DataString because only the first line selects the type.
        auto copy = std::dynamic_pointer_cast<DataString>(Data_abstract::deserializeFromStr(wire));
        ASSERT_TRUE(copy) << c.name;
        EXPECT_EQ(copy->getString(), c.value) << c.name;
        EXPECT_TRUE(same(*copy, *original)) << c.name;
        // Pointer comparison: the copy has to be a new object with an ID of its own, although it
        // compares equal to the original by value.
        EXPECT_NE(copy, original) << c.name;
        EXPECT_NE(copy->getID(), original->getID()) << c.name;
        EXPECT_NE(copy->getID(), 0u) << c.name;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DataStringTest, EqualityAndHashFollowTheText) {
    auto abc = makeString("abc");
    auto abc2 = makeString("abc");
    auto abd = makeString("abd");
    auto empty = makeString("");
    EXPECT_TRUE(same(*abc, *abc));
    EXPECT_TRUE(same(*abc, *abc2));
    // The cast selects the operator of the object interface, as in same(), so that != is checked
    // against the same notion of equality.
    EXPECT_FALSE(static_cast<const IObject&>(*abc) != *abc2);
    EXPECT_FALSE(same(*abc, *abd));
    // Empty text is a value and differs from "no object". Both orders are checked because equality
    // between two types has to be symmetric.
    EXPECT_FALSE(same(*empty, *DataNull::factory()));
    EXPECT_FALSE(same(*DataNull::factory(), *empty));

    // FNV-1a-64 of "DataString" XOR FNV-1a-64 of the text.
    EXPECT_EQ(empty->hash(), 16729504622814820317ULL);
    // The literals pin the algorithm itself. The comparisons below them would also pass with a
    // different hash function that separates these texts.
    EXPECT_EQ(abc->hash(), 14179052555233035187ULL);
    EXPECT_EQ(abc->hash(), abc2->hash());
    EXPECT_NE(abc->hash(), abd->hash());
}

TEST_F(DataStringTest, ReadingNewContentRenewsTheHash) {
    auto data = makeString("abc");
    // The hash has to be requested before the read: if the object keeps a computed value, only
    // then could an outdated one show up afterwards.
    const uint64_t before = data->hash();
    auto serializer = SimpleSerializer::factory();
    // Holds the value line alone. The content pass does not read the type name line that precedes
    // it in the complete form "DataString\nxyz\n".
    std::istringstream in("xyz\n");
    // Binds the serializer to the stream, which the content pass then reads from. The stream is
    // passed by address and must outlive the reads.
    ASSERT_TRUE(std::dynamic_pointer_cast<ISerializer>(serializer)->startDeserialize(&in));
    ASSERT_TRUE(data->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializer));
    EXPECT_EQ(data->getString(), "xyz");
    EXPECT_NE(data->hash(), before);
    EXPECT_EQ(data->hash(), makeString("xyz")->hash());
}

TEST_F(DataStringTest, DisplayText) {
    auto data = makeString("a\"b\n");
    // The display text is escaped too: the four characters a, quote, b and line feed appear as
    // a\"b\n between the quotes.
    EXPECT_EQ(data->toString(), "DataString String = \"a\\\"b\\n\"");
    GUIDClass* guid = data->createGUID();
    ASSERT_TRUE(guid);
    // Once the object has a GUID, its text appears right after the type name, while the value part
    // stays the same.
    EXPECT_EQ(data->toString(), "DataString[" + guid->toString() + "]) String = \"a\\\"b\\n\"");
}

TEST_F(DataStringTest, UnregisteredObjectCannotBeSerialized) {
    auto data = makeString("abc");
    // Removes only the ID registration. The object itself lives on through the local pointer, yet
    // serializing looks it up by ID and so fails.
    ASSERT_TRUE(data->deregisterObject());
    // The type name line is already written when the lookup fails, so the caller gets that partial
    // text and not an empty one. Reading it back gives no object, since the value line is absent.
    EXPECT_EQ(Data_abstract::serializeToStr(data), "DataString\n");
    EXPECT_TRUE(logged("ASSIGN_TYPED failed: 'Data_abstract data = "
                       "Qvl::Object::getObjectFromID(shared_from_this()->getID());'"));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'adjustedData->serialize(serializerObj)' evaluates to false"));
}

TEST_F(DataStringTest, ContentPassModes) {
    auto data = makeString("abc");
    auto serializer = SimpleSerializer::factory();
    // 2 is neither SERIALIZE nor DESERIALIZE, so the call ends in its fallback branch and reports
    // failure.
    EXPECT_FALSE(data->serializeDeserializeContent(static_cast<SerializeDeserialize>(2), serializer));
    EXPECT_TRUE(logged("no serializeDeserialize"));

    std::istringstream in("");
    ASSERT_TRUE(std::dynamic_pointer_cast<ISerializer>(serializer)->startDeserialize(&in));
    // With an empty stream the end check stops the pass before a value is taken, which is why the
    // old text "abc" survives below.
    EXPECT_FALSE(data->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializer));
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! serializer->atEnd()' evaluates to false"));
    EXPECT_EQ(data->getString(), "abc");
}

// A value line cut before its line feed fails the read instead of giving the empty text; a stream that receives
// the rest later completes the value.
TEST_F(DataStringTest, AValueLineWithoutItsLineFeedFailsTheRead) {
    struct Case {
        const char* wire;
        const char* value; // null: the read fails
    };
    const Case cases[] = {
        {"DataString\nabc\n", "abc"},
        {"DataString\n\n", ""},
        {"DataString\nabc", nullptr},
        {"DataString\na\\nb", nullptr},
        {"DataString\n ", nullptr},
        {"DataString", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        const auto read = std::dynamic_pointer_cast<DataString>(Data_abstract::deserializeFromStr(c.wire));
        // A null value and "" mean different things here: "DataString\n\n" has a finished empty
        // line and gives an object with empty text, while "DataString\n " ends in an unfinished
        // line and gives no object.
        if (c.value) {
            ASSERT_TRUE(read);
            EXPECT_EQ(read->getString(), c.value);
        } else {
            EXPECT_FALSE(read);
        }
    }

    auto serializer = SimpleSerializer::factory();
    // A second view of the object that the shared pointer owns, valid only as long as that pointer
    // holds it.
    ISerializer& reader = dynamic_cast<ISerializer&>(*serializer);
    std::stringstream stream;
    stream << "ab";
    ASSERT_TRUE(reader.startDeserialize(&stream));
    auto data = makeString("old");
    EXPECT_FALSE(data->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializer));
    EXPECT_EQ(data->getString(), "old");
    // Required before more is written: the failed read ran into the end of the stream and left its
    // state flags set, and an insertion into a stream in that state writes nothing.
    stream.clear();
    stream << "c\n";
    // The reader is not started again, so this continues the same session. The "ab" met by the
    // failed read is not lost: together with "c" and the line feed it gives "abc".
    EXPECT_TRUE(data->serializeDeserializeContent(SerializeDeserialize::DESERIALIZE, serializer));
    EXPECT_EQ(data->getString(), "abc");
}

TEST_F(DataStringTest, Registration) {
    // SetUp has taken the name already, and a second registration under it is refused.
    EXPECT_FALSE(DataString::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::registerDeserializationFactory( TYPENAME, "
                       "DataString::factoryFromSerialized)' evaluates to false"));
    EXPECT_FALSE(DataString::registerDeregisterClass(static_cast<RegisterDeregister>(7)));
    EXPECT_TRUE(logged("no registerDeregister"));
    // Only the factory that reads from serialized text is registered, so a lookup of a plain
    // factory under this name finds an empty wrapper.
    EXPECT_TRUE(Object::getFactory("DataString").wrappedFactoryIsNull());
}

} // namespace

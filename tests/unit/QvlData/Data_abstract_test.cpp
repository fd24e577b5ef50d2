// The type-prefixed wire form: writing, reading by type name, nested objects and the failure paths.
#include <sstream>
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlData/QvlDataNull.h"
#include "QvlData/QvlDataString.h"
#include "QvlLogger/QvlLogger.h"
#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl;

// Registers one serializer and two data classes: DataNull for "no object" and DataString for a
// value with content. Tests that swap or remove a registration have to restore it before they end.
class DataAbstractTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataString::registerDeregisterClass(RegisterDeregister::REGISTER));
    }
    // Reverse order of SetUp; each call fails the test if the class is no longer registered.
    void TearDown() override {
        EXPECT_TRUE(DataString::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        Fixture::TearDown();
    }
};

// Returns a marker for null or for another type, so that a comparison with "" passes only for a
// real DataString with empty text.
std::string stringOf(const std::shared_ptr<IObject>& object) {
    auto data = std::dynamic_pointer_cast<DataString>(object);
    return data ? data->getString() : "<not a DataString>";
}

TEST_F(DataAbstractTest, SeveralObjectsTravelInOneStream) {
    // The way a message carries nested values: each a complete type-prefixed object, "no object" included.
    auto serializer = SimpleSerializer::factory();
    // The line feed inside the text must be escaped on the wire. Written raw, it would end the
    // value line early and the reader would take "line" for the next type name.
    auto a = DataString::factoryFromString("first\nline");
    auto b = DataString::factoryFromString("");
    std::ostringstream out;
    ASSERT_TRUE(std::dynamic_pointer_cast<ISerializer>(serializer)->startSerialize(&out));
    EXPECT_TRUE(Data_abstract::serialize(a, serializer));
    // A null pointer is written like a value, which keeps the position of each object in the
    // sequence.
    EXPECT_TRUE(Data_abstract::serialize(nullptr, serializer));
    EXPECT_TRUE(Data_abstract::serialize(b, serializer));
    EXPECT_TRUE(Data_abstract::serialize(DataNull::factory(), serializer));
    // Six lines for four objects: a DataString takes two, its type name and its value, and a
    // DataNull takes one. The blank line is the value of b.
    EXPECT_EQ(out.str(), "DataString\nfirst\\nline\nDataNull\nDataString\n\nDataNull\n");

    std::istringstream in(out.str());
    // Another handle to the same serializer, not a second reader, so the factory calls and the
    // atEnd call below share one read position.
    auto reader = std::dynamic_pointer_cast<ISerializer>(serializer);
    ASSERT_TRUE(reader->startDeserialize(&in));
    // Objects carry no index or key, so they have to be read in the order in which they were
    // written.
    EXPECT_EQ(stringOf(Data_abstract::factoryFromTypePrefixedSerialized(serializer)), "first\nline");
    // Null is the regular result for a DataNull and also what a failed read returns. The pointer
    // alone cannot tell them apart; here the empty log and the fully consumed stream do.
    EXPECT_FALSE(Data_abstract::factoryFromTypePrefixedSerialized(serializer));
    EXPECT_EQ(stringOf(Data_abstract::factoryFromTypePrefixedSerialized(serializer)), "");
    EXPECT_FALSE(Data_abstract::factoryFromTypePrefixedSerialized(serializer));
    EXPECT_TRUE(reader->atEnd());
    EXPECT_TRUE(reader->endDeserialize());
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DataAbstractTest, ObjectsThatAreNotDataTravelAsNull) {
    EXPECT_EQ(Data_abstract::serializeToStr(nullptr), "DataNull\n");
    EXPECT_EQ(Data_abstract::serializeToStr(DataNull::factory()), "DataNull\n");
    // A serializer is an object but no data value. It is written as "no object", and its own type
    // name does not reach the text.
    EXPECT_EQ(Data_abstract::serializeToStr(SimpleSerializer::factory()), "DataNull\n");
}

TEST_F(DataAbstractTest, ReadingByTypeName) {
    // One text per case. A case names at most one log line, so a text that causes two messages,
    // such as "NoSuchType\nabc\n", is listed twice.
    struct Case {
        const char* name;
        std::string text;
        bool expectObject;
        const char* expectedType;
        const char* expectedLog; // nullptr: nothing at error or note level
    } cases[] = {
        {"DataString", "DataString\nabc\n", true, "DataString", nullptr},
        {"DataNull", "DataNull\n", false, nullptr, nullptr},
        {"no factory at all", "NoSuchType\nabc\n", false, nullptr,
         "wrapped deserialization factory for NoSuchType is null"},
        {"unread values after an unknown type", "NoSuchType\nabc\n", false, nullptr, "not at inputStream.eof()"},
        // A class with only a plain factory is no data value: it is not made from text.
        {"plain factory only", "SimpleSerializer\n", false, nullptr,
         "wrapped deserialization factory for SimpleSerializer is null"},
        {"plain factory only, values after it", "SimpleSerializer\nx\n", false, nullptr, "not at inputStream.eof()"},
        {"empty input", "", false, nullptr, "SANITY_CHECK failed: '! serializer->atEnd()' evaluates to false"},
        {"content missing", "DataString\n", false, nullptr, "cannot deserialize"},
        // An unfinished line is no value: the type name reads as empty text.
        {"type name without line end", "DataString", false, nullptr,
         "wrapped deserialization factory for  is null"},
    };
    Logger::setLogLevel(3);
    for (const auto& c : cases) {
        // The search covers all lines collected so far. Without clearing, a message from an
        // earlier case could satisfy a later one, as two cases expect "not at inputStream.eof()",
        // and the silent cases would fail.
        clearLogLines();
        auto object = Data_abstract::deserializeFromStr(c.text);
        EXPECT_EQ(static_cast<bool>(object), c.expectObject) << c.name;
        if (object && c.expectedType) {
            EXPECT_EQ(object->typeName(), c.expectedType) << c.name;
        }
        // Checks that the expected line is present and allows further ones; only a case without an
        // expected line demands an empty log.
        if (c.expectedLog) {
            EXPECT_TRUE(logged(c.expectedLog)) << c.name;
        } else {
            EXPECT_TRUE(logLines().empty()) << c.name << ": " << (logLines().empty() ? "" : logLines()[0]);
        }
    }
}

TEST_F(DataAbstractTest, DeregisteredClassNoLongerReads) {
    // The factory is looked up by name at each read, so the change takes effect at once, and so
    // does the new registration further down.
    ASSERT_TRUE(DataString::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    Logger::setLogLevel(3);
    EXPECT_FALSE(Data_abstract::deserializeFromStr("DataString\nabc\n"));
    EXPECT_TRUE(logged("wrapped deserialization factory for DataString is null"));
    ASSERT_TRUE(DataString::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_EQ(stringOf(Data_abstract::deserializeFromStr("DataString\nabc\n")), "abc");
}

TEST_F(DataAbstractTest, NoSerializerNoText) {
    // Both text functions obtain their serializer through the default factory, which yields none
    // once SimpleSerializer is deregistered.
    ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    // Creating the DataString needs no serializer; only turning it into text does, and that gives
    // an empty string.
    EXPECT_EQ(Data_abstract::serializeToStr(DataString::factoryFromString("abc")), "");
    EXPECT_FALSE(Data_abstract::deserializeFromStr("DataString\nabc\n"));
    // One message from the writing call and one from the reading call.
    EXPECT_EQ(loggedCount("ASSIGN_TYPED failed: 'ISerializer serializer = "
                          "Serializer_abstract::defaultSerializerFactory();'"),
              2u);
    // TearDown deregisters SimpleSerializer and would fail without this.
    ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
}

// A serializer that writes and reads streams only: it hands every call to a SimpleSerializer and keeps
// the default answer to the text forms.
class StreamOnlySerializer : public virtual Serializer_abstract {
public:
    // The constructor is private, which rules out std::make_shared, and the handle needs
    // Object::deleter. The ID is registered afterwards because that call takes the finished shared
    // pointer.
    static std::shared_ptr<IObject> factory() {
        std::shared_ptr<IObject> serializer(new StreamOnlySerializer(), Object::deleter);
        Object::registerObjectID(serializer);
        return serializer;
    }
    std::string typeName() const override { return "StreamOnlySerializer"; }
    bool startSerialize(std::ostream* out) override { return fInner->startSerialize(out); }
    bool endSerialize() override { return fInner->endSerialize(); }
    bool putGUID(GUIDClass* guid) override { return fInner->putGUID(guid); }
    bool putString(const std::string& str) override { return fInner->putString(str); }
    bool startDeserialize(std::istream* in) override { return fInner->startDeserialize(in); }
    bool endDeserialize() override { return fInner->endDeserialize(); }
    using Object::getGUID;
    // Declaring this overload would hide the other getGUID overloads inherited from Object; the
    // using declaration above keeps them callable.
    GUIDClass* getGUID() override { return fInner->getGUID(); }
    std::string getString() override { return fInner->getString(); }
    bool isStringAvailable() override { return fInner->isStringAvailable(); }
    bool atEnd() override { return fInner->atEnd(); }

private:
    StreamOnlySerializer() = default;
    // Owns the wrapped serializer and has to be declared before fInner, since members are
    // initialised in declaration order and fInner is taken from it. It calls the factory function
    // directly, so it works while SimpleSerializer is deregistered.
    std::shared_ptr<IObject> fInnerObject = SimpleSerializer::factory();
    // Non-owning view of fInnerObject, typed so that the forwarding methods need no cast.
    SimpleSerializer* fInner = dynamic_cast<SimpleSerializer*>(fInnerObject.get());
};

// The text entry points give a serializer that cannot use a text in place a stream over it, and both ways
// give the same text and the same objects.
TEST_F(DataAbstractTest, AStreamOnlySerializerGetsTheTextAsAStream) {
    const auto nested = DataString::factoryFromString("a\nb \"quoted\" \\ end");
    // Taken while SimpleSerializer is still the default, as the reference for the stream-only run
    // below.
    const std::string inPlaceText = Data_abstract::serializeToStr(nested);
    ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    ASSERT_TRUE(Object::registerFactory(SimpleSerializer::TYPENAME, &StreamOnlySerializer::factory));
    EXPECT_EQ(Data_abstract::serializeToStr(nested), inPlaceText);
    EXPECT_EQ(Data_abstract::serializeToStr(nullptr), "DataNull\n");
    EXPECT_EQ(stringOf(Data_abstract::deserializeFromStr(inPlaceText)), "a\nb \"quoted\" \\ end");
    bool wholeTextRead = false;
    // The value ends at its own line feed, so "more" stays unread. That does not cost the caller
    // the object; the rest is reported through the flag and the log.
    EXPECT_TRUE(Data_abstract::deserializeFromStr(inPlaceText + "more\n", nullptr, wholeTextRead));
    EXPECT_FALSE(wholeTextRead);
    EXPECT_TRUE(logged("not at inputStream.eof()"));
    // Swaps the registrations back in reverse order, so that TearDown finds the real
    // SimpleSerializer under its name.
    ASSERT_TRUE(Object::deregisterFactory(SimpleSerializer::TYPENAME));
    ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
}

TEST_F(DataAbstractTest, SerializerArgumentMustBeASerializer) {
    // A DataString passes as an object pointer at compile time; only the cast to ISerializer at
    // run time rejects it.
    auto notASerializer = DataString::factoryFromString("x");
    auto data = std::dynamic_pointer_cast<IData>(DataString::factoryFromString("abc"));
    EXPECT_FALSE(data->serialize(notASerializer));
    EXPECT_FALSE(Data_abstract::factoryFromTypePrefixedSerialized(notASerializer));
    EXPECT_FALSE(data->serializeDeserializeContent(SerializeDeserialize::SERIALIZE, notASerializer));
    // One message from each of the three entry points above, so each does the check itself and
    // fails before any output or input.
    EXPECT_EQ(loggedCount("ASSIGN_TYPED failed: 'ISerializer serializer = serializerObj;'"), 3u);
}

} // namespace

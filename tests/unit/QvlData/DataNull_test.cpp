// DataNull: the singleton, its wire form and its class registration.
#include <string>

#include "QvlData/QvlData_abstract.h"
#include "QvlData/QvlDataNull.h"
#include "QvlObject/QvlObject.h"
#include "QvlSerializer/QvlSimpleSerializer.h"
#include "QvlTestFixture.h"

namespace {

using namespace Qvl;

// Initialising this namespace-scope constant is what makes the call run, before main and so before
// the first test. The value itself is not read, hence the attribute.
[[maybe_unused]] const bool kResetRegistered = QvlTesting::addResetHook(&DataNull::resetForTests);

// Every test starts with the serializer and DataNull registered, and must hand both back
// registered.
class DataNullTest : public QvlTesting::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::REGISTER));
        ASSERT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
    }
    // Undoes SetUp in reverse order. Each deregistration has to succeed, so a test that
    // deregisters a class must register it again before it ends, as Registration does.
    void TearDown() override {
        EXPECT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        EXPECT_TRUE(SimpleSerializer::registerDeregisterClass(RegisterDeregister::DEREGISTER));
        Fixture::TearDown();
    }
};

TEST_F(DataNullTest, OneProcessWideInstance) {
    auto first = DataNull::factory();
    ASSERT_TRUE(first);
    // Compares the two shared pointers, so this is about identity and not about equal content.
    EXPECT_EQ(first, DataNull::factory());
    EXPECT_NE(first->getID(), 0u);
    EXPECT_EQ(first->typeName(), "DataNull");
    EXPECT_EQ(first->toString(), "DataNull");
}

TEST_F(DataNullTest, NullReadsBackAsNoObject) {
    // Read before any DataNull was ever made: still no object, and no complaint.
    DataNull::resetForTests();
    EXPECT_FALSE(Data_abstract::deserializeFromStr("DataNull\n"));
    // The streamed operand is evaluated only when the check fails, so index 0 is not touched on an
    // empty log.
    EXPECT_TRUE(logLines().empty()) << logLines()[0];

    const std::string text = Data_abstract::serializeToStr(nullptr);
    EXPECT_EQ(text, "DataNull\n");
    // The singleton and a null pointer give the same text, so a reader cannot tell which of them
    // was written.
    EXPECT_EQ(Data_abstract::serializeToStr(DataNull::factory()), text);
    EXPECT_FALSE(Data_abstract::deserializeFromStr(text));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(DataNullTest, Registration) {
    EXPECT_FALSE(DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::registerDeserializationFactory( TYPENAME, "
                       "DataNull::factoryFromSerialized)' evaluates to false"));
    // 2 stands for neither enumerator, which drives the call into its fallback branch: it logs and
    // returns false.
    EXPECT_FALSE(DataNull::registerDeregisterClass(static_cast<RegisterDeregister>(2)));
    EXPECT_TRUE(logged("no registerDeregister"));
    ASSERT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_FALSE(DataNull::registerDeregisterClass(RegisterDeregister::DEREGISTER));
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'Object::deregisterDeserializationFactory(TYPENAME)' "
                       "evaluates to false"));
    // No plain factory is registered under the name.
    EXPECT_TRUE(Object::getFactory("DataNull").wrappedFactoryIsNull());
    // Puts the registration back for TearDown, which expects its own deregistration to succeed.
    ASSERT_TRUE(DataNull::registerDeregisterClass(RegisterDeregister::REGISTER));
}

} // namespace

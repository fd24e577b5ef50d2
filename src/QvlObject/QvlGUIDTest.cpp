// The self-test of GUIDs.
#include "QvlObject/QvlGUIDTest.h"

#include "QvlObject/QvlGUID.h"

namespace Qvl {

// Checks GUIDs against one fixed value and three random ones. The fixed value is built from its
// two halves and read back from text with and without dashes, and each route must end at the same
// value. Since GUIDs are interned, a round trip through text is also checked by comparing bare
// pointers. Any failed check leaves the block before retVal is raised, so the test then returns
// false.
const std::string GUIDTest::TYPENAME = "GUIDTest";

std::shared_ptr<Test> GUIDTest::factory() { return singleInstance<GUIDTest>(); }

bool GUIDTest::test() {
    REPORT_OTHER_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    const GUIDValue value1{0xA000000000000000ULL, 0x0123456789ABCDEFULL};
    // No GUIDRef is needed for these pointers: unheld GUIDs are freed only by releaseUnheld, which
    // this test does not call.
    GUIDClass* guid1 = GUIDClass::factoryFromValue(value1);
    GUIDClass* guid2 = GUIDClass::factoryFromString(guid1->toString());
    GUIDClass* guid3 = GUIDClass::factoryFromString("A0000000-0000-0000-0123-456789ABCDEF");
    GUIDClass* guid4 = GUIDClass::factoryFromString("A0000000000000000123456789ABCDEF");
    // Differs from guid4 only in its first digit, B against A, so the more significant half alone
    // decides the order.
    GUIDClass* guid5 = GUIDClass::factoryFromString("B0000000-0000-0000-0123-456789ABCDEF");

    TEST_CHECK(!(guid1->get() != value1), "guid1->get() wrong value");
    TEST_CHECK(guid1->get().lo == 0x0123456789ABCDEFULL, "guid1->get() wrong value");
    TEST_CHECK(guid1->toString() == "A0000000-0000-0000-0123-456789ABCDEF", "guid1->toSectionedString() wrong");
    TEST_CHECK(!(guid2->get() != guid1->get()), "guid2->get() wrong value");
    TEST_CHECK(guid2 == guid1, "pointers should be the same");
    TEST_CHECK(!(guid3->get() != guid1->get()), "guid3->get() wrong value");
    TEST_CHECK(!(guid4->get() != guid1->get()), "guid4->get() wrong value");
    TEST_CHECK(!(guid5->get() == guid1->get()), "guid5->get() should not be equal");
    // The dereference matters: without it the comparison would order addresses, not values.
    TEST_CHECK(!(*guid5 <= *guid4), "guid5 should be larger than guid1");
    TEST_CHECK(*guid5 > *guid4, "guid5 should be larger than guid1");
    // Text order follows value order because the text has a fixed width and ASCII puts 0-9 before
    // A-F.
    TEST_CHECK(!(guid5->toString() <= guid4->toString()), "guid5 should be larger than guid1");

    GUIDClass* random1 = GUIDClass::randomFactory();
    GUIDClass* random2 = GUIDClass::randomFactory();
    TEST_CHECK(random1 != random2 && !(random1->get() == random2->get()) &&
                   !(random1->get().hi == random2->get().hi && random1->get().lo == random2->get().lo),
               "random guids should be different");

    GUIDClass* random3 = GUIDClass::randomFactory();
    GUIDClass* random3Read = GUIDClass::factoryFromString(random3->toString());
    TEST_CHECK(random3 == random3Read && !(random3->get() != random3Read->get()) &&
                   random3->get().hi == random3Read->get().hi && random3->get().lo == random3Read->get().lo,
               "guids should be identical");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

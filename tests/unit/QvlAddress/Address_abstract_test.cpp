// The URL reader: the forms, tails, the URL map, what the writers produce and read back, and bad URLs.
#include <chrono>

#include "MessagingTestHelpers.h"
#include "QvlTestDeadline.h"
#include "QvlAddress/QvlAddress_abstract.h"
#include "QvlAddress/QvlInternalAddress.h"
#include "QvlAddress/QvlLocalResolvedAddress.h"
#include "QvlAddress/QvlLocalUnresolvedAddress.h"
#include "QvlAddress/QvlRemoteResolvedAddress.h"
#include "QvlAddress/QvlRemoteUnresolvedAddress.h"
#include "QvlData/QvlData_abstract.h"

namespace QvlMessagingTesting {
namespace {

using namespace Qvl;

// Reading a URL has two results, the address returned and the tail left over after it, and the
// tests check both. They write the address out again to compare normalised texts, or compare it by
// value with one built by a factory. URL aliases, coordinator mappings and recorded coordinators
// are static state that steers the reading, so they are set before the read that relies on them.
class AddressURLTest : public MessagingTest {
protected:
    static std::shared_ptr<IObject> read(const std::string& url, std::string& tail) {
        return Address_abstract::factoryFromURL(url, tail);
    }
};

// Each URL, the class it reads as, the URL that address writes, and the tail.
TEST_F(AddressURLTest, FormsAndTails) {
    struct Case {
        std::string url;
        std::string type;
        // The normal form, which can differ from what was read: missing parts are filled in,
        // indices are completed with "/0", and the tail is dropped.
        std::string written;
        std::string tail;
    };
    const Case cases[] = {
        {"qvl:////", "InternalAddress", "qvl:////", ""},
        {"qvl:", "InternalAddress", "qvl:////", ""},
        {"qvl:/", "InternalAddress", "qvl:////", ""},
        {"qvl://", "InternalAddress", "qvl:////", ""},
        {"qvl", "InternalAddress", "qvl:////", ""},
        {" \t\r\nqvl:////", "InternalAddress", "qvl:////", ""},
        {"qvl://///tail", "InternalAddress", "qvl:////", "tail"},
        {"qvl:////net.quorvalen.service.null//tail", "InternalAddress", "qvl:////net.quorvalen.service.null/0", "tail"},
        {"qvl:////net.quorvalen.service.null/1//tail4/tail5", "InternalAddress",
         "qvl:////net.quorvalen.service.null/1", "tail4/tail5"},
        {"qvl:///" + kOwn + "/net.quorvalen.service.null//tail11/", "InternalAddress",
         "qvl:////net.quorvalen.service.null/0", "tail11"},
        {"qvl:///SomeCoordinator/net.quorvalen.service.null/0//tail111/", "LocalUnresolvedAddress",
         "qvl:///SomeCoordinator/net.quorvalen.service.null/0", "tail111"},
        {"qvl://localhost/" + kOwn + "//tail121/", "InternalAddress", "qvl:////", "tail121"},
        {"qvl://127.0.0.1/" + kOwn + "//tail121/", "InternalAddress", "qvl:////", "tail121"},
        {"qvl://LocalHost/other/svc/2", "LocalUnresolvedAddress", "qvl:///other/svc/2", ""},
        {"qvl://farhost/" + kOwn + "/", "RemoteUnresolvedAddress", "qvl://farhost/" + kOwn + "/", ""},
        {"qvl://farhost/other/a/0/b/1//t", "RemoteUnresolvedAddress", "qvl://farhost/other/a/0/b/1", "t"},
        {"qvl://farhost", "RemoteUnresolvedAddress", "qvl://farhost/" + kOwn + "/", ""},
        {"qvl:////a/0//x///y//", "InternalAddress", "qvl:////a/0", "x/y"},
        {"qvl:////a/0///", "InternalAddress", "qvl:////a/0", ""},
        // A GUID text in the host place without a following '/' is a host name.
        {"qvl://0123456789ABCDEF0123456789ABCDEF", "RemoteUnresolvedAddress",
         "qvl://0123456789ABCDEF0123456789ABCDEF/" + kOwn + "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A leftover value shows that the reader sets the tail itself; rows without a tail must
        // come back with an empty one.
        std::string tail = "old";
        std::shared_ptr<IObject> address = read(c.url, tail);
        EXPECT_EQ(typeOf(address), c.type);
        EXPECT_EQ(urlOf(address), c.written);
        EXPECT_EQ(tail, c.tail);
    }
    // The log is not cleared between rows, so this one check covers the whole table.
    EXPECT_FALSE(logged("ERROR"));
}

// The scheme is matched in lower case only and must be followed directly by ':' or the end of the
// text; "qvl :////" fails on the space. The tail is emptied even when nothing is returned. No line
// of any level is logged, so trying a text that may not be a URL is silent.
TEST_F(AddressURLTest, NoQvlSchemeGivesNothingAndLogsNothing) {
    for (const std::string url : {"QVL:////", "/qvl:////", "http://farhost/x", "qv:////", "", "   ", "qvl :////"}) {
        SCOPED_TRACE(url);
        std::string tail = "old";
        EXPECT_FALSE(read(url, tail));
        EXPECT_EQ(tail, "");
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AddressURLTest, GUIDFormReadsAndWritesBack) {
    GUIDClass* own = ownGUID();
    GUIDClass* other = GUIDClass::randomFactory();
    const std::string url = "qvl://" + own->toString() + "/" + other->toString();
    std::string tail;
    // After the two GUIDs a single '/' already starts the tail, whereas indices need "//".
    // "/tail2//tail3/" therefore gives "tail2/tail3".
    std::shared_ptr<IObject> address = read(url + "/tail2//tail3/", tail);
    ASSERT_EQ(typeOf(address), "LocalResolvedAddress");
    EXPECT_EQ(tail, "tail2/tail3");
    auto guids = as<IGUIDAddress>(address);
    // These compare pointers, not texts: a GUID read from text gives the same GUIDClass object as
    // the one it was written from.
    EXPECT_EQ(guids->getAddressedGUID(), other);
    EXPECT_EQ(guids->getUpstreamCoordinatorGUID(), own);
    EXPECT_EQ(urlOf(address), url);

    // The coordinator itself writes "qvl:////".
    std::shared_ptr<IObject> itself = read("qvl://" + own->toString() + "/" + own->toString(), tail);
    ASSERT_EQ(typeOf(itself), "LocalResolvedAddress");
    EXPECT_EQ(urlOf(itself), "qvl:////");
}

// The URL map replaces the whole text, found in any letter case, by the URL as stored.
TEST_F(AddressURLTest, UrlMapReplacesWholeUrls) {
    // The stored URL keeps its letter case in host and coordinator name, and brings its own tail
    // "T"; only the alias is matched without regard to case.
    RemoteUnresolvedAddress::addUrlMapping("MyRemote", "qvl://FarHost/Other/svc/0//T");
    for (const std::string alias : {"myremote", "MYREMOTE", "MyRemote"}) {
        std::string tail;
        std::shared_ptr<IObject> address = read(alias, tail);
        EXPECT_EQ(urlOf(address), "qvl://FarHost/Other/svc/0");
        EXPECT_EQ(tail, "T");
    }
    // Adding the alias again in another letter case replaces the first entry, so "MyRemote" now
    // leads to "svc2".
    RemoteUnresolvedAddress::addUrlMapping("myremote", "qvl:////svc2");
    std::string tail;
    EXPECT_EQ(urlOf(read("MyRemote", tail)), "qvl:////svc2/0");
    EXPECT_EQ(RemoteUnresolvedAddress::remapUrl("unmapped"), "unmapped");
}

// What each class writes reads back as the address the reader makes of it.
TEST_F(AddressURLTest, WritersAndReaderAgree) {
    // A coordinator on another host, recorded from a sender address that came from there.
    GUIDClass* farCoordinator = GUIDClass::randomFactory();
    GUIDClass* farSender = GUIDClass::randomFactory();
    const std::string farSenderText = "RemoteResolvedAddress\n" + farSender->toString() + "\n" +
                                      farCoordinator->toString() + "\nfar.coordinator\nfarhost\n";
    // Without this record the far coordinator's host would be unknown and the remote resolved row
    // would build a LocalResolvedAddress, so the test stops if it fails.
    ASSERT_TRUE(coordinator()->registerSenderAddressObj(Data_abstract::deserializeFromStr(farSenderText)));
    GUIDClass* random = GUIDClass::randomFactory();
    // Set before the table, because the factories in its initialisers already look the alias up.
    LocalUnresolvedAddress::addCoordinatorMapping("alias", "Other");

    struct Case {
        std::string label;
        std::shared_ptr<IObject> written;
        std::string readType;
        // The address the URL must read back as (equal by value).
        std::shared_ptr<IObject> expected;
    };
    const Case cases[] = {
        {"internal", InternalAddress::factoryFromIndices("a/0/b/1"), "InternalAddress",
         InternalAddress::factoryFromIndices("a/0/b/1")},
        {"internal itself", InternalAddress::factoryFromIndices(""), "InternalAddress",
         InternalAddress::factoryFromIndices("")},
        {"local unresolved", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Other", "x/0"),
         "LocalUnresolvedAddress", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Other", "x/0")},
        {"local unresolved alias", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("ALIAS", "x/0"),
         "LocalUnresolvedAddress", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices("Other", "x/0")},
        {"local unresolved own", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, "x/0"),
         "InternalAddress", InternalAddress::factoryFromIndices("x/0")},
        {"local unresolved own itself", LocalUnresolvedAddress::factoryFromCoordinatorNameIndices(kOwn, ""),
         "InternalAddress", InternalAddress::factoryFromIndices("")},
        {"remote unresolved", RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("Other", "x/0", "farhost"),
         "RemoteUnresolvedAddress",
         RemoteUnresolvedAddress::factoryFromCoordinatorNameIndicesHostName("Other", "x/0", "farhost")},
        {"local resolved", LocalResolvedAddress::factoryFromGUIDs(random, ownGUID()), "LocalResolvedAddress",
         LocalResolvedAddress::factoryFromGUIDs(random, ownGUID())},
        {"local resolved itself", LocalResolvedAddress::factoryFromGUIDs(nullptr, nullptr), "InternalAddress",
         InternalAddress::factoryFromIndices("")},
        {"remote resolved", RemoteResolvedAddress::factoryFromGUIDs(random, farCoordinator), "RemoteResolvedAddress",
         RemoteResolvedAddress::factoryFromGUIDs(random, farCoordinator)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string tail;
        std::shared_ptr<IObject> readBack = read(urlOf(c.written), tail);
        // Has to stop the row's test here: the next line dereferences the address, and addresses
        // of two classes never compare equal.
        ASSERT_EQ(typeOf(readBack), c.readType);
        EXPECT_TRUE(*readBack == *c.expected) << readBack->toString() << " vs " << c.expected->toString();
        EXPECT_EQ(tail, "");
    }
}

// Outside text: every case gives an address or nothing, with at most a clear line, in bounded time, and
// leaves no object behind.
TEST_F(AddressURLTest, BadUrls) {
    // Built by length, since a string literal passed as a C string would end at the NUL and the
    // rows would test a shorter text.
    const std::string nul(1, '\0');
    const std::string guidText = GUIDClass::randomFactory()->toString();
    // Smaller under the sanitizers, where every byte read costs many times more.
    const size_t big = QvlTesting::stressSize(10 << 20, 2 << 20);
    // Grows to "svc/0/n/0/n...", with numbers and names in their proper places, so the size alone
    // is tested and no error line is expected. At the full size, 10485760 / 200 gives 52428 rounds
    // of four characters.
    std::string manySegments = "qvl:////svc";
    for (size_t i = 0; i < big / 200; ++i) manySegments += "/0/n";
    struct Case {
        std::string label;
        std::string url;
        std::string type;
        std::string logLine; // empty: nothing at error level
    };
    // Bad text in a name or index is logged once and still gives an address; a missing or unusable
    // GUID gives nothing. An index number is checked for its digits and not its range:
    // 18446744073709551616, one more than 64 bits can hold, passes without a line, while "-1" is
    // reported for its sign.
    const Case cases[] = {
        {"GUID host without addressed part", "qvl://" + guidText + "/", "<empty>",
         "SANITY_CHECK failed: 'guid' evaluates to false"},
        {"zero upstream GUID", "qvl://00000000-0000-0000-0000-000000000000/" + guidText, "<empty>",
         "SANITY_CHECK failed: 'upstreamCoordinatorGUID' evaluates to false"},
        {"1 MB host", "qvl://" + std::string(1 << 20, 'h') + "/c/", "RemoteUnresolvedAddress", ""},
        {"many segments", manySegments, "InternalAddress", ""},
        {"long tail", "qvl:////svc/0//" + std::string(big, 't'), "InternalAddress", ""},
        {"long run of slashes", "qvl:////svc/0//" + std::string(big, '/'), "InternalAddress", ""},
        {"wrong scheme", "qvx:////svc", "<empty>", ""},
        {"index beyond 64 bits", "qvl:////svc/99999999999999999999999999/x/18446744073709551616", "InternalAddress",
         ""},
        {"index with sign", "qvl:////svc/-1", "InternalAddress", "invalid index number"},
        {"NUL in scheme", "q" + nul + "vl:////svc", "<empty>", ""},
        {"NUL in host", "qvl://far" + nul + "host/c/svc", "RemoteUnresolvedAddress", ""},
        {"NUL in name", "qvl:///Some" + nul + "Coordinator/svc", "LocalUnresolvedAddress", "invalid coordinator name"},
        {"NUL in segment", "qvl:////svc/0/na" + nul + "me", "InternalAddress", "invalid index name"},
        {"NUL in tail", "qvl:////svc//t" + nul, "InternalAddress", ""},
    };
    // The coordinator and its services are made before the count is taken: the reads make no object.
    coordinator();
    const uint64_t objectsBefore = Object::getObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        clearLogLines();
        std::string tail;
        {
            // The inner block releases the address at its end, so that a live result is not
            // mistaken for a leftover in the final count.
            std::shared_ptr<IObject> address = read(c.url, tail);
            // typeOf() answers "<empty>" for a null pointer, so refused URLs fit the same
            // comparison as the others.
            EXPECT_EQ(typeOf(address), c.type);
        }
        // A read takes time linear in the URL's length: one that went over a 10 MB URL again for each of its
        // characters would not end, and the suite's time-out would report it.
        if (c.logLine.empty()) {
            EXPECT_FALSE(logged("ERROR"));
        } else {
            EXPECT_EQ(loggedCount(c.logLine), 1u);
        }
    }
    EXPECT_EQ(Object::getObjectCount(), objectsBefore);
}

} // namespace
} // namespace QvlMessagingTesting

// Configuration text: parsing, value lists, key variants, changes, regeneration, comparison and hash.
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlUtils/QvlIni.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::Ini;
using Qvl::IniEntry;
using Strings = std::vector<std::string>;

// Checks the configuration model: text is split into sections, keys and lists of items, read
// through getters that pick a node or platform variant, changed, compared and written back. The
// dirty flag runs through many of the tests: a change raises it and toString or parse clears it,
// so toString is sometimes called just to reset it. The node name is set outside the models, so
// tests that depend on it call setNodeName before the lookups or removals concerned.
class IniTest : public QvlTesting::Fixture {
protected:
    // The variable is set first because the second call takes up the new name. Both act outside
    // the Ini, so a model built earlier follows the new name too, as the removal of k.node7 relies
    // on.
    static void setNodeName(const std::string& name) {
        Qvl::Platform::setEnv("QUORVALEN_CONFIG_NODE_NAME", name);
        Qvl::InternalCoordinator::initThisNodeConfigSuffix();
    }
};

// The key val1 stands in both sections to show that keys belong to their section. In val5 a comma
// and a mere blank both separate quoted items, giving three.
const char* const kExample =
    "[main]\n"
    "val1=   12\n"
    "val2= \"abc\"   \n"
    "[other]\n"
    "val1  = 99\n"
    "val3 = \"abc\"\n"
    "val5 = \"abc5\", \"def5\" \"ghi5\"\n";

TEST_F(IniTest, ParsesSectionsKeysAndItems) {
    Ini ini(kExample);
    EXPECT_EQ(ini.getSectionNames(), (Strings{"main", "other"}));
    EXPECT_EQ(ini.getEntryNames("main"), (Strings{"val1", "val2"}));
    EXPECT_EQ(ini.getEntryNames("missing"), Strings{});
    EXPECT_EQ(ini.getEntryCount("main", "val1"), 1u);
    EXPECT_EQ(ini.getEntryCount("other", "val5"), 3u);
    EXPECT_EQ(ini.getEntryCount("main", "val3"), 0u);
    EXPECT_EQ(ini.getEntry("main", "val1"), "12");
    EXPECT_EQ(ini.getEntry("main", "val2"), "abc");
    EXPECT_EQ(ini.getEntry("other", "val1"), "99");
    EXPECT_EQ(ini.getEntry("other", "val5", 2), "ghi5");
    EXPECT_EQ(ini.getPlatformEntry("other", "val5"), (Strings{"abc5", "def5", "ghi5"}));
    for (const std::string dflt : {"", "d1", "something else"}) {
        EXPECT_EQ(ini.getEntry("main", "val1", 1, dflt), dflt);
        EXPECT_EQ(ini.getEntry("main", "val3", dflt), dflt);
        EXPECT_EQ(ini.getEntry("nosection", "val1", dflt), dflt);
    }
    EXPECT_FALSE(ini.isDirty());
}

// Commas separate quoted items, while unquoted text runs to the end, so part1,part2 is one item. A
// comma with nothing before it gives an empty item and one at the end opens no further item, so
// two bare commas give two. The canonical text quotes each item, joins them with commas and
// escapes backslashes, quotes and tabs.
TEST_F(IniTest, ValueListsAndTheirCanonicalText) {
    struct Case {
        const char* value;
        Strings items;
        const char* canonical;
    } cases[] = {
        {"\"abc\"", {"abc"}, "\"abc\""},
        {"\"a\",\"b\",\"c\"", {"a", "b", "c"}, "\"a\",\"b\",\"c\""},
        {"\"abc5\", \"def5\" \"ghi5\"", {"abc5", "def5", "ghi5"}, "\"abc5\",\"def5\",\"ghi5\""},
        {"ab\\c", {"ab\\c"}, "\"ab\\\\c\""},
        {"\"a\\tb\"", {"a\tb"}, "\"a\\tb\""},
        {",\"x\"", {"", "x"}, "\"\",\"x\""},
        {"", {}, ""},
        {"part1,part2", {"part1,part2"}, "\"part1,part2\""},
        {"a , b\t ", {"a , b"}, "\"a , b\""},
        {"x\"y\"", {"x\"y\""}, "\"x\\\"y\\\"\""},
        {"\"a\\\"b\"", {"a\"b"}, "\"a\\\"b\""},
        {"\"a\",,\"b\"", {"a", "", "b"}, "\"a\",\"\",\"b\""},
        {",,", {"", ""}, "\"\",\"\""},
        // An unterminated quoted item is kept as written.
        {"\"a\\tb", {"a\\tb"}, "\"a\\\\tb\""},
        {"\"x\" tail", {"x", "tail"}, "\"x\",\"tail\""},
    };
    for (const auto& c : cases) {
        const IniEntry entry(c.value);
        EXPECT_EQ(entry.fValues, c.items) << c.value;
        EXPECT_EQ(entry.fRawValue, c.canonical) << c.value;
        // The canonical text reads back to the same items.
        EXPECT_EQ(IniEntry(entry.fRawValue).fValues, c.items) << c.value;
    }
}

// Lines end at LF, CR LF or a lone CR, and the first equals sign splits key from value. A repeated
// key keeps its last value, a repeated section continues the earlier one, and keys before any
// header go to the section with the empty name. Names are case-sensitive, and blanks inside the
// brackets belong to the name.
TEST_F(IniTest, LineStructure) {
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* expected;  // null: the key does not exist
    } cases[] = {
        {"[s]\r\nk=1\r\n", "s", "k", "1"},
        {"[s]\rk=1\r", "s", "k", "1"},
        {"[s]\r\r\nk=1\r\r\n", "s", "k", "1"},
        {"top=1\n[s]\nk=2\n", "", "top", "1"},
        {"# comment\n[s]\n#k=1\n", "s", "#k", nullptr},
        {"[s]\nk = a # not a comment\n", "s", "k", "a # not a comment"},
        {"[s]\nk=a=b=c\n", "s", "k", "a=b=c"},
        {"[s]\n = empty key\n", "s", "", "empty key"},
        {"[s]\nno equals sign\n", "s", "no equals sign", nullptr},
        {"[ spaced name ]\nk=1\n", " spaced name ", "k", "1"},
        {"[]\nk=1\n", "", "k", "1"},
        {"[s]\nk=1\nk=2\n", "s", "k", "2"},
        {"[s]\nk=1\n[t]\nx=0\n[s]\nj=3\n", "s", "k", "1"},
        {"[s]\nk=1\n[t]\nx=0\n[s]\nj=3\n", "s", "j", "3"},
        {"\t[s]  \n  k\t=\t1\t\n", "s", "k", "1"},
        {"[Section]\nKey=1\n", "section", "key", nullptr},
    };
    for (const auto& c : cases) {
        Ini ini(c.text);
        if (c.expected == nullptr) {
            // Absence is checked by the count, because a getter's default could not be told from a
            // key holding that same text.
            EXPECT_EQ(ini.getEntryCount(c.section, c.key), 0u) << c.text;
        } else {
            EXPECT_EQ(ini.getEntry(c.section, c.key, "<none>"), c.expected) << c.text;
        }
    }
    // A header without keys makes no section.
    EXPECT_EQ(Ini("[empty]\n[s]\nk=1\n").getSectionNames(), Strings{"s"});
}

TEST_F(IniTest, FilledModelEqualsParsedOneWithSameHash) {
    Ini parsed(kExample);
    Ini filled;
    // The entries are set in another order than in the text, so equality and hash must not depend
    // on the order of insertion.
    filled.setEntry("other", "val5", "\"abc5\",\"def5\",\"ghi5\"");
    filled.setEntry("main", "val2", "abc");
    filled.setEntry("other", "val3", "\"abc\"");
    filled.setEntry("main", "val1", "12");
    filled.setEntry("other", "val1", 0, "99");
    EXPECT_TRUE(filled == parsed);
    EXPECT_TRUE(parsed == filled);
    EXPECT_EQ(filled.hash(), parsed.hash());

    // The hash sums item positions apart from the items and XORs keys across sections, so it does not
    // see an order of items or the section a key sits in; equality does.
    struct Case {
        const char* name;
        void (*change)(Ini&);
        // An empty item added to val2 still changes the hash, because its position counts.
        // Swapping abc5 and def5 does not, because the same items and the same positions are
        // summed.
        bool hashDiffers;
    } changes[] = {
        {"item changed", [](Ini& i) { i.setEntry("main", "val1", 0, "13"); }, true},
        {"item added", [](Ini& i) { i.setEntry("main", "val2", 1, ""); }, true},
        {"key renamed", [](Ini& i) { i.removeEntry("main", "val2"); i.setEntry("main", "val2x", "abc"); }, true},
        {"section added", [](Ini& i) { i.setEntry("third", "k", "v"); }, true},
        {"items swapped", [](Ini& i) { i.setEntry("other", "val5", "\"def5\",\"abc5\",\"ghi5\""); }, false},
        {"key moved", [](Ini& i) { i.removeEntry("main", "val2"); i.setEntry("other", "val2", "abc"); }, false},
    };
    for (const auto& c : changes) {
        Ini changed(kExample);
        c.change(changed);
        EXPECT_FALSE(changed == parsed) << c.name;
        EXPECT_FALSE(parsed == changed) << c.name;
        EXPECT_EQ(changed.hash() != parsed.hash(), c.hashDiffers) << c.name;
    }
}

TEST_F(IniTest, ToStringKeepsParsedTextUntilChangedThenRegenerates) {
    // The comment lines and the CR LF cannot be rebuilt from the entries, so an equal result shows
    // that an unchanged model returns the text it was given.
    const std::string text = std::string("; layout kept\r\n") + kExample + "# trailing comment\n";
    Ini ini(text);
    EXPECT_EQ(ini.toString(), text);

    ini.setEntry("main", "val1", "12");  // not the canonical text: counts as a change
    EXPECT_TRUE(ini.isDirty());
    ini.setEntry("main", "val1", "\"13\"");
    // Regenerating drops comments and spacing, writes names in sorted order and values in
    // canonical form, and clears the dirty flag.
    const std::string regenerated = ini.toString();
    EXPECT_FALSE(ini.isDirty());
    EXPECT_EQ(regenerated,
              "[main]\nval1=\"13\"\nval2=\"abc\"\n"
              "[other]\nval1=\"99\"\nval3=\"abc\"\nval5=\"abc5\",\"def5\",\"ghi5\"\n");
    EXPECT_TRUE(Ini(regenerated) == ini);
    // An equal text changes nothing.
    ini.setEntry("main", "val1", "\"13\"");
    EXPECT_FALSE(ini.isDirty());
}

TEST_F(IniTest, SectionWithEmptyNameIsWrittenFirstWithoutHeader) {
    Ini ini("[b]\nk=1\n");
    // Keys of this section have no header to mark them, so they must be written before the first
    // one; after [a] or [b] they would read back as part of that section.
    ini.setEntry("", "top", "t");
    ini.setEntry("a", "k", "2");
    const std::string text = ini.toString();
    EXPECT_EQ(text, "top=\"t\"\n[a]\nk=\"2\"\n[b]\nk=\"1\"\n");
    Ini reread(text);
    EXPECT_TRUE(reread == ini);
    EXPECT_EQ(reread.getEntry("", "top"), "t");
}

TEST_F(IniTest, RemovedSectionsAndKeysLeaveTheText) {
    Ini ini(kExample);
    ini.removeSection("other");
    EXPECT_TRUE(ini.isDirty());
    EXPECT_EQ(ini.toString(), "[main]\nval1=\"12\"\nval2=\"abc\"\n");
    ini.removeSection("never there");
    EXPECT_FALSE(ini.isDirty());

    Ini variants("[s]\nk=1\nk.linux=2\nk.windows=3\nk.mac=4\nk.node7=5\nj=6\n");
    setNodeName("node7");
    // Removes k, k.linux and k.node7, the variants a lookup could choose here. k.windows and k.mac
    // stay, so the name k is still listed although its count is 0.
    variants.removeEntry("s", "k");
    EXPECT_EQ(variants.getEntryNames("s"), (Strings{"j", "k"}));
    EXPECT_EQ(variants.getEntryCount("s", "k"), 0u);
    EXPECT_EQ(variants.getEntry("s", "k.windows"), "3");
    EXPECT_EQ(variants.getEntry("s", "k.mac"), "4");
    variants.removeEntry("missing", "k");
}

// The node's variant wins over the platform's, and that over the plain key, whatever their order
// in the text. Node1 with a capital still matches key.node1.
TEST_F(IniTest, KeyVariantsByNodeAndPlatform) {
    struct Case {
        const char* text;
        const char* node;
        const char* expected;
    } cases[] = {
        {"[s]\nkey.windows=w\nkey=plain\n", "", "plain"},
        {"[s]\nkey.linux=l\nkey=plain\n", "", "l"},
        {"[s]\nkey.linux=l\n", "", "l"},
        {"[s]\nkey.windows=w\n", "", "<none>"},
        {"[s]\nkey.mac=m\n", "", "<none>"},
        {"[s]\nkey.node1=n\nkey.linux=l\nkey=plain\n", "Node1", "n"},
        {"[s]\nkey.node1=n\nkey.linux=l\nkey=plain\n", "", "l"},
        {"[s]\nkey.node1=n\nkey=plain\n", "node2", "plain"},
        {"[s]\nkey.node1=n\nkey=plain\n", "localhost", "plain"},
    };
    for (const auto& c : cases) {
        setNodeName(c.node);
        Ini ini(c.text);
        EXPECT_EQ(ini.getEntry("s", "key", "<none>"), c.expected) << c.text << " node " << c.node;
        const std::string expected = c.expected;
        const std::string raw = expected == "<none>" ? expected : std::string(1, '"').append(expected).append(1, '"');
        EXPECT_EQ(ini.getRawEntry("s", "key", "<none>"), raw) << c.text << " node " << c.node;
    }
}

TEST_F(IniTest, EntryNamesDropOneSuffix) {
    // Makes .box a known suffix, so the five forms of val fold into one name. x.y keeps its ending
    // because y is neither a platform nor this node.
    setNodeName("box");
    Ini ini("[s]\nval=1\nval.mac=2\nval.windows=3\nval.linux=4\nval.box=5\nother.windows=6\nx.y=7\n");
    EXPECT_EQ(ini.getEntryNames("s"), (Strings{"other", "val", "x.y"}));
}

TEST_F(IniTest, SetItemByIndexAndLists) {
    Ini ini;
    // Setting index 3 of a missing key creates it and fills 0 to 2 with empty items, four in all.
    // Those items exist, so reading index 2 gives an empty text and not the default.
    ini.setEntry("s", "k", 3, "");
    EXPECT_TRUE(ini.isDirty());
    EXPECT_EQ(ini.getEntryCount("s", "k"), 4u);
    EXPECT_EQ(ini.getRawEntry("s", "k"), "\"\",\"\",\"\",\"\"");
    EXPECT_EQ(ini.getEntry("s", "k", 2, "dflt"), "");

    ini.toString();
    ini.setEntry("s", "k", 1, "");  // nothing differs
    EXPECT_FALSE(ini.isDirty());
    ini.setEntry("s", "k", 1, "a,\"b\"");  // one item, not parsed
    EXPECT_EQ(ini.getEntry("s", "k", 1), "a,\"b\"");
    EXPECT_EQ(ini.getRawEntry("s", "k"), "\"\",\"a,\\\"b\\\"\",\"\",\"\"");
    // Empties the item but keeps its place, so the count stays 4 and later items keep their
    // indexes.
    ini.clearEntry("s", "k", 1);
    EXPECT_EQ(ini.getRawEntry("s", "k"), "\"\",\"\",\"\",\"\"");

    ini.toString();
    ini.setEntryList("s", "k", {"", "", "", ""});  // marks dirty even when equal
    EXPECT_TRUE(ini.isDirty());
    ini.setEntryList("s", "list", {"x", "y z"});
    EXPECT_EQ(ini.getRawEntry("s", "list"), "\"x\",\"y z\"");

    // An absurd index is refused instead of exhausting memory.
    ini.setEntry("s", "huge", static_cast<size_t>(-1), "v");
    EXPECT_EQ(ini.getEntryCount("s", "huge"), 0u);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'index <= MAX_ITEM_INDEX' evaluates to false"));
}

TEST_F(IniTest, QuotedAndUnquotedBackslashes) {
    // In q the C++ literal puts a real tab between the quotes, which the raw form writes as a
    // backslash and a t. In u the text itself holds a backslash and a t; unquoted text is not
    // unescaped, so the raw form doubles the backslash.
    Ini ini("[s]\nq=\"quo\ted\"\nu=quo\\ted\n");
    EXPECT_EQ(ini.getEntry("s", "q"), "quo\ted");
    EXPECT_EQ(ini.getRawEntry("s", "q"), "\"quo\\ted\"");
    EXPECT_EQ(ini.getEntry("s", "u"), "quo\\ted");
    EXPECT_EQ(ini.getRawEntry("s", "u"), "\"quo\\\\ted\"");
}

TEST_F(IniTest, ParentSuppliesRawEntriesOnly) {
    auto grandParent = Ini::factory("[s]\nfar=g\nboth=g\n");
    auto parent = Ini::factory("[s]\nup=\"p\"\nboth.linux=p\n");
    parent->setParent(grandParent);
    Ini child("[s]\nboth=c\n[t]\nx=1\n");
    child.setParent(parent);

    EXPECT_EQ(child.getRawEntry("s", "up"), "\"p\"");
    EXPECT_EQ(child.getRawEntry("s", "far"), "\"g\"");
    EXPECT_EQ(child.getRawEntry("nosection", "far", "d"), "d");
    EXPECT_EQ(child.getRawEntry("s", "none", "d"), "d");
    // A key present in the child wins, whichever variant matched in the parent.
    EXPECT_EQ(child.getRawEntry("s", "both"), "\"c\"");
    EXPECT_EQ(parent->getRawEntry("s", "both"), "\"p\"");
    // The item getters do not consult the parent.
    EXPECT_EQ(child.getEntry("s", "up", "dflt"), "dflt");
    EXPECT_EQ(child.getEntryCount("s", "up"), 0u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(IniTest, ParentIsSetOnceAndNeverInACycle) {
    auto first = Ini::factory("[s]\nk=1\n");
    auto second = Ini::factory("[s]\nk=2\n");
    auto child = Ini::factory("");
    child->setParent(nullptr);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'parentIni' evaluates to false"));
    child->setParent(first);
    child->setParent(second);
    EXPECT_TRUE(logged("SANITY_CHECK failed: '! fParentIni' evaluates to false"));
    EXPECT_EQ(child->getRawEntry("s", "k"), "\"1\"");

    // A chain back to the model itself would make lookups of missing keys endless.
    first->setParent(child);
    EXPECT_TRUE(logged("SANITY_CHECK failed: 'isAcceptableParent(parentIni)' evaluates to false"));
    // A model is refused as its own parent too; the count of 2 includes the refusal to put first
    // under child.
    second->setParent(second);
    EXPECT_EQ(loggedCount("isAcceptableParent"), 2u);
    EXPECT_EQ(child->getRawEntry("s", "missing", "d"), "d");
}

TEST_F(IniTest, ParseReplacesEntriesAndKeepsParent) {
    auto parent = Ini::factory("[s]\np=1\n");
    Ini ini("[s]\nold=1\n");
    ini.setParent(parent);
    // Makes the model dirty, so the check after parse shows that parsing clears the flag.
    ini.setEntry("s", "changed", "x");
    EXPECT_TRUE(ini.parse("[s]\nnew=2\n"));
    EXPECT_FALSE(ini.isDirty());
    EXPECT_EQ(ini.getEntryNames("s"), Strings{"new"});
    // The key p is in neither text of this model, so finding it shows that the parent link
    // outlives parse.
    EXPECT_EQ(ini.getRawEntry("s", "p"), "\"1\"");
    EXPECT_EQ(ini.toString(), "[s]\nnew=2\n");
}

} // namespace

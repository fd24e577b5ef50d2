// The self-test of the INI dialect: parsing, lists and quoting, the unresolved, resolved and raw forms,
// placeholders (platform variants, nesting, lists, cycles), equality, hashing, regeneration and changes.
#include "QvlUtils/QvlIniTest.h"

#include <string>
#include <vector>

#include "QvlUtils/QvlIni.h"

namespace Qvl {

const std::string IniTest::TYPENAME = "IniTest";

std::shared_ptr<Test> IniTest::factory() { return singleInstance<IniTest>(); }

// Runs the two parts in turn. Each part builds its own models from literals, so nothing carries
// over from one to the other, and a new part can be added without regard to what the earlier ones
// changed. The result starts as false and turns true after the last check, so leaving the block
// early reports a failure.
bool IniTest::test() {
    REPORT_OTHER_TEST;
    bool retVal = false;
    QVL_BLOCK_BEGIN
    SANITY_CHECK(generalTest());
    SANITY_CHECK(placeHolderTest());
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Builds the same content twice, once from text and once by calls, and compares the two. The
// parsed model then goes through plain reads, a placeholder, changes, a round trip through its
// text and removals. The steps depend on their order: the reads expect the values as parsed, so
// new checks of those values belong above the first setEntry on that model.
bool IniTest::generalTest() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    // The escapes of val7 and val8 are text of the file, decoded by the parser; the last line has no line
    // feed.
    const std::string iniStr =
        "[main]\n"
        "val1=   12\n"
        "val2=\"abc\"   \n"
        "[other]\n"
        "val1  = 99\n"
        "val3 = \"abc\" \n"
        "val5 = \"abc5\", \"def5\" \"ghi5\" \n"
        "val6 = \"${APPPATH} -n net.quorvalen.coordinator.reflector\"\n"
        "val7 = \"B\\x00a\"\n"
        "val8 = \"right arrow:\\u2192\"";
    Ini ini(iniStr);

    // The counterpart starts empty and gets the values the parser should arrive at: no blanks
    // around "12", no quotes around "abc".
    Ini dynIni;
    dynIni.setEntry("main", "val1", "12");
    dynIni.setEntry("main", "val2", "abc");
    dynIni.setEntry("other", "val1", "99");
    dynIni.setEntry("other", "val3", "abc");
    // The list is built item by item, each index one past the items already there. In the text the
    // comma between def5 and ghi5 is missing; a closing quote ends an item by itself, so the
    // parser still finds three items.
    dynIni.setEntry("other", "val5", 0, "abc5");
    dynIni.setEntry("other", "val5", 1, "def5");
    dynIni.setEntry("other", "val5", 2, "ghi5");
    dynIni.setEntry("other", "val6", "${APPPATH} -n net.quorvalen.coordinator.reflector");
    // The explicit length 3 is needed because a string made from the bare literal would end at the
    // NUL and hold just "B". The expected bytes also fix how far the escape reaches: \x00 takes
    // two hex digits, and the a after it is an ordinary character.
    dynIni.setEntry("other", "val7", std::string("B\0a", 3));
    dynIni.setEntry("other", "val8", "right arrow:\xE2\x86\x92");

    // Equality has to depend on the decoded content, since the spacing and escapes of the text
    // have no counterpart in the model built by calls.
    SANITY_CHECK(dynIni == ini);
    // Equal models must have equal hashes, or a comparison by hash would report a change where
    // there is none.
    SANITY_CHECK(dynIni.hash() == ini.hash());
    // The expected order of the sections, and of the keys below, is both that of the text and the
    // alphabetical one.
    const std::vector<std::string> sections = ini.getSectionNames();
    SANITY_CHECK(sections.size() == 2);
    SANITY_CHECK(sections[0] == "main");
    SANITY_CHECK(sections[1] == "other");
    const std::vector<std::string> entryNames = ini.getEntryNames("main");
    SANITY_CHECK(entryNames.size() == 2);
    SANITY_CHECK(entryNames[0] == "val1");
    SANITY_CHECK(entryNames[1] == "val2");
    SANITY_CHECK(ini.getEntryCount("main", "val1") == 1);
    SANITY_CHECK(ini.getEntryCount("other", "val5") == 3);

    // Unresolved reads: the placeholder stays as written.
    SANITY_CHECK(ini.getEntry("main", "val1") == "12");
    SANITY_CHECK(ini.getEntry("main", "val1", 0) == "12");
    // An index past the last item is no error: it gives the empty string, or the default when one
    // is passed.
    SANITY_CHECK(ini.getEntry("main", "val1", 1) == "");
    SANITY_CHECK(ini.getEntry("main", "val1", 1, "whatever") == "whatever");
    // A string as third argument is the default, not an index. The key exists, so its first item
    // wins over the default.
    SANITY_CHECK(ini.getEntry("main", "val1", "whatever") == "12");
    SANITY_CHECK(ini.getEntry("main", "val2") == "abc");
    SANITY_CHECK(ini.getEntry("main", "val2", "whatever") == "abc");
    SANITY_CHECK(ini.getEntry("main", "val3") == "");
    SANITY_CHECK(ini.getEntry("main", "val3", "whatever") == "whatever");
    SANITY_CHECK(ini.getEntry("other", "val1") == "99");
    SANITY_CHECK(ini.getEntry("other", "val1", "whatever") == "99");
    SANITY_CHECK(ini.getEntry("other", "val2") == "");
    SANITY_CHECK(ini.getEntry("other", "val2", "whatever") == "whatever");
    SANITY_CHECK(ini.getEntry("other", "val3") == "abc");
    SANITY_CHECK(ini.getEntry("other", "val3", "whatever") == "abc");
    SANITY_CHECK(ini.getEntry("other", "val3", 1, "whatever") == "whatever");
    SANITY_CHECK(ini.getEntry("other", "val5") == "abc5");
    SANITY_CHECK(ini.getEntry("other", "val5", "whatever") == "abc5");
    SANITY_CHECK(ini.getEntry("other", "val5", 0) == "abc5");
    SANITY_CHECK(ini.getEntry("other", "val5", 0, "whatever") == "abc5");
    SANITY_CHECK(ini.getEntry("other", "val5", 1) == "def5");
    SANITY_CHECK(ini.getEntry("other", "val5", 1, "whatever") == "def5");
    SANITY_CHECK(ini.getEntry("other", "val5", 2) == "ghi5");
    SANITY_CHECK(ini.getEntry("other", "val5", 2, "whatever") == "ghi5");
    SANITY_CHECK(ini.getEntry("other", "val5", 3) == "");
    SANITY_CHECK(ini.getEntry("other", "val5", 3, "whatever") == "whatever");
    // The adjacent literals join into one string, the text of val6 as written.
    SANITY_CHECK(ini.getEntry("other", "val6", "whatever") == "${APPPATH} -n " "net.quorvalen.coordinator." "reflector");
    SANITY_CHECK(ini.getEntry("other", "val6", 0, "whatever") == "${APPPATH} -n " "net.quorvalen.coordinator." "reflector");

    // This text has no [placeholders] section, so the value of APPPATH comes from this call alone.
    // It has to precede the resolved reads below.
    ini.setPlaceholder("APPPATH", "HELLO");
    SANITY_CHECK(ini.getResolvedEntry("other", "val6", "whatever") == "HELLO -n " "net.quorvalen.coordinator." "reflector");
    SANITY_CHECK(ini.getResolvedEntry("other", "val6", 0, "whatever") == "HELLO -n " "net.quorvalen.coordinator." "reflector");

    // Reads and placeholders leave the parsed text as it was.
    SANITY_CHECK(ini.toString() == iniStr);

    // Two of these calls replace a value (val1 and val3) and two add a key (val4 and val2). They
    // must stay below the comparison with the source text, which holds while the model is
    // unchanged.
    ini.setEntry("main", "val1", "111");
    ini.setEntry("main", "val4", "555");
    ini.setEntry("other", "val2", "666");
    ini.setEntry("other", "val3", "777");
    SANITY_CHECK(ini.toString() != iniStr);

    // The regenerated text reads back.
    Ini ini2(ini.toString());
    // Each changed value is read from both models: ini shows that the change took effect in
    // memory, ini2 that it survived being written and parsed again.
    SANITY_CHECK(ini.getEntry("main", "val1") == "111");
    SANITY_CHECK(ini2.getEntry("main", "val1") == "111");
    SANITY_CHECK(ini.getEntry("main", "val4") == "555");
    SANITY_CHECK(ini2.getEntry("main", "val4") == "555");
    SANITY_CHECK(ini.getEntry("other", "val2") == "666");
    SANITY_CHECK(ini2.getEntry("other", "val2") == "666");
    SANITY_CHECK(ini.getEntry("other", "val3") == "777");
    SANITY_CHECK(ini2.getEntry("other", "val3") == "777");
    // The untouched list must survive as well. Written canonically it is "abc5","def5","ghi5",
    // which parses to three items again.
    SANITY_CHECK(ini2.getEntryCount("other", "val5") == 3);

    // The section goes from the copy alone; ini still needs its own for the checks that follow.
    ini2.removeSection("other");
    SANITY_CHECK(ini2.getEntry("other", "val2") == "");
    // Clearing the last item leaves those before it at their indexes, whereas removeEntry below
    // drops the whole key, so that index 1 reads as empty too.
    ini.clearEntry("other", "val5", 2);
    SANITY_CHECK(ini.getEntry("other", "val5", 2) == "");
    SANITY_CHECK(ini.getEntry("other", "val5", 1) == "def5");
    ini.removeEntry("other", "val5");
    SANITY_CHECK(ini.getEntry("other", "val5", 1) == "");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

// Uses one model that is never changed after the placeholder is set, so its checks can be
// reordered freely. The raw form shows where the items begin and end, and the indexed reads show
// the decoded items.
bool IniTest::placeHolderTest() {
    bool retVal = false;
    QVL_BLOCK_BEGIN
    // PH11 and PH13 hold a real TAB, PH12 and PH14 a backslash and a t.
    const std::string iniStr =
        "[placeholders]\n"
        "PH5=${PH4}\n"
        "PH6=\"${PH7}\"\n"
        "PH7=\"${PH6}\"\n"
        "PH1=12\n"
        "PH2.mac=\"abcmac\"\n"
        "PH2.windows=\"abcwindows\"\n"
        "PH2.linux=\"abclinux\"\n"
        "PH3=\"def\"\n"
        "PH4=\"X${PH1}${PH2}Z${PH3}Y\"\n"
        "PH9=\"defmacwin\"\n"
        "PH9.linux=\"deflinux\"\n"
        "PH10=\"part1\",\"part2\"\n"
        "PH10a=part1,part2\n"
        "PH11=\"quo\ted\"\n"
        "PH12=\"quo\\ted\"\n"
        "PH13=unquo\ted\n"
        "PH14=unquo\\ted\n"
        "[data]\n"
        "a1 = ${PH10}\n"
        "a1a = \"${PH10}\"\n"
        "a2 = ${PH9}\n"
        "a3 = ${PH5}\n"
        "a4 = ${PH6}\n"
        "a5 = ${PH7}\n"
        "a6 = ${PH8}\n"
        "a7 = \"a\",\"b\",\"c\"\n"
        "[quoting]\n"
        "q1=ab\\c\n"
        "q2=ab\\c,def\n"
        "q3=ab\\c,\"def\"\n"
        "q4=\"ab\\\\c\",\"def\"\n";
    Ini ini(iniStr);
    // PH8 has no key in the text, so a6 can be resolved only through this value.
    ini.setPlaceholder("PH8", "tuv");

    // Quoting and backslashes.
    SANITY_CHECK(ini.getRawResolvedEntry("quoting", "q1") == "\"ab\\\\c\"");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q1") == "ab\\c");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q1", 0) == "ab\\c");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q1", 1) == "");
    // An unquoted item runs to the end of the value, so the comma is part of it: q2 is the single
    // item ab\c,def and index 1 is empty.
    SANITY_CHECK(ini.getRawResolvedEntry("quoting", "q2") == "\"ab\\\\c,def\"");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q2") == "ab\\c,def");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q2", 0) == "ab\\c,def");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q2", 1) == "");
    // Quotes inside an unquoted item are ordinary characters. They stay in the value, and the raw
    // form escapes them.
    SANITY_CHECK(ini.getRawResolvedEntry("quoting", "q3") == "\"ab\\\\c,\\\"def\\\"\"");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q3") == "ab\\c,\"def\"");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q3", 0) == "ab\\c,\"def\"");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q3", 1) == "");
    // Here the first item is quoted, so its doubled backslash is decoded to one and the comma
    // separates two items.
    SANITY_CHECK(ini.getRawResolvedEntry("quoting", "q4") == "\"ab\\\\c\",\"def\"");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q4") == "ab\\c");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q4", 0) == "ab\\c");
    SANITY_CHECK(ini.getResolvedEntry("quoting", "q4", 1) == "def");

    // List-valued entries and placeholders.
    SANITY_CHECK(ini.getRawEntry("data", "a1") == "\"${PH10}\"");
    SANITY_CHECK(ini.getRawEntry("data", "a1a") == "\"${PH10}\"");
    SANITY_CHECK(ini.getEntry("data", "a1a", 0) == "${PH10}");
    SANITY_CHECK(ini.getRawResolvedEntry("placeholders", "PH10") == "\"part1\",\"part2\"");
    SANITY_CHECK(ini.getEntry("placeholders", "PH10", 0) == "part1");
    SANITY_CHECK(ini.getEntry("placeholders", "PH10", 1, "yyy") == "part2");
    SANITY_CHECK(ini.getEntry("placeholders", "PH10", 2, "xxx") == "xxx");
    // Without quotes the same two words make one item, unlike PH10.
    SANITY_CHECK(ini.getRawResolvedEntry("placeholders", "PH10a") == "\"part1,part2\"");
    SANITY_CHECK(ini.getEntry("placeholders", "PH10a", 0) == "part1,part2");
    // The entry holds one item, ${PH10}, yet resolves to two: a placeholder that is a list brings
    // all its items along.
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a1") == "\"part1\",\"part2\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a1") == "part1");
    SANITY_CHECK(ini.getResolvedEntry("data", "a1", 0) == "part1");
    SANITY_CHECK(ini.getResolvedEntry("data", "a1", 1, "yyy") == "part2");
    SANITY_CHECK(ini.getResolvedEntry("data", "a1", 2, "xxx") == "xxx");

    // Resolution: this platform's variant wins, nesting resolves, cycles stay as written.
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a2") == "\"deflinux\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a2") == "deflinux");
    SANITY_CHECK(ini.getResolvedEntry("data", "a2", 0) == "deflinux");
    // a3 leads to PH5 and on to PH4, whose parts give X, 12, abclinux, Z, def and Y. PH2 has no
    // plain key, so its value comes from the .linux variant alone. The expected texts are those of
    // Linux.
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a3") == "\"X12abclinuxZdefY\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a3") == "X12abclinuxZdefY");
    SANITY_CHECK(ini.getResolvedEntry("data", "a3", 0) == "X12abclinuxZdefY");
    // PH6 and PH7 refer to each other. Resolution has to end and give back the reference itself;
    // a5 checks the same cycle from the other side.
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a4") == "\"${PH6}\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a4") == "${PH6}");
    SANITY_CHECK(ini.getResolvedEntry("data", "a4", 0) == "${PH6}");
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a5") == "\"${PH7}\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a5") == "${PH7}");
    SANITY_CHECK(ini.getResolvedEntry("data", "a5", 0) == "${PH7}");
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a6") == "\"tuv\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a6") == "tuv");
    SANITY_CHECK(ini.getResolvedEntry("data", "a6", 0) == "tuv");
    SANITY_CHECK(ini.getResolvedEntry("data", "a7") == "a");
    SANITY_CHECK(ini.getRawResolvedEntry("data", "a7") == "\"a\",\"b\",\"c\"");
    SANITY_CHECK(ini.getResolvedEntry("data", "a7", 0) == "a");
    SANITY_CHECK(ini.getResolvedEntry("data", "a7", 1) == "b");
    SANITY_CHECK(ini.getResolvedEntry("data", "a7", 2) == "c");
    SANITY_CHECK(ini.getResolvedEntry("data", "a7", 3) == "");
    SANITY_CHECK(ini.getResolvedEntry("data", "a7", 3, "d") == "d");

    // Unresolved forms keep the placeholders.
    SANITY_CHECK(ini.getRawEntry("data", "a2") == "\"${PH9}\"");
    SANITY_CHECK(ini.getEntry("data", "a2") == "${PH9}");
    SANITY_CHECK(ini.getEntry("data", "a2", 0) == "${PH9}");
    SANITY_CHECK(ini.getRawEntry("placeholders", "PH4") == "\"X${PH1}${PH2}Z${PH3}Y\"");
    SANITY_CHECK(ini.getEntry("placeholders", "PH4") == "X${PH1}${PH2}Z${PH3}Y");
    SANITY_CHECK(ini.getEntry("placeholders", "PH4", 0) == "X${PH1}${PH2}Z${PH3}Y");
    SANITY_CHECK(ini.getEntry("data", "a4", 0) == "${PH6}");
    SANITY_CHECK(ini.getEntry("data", "a5", 0) == "${PH7}");
    // PH8 has had a value since the start, but an unresolved read must not show it.
    SANITY_CHECK(ini.getEntry("data", "a6", 0) == "${PH8}");
    SANITY_CHECK(ini.getRawEntry("data", "a7") == "\"a\",\"b\",\"c\"");
    SANITY_CHECK(ini.getEntry("data", "a7", 0) == "a");
    SANITY_CHECK(ini.getEntry("data", "a7", 1) == "b");
    SANITY_CHECK(ini.getEntry("data", "a7", 2) == "c");
    SANITY_CHECK(ini.getEntry("data", "a7", 3) == "");
    SANITY_CHECK(ini.getEntry("data", "a7", 3, "d") == "d");

    // Raw texts escape TAB and backslash.
    SANITY_CHECK(ini.getRawEntry("placeholders", "PH11") == "\"quo\\ted\"");
    // Inside quotes, backslash and t are decoded to a TAB, so PH12 has the same raw text as PH11.
    SANITY_CHECK(ini.getRawEntry("placeholders", "PH12") == "\"quo\\ted\"");
    // A TAB within an unquoted item is kept because more characters follow it; only trailing
    // blanks are dropped.
    SANITY_CHECK(ini.getRawEntry("placeholders", "PH13") == "\"unquo\\ted\"");
    // Unquoted text is not decoded, so the backslash is a character of the value and is doubled in
    // the raw form.
    SANITY_CHECK(ini.getRawEntry("placeholders", "PH14") == "\"unquo\\\\ted\"");
    retVal = true;
    QVL_BLOCK_END
    return retVal;
}

} // namespace Qvl

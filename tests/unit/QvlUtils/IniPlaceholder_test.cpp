// Placeholder resolution: sources and their precedence, variants, list values, cycles and the cache.
#include <memory>
#include <string>
#include <vector>

#include "QvlCoordinator/QvlInternalCoordinator.h"
#include "QvlPlatform/QvlPlatformEnv.h"
#include "QvlUtils/QvlIni.h"
#include "QvlTestFixture.h"

namespace {

using Qvl::Ini;
using Strings = std::vector<std::string>;

// Checks how references of the form ${name} in configuration values are replaced. The tests build
// Ini models from text, add values with setPlaceholder or a parent where needed, and compare what
// the resolved getters return. A name is looked for in the model's [placeholders] section, then
// among the program's values, then in the parent; one found nowhere stays as written. Later tests
// change the sources behind the cache and build chains and fans of references that need limits on
// depth, length and work.
class IniPlaceholderTest : public QvlTesting::Fixture {};

// PH4 draws on three others: PH1=12, the .linux variant of PH2 and PH3=def make it
// X12abclinuxZdefY, which PH5 passes on to a3. PH10 is a list of two items because its parts are
// quoted, while PH10a is one item containing a comma. PH8 is not defined here, so a6 depends on
// the test setting it.
const char* const kPlaceholderExample =
    "[placeholders]\n"
    "PH1=12\n"
    "PH2.mac=abcmac\n"
    "PH2.windows=abcwindows\n"
    "PH2.linux=abclinux\n"
    "PH3=\"def\"\n"
    "PH4=\"X${PH1}${PH2}Z${PH3}Y\"\n"
    "PH5=${PH4}\n"
    "PH6=\"${PH7}\"\n"
    "PH7=\"${PH6}\"\n"
    "PH9=defmacwin\n"
    "PH9.linux=deflinux\n"
    "PH10=\"part1\",\"part2\"\n"
    "PH10a=part1,part2\n"
    "PHblank=\" x \"\n"
    "PHempty=\n"
    "[data]\n"
    "a1 = ${PH10}\n"
    "a2 = ${PH9}\n"
    "a3 = ${PH5}\n"
    "a4 = ${PH6}\n"
    "a5 = ${PH7}\n"
    "a6 = ${PH8}\n"
    "a7 = \"a\",\"b\",\"c\"\n"
    "b1 = ${PHblank}\n"
    "b2 = \"<${PHempty}>\"\n"
    "b3 = ${PH1}, ${unknown}\n"
    "b4 = \"${PH1}\",\"${PH3}${PH3}\"\n";

// An entry that is one bare reference takes over the placeholder's whole item list, so a1 gets two
// items. References inside quoted items are replaced within their item, so b4 yields 12 and
// defdef.
TEST_F(IniPlaceholderTest, ResolvesTheExampleEntries) {
    Ini ini(kPlaceholderExample);
    ini.setPlaceholder("PH8", "tuv");
    struct Case {
        const char* section;
        const char* key;
        Strings items;
        // Canonical text of the resolved items; an empty string marks an entry that does not
        // exist, for which the loop expects the default.
        const char* raw;
    } cases[] = {
        // This platform's variant of PH2 and PH9 is the ".linux" one.
        {"data", "a3", {"X12abclinuxZdefY"}, "\"X12abclinuxZdefY\""},
        {"data", "a1", {"part1", "part2"}, "\"part1\",\"part2\""},
        {"placeholders", "PH10a", {"part1,part2"}, "\"part1,part2\""},
        {"data", "a2", {"deflinux"}, "\"deflinux\""},
        // Cycles end with the reference left standing.
        {"data", "a4", {"${PH6}"}, "\"${PH6}\""},
        {"data", "a5", {"${PH7}"}, "\"${PH7}\""},
        {"data", "a6", {"tuv"}, "\"tuv\""},
        {"data", "a7", {"a", "b", "c"}, "\"a\",\"b\",\"c\""},
        {"data", "b1", {" x "}, "\" x \""},
        {"data", "b2", {"<>"}, "\"<>\""},
        {"data", "b3", {"12, ${unknown}"}, "\"12, ${unknown}\""},
        {"data", "b4", {"12", "defdef"}, "\"12\",\"defdef\""},
        {"data", "missing", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.getResolvedEntryList(c.section, c.key), c.items) << c.key;
        EXPECT_EQ(ini.getResolvedEntryCount(c.section, c.key), c.items.size()) << c.key;
        EXPECT_EQ(ini.getRawResolvedEntry(c.section, c.key, "dflt"), *c.raw ? c.raw : "dflt") << c.key;
    }
    EXPECT_EQ(ini.getResolvedEntry("data", "a1", 2, "xxx"), "xxx");
    EXPECT_EQ(ini.getResolvedEntry("data", "a7", 3), "");
    EXPECT_EQ(ini.getResolvedEntry("data", "a7", 3, "dflt"), "dflt");
    EXPECT_EQ(ini.getResolvedEntry("data", "a3"), "X12abclinuxZdefY");
    EXPECT_EQ(ini.getResolvedEntry("data", "missing", "dflt"), "dflt");
    // The unresolved getters still see the references.
    EXPECT_EQ(ini.getEntry("data", "a2"), "${PH9}");
    // Neither setPlaceholder nor a lookup counts as a change, and a cycle or an unknown name is
    // not logged as an error.
    EXPECT_FALSE(ini.isDirty());
    EXPECT_TRUE(logLines().empty());
}

// Going from inSection to inProgram to inParent, each name is missing from one more of the nearer
// sources, so k1 to k3 show the next source taking over.
TEST_F(IniPlaceholderTest, SourcesInOrderOfPrecedence) {
    auto parent = Ini::factory(
        "[placeholders]\n"
        "inSection=parentSection\n"
        "inProgram=parentSection\n"
        "inParent=parentSection\n"
        "parentOnly=${childValue}\n"
        "[data]\n"
        "inherited=${inParent}\n");
    parent->setPlaceholder("inProgram", "parentProgram");
    Ini child(
        "[placeholders]\n"
        "inSection=childSection\n"
        "[data]\n"
        "k1=${inSection}\n"
        "k2=${inProgram}\n"
        "k3=${inParent}\n"
        "k4=${parentOnly}\n"
        "k5=\"${programChain}\"\n");
    child.setParent(parent);
    child.setPlaceholder("inSection", "childProgram");
    child.setPlaceholder("inProgram", "childProgram");
    // Known to the child alone. The parent resolves parentOnly with its own names and hands back
    // ${childValue} unreplaced, and the child does not resolve that result again.
    child.setPlaceholder("childValue", "fromChild");
    // The inner reference goes through the same order of sources: inSection is found in the
    // section first, so k5 becomes <childSection> and not <childProgram>.
    child.setPlaceholder("programChain", "<${inSection}>");

    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"k1", "childSection"},        // the section beats the program's value and the parent
        {"k2", "childProgram"},        // the program's value beats the parent
        {"k3", "parentSection"},       // the parent supplies the rest
        {"k4", "${childValue}"},       // a parent's value does not see the child's names
        {"k5", "<childSection>"},      // a program value is itself resolved
        {"inherited", "parentSection"},  // raw entry from the parent, resolved here
    };
    for (const auto& c : cases) EXPECT_EQ(child.getResolvedEntry("data", c.key), c.expected) << c.key;
}

// The node's variant beats the platform's, which beats the plain name. Variants of other platforms
// are not a fallback: with P.windows and P.mac alone the reference stays ${P}.
TEST_F(IniPlaceholderTest, VariantsOfPlaceholderNames) {
    struct Case {
        const char* placeholders;
        const char* node;
        const char* expected;
    } cases[] = {
        {"P=plain\nP.linux=linux\nP.box=node\n", "box", "node"},
        {"P=plain\nP.linux=linux\nP.box=node\n", "", "linux"},
        {"P=plain\nP.linux=linux\n", "box", "linux"},
        {"P=plain\nP.windows=windows\nP.mac=mac\n", "", "plain"},
        {"P.windows=windows\nP.mac=mac\n", "", "${P}"},
        {"P=plain\nP.box=node\n", "other", "plain"},
    };
    for (const auto& c : cases) {
        Qvl::Platform::setEnv("QUORVALEN_CONFIG_NODE_NAME", c.node);
        // Must follow setEnv and precede the lookup, or the variant would be chosen by the node
        // name of the previous case.
        Qvl::InternalCoordinator::initThisNodeConfigSuffix();
        Ini ini(std::string("[placeholders]\n") + c.placeholders + "[data]\nk=${P}\n");
        EXPECT_EQ(ini.getResolvedEntry("data", "k"), c.expected) << c.placeholders << " node " << c.node;
    }
}

// A name met again while it is being resolved is left standing, whichever source it came from. For
// k, B gives b${C} from the section, C gives c${B} from the program, and the second B ends the
// chain.
TEST_F(IniPlaceholderTest, CyclesAcrossSourcesEndWithTheReferenceStanding) {
    auto parent = Ini::factory("[placeholders]\nA=\"a${B}\"\n");
    Ini ini("[placeholders]\nB=\"b${C}\"\n[data]\nk=${B}\nself=\"${S}\"\nup=${A}\n");
    ini.setParent(parent);
    ini.setPlaceholder("C", "c${B}");
    ini.setPlaceholder("S", "s${S}");
    EXPECT_EQ(ini.getResolvedEntry("data", "k"), "bc${B}");
    EXPECT_EQ(ini.getResolvedEntry("data", "self"), "s${S}");
    // A is found only in the parent, which does not know the names of this model.
    EXPECT_EQ(ini.getResolvedEntry("data", "up"), "a${B}");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(IniPlaceholderTest, CacheFollowsChanges) {
    Ini ini("[placeholders]\nP=one\n[data]\nk=<${P}|${Q}>\n");
    ini.setPlaceholder("Q", "q1");
    const std::vector<std::string>& cached = ini.getResolvedEntryList("data", "k");
    EXPECT_EQ(cached, Strings{"<one|q1>"});
    EXPECT_EQ(&ini.getCachedResolvedEntry("data", "k"), &ini.getCachedResolvedEntry("data", "k"));

    ini.setPlaceholder("Q", "q2");
    EXPECT_EQ(ini.getResolvedEntry("data", "k"), "<one|q2>");
    EXPECT_FALSE(ini.isDirty());

    // The changed key lies in another section than k, so dropping the cached value of P alone
    // would leave k at <one|q2>.
    ini.setEntry("placeholders", "P", "two");
    EXPECT_EQ(ini.getResolvedEntry("data", "k"), "<two|q2>");

    // Parsing replaces the entries but keeps what setPlaceholder gave, so Q is still q2 and k
    // becomes threeq2.
    ini.parse("[placeholders]\nP=three\n[data]\nk=${P}${Q}\n");
    EXPECT_EQ(ini.getResolvedEntry("data", "k"), "threeq2");

    // A parent's change is not seen until the entry is dropped from the cache.
    auto parent = Ini::factory("[placeholders]\nR=r1\n");
    // Two keys share one reference, so dropping k can show that j still holds the old value.
    Ini child("[data]\nk=${R}\nj=${R}\n");
    child.setParent(parent);
    EXPECT_EQ(child.getResolvedEntry("data", "k"), "r1");
    EXPECT_EQ(child.getResolvedEntry("data", "j"), "r1");
    parent->setEntry("placeholders", "R", "r2");
    EXPECT_EQ(child.getResolvedEntry("data", "k"), "r1");
    child.dropCachedEntry("data", "k");
    EXPECT_EQ(child.getResolvedEntry("data", "k"), "r2");
    EXPECT_EQ(child.getResolvedEntry("data", "j"), "r1");
    child.dropCachedSection("data");
    EXPECT_EQ(child.getResolvedEntry("data", "j"), "r2");
}

// P0 leads through P1 and so on to P1005=end, over a thousand nested references, while short
// starts at P995 and is ten steps from the end.
TEST_F(IniPlaceholderTest, DeepNestingStopsWithAnErrorInsteadOfOverflowing) {
    std::string text = "[placeholders]\n";
    const int depth = 1005;
    const auto name = [](int i) { return std::string("P").append(std::to_string(i)); };
    for (int i = 0; i < depth; ++i) text.append(name(i)).append("=${").append(name(i + 1)).append("}\n");
    text.append(name(depth)).append("=end\n[data]\nk=${P0}\nshort=${").append(name(depth - 10)).append("}\n");
    Ini ini(text);
    EXPECT_EQ(ini.getResolvedEntry("data", "short"), "end");
    EXPECT_TRUE(logLines().empty());
    ini.getResolvedEntry("data", "k");
    EXPECT_TRUE(logged("placeholder values nested too deeply"));
}

// Placeholders that repeat other placeholders grow exponentially with the number of lines. A value that would
// resolve to more than 1 MiB stays unresolved with an error naming its section and key, and the lookup takes
// no longer for 30 lines than for 10.
TEST_F(IniPlaceholderTest, ExponentialPlaceholdersStopAtTheResolvedLengthCap) {
    // The first placeholder holds 8 bytes and each further line multiplies the length by the
    // number of copies. With 4 copies, 8 lines give 8 * 4^8 = 524288 bytes, which is under 1 MiB,
    // and 9 lines give 2097152, which is not.
    struct Case {
        int lines;       // placeholders after the first, each repeating the one before `copies` times
        int copies;
        bool resolves;
    };
    const Case cases[] = {{8, 4, true}, {9, 4, false}, {12, 4, false}, {16, 4, false}, {30, 4, false},
                          {16, 2, true}, {17, 2, false}, {60, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines of " + std::to_string(c.copies));
        // Messages of earlier cases would otherwise break the empty-log check of {16, 2, true},
        // which runs after refused cases, and the count of one.
        clearLogLines();
        std::string text = "[placeholders]\nP0=abcdefgh\n";
        for (int i = 1; i <= c.lines; ++i) {
            text.append("P").append(std::to_string(i)).append("=");
            for (int k = 0; k < c.copies; ++k) text.append("${P").append(std::to_string(i - 1)).append("}");
            text.append("\n");
        }
        const std::string top = "${P" + std::to_string(c.lines) + "}";
        text.append("[data]\nk=").append(top).append("\nother=plain\n");
        Ini ini(text);
        const std::string value = ini.getResolvedEntry("data", "k");
        if (c.resolves) {
            size_t expected = 8;
            for (int i = 0; i < c.lines; ++i) expected *= static_cast<size_t>(c.copies);
            EXPECT_EQ(value.size(), expected);
            EXPECT_LE(value.size(), Ini::MAX_RESOLVED_LENGTH);
            EXPECT_TRUE(logLines().empty());
        } else {
            // The entry falls back to its own text as a whole; no partly expanded value is
            // returned.
            EXPECT_EQ(value, top);
            EXPECT_TRUE(logged("[data] k: placeholders resolve to more than 1048576 bytes; the value is left "
                               "unresolved"));
            // Written once: the unresolved value is kept like any other.
            EXPECT_EQ(ini.getResolvedEntry("data", "k"), top);
            EXPECT_EQ(loggedCount("placeholders resolve to more than"), 1u);
        }
        EXPECT_EQ(ini.getResolvedEntry("data", "other"), "plain");
    }
}

// Many placeholders that each refer to many others stay bounded by the work a lookup may do.
TEST_F(IniPlaceholderTest, ALookupsWorkIsBounded) {
    std::string text = "[placeholders]\n";
    const int names = static_cast<int>(QvlTesting::stressSize(300, 100));
    for (int i = 0; i < names; ++i) {
        text.append("P").append(std::to_string(i)).append("=");
        // Each name refers to at most the 39 names after it and never back, so no cycle cuts the
        // expansion short. Counted from the last name, the full lengths double: 1, 2, 4, 8 and so
        // on.
        for (int k = i + 1; k < names && k < i + 40; ++k) text.append("${P").append(std::to_string(k)).append("}");
        text.append("x\n");
    }
    text.append("[data]\nk=${P0}\n");
    Ini ini(text);
    const std::string value = ini.getResolvedEntry("data", "k");
    EXPECT_LE(value.size(), Ini::MAX_RESOLVED_LENGTH);
    // Full resolution and refusal are both accepted, but not a mixture: either the reference
    // stands untouched or none is left.
    EXPECT_TRUE(value == "${P0}" || value.find("${") == std::string::npos);
}

} // namespace

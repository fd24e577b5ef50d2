// The literal and document sub-test of the object-model test: keywords and numbers in every written form, array
// texts with escapes, typed getters and setters of nodes and accessors, parsed and constructed documents read and
// written by path and selector, their comparison and hash.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "QvlBuiltins/QvlOMTest.h"
#include "QvlBuiltins/QvlOMTestCheck.h"
#include "QvlLogger/QvlCheck.h"
#include "QvlNode/QvlOMNode.h"
#include "QvlNode/QvlOMScope.h"
#include "QvlNode/QvlOMStored.h"
#include "QvlNode/QvlOperators.h"
#include "QvlNode/QvlSetAndAccessTask.h"
#include "QvlParser/QvlParseTask.h"
#include "QvlPath/QvlAccessOMNodeReadOnlyTask.h"
#include "QvlPath/QvlAccessOMNodeTask.h"
#include "QvlPath/QvlGetterTask.h"
#include "QvlPath/QvlOMAccessor.h"
#include "QvlPath/QvlSetterTask.h"

namespace Qvl {

namespace {

constexpr NodeReuse NO_REUSE = NodeReuse::NO_REUSE;

// A number text parsed alone and the value it must give; the value is compared exactly or within 1E-10, and
// `valueText` is the check's text.
struct NumberForm {
    // Parsed into a node that still holds the previous row's value. Neighbouring rows such as .45
    // and 0.45 expect the same number, so a form that is not accepted shows in the result of the
    // parse call, not in the value.
    const char* text;
    double value;
    // True for the -123E5 rows, whose value a double holds exactly. The other rows use the fixed
    // margin of 1E-10, and how strict that is depends on the size of the number: near 12345000
    // neighbouring doubles lie about 1.9E-9 apart, so the margin demands equality, while for
    // 0.0000045 it still allows a relative error of about 2E-5.
    bool exact;
    // Written out beside the value, and nothing derives one from the other: a changed value needs
    // its text changed too, or a failure logs the old condition.
    const char* valueText;
};

// Parsed as Float nodes, read with getFloat.
constexpr NumberForm FRACTION_FORMS[] = {
    {"123.45", 123.45, false, "fabs(doubleNode->getFloat() - 123.45) < 1E-10"},
    {"-123.45", -123.45, false, "fabs(doubleNode->getFloat() + 123.45) < 1E-10"},
    {".45", 0.45, false, "fabs(doubleNode->getFloat() - 0.45) < 1E-10"},
    {"0.45", 0.45, false, "fabs(doubleNode->getFloat() - 0.45) < 1E-10"},
    {"-0.45", -0.45, false, "fabs(doubleNode->getFloat() + 0.45) < 1E-10"},
    {"-.45", -0.45, false, "fabs(doubleNode->getFloat() + 0.45) < 1E-10"},
    {"+0.45", 0.45, false, "fabs(doubleNode->getFloat() - 0.45) < 1E-10"},
    {"+.45", 0.45, false, "fabs(doubleNode->getFloat() - 0.45) < 1E-10"},
};

// Of any number type, read with getAsNum.
constexpr NumberForm EXPONENT_FORMS[] = {
    {"-123E5", -12300000.0, true, "doubleNode->getAsNum() == -12300000.0"},
    {"123.45e5", 123.45E5, false, "fabs(doubleNode->getAsNum() - 123.45E5) < 1E-10"},
    {"-123.45E5", -123.45E5, false, "fabs(doubleNode->getAsNum() + 123.45E5) < 1E-10"},
    {".45e5", 0.45E5, false, "fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10"},
    {"0.45E5", 0.45E5, false, "fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10"},
    {"-0.45e5", -0.45E5, false, "fabs(doubleNode->getAsNum() + 0.45E5) < 1E-10"},
    {"-.45E5", -0.45E5, false, "fabs(doubleNode->getAsNum() + 0.45E5) < 1E-10"},
    {"+0.45e5", 0.45E5, false, "fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10"},
    {"+.45E5", 0.45E5, false, "fabs(doubleNode->getAsNum() - 0.45E5) < 1E-10"},
    {"-123E5", -12300000.0, true, "doubleNode->getAsNum() == -12300000.0"},
    {"123.45e5", 123.45E5, false, "fabs(doubleNode->getAsNum() - 123.45E5) < 1E-10"},
    {"-123.45E-5", -123.45E-5, false, "fabs(doubleNode->getAsNum() + 123.45E-5) < 1E-10"},
    {".45e-5", 0.45E-5, false, "fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10"},
    {"0.45E-5", 0.45E-5, false, "fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10"},
    {"-0.45e-5", -0.45E-5, false, "fabs(doubleNode->getAsNum() + 0.45E-5) < 1E-10"},
    {"-.45E-5", -0.45E-5, false, "fabs(doubleNode->getAsNum() + 0.45E-5) < 1E-10"},
    {"+0.45e-5", 0.45E-5, false, "fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10"},
    {"+.45e-5", 0.45E-5, false, "fabs(doubleNode->getAsNum() - 0.45E-5) < 1E-10"},
    {"-123E-5", -123E-5, false, "fabs(doubleNode->getAsNum() + 123E-5) < 1E-10"},
};

// Each form parsed into doubleNode. Without `typeofResult` the node must be a Float; with it, the node's typeof,
// computed into a new node kept there, must be "number".
template <size_t N>
bool checkNumberForms(const OMTestCheck& check, const std::shared_ptr<OMStored>& doubleNode,
                      const NumberForm (&forms)[N], std::shared_ptr<OMStored>* typeofResult = nullptr) {
    for (const NumberForm& f : forms) {
        // Each parse replaces the node's value, so one node serves the whole table and keeps the
        // last row's value on return. The first failed check returns at once and the later rows
        // are not tried.
        if (!check(ParseTask::call(doubleNode, f.text), OMTestCheck::parseCallText("doubleNode", f.text))) {
            return false;
        }
        double value = 0;
        // The pointer also chooses the reader. getFloat gives 0.0 on an Int node, as the row for
        // 12 in SCALAR_BLOCKS shows, so it suits only the table whose rows must all be Float; a
        // form such as -123E5 is read with getAsNum, whichever number type the parser chose.
        if (typeofResult) {
            *typeofResult = OMNode::unaryOperation(UnOp::TYPEOF, *doubleNode, NodeReuse::NO_REUSE);
            // The null check has to come first: when it fails, the || stops before the pointer is
            // dereferenced for the text comparison.
            if (!check(*typeofResult != nullptr, "result") ||
                !check((*typeofResult)->getString() == "number", "result->getString() == \"number\"")) {
                return false;
            }
            value = doubleNode->getAsNum();
        } else {
            // Checked before getFloat is called, so that an Int node is logged as a wrong type and
            // not as a puzzling value of 0.0.
            if (!check(doubleNode->getType() == OMType::Float, "doubleNode->getType() == OMType::Float")) return false;
            value = doubleNode->getFloat();
        }
        // A NaN would pass the typeof check, since its typeof is number as well, but it cannot
        // pass here: every equality or less-than comparison with NaN is false, so both the exact
        // test and the margin reject it.
        if (!check(f.exact ? value == f.value : fabs(value - f.value) < 1E-10, f.valueText)) return false;
    }
    return true;
}

// One value given to the test node and what its getters must give, read through the node and then through its
// accessor (the texts only through the accessor), in the order of `order`.
enum class Getter : uint8_t { End, Type, Size, Bool, Int, Float, String, Stringify, ToString };

// A row is one write and the answers expected after it. The same expectations apply to the node
// and to its accessor, because both look at one stored value. A field whose getter is missing from
// `order` plays no part in the checks.
struct ScalarBlock {
    const char* setText;                              // the check text of the set; nullptr: the value is parsed
    // Lambdas without captures convert to this plain function pointer, which lets the whole table
    // be constexpr. Both handles are passed so that one signature serves both ways of writing;
    // each lambda uses just one of them.
    bool (*set)(IOMNode& testNode, OMAccessor& testAccessor);
    OMType type;
    // Used in the log text alone, while the comparison uses `type`; the two must name the same
    // enumerator or a failure is logged misleadingly.
    const char* typeName;
    // Changes which of the two type checks runs first, and so which one is logged; both must hold
    // either way. Set on the row that writes 12 and on no other.
    bool accessorTypeFirst;                           // the type read through the accessor before the node
    bool boolValue;
    // Looked at when boolValue is false, and then it affects the logged text alone: both spellings
    // test the same negated getBool.
    bool boolFalseWithBang;                           // "! x.getBool()" rather than "x.getBool() == false"
    // 0 on each row whose type is not Int, the Float rows included: getInt on 111.0 gives 0, not
    // 111.
    OMInt intValue;
    // Compared with == and no margin, which works because 0.0, 111.0 and 112.0 are all held
    // exactly. The Int rows expect 0.0 here, not 12.0 or 13.0.
    double floatValue;
    // Kept beside the value because std::to_string would write 111.0 as 111.000000 in the log.
    const char* floatText;
    // Empty on each row whose type is not String. After set(true), for example, getString gives
    // the empty text although toString gives true.
    const char* stringValue;
    // Null where `order` lists neither Stringify nor ToString. A row that lists either one must
    // set it, since appending a null pointer to a std::string is undefined behaviour.
    const char* text;                                 // what stringify and toString give (see below)
    // Set on the Float rows, which leave open how many digits follow the point: just 111. is
    // compared, so 111.0 and 111.000 would both pass.
    bool textIsPrefix;                                // their first four characters only
    // Concerns stringify alone. After set("xyz") toString must give the three characters xyz, and
    // stringify five, with the quotes.
    bool stringifyQuotes;                             // stringify gives the text between double quotes
    // Nine slots fit the longest rows, the Bool ones, with eight getters and the closing End. In a
    // shorter row the unused slots are zero, which is End again because End is the first
    // enumerator. A getter left out is not checked, as with getBool on the Int, Float and String
    // rows.
    Getter order[9];
};

// The rows share one node and run from top to bottom. The first has no set and expects a Map, so
// it must stay first, while the node still holds the {} it was parsed from. Each later row
// overwrites the value of the row before, so a getter that gave a leftover would fail: the
// Undefined row follows the text xxt and expects the empty string.
constexpr ScalarBlock SCALAR_BLOCKS[] = {
    {nullptr, nullptr, OMType::Map, "Map", false, false, true, 0, 0.0, "0.0", "", nullptr, false, false,
     {Getter::Type, Getter::Size, Getter::Bool, Getter::Int, Getter::Float, Getter::String, Getter::End}},
    {"testNode->set(true)", [](IOMNode& n, OMAccessor&) { return n.set(true); }, OMType::Bool, "Bool", false, true,
     true, 0, 0.0, "0.0", "", "true", false, false,
     {Getter::Type, Getter::Size, Getter::Bool, Getter::Int, Getter::Float, Getter::String, Getter::Stringify,
      Getter::ToString, Getter::End}},
    {"testNode->set(false)", [](IOMNode& n, OMAccessor&) { return n.set(false); }, OMType::Bool, "Bool", false,
     false, true, 0, 0.0, "0.0", "", "false", false, false,
     {Getter::Type, Getter::Size, Getter::Bool, Getter::Int, Getter::Float, Getter::String, Getter::Stringify,
      Getter::ToString, Getter::End}},
    {"testAccessor.set(true)", [](IOMNode&, OMAccessor& a) { return a.set(true); }, OMType::Bool, "Bool", false,
     true, true, 0, 0.0, "0.0", "", "true", false, false,
     {Getter::Type, Getter::Size, Getter::Bool, Getter::Int, Getter::Float, Getter::String, Getter::Stringify,
      Getter::ToString, Getter::End}},
    {"testAccessor.set(false)", [](IOMNode&, OMAccessor& a) { return a.set(false); }, OMType::Bool, "Bool", false,
     false, true, 0, 0.0, "0.0", "", "false", false, false,
     {Getter::Type, Getter::Size, Getter::Bool, Getter::Int, Getter::Float, Getter::String, Getter::Stringify,
      Getter::ToString, Getter::End}},
    {"testNode->set((OMInt) 12)", [](IOMNode& n, OMAccessor&) { return n.set((OMInt)12); }, OMType::Int, "Int",
     true, false, false, 12, 0.0, "0.0", "", "12", false, false,
     {Getter::Type, Getter::Size, Getter::Int, Getter::Float, Getter::String, Getter::Stringify, Getter::ToString,
      Getter::End}},
    {"testAccessor.set((OMInt) 13)", [](IOMNode&, OMAccessor& a) { return a.set((OMInt)13); }, OMType::Int, "Int",
     false, false, false, 13, 0.0, "0.0", "", "13", false, false,
     {Getter::Type, Getter::Size, Getter::Int, Getter::Float, Getter::String, Getter::Stringify, Getter::ToString,
      Getter::End}},
    {"testNode->set((OMFloat) 111.0)", [](IOMNode& n, OMAccessor&) { return n.set((OMFloat)111.0); }, OMType::Float,
     "Float", false, false, false, 0, 111.0, "111.0", "", "111.", true, false,
     {Getter::Type, Getter::Size, Getter::Float, Getter::Int, Getter::String, Getter::Stringify, Getter::ToString,
      Getter::End}},
    {"testAccessor.set((OMFloat) 112.0)", [](IOMNode&, OMAccessor& a) { return a.set((OMFloat)112.0); },
     OMType::Float, "Float", false, false, false, 0, 112.0, "112.0", "", "112.", true, false,
     {Getter::Type, Getter::Size, Getter::Float, Getter::Int, Getter::String, Getter::Stringify, Getter::ToString,
      Getter::End}},
    {"testNode->set(\"xyz\")", [](IOMNode& n, OMAccessor&) { return n.set("xyz"); }, OMType::String, "String",
     false, false, false, 0, 0.0, "0.0", "xyz", "xyz", false, true,
     {Getter::Type, Getter::Size, Getter::String, Getter::Int, Getter::Float, Getter::Stringify, Getter::ToString,
      Getter::End}},
    {"testAccessor.set(\"xxt\")", [](IOMNode&, OMAccessor& a) { return a.set("xxt"); }, OMType::String, "String",
     false, false, false, 0, 0.0, "0.0", "xxt", "xxt", false, true,
     {Getter::Type, Getter::Size, Getter::String, Getter::Int, Getter::Float, Getter::Stringify, Getter::ToString,
      Getter::End}},
    {"testNode->setUndefined()", [](IOMNode& n, OMAccessor&) { return n.setUndefined(); }, OMType::Undefined,
     "Undefined", false, false, false, 0, 0.0, "0.0", "", nullptr, false, false,
     {Getter::Type, Getter::Size, Getter::String, Getter::Bool, Getter::Int, Getter::Float, Getter::End}},
    {"testNode->setNull()", [](IOMNode& n, OMAccessor&) { return n.setNull(); }, OMType::Null, "Null", false, false,
     false, 0, 0.0, "0.0", "", nullptr, false, false,
     {Getter::Type, Getter::Size, Getter::String, Getter::Bool, Getter::Int, Getter::Float, Getter::End}},
    {"testNode->setEmptyArray()", [](IOMNode& n, OMAccessor&) { return n.setEmptyArray(); }, OMType::Array, "Array",
     false, false, false, 0, 0.0, "0.0", "", nullptr, false, false,
     {Getter::Type, Getter::Size, Getter::String, Getter::Bool, Getter::Int, Getter::Float, Getter::End}},
};

// One block: its set, then its getters on the node and on the accessor.
bool checkScalarBlock(const OMTestCheck& check, IOMNode& testNode, OMAccessor& testAccessor, const ScalarBlock& b) {
    // A set that gives false ends the block before any getter runs, since the getters would then
    // describe the previous row's value.
    if (b.set && !check(b.set(testNode, testAccessor), b.setText)) return false;
    const std::string node = "testNode->";
    const std::string accessor = "testAccessor.";
    const std::string typeText = std::string("getType() == OMType::") + b.typeName;
    // Serves the log text alone: the quotes are escaped as in a source literal, so the xyz row is
    // logged as == "\"xyz\"". The text that is really compared is built separately in the
    // Stringify case. A null text gives an empty string here, which goes unused because such rows
    // list no text getter.
    const std::string quotedText = b.text ? std::string(b.stringifyQuotes ? "\\\"" : "") + b.text +
                                                (b.stringifyQuotes ? "\\\"" : "")
                                          : std::string();
    for (const Getter getter : b.order) {
        bool passed = true;
        switch (getter) {
        case Getter::End:
            return true;
        case Getter::Type:
            // Both orders are spelled out because && stops at the first failed check: the order
            // decides which handle's failure is logged, and the other handle is then not asked.
            passed = b.accessorTypeFirst
                         ? check(testAccessor.getType() == b.type, accessor + typeText) &&
                               check(testNode.getType() == b.type, node + typeText)
                         : check(testNode.getType() == b.type, node + typeText) &&
                               check(testAccessor.getType() == b.type, accessor + typeText);
            break;
        case Getter::Size:
            // Every row expects size 0, scalars and empty containers alike, so the size is no
            // field of the table.
            passed = check(testNode.getSize() == 0, node + "getSize() == 0") &&
                     check(testAccessor.getSize() == 0, accessor + "getSize() == 0");
            break;
        case Getter::Bool:
            if (b.boolValue) {
                passed = check(testNode.getBool(), node + "getBool()") &&
                         check(testAccessor.getBool(), accessor + "getBool()");
            } else if (b.boolFalseWithBang) {
                passed = check(!testNode.getBool(), "! " + node + "getBool()") &&
                         check(!testAccessor.getBool(), "! " + accessor + "getBool()");
            } else {
                passed = check(!testNode.getBool(), node + "getBool() == false") &&
                         check(!testAccessor.getBool(), accessor + "getBool() == false");
            }
            break;
        case Getter::Int: {
            const std::string text = "getInt() == " + std::to_string(b.intValue);
            passed = check(testNode.getInt() == b.intValue, node + text) &&
                     check(testAccessor.getInt() == b.intValue, accessor + text);
            break;
        }
        case Getter::Float: {
            const std::string text = std::string("getFloat() == ") + b.floatText;
            passed = check(testNode.getFloat() == b.floatValue, node + text) &&
                     check(testAccessor.getFloat() == b.floatValue, accessor + text);
            break;
        }
        case Getter::String: {
            const std::string text = std::string("getString() == \"") + b.stringValue + "\"";
            passed = check(testNode.getString() == b.stringValue, node + text) &&
                     check(testAccessor.getString() == b.stringValue, accessor + text);
            break;
        }
        case Getter::Stringify:
        case Getter::ToString: {
            // The two text getters share one branch: besides the call, they differ in the quotes
            // that stringify puts round a String.
            const bool isStringify = getter == Getter::Stringify;
            std::string value = isStringify ? testAccessor.stringify() : testAccessor.toString();
            std::string text = isStringify ? "testAccessor.stringify()" : "testAccessor.toString()";
            if (b.textIsPrefix) {
                // A start of 0 is within any string, so substr cannot throw, and a text shorter
                // than four characters is compared as it is and fails.
                value = value.substr(0, 4);
                text += ".substr(0, 4)";
            }
            const bool quoted = isStringify && b.stringifyQuotes;
            std::string expected;
            // For stringify after set("xyz") this builds "xyz" with its quotes; for a Bool row
            // both getters expect the bare word, true or false.
            if (quoted) expected += '"';
            expected += b.text;
            if (quoted) expected += '"';
            passed = check(value == expected, text + " == \"" + (isStringify ? quotedText : b.text) + "\"");
            break;
        }
        }
        if (!passed) return false;
    }
    return true;
}

// The scalar getters of a container node and of its accessor give the empty text, false, 0 and 0.0.
bool checkNoScalarValue(const OMTestCheck& check, const IOMNode& testNode, const OMAccessor& testAccessor) {
    // Used on maps and arrays that hold entries, so it also shows that a container does not answer
    // for a member: with b1 set to true, getBool on the map is still false. The checks are chained
    // with &&, so the first mismatch is logged and the rest are skipped.
    return check(testNode.getString() == "", "testNode->getString() == \"\"") &&
           check(testAccessor.getString() == "", "testAccessor.getString() == \"\"") &&
           check(testNode.getBool() == false, "testNode->getBool() == false") &&
           check(testAccessor.getBool() == false, "testAccessor.getBool() == false") &&
           check(testNode.getInt() == 0, "testNode->getInt() == 0") &&
           check(testAccessor.getInt() == 0, "testAccessor.getInt() == 0") &&
           check(testNode.getFloat() == 0.0, "testNode->getFloat() == 0.0") &&
           check(testAccessor.getFloat() == 0.0, "testAccessor.getFloat() == 0.0");
}

// The entry or element count seen through the node and through its accessor.
bool checkSizePair(const OMTestCheck& check, const IOMNode& testNode, const OMAccessor& testAccessor, size_t n) {
    // The accessor was created before the entries were added, so the second check also shows that
    // it follows the node and keeps no size of its own.
    return check(testNode.getSize() == n, "testNode->getSize() == " + std::to_string(n)) &&
           check(testAccessor.getSize() == n, "testAccessor.getSize() == " + std::to_string(n));
}

// A container's size on both handles, then that it has no scalar value.
bool checkContainerShape(const OMTestCheck& check, const IOMNode& testNode, const OMAccessor& testAccessor, size_t n) {
    // The size goes first, so that an entry lost or added twice is logged as a wrong count before
    // any scalar getter is tried.
    return checkSizePair(check, testNode, testAccessor, n) && checkNoScalarValue(check, testNode, testAccessor);
}

// A read-only selector query and the Int it must give: a count of distinct matches, or the value of the one
// match.
struct SelectorCount {
    const char* selector;
    // Read with getInt and without a separate type check. An Array or a String gives 0 there, and
    // no row expects 0, so a result of the wrong kind fails as well.
    OMInt expected;
};

// The 14 are the keys that contain v1 anywhere in the document: each of the nine maps holds a
// plain v1, and t4 adds bv1, v1c, dv1e, fv1gg and hhv1iii. All forms agree because the expression
// is searched for within the key, so v1 and .*v1.* find the same keys, and the anchors change
// nothing once .* stands on both sides.
constexpr SelectorCount SECOND_DOCUMENT_V1_COUNTS[] = {
    {"count()/*.*/$v1", 14},
    {"count()/*.*/$.*v1.*", 14},
    {"count()/*.*/$^.*v1.*$", 14},
    {"count()/*.*/$v1", 14},
    {"count()/*.*/$.*v1.*", 14},
    {"count()/*.*/$^.*v1.*$", 14},
};

// The document has 38 members. Four keys sort after v2, namely v2c, v3 twice and v4, and eight
// equal it: <=v2 gives 38 - 4 = 34, <v2 gives 34 - 8 = 26, >=v2 gives 12, and a leading ! turns a
// comparison round. A first segment $.* steps down exactly one level, to the 25 members of t1 to
// t4. With +.+ behind it the walk goes on to any depth and finds 33, all members but the root's
// own five.
constexpr SelectorCount SECOND_DOCUMENT_COUNTS[] = {
    {"count()/*.*/<=v2", 34},
    {"count()/*.*/<v2", 26},
    {"count()/*.*/!>=v2", 26},
    {"count()/*.*/!<v2", 12},
    {"count()/*.*/>=v2", 12},
    {"count()/*.*/!=xxx", 38},
    {"count()/*.*/$.+", 38},
    {"count()/*.*/+.+", 38},
    {"count()/$.*/<=v2", 21},
    {"count()/$.*/<v2", 17},
    {"count()/$.*/!>=v2", 17},
    {"count()/$.*/!<v2", 8},
    {"count()/$.*/>=v2", 8},
    {"count()/$.*/!=xxx", 25},
    {"count()/$.*/$.+", 25},
    {"count()/$.*/+.+", 33},
    {"count()/$.*/!=xxx", 25},
    {"count()/*.*/$v1.", 4},
    {"count()/*.*/$v1.+", 4},
    {"count()/*.*/$^.*v1.+$", 4},
    {"count()/*.*/$^.*v1..*$", 4},
    {"count()/*.*/{}v1.", 4},
    {"count()/*.*/{}v1.+", 4},
    {"count()/*.*/{}^.*v1.+$", 4},
    {"count()/*.*/{}^.*v1..*$", 4},
    {"count()/*.*/$.+v1", 4},
    {"count()/*.*/$.+v1.*", 4},
    {"count()/*.*/$^.+v1.*$", 4},
    {"count()/*.*/$.v1", 4},
    {"count()/*.*/$^.v1", 3},
    {"count()/*.*/$^..*v1.*$", 4},
    {"count()/*.*/$.+v1.+", 3},
    {"count()/*.*/$.v1.", 3},
    {"count()/*.*/$^.+v1.+", 3},
    {"count()/*.*/$.+v1.+$", 3},
    {"count()/*.*/$^.+v1.+$", 3},
    {"count()/*.*/$^.{1,}v1.{1,}$", 3},
    {"count()/*.*/$^.{0,1}v1.{0,1}$", 12},
    {"count()/*.*/$^.?v1.?$", 12},
};

// main has the members val1 and val2, and ^v.*1$ fits val1 alone. With + or {} and no count() the
// single match is given as itself, so the number read is its value, 12; with count() it is 1. The
// * form also matches without stepping down, so main counts beside val1 and the result is 2.
constexpr SelectorCount CONSTRUCTED_DOCUMENT_COUNTS[] = {
    {"main/count()/val1", 1},
    {"['main']/count()/val1", 1},
    {"main/count()/+^v.*1$", 1},
    {"main/+^v.*1$", 12},
    {"main/count()/$^v.*1$", 1},
    {"main/{}^v.*1$", 12},
    {"main/count()/*^v.*1$", 2},
};

// The row count is deduced from the table, so rows can be added without a number to keep in step.
// matchList belongs to the caller: every query overwrites it, and the last row's result is still
// in it on return.
template <size_t N>
bool checkSelectorCounts(const OMTestCheck& check, const OMAccessor& accessor, OMNodePtr& matchList,
                         const SelectorCount (&queries)[N]) {
    for (const SelectorCount& q : queries) {
        AccessOMNodeReadOnlyTask::call(accessor, q.selector, matchList, OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
        // The result handle is judged here rather than the call's return value: null means no
        // result, and the null check must pass before getInt is called through the handle.
        if (!check(matchList != nullptr, "matchList") ||
            !check(matchList->getInt() == q.expected, "matchList->getInt() == " + std::to_string(q.expected))) {
            return false;
        }
    }
    return true;
}

// A read by path that must give an Array of `size` matches, checked with its call as the source writes it.
bool checkArrayAccess(const OMTestCheck& check, OMAccessor& accessor, const char* accessorName, const char* selector,
                      OMNodePtr& matchList, size_t size) {
    // Spells the call as it would stand at the place of use. The reference type is fixed text here
    // and a fixed argument in the call beneath, so the two have to be changed together.
    const std::string callText = std::string("AccessOMNodeTask::call( ") + accessorName + ", AccessType::GET, \"" +
                                 selector + "\", matchList, ReferenceType::OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY)";
    // A single match comes back as the node itself, so for matches that are plain values the Array
    // check also shows that several were found. The null check has to stay ahead of the two that
    // dereference the handle.
    return check(AccessOMNodeTask::call(accessor, AccessType::GET, selector, matchList,
                                        OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY),
                 callText) &&
           check(matchList != nullptr, "matchList") &&
           check(matchList->getType() == OMType::Array, "matchList->getType() == OMType::Array") &&
           check(matchList->getSize() == size, "matchList->getSize() == " + std::to_string(size));
}

// The same inside test_json, whose accessor's name is the check's text.
#define QVL_OMTEST_CHECK_ARRAY_ACCESS(accessor, selector, size) \
    if (!checkArrayAccess(check, accessor, #accessor, selector, matchList, size)) QVL_LEAVE

// An access by path that must succeed, checked with its call as the source writes it.
#define QVL_OMTEST_CHECK_ACCESS(accessor, accessType, path, result, referenceType)                             \
    SANITY_CHECK_AS("AccessOMNodeTask::call( " #accessor ", AccessType::" #accessType ", " #path ", " #result \
                    ", ReferenceType::" #referenceType ")",                                                 \
                    AccessOMNodeTask::call(accessor, AccessType::accessType, path, result,                   \
                                           ReferenceType::referenceType))

} // namespace

// Runs as one chain in which later steps lean on earlier ones. testNode is parsed as {} and then
// reused for the scalars, the map and the array; the second document is queried, written to and
// queried again; the constructed document is compared with the parsed one before the setter paths
// change it. matchList is the shared result handle of the queries. The first failed check leaves
// with retVal still false.
bool OMTest::test_json() {
    bool retVal = false;
    const OMTestCheck check(__FILE__, QVL_SIGNATURE);
    QVL_BLOCK_BEGIN
        const int64_t curOMStoredCount = OMStored::getOMStoredCount();
        // Every local lives in this inner block, so that all are gone when the count is taken again.
        QVL_NESTED_BEGIN
            // Keywords.
            const std::shared_ptr<OMStored> trueNode = OMStored::undefinedFactory();
            // The node is created first and takes its type from the text: the handle stays the
            // same and the value behind it changes. All parses in this sub-test work this way.
            SANITY_CHECK(ParseTask::call(trueNode, "true"));
            SANITY_CHECK(trueNode->getType() == OMType::Bool);
            SANITY_CHECK(trueNode->getBool());
            const std::shared_ptr<OMStored> falseNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(falseNode, "false"));
            SANITY_CHECK(falseNode->getType() == OMType::Bool);
            SANITY_CHECK(! falseNode->getBool());
            const std::shared_ptr<OMStored> nullNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(nullNode, "null"));
            SANITY_CHECK(nullNode->getType() == OMType::Null);
            const std::shared_ptr<OMStored> undefinedNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(undefinedNode, "undefined"));
            // A new node is Undefined already, so its type alone would not show that the keyword
            // was read; the result of the parse call does.
            SANITY_CHECK(undefinedNode->getType() == OMType::Undefined);

            // Integers.
            const std::shared_ptr<OMStored> intNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(intNode, "123"));
            SANITY_CHECK(intNode->getType() == OMType::Int);
            SANITY_CHECK(intNode->getInt() == 123);
            // A leading plus is accepted and leaves the value as it is. The node still holds 123
            // from the parse before, so it is the call's result that counts here; the following
            // -123 shows that a new parse replaces the old value.
            SANITY_CHECK(ParseTask::call(intNode, "+123"));
            SANITY_CHECK(intNode->getType() == OMType::Int);
            SANITY_CHECK(intNode->getInt() == 123);
            SANITY_CHECK(ParseTask::call(intNode, "-123"));
            SANITY_CHECK(intNode->getType() == OMType::Int);
            SANITY_CHECK(intNode->getInt() == -123);

            // Fractions, with and without digits before the point and with either sign; exponent forms, whose
            // typeof is number (Int, Float or NaN alike) and whose value is the written one.
            const std::shared_ptr<OMStored> doubleNode = OMStored::undefinedFactory();
            if (!checkNumberForms(check, doubleNode, FRACTION_FORMS)) QVL_LEAVE
            std::shared_ptr<OMStored> result;
            // Passing &result selects the typeof route of the helper. Afterwards result holds the
            // typeof node of the last form, and the next typeof replaces it.
            if (!checkNumberForms(check, doubleNode, EXPONENT_FORMS, &result)) QVL_LEAVE

            // Arrays: the empty one, and elements of every kind with a UTF-8 escape and an embedded zero byte.
            const std::shared_ptr<OMStored> emptyArrNode = OMStored::undefinedFactory();
            SANITY_CHECK(ParseTask::call(emptyArrNode, "[]"));
            SANITY_CHECK(emptyArrNode->getType() == OMType::Array);
            // As in JavaScript, typeof gives object for an array, so an Array can be told from a
            // Map by getType but not by typeof.
            result = OMNode::unaryOperation(UnOp::TYPEOF, *emptyArrNode, NO_REUSE);
            SANITY_CHECK(result);
            SANITY_CHECK(result->getString() == "object");
            SANITY_CHECK(emptyArrNode->getSize() == 0);
            const std::shared_ptr<OMStored> arrNode = OMStored::undefinedFactory();
            SANITY_CHECK(arrNode);
            SANITY_CHECK(ParseTask::call(arrNode, "[ 111, 2, \"\\u2192\", \"B\\x00a\" ]"));
            SANITY_CHECK(arrNode->getType() == OMType::Array);
            arrNode->setIsDataStructure(true);
            const OMScopePtr scope = OMScope::factory();
            // This form takes the node handle and a scope, where the call for the empty array took
            // a plain reference; both have to give the same word.
            const OMNodePtr typeResult = OMNode::unaryOperation(UnOp::TYPEOF, arrNode, scope, NO_REUSE);
            SANITY_CHECK(typeResult);
            SANITY_CHECK(typeResult->getString() == "object");
            SANITY_CHECK(arrNode->getSize() == 4);
            OMAccessor arrAccessor(arrNode);
            SANITY_CHECK(arrAccessor.getType(0) == OMType::Int);
            SANITY_CHECK(arrAccessor.getInt(0) == 111);
            SANITY_CHECK(arrAccessor.getType(1) == OMType::Int);
            SANITY_CHECK(arrAccessor.getInt(1) == 2);
            SANITY_CHECK(arrAccessor.getType(2) == OMType::String);
            // U+2192 lies above U+07FF and so needs three UTF-8 bytes. Its bits 0010 000110 010010
            // fill the pattern 1110xxxx 10xxxxxx 10xxxxxx, which gives E2 86 92.
            SANITY_CHECK(arrAccessor.getString(2) == "\xE2\x86\x92");
            const OMNodePtr sampleEntry = arrNode->getOMNode(3);
            SANITY_CHECK(sampleEntry);
            const OMNodePtr sampleEntry2 = arrAccessor.getOMNode(3);
            SANITY_CHECK(sampleEntry2);
            // Compares the handles, not the contents: the node and its accessor must give out the
            // same stored element, so that a change made through one is seen through the other.
            SANITY_CHECK(sampleEntry == sampleEntry2);
            // getSelector is called on an OMStored, so the handle has to be cast. The cast gives
            // null for a node of another kind, which the next check catches.
            const std::shared_ptr<OMStored> sampleEntryLevel1 = std::dynamic_pointer_cast<OMStored>(sampleEntry);
            SANITY_CHECK(sampleEntryLevel1);
            // A stored element knows its place: the fourth element of a root array is /3, with a
            // leading slash, an index counted from 0 and no brackets.
            SANITY_CHECK(sampleEntryLevel1->getSelector() == "/3");
            // Built in pieces because one C++ literal would not give these characters: in "B\x00a"
            // the escape takes every hex digit that follows, the a included, and makes a single
            // character 0x0A. The result is B, zero, a. Comparing std::string values covers all
            // three, where a C string would end at the zero.
            std::string bZeroAStr = "B";
            bZeroAStr += '\0';
            bZeroAStr += "a";
            SANITY_CHECK(arrAccessor.getString(3) == bZeroAStr);

            // Empty maps, an accessor without a node, and accessors over equal maps.
            const std::shared_ptr<OMStored> emptyMapNode = OMStored::undefinedFactory();
            SANITY_CHECK(emptyMapNode);
            // The blanks must not count as an entry, and the braces have to be read as an empty
            // map, although braces also enclose statement blocks in this language.
            SANITY_CHECK(ParseTask::call(emptyMapNode, "{  }"));
            OMAccessor mapAccessor(emptyMapNode);
            SANITY_CHECK(mapAccessor.getType() == OMType::Map);
            SANITY_CHECK(mapAccessor.getSize() == 0);
            const std::shared_ptr<OMStored> testNode = OMStored::undefinedFactory();
            SANITY_CHECK(testNode);
            SANITY_CHECK(ParseTask::call(testNode, "{}"));
            OMAccessor testAccessor(testNode);
            // The braces are needed: with parentheses round OMNodePtr() the line would declare a
            // function. An accessor over a null handle has to answer getType with Undefined
            // instead of failing.
            OMAccessor emptyAccessor{OMNodePtr()};
            SANITY_CHECK(emptyAccessor.getType() == OMType::Undefined);
            // The two accessors stand on different nodes, one parsed from { } with blanks and one
            // without, so == on accessors compares what the nodes hold.
            SANITY_CHECK(mapAccessor == testAccessor);
            // Every scalar value set on the node and through the accessor, read back through both; no getter
            // converts between types.
            for (const ScalarBlock& block : SCALAR_BLOCKS) {
                // A failed block ends the table, since each later row would overwrite the node and
                // with it the state that failed.
                if (!checkScalarBlock(check, *testNode, testAccessor, block)) break;
            }
            QVL_LEAVE_IF_LEFT

            // Keyed entries of a map: added, changed, counted and listed in key order; the map has no scalar value.
            SANITY_CHECK(testNode->setEmptyMap());
            // The table left an empty Array in the node, which has now become the Map for the
            // keyed entries. testAccessor remains in use because it refers to the node and not to
            // the value it had.
            SANITY_CHECK(testNode->getType() == OMType::Map);
            SANITY_CHECK(testAccessor.set("b1", true));
            SANITY_CHECK(testAccessor.getType("b1") == OMType::Bool);
            SANITY_CHECK(testAccessor.getBool("b1") == true);
            if (!checkContainerShape(check, *testNode, testAccessor, 1)) QVL_LEAVE
            SANITY_CHECK(testAccessor.stringify() == "{\"b1\":true}");
            // The two texts differ on purpose of use: stringify gives JSON, with the key quoted
            // and no blanks, while toString leaves the key bare and puts blanks inside the braces
            // and after the colon.
            SANITY_CHECK(testAccessor.toString() == "{ b1: true }");
            SANITY_CHECK(testAccessor.set("b1", false));
            SANITY_CHECK(testAccessor.getType("b1") == OMType::Bool);
            SANITY_CHECK(testAccessor.getBool("b1") == false);
            // Setting b1 again changes the entry in place, so the size is still 1; the same holds
            // for s1 below, where it stays 4.
            if (!checkContainerShape(check, *testNode, testAccessor, 1)) QVL_LEAVE
            SANITY_CHECK(testAccessor.stringify() == "{\"b1\":false}");
            SANITY_CHECK(testAccessor.toString() == "{ b1: false }");
            SANITY_CHECK(testAccessor.set("i1", (OMInt) 12));
            SANITY_CHECK(testAccessor.getType("i1") == OMType::Int);
            SANITY_CHECK(testAccessor.getInt("i1") == 12);
            if (!checkContainerShape(check, *testNode, testAccessor, 2)) QVL_LEAVE
            SANITY_CHECK(testAccessor.set("d1", (OMFloat) 111.0));
            SANITY_CHECK(testAccessor.getType("d1") == OMType::Float);
            SANITY_CHECK(testAccessor.getFloat("d1") == 111.0);
            if (!checkContainerShape(check, *testNode, testAccessor, 3)) QVL_LEAVE
            SANITY_CHECK(testAccessor.set("s1", "abc"));
            SANITY_CHECK(testAccessor.getType("s1") == OMType::String);
            SANITY_CHECK(testAccessor.getString("s1") == "abc");
            if (!checkContainerShape(check, *testNode, testAccessor, 4)) QVL_LEAVE
            SANITY_CHECK(testNode->getType() == OMType::Map);
            SANITY_CHECK(testAccessor.getType() == OMType::Map);
            SANITY_CHECK(testAccessor.set("s1", "xyz"));
            SANITY_CHECK(testAccessor.getType("s1") == OMType::String);
            SANITY_CHECK(testAccessor.getString("s1") == "xyz");
            if (!checkContainerShape(check, *testNode, testAccessor, 4)) QVL_LEAVE
            SANITY_CHECK(testAccessor.setUndefined("u1"));
            // Undefined is a value a key can hold: u1 becomes an entry and the size rises from 4
            // to 5, so setting Undefined does not delete a member.
            SANITY_CHECK(testAccessor.getType("u1") == OMType::Undefined);
            if (!checkContainerShape(check, *testNode, testAccessor, 5)) QVL_LEAVE
            SANITY_CHECK(testAccessor.setNull("n1"));
            SANITY_CHECK(testAccessor.getType("n1") == OMType::Null);
            if (!checkContainerShape(check, *testNode, testAccessor, 6)) QVL_LEAVE
            SANITY_CHECK(testAccessor.setEmptyArray("ea"));
            SANITY_CHECK(testAccessor.getType("ea") == OMType::Array);
            if (!checkContainerShape(check, *testNode, testAccessor, 7)) QVL_LEAVE
            SANITY_CHECK(testAccessor.setEmptyMap("eo"));
            SANITY_CHECK(testAccessor.getType("eo") == OMType::Map);
            if (!checkContainerShape(check, *testNode, testAccessor, 8)) QVL_LEAVE
            const std::vector<std::string> mapKeys = testAccessor.getMapKeys();
            // The size is checked first so that the reads by index stay within the vector. The
            // entries went in as b1, i1, d1, s1, u1, n1, ea, eo, an order that differs from the
            // one expected here.
            SANITY_CHECK(mapKeys.size() == 8);
            SANITY_CHECK(mapKeys[0] == "b1");
            SANITY_CHECK(mapKeys[1] == "d1");
            SANITY_CHECK(mapKeys[2] == "ea");
            SANITY_CHECK(mapKeys[3] == "eo");
            SANITY_CHECK(mapKeys[4] == "i1");
            SANITY_CHECK(mapKeys[5] == "n1");
            SANITY_CHECK(mapKeys[6] == "s1");
            SANITY_CHECK(mapKeys[7] == "u1");
            // Indexed elements of an array: reads past the end, growth with Undefined fillers, every kind of value.
            SANITY_CHECK(testAccessor.setEmptyArray());
            SANITY_CHECK(testNode->getType() == OMType::Array);
            SANITY_CHECK(testAccessor.getType() == OMType::Array);
            // Index 2 does not exist in the empty array, yet reading it is no error: the getter
            // gives false, and the type is Undefined.
            SANITY_CHECK(testAccessor.getBool(2) == false);
            SANITY_CHECK(testAccessor.getType(2) == OMType::Undefined);
            // One write at index 2 makes the array three long. Elements 0 and 1 come into being as
            // fillers, which the size of 3 and the type of element 0 confirm.
            SANITY_CHECK(testAccessor.set(2, true));
            SANITY_CHECK(testAccessor.getType(2) == OMType::Bool);
            SANITY_CHECK(testAccessor.getBool(2) == true);
            if (!checkContainerShape(check, *testNode, testAccessor, 3)) QVL_LEAVE
            SANITY_CHECK(testAccessor.set(2, false));
            SANITY_CHECK(testAccessor.getType(2) == OMType::Bool);
            SANITY_CHECK(testAccessor.getBool(2) == false);
            SANITY_CHECK(testNode->getSize() == 3);
            SANITY_CHECK(testAccessor.getSize() == 3);
            SANITY_CHECK(testAccessor.getType(0) == OMType::Undefined);
            SANITY_CHECK(testAccessor.set(3, (OMInt) 12));
            SANITY_CHECK(testAccessor.getType(3) == OMType::Int);
            SANITY_CHECK(testAccessor.getInt(3) == 12);
            SANITY_CHECK(testAccessor.getSize() == 4);
            SANITY_CHECK(testAccessor.set(4, (OMFloat) 111.0));
            SANITY_CHECK(testAccessor.getType(4) == OMType::Float);
            SANITY_CHECK(testAccessor.getFloat(4) == 111.0);
            SANITY_CHECK(testAccessor.getSize() == 5);
            SANITY_CHECK(testAccessor.set(5, "xyz"));
            SANITY_CHECK(testAccessor.getType(5) == OMType::String);
            SANITY_CHECK(testAccessor.getString(5) == "xyz");
            SANITY_CHECK(testAccessor.getSize() == 6);
            SANITY_CHECK(testAccessor.getType() == OMType::Array);
            SANITY_CHECK(testNode->getType() == OMType::Array);
            // Index 6 is one past the end, and even an Undefined value set there takes up a place:
            // the size goes from 6 to 7.
            SANITY_CHECK(testAccessor.setUndefined(6));
            SANITY_CHECK(testAccessor.getType(6) == OMType::Undefined);
            SANITY_CHECK(testAccessor.getSize() == 7);
            SANITY_CHECK(testAccessor.setNull(7));
            SANITY_CHECK(testAccessor.getType(7) == OMType::Null);
            SANITY_CHECK(testAccessor.getSize() == 8);
            SANITY_CHECK(testAccessor.setEmptyArray(8));
            SANITY_CHECK(testAccessor.getType(8) == OMType::Array);
            // With an index, getSize measures that element, here the new empty array; without one
            // it measures the outer array, now 9 long.
            SANITY_CHECK(testAccessor.getSize(8) == 0);
            SANITY_CHECK(testAccessor.getSize() == 9);
            SANITY_CHECK(testAccessor.setEmptyMap(9));
            SANITY_CHECK(testAccessor.getType(9) == OMType::Map);
            SANITY_CHECK(testAccessor.getSize(9) == 0);
            SANITY_CHECK(testAccessor.getSize() == 10);

            // A parsed two-level document: its shape, and single values read back by path in every written form.
            std::string jsonStr;
            // main and other share the key val1 but hold 12 and 99 under it, so a path that went
            // wrong at its first segment would show in the value. val5 is the one array and serves
            // the index forms.
            jsonStr += "{\n";
            jsonStr += "  \"main\":{\n";
            jsonStr += "    \"val1\": 12,\n";
            jsonStr += "    \"val2\": \"abc\"\n";
            jsonStr += "  },\n";
            jsonStr += "  \"other\":{\n";
            jsonStr += "    \"val1\": 99,\n";
            jsonStr += "    \"val3\": \"abc\",\n";
            jsonStr += "    \"val5\": [ \"abc5\", \"def5\", \"ghi5\" ],\n";
            // The ${APPPATH} text is plain data in this test: the same characters are set through
            // an accessor later, and the two documents must then compare equal.
            jsonStr += "    \"val6\": \"${APPPATH} -n net.quorvalen.coordinator.reflector\"\n";
            jsonStr += "  }\n";
            jsonStr += "}\n";
            OMNodePtr matchList;
            const std::shared_ptr<OMStored> parsedNode = OMStored::undefinedFactory();
            SANITY_CHECK(parsedNode);
            SANITY_CHECK(ParseTask::call(parsedNode, jsonStr));
            parsedNode->setIsDataStructure(true);
            OMAccessor parsedAccessor(parsedNode);
            // Counts the direct members, main and other, and not the six entries below them.
            SANITY_CHECK(parsedAccessor.getSize() == 2);
            SANITY_CHECK(parsedAccessor.getType() == OMType::Map);
            SANITY_CHECK(parsedAccessor.getSize("main") == 2);
            SANITY_CHECK(parsedAccessor.getType("main") == OMType::Map);
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "main/val1", matchList, OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            // A scalar has size 0 even when it was found, so the null check before this one is
            // what tells a match from no match.
            SANITY_CHECK(matchList->getSize() == 0);
            SANITY_CHECK(matchList->getType() == OMType::Int);
            SANITY_CHECK(parsedAccessor.getSize("other") == 4);
            SANITY_CHECK(parsedAccessor.getType("other") == OMType::Map);
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            // The 3 are the elements of val5 itself: a single match is given as the node found. A
            // list wrapped round it would have size 1.
            SANITY_CHECK(matchList->getSize() == 3);
            SANITY_CHECK(matchList->getType() == OMType::Array);
            // Brackets and a bare number are two forms of one index, counted from 0, so both have
            // to lead to def5.
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5/[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getType() == OMType::String);
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5/1", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getType() == OMType::String);
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "main/val1", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getInt() == 12);
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "main/val2", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "abc");
            // A slash at the start, at the end or at both must change nothing: the four spellings
            // of main/val2 are all read from the root and give abc.
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "/main/val2", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "abc");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "main/val2/", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "abc");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "/main/val2/", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "abc");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5/[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5/1", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5/[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "/other/val5/1", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "/other/val5/1/", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5/[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            // Brackets may hold a key as well as an index, here bare and in the next access in
            // double quotes; the constructed document is queried with a single-quoted key as well.
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/[val5]/[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/[\"val5\"]/[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");
            OMNodePtr val51Node;
            QVL_OMTEST_CHECK_ACCESS(parsedAccessor, GET, "other/val5[1]", val51Node,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(val51Node);
            const std::shared_ptr<OMStored> val51StoredData = std::dynamic_pointer_cast<OMStored>(val51Node);
            SANITY_CHECK(val51StoredData);
            // However the path was written, here with [1] joined to the key, the node reports its
            // place in one form: slashes between the steps and a bare index.
            SANITY_CHECK(val51StoredData->getSelector() == "/other/val5/1");

            // The same document built member by member: a member set from a node handle, one stored as a copy, one
            // created by a path access.
            const std::shared_ptr<OMStored> constructNode = OMStored::undefinedFactory();
            SANITY_CHECK(constructNode);
            SANITY_CHECK(ParseTask::call(constructNode, "undefined"));
            SANITY_CHECK(constructNode);
            constructNode->setIsDataStructure(true);
            OMAccessor constructAccessor(constructNode);
            SANITY_CHECK(constructAccessor.getType() == OMType::Undefined);
            SANITY_CHECK(constructAccessor.setEmptyMap());
            SANITY_CHECK(constructAccessor.getType() == OMType::Map);
            OMNodePtr mainConstructNode = OMStored::undefinedFactory();
            SANITY_CHECK(mainConstructNode);
            // main goes in while it is still Undefined and is filled afterwards through its own
            // handle. Later reads of main/val1 from the root find the values set that way, so
            // after this call the handle must refer to the member inside the map.
            SANITY_CHECK(constructAccessor.set("main", mainConstructNode));
            OMAccessor mainConstructAccessor(mainConstructNode);
            SANITY_CHECK(mainConstructAccessor.getType() == OMType::Undefined);
            SANITY_CHECK(mainConstructAccessor.setEmptyMap());
            SANITY_CHECK(mainConstructAccessor.getType() == OMType::Map);
            SANITY_CHECK(mainConstructAccessor.set("val1", (OMInt) 12));
            SANITY_CHECK(mainConstructAccessor.set("val2", "abc"));
            OMNodePtr otherConstructNode = OMStored::undefinedFactory();
            SANITY_CHECK(otherConstructNode);
            // The handle is replaced by what the call returns, the member inside the map. With the
            // old handle the following sets would fill the original node, and other would stay
            // Undefined in the document.
            otherConstructNode = constructNode->setSyncToCloned("other", otherConstructNode);
            SANITY_CHECK(otherConstructNode);
            OMAccessor otherConstructAccessor(otherConstructNode);
            SANITY_CHECK(otherConstructAccessor.getType() == OMType::Undefined);
            SANITY_CHECK(otherConstructAccessor.setEmptyMap());
            SANITY_CHECK(otherConstructAccessor.getType() == OMType::Map);
            SANITY_CHECK(otherConstructAccessor.set("val1", (OMInt) 99));
            SANITY_CHECK(otherConstructAccessor.set("val3", "abc"));
            // Adjacent literals join into one text, the same as in the parsed document. val6 is
            // set before val5 here, the reverse of the parsed order, so the comparison further
            // down also covers members added in another order.
            SANITY_CHECK(otherConstructAccessor.set("val6", "${APPPATH} -n " "net.quorvalen.coordinator." "reflector"));
            OMNodePtr val5ConstructNode;
            // GET would have nothing to find, because val5 does not exist yet; GET_CREATE adds it
            // and gives back its node, which can then be turned into an array in place.
            QVL_OMTEST_CHECK_ACCESS(otherConstructAccessor, GET_CREATE, "val5", val5ConstructNode,
                                    OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(val5ConstructNode);
            OMAccessor val5ConstructAccessor(val5ConstructNode);
            // The new member becomes an Array before it is filled. Writing indexes 0, 1 and 2 in
            // order leaves no Undefined fillers, which would make the array differ from the parsed
            // one.
            SANITY_CHECK(val5ConstructAccessor.setEmptyArray());
            SANITY_CHECK(val5ConstructAccessor.set(0, "abc5"));
            SANITY_CHECK(val5ConstructAccessor.set(1, "def5"));
            SANITY_CHECK(val5ConstructAccessor.set(2, "ghi5"));
            // A second, deeper document of nine maps, and a copy of its member t1 as parsed.
            std::string json2Str;
            // Every one of the nine maps has a v1, and the nested values spell their path: t1t2v1v
            // stands at t1/t2/v1. t4 has the variants with letters before or after v1 and v2. In
            // the order written the maps hold 5 + 4 + 2 + 2 + 5 + 2 + 2 + 4 + 12 = 38 members. The
            // selector tables are worked out from these keys, so adding or renaming one shifts
            // many of the expected counts.
            json2Str += "{\n";
            json2Str += "  \"v1\": \"v1\",\n";
            json2Str += "  \"t1\":{\n";
            json2Str += "    \"v1\": \"t1v1v\",\n";
            json2Str += "    \"v2\": \"t1v2v\",\n";
            json2Str += "    \"t1\":{\n";
            json2Str += "      \"v1\": \"t1t1v1v\",\n";
            json2Str += "      \"v2\": \"t1t1v2v\"\n";
            json2Str += "    },\n";
            json2Str += "    \"t2\":{\n";
            json2Str += "      \"v1\": \"t1t2v1v\",\n";
            json2Str += "      \"v2\": \"t1t2v2v\"\n";
            json2Str += "    }\n";
            json2Str += "  },\n";
            json2Str += "  \"t2\":{\n";
            json2Str += "    \"v1\": \"t2v1v\",\n";
            json2Str += "    \"v2\": \"t2v2v\",\n";
            json2Str += "    \"v3\": \"t2v3v\",\n";
            json2Str += "    \"t1\":{\n";
            json2Str += "      \"v1\": \"t2t1v1v\",\n";
            json2Str += "      \"v2\": \"t2t1v2v\"\n";
            json2Str += "    },\n";
            json2Str += "    \"t2\":{\n";
            json2Str += "      \"v1\": \"t2t2v1v\",\n";
            json2Str += "      \"v2\": \"t2t2v2v\"\n";
            json2Str += "    }\n";
            json2Str += "  },\n";
            json2Str += "  \"t3\":{\n";
            json2Str += "    \"v1\": \"t3v1v\",\n";
            json2Str += "    \"v2\": \"t3v2v\",\n";
            json2Str += "    \"v3\": \"t3v3v\",\n";
            json2Str += "    \"v4\": \"t3v4v\"\n";
            json2Str += "  },\n";
            json2Str += "  \"t4\":{\n";
            json2Str += "    \"v1\": \"t4v1v\",\n";
            json2Str += "    \"v2\": \"t4v2v\",\n";
            json2Str += "    \"bv1\": \"t4v1vb\",\n";
            json2Str += "    \"bv2\": \"t4v2vb\",\n";
            json2Str += "    \"v1c\": \"t4v1vc\",\n";
            json2Str += "    \"v2c\": \"t4v2vc\",\n";
            json2Str += "    \"dv1e\": \"t4v1vd\",\n";
            json2Str += "    \"dv2e\": \"t4v2vd\",\n";
            json2Str += "    \"fv1gg\": \"t4v1vf\",\n";
            json2Str += "    \"fv2gg\": \"t4v2vf\",\n";
            json2Str += "    \"hhv1iii\": \"t4v1vh\",\n";
            json2Str += "    \"hhv2iii\": \"t4v2vh\"\n";
            json2Str += "  }\n";
            json2Str += "}\n";
            const std::shared_ptr<OMStored> parsed2Node = OMStored::undefinedFactory();
            SANITY_CHECK(parsed2Node);
            SANITY_CHECK(ParseTask::call(parsed2Node, json2Str));
            parsed2Node->setIsDataStructure(true);
            // Taken while t1 is still as parsed. The select() write below changes its v1, and a
            // handle to the member itself would show the new value.
            const std::shared_ptr<OMStored> t1Node =
                OMStored::cloneFactory(parsed2Node->getOMNode("t1"), std::numeric_limits<size_t>::max());
            SANITY_CHECK(t1Node);

            // Pattern selectors over depths, select() read and written, match lists copied and cloned.
            OMAccessor parsed2Accessor(parsed2Node);
            // +.+ goes down at least one level before v1 is looked up, so the root's own v1 is
            // left out: eight of the nine remain.
            QVL_OMTEST_CHECK_ACCESS(parsed2Accessor, GET, "+.+/v1", matchList, OM_REF_SELECTOR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getSize() == 8);
            // * also allows going down no level at all, which brings in the root's v1 as the ninth
            // match.
            QVL_OMTEST_CHECK_ACCESS(parsed2Accessor, GET, "*.+/v1", matchList, OM_REF_SELECTOR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getSize() == 9);
            const std::shared_ptr<OMStored> assignTo = OMStored::undefinedFactory();
            SANITY_CHECK(assignTo);
            // The match list is taken over in two ways, by setting an existing node from it and by
            // cloning it; both must have nine entries and compare equal.
            SANITY_CHECK(SetAndAccessTask::call(*assignTo, matchList));
            SANITY_CHECK(assignTo->getSize() == 9);
            const std::shared_ptr<OMStored> assignTo2 =
                OMStored::cloneFactory(matchList, std::numeric_limits<size_t>::max());
            SANITY_CHECK(assignTo2);
            SANITY_CHECK(assignTo2->getSize() == 9);
            SANITY_CHECK_AS("assignTo->cmpOp_EQ(*assignTo2)", assignTo->cmpOp_EQ(*assignTo2, NO_REUSE));
            OMAccessor accessorAssignTo2(assignTo2);
            // Overwrites one entry of the clone. That the two lists differ afterwards shows that
            // they do not share that entry.
            SANITY_CHECK(accessorAssignTo2.set(1, (OMInt) 9999));
            SANITY_CHECK_AS("assignTo->cmpOp_NE(*assignTo2)", assignTo->cmpOp_NE(*assignTo2, NO_REUSE));
            QVL_OMTEST_CHECK_ACCESS(parsed2Accessor, GET, "select()/$.+/v1", matchList, OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            // $.+ steps down exactly one level, to v1, t1, t2, t3 and t4; the root's v1 is a
            // String without members, and each of the four maps has a v1. The first-match
            // reference type does not cut the result to one entry: select() gives the whole
            // selection as its one result.
            SANITY_CHECK(matchList->getSize() == 4);
            OMNodePtr int1661144 = OMStored::undefinedFactory();
            SANITY_CHECK(int1661144);
            SANITY_CHECK(int1661144->set((OMInt) 1661144));
            // On SET the handle is input and not a result: its value goes to every selected
            // member. One call therefore replaces the four texts, while deeper members such as
            // t1/t1/v1 keep theirs.
            QVL_OMTEST_CHECK_ACCESS(parsed2Accessor, SET, "select()/$.+/v1", int1661144,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            // Exactly the four members written print as that Int; the count steps past each hit.
            const std::string parsed2Text = parsed2Accessor.stringify();
            // The opening quote keeps a key such as bv1 from matching, and the closing quote keeps
            // out v1c. There is no blank after the colon because stringify writes none.
            const std::string written = "\"v1\":1661144";
            size_t count2 = 0;
            for (size_t pos = parsed2Text.find(written); pos != std::string::npos;
                 pos = parsed2Text.find(written, pos + written.size())) {
                ++count2;
            }
            SANITY_CHECK(count2 == 4);
            // t1 as parsed, written as a document of its own, equals the copy taken before the writes.
            std::string json3Str;
            json3Str += "{\n";
            json3Str += "  \"v1\": \"t1v1v\",\n";
            json3Str += "  \"v2\": \"t1v2v\",\n";
            json3Str += "  \"t1\":{\n";
            json3Str += "    \"v1\": \"t1t1v1v\",\n";
            json3Str += "    \"v2\": \"t1t1v2v\"\n";
            json3Str += "  },\n";
            json3Str += "  \"t2\":{\n";
            json3Str += "    \"v1\": \"t1t2v1v\",\n";
            json3Str += "    \"v2\": \"t1t2v2v\"\n";
            json3Str += "  }\n";
            json3Str += "}\n";
            const std::shared_ptr<OMStored> parsed3Node = OMStored::undefinedFactory();
            SANITY_CHECK(parsed3Node);
            SANITY_CHECK(ParseTask::call(parsed3Node, json3Str));
            // The copy was taken from inside a document and this node is a root, so the comparison
            // must look at the contents and not at the place of a node.
            SANITY_CHECK_AS("parsed3Node->cmpOp_EQ(*t1Node)", parsed3Node->cmpOp_EQ(*t1Node, NO_REUSE));

            // Counting queries: depth prefixes, regular expressions searched in keys, key comparisons, distinct nodes.
            if (!checkSelectorCounts(check, parsed2Accessor, matchList, SECOND_DOCUMENT_V1_COUNTS)) QVL_LEAVE
            AccessOMNodeReadOnlyTask::call(parsed2Accessor, "/*.*/<=v2", matchList,
                                           OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getType() == OMType::Array);
            // Without count() the same selector gives the matches themselves, and the size of that
            // list has to agree with the 34 that the count() form expects.
            SANITY_CHECK(matchList->getSize() == 34);
            // The v1 rows differ in what must surround it. v1. needs a character behind: v1c,
            // dv1e, fv1gg, hhv1iii, so 4. .+v1 needs one in front: bv1, dv1e, fv1gg, hhv1iii,
            // again 4. Both together leave 3. ^.v1 allows exactly one in front, which drops
            // hhv1iii and gives 3. At most one on each side gives 12: nine plain v1, bv1, v1c and
            // dv1e. The select() write changed values but no keys, so the counts still hold.
            if (!checkSelectorCounts(check, parsed2Accessor, matchList, SECOND_DOCUMENT_COUNTS)) QVL_LEAVE
            // Depth prefixes, count() and name() after a first segment, and quoted keys on the constructed document.
            if (!checkSelectorCounts(check, constructAccessor, matchList, CONSTRUCTED_DOCUMENT_COUNTS)) QVL_LEAVE
            AccessOMNodeReadOnlyTask::call(constructAccessor, "main/*^v.*1$", matchList,
                                           OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            // The matches are main itself, reached without a step down, and val1, so the result is
            // a list of two.
            SANITY_CHECK(matchList->getSize() != 1);
            // name() puts the keys in place of the nodes; the two matches are the same, main and
            // val1.
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "main/name()/*^v.*1$", 2)
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "main/!^v.*$", 2)
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "main/{}^v.*$", 2)
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "main/{}^v.*$", 2)
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "main/{1}^v.*$", 2)
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "main/{1,1}^v.*$", 2)
            QVL_OMTEST_CHECK_ARRAY_ACCESS(parsed2Accessor, "/*.*/+.+", 38)
            // An index range over the list of every node, and a regular expression that does not compile.
            OMAccessor matchListAccessor(matchList);
            // The range takes in both ends, so 2, 3, 4 and 5 of the 38 entries are given. The
            // accessor holds on to the full list, which is why matchList can receive the shorter
            // one.
            QVL_OMTEST_CHECK_ARRAY_ACCESS(matchListAccessor, "/[2-5]", 4)
            SANITY_CHECK(! AccessOMNodeTask::call( constructAccessor, AccessType::GET, "main/$?^v.*$", matchList,
                                                  ReferenceType::OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY));
            // Until this call matchList held the four entries of the range. A failed access has to
            // clear it, so that old matches are not taken for its result.
            SANITY_CHECK(! matchList);
            // $.+ leads to main and other, and all their keys begin with v: two members and four
            // members make six.
            QVL_OMTEST_CHECK_ARRAY_ACCESS(constructAccessor, "$.+/$^v.*$", 6)
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/val1", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getInt() == 12);
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/val2", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "abc");
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "other/val5[1]", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "def5");

            // The built document equals the parsed one and hashes alike; a part of it hashes differently.
            SANITY_CHECK(constructNode != parsedNode);
            // The contents decide, although the nodes are different objects filled by different
            // routes and in a different order. The check has to stand before the setters below,
            // which add members to the constructed document and not to the parsed one.
            SANITY_CHECK(constructAccessor == parsedAccessor);
            // Equal documents must hash alike, or a search by hash would miss an equal one. The
            // hash therefore cannot depend on which node holds the data or on the order in which
            // members were set.
            SANITY_CHECK(constructAccessor.hash() == parsedAccessor.hash());
            // The member other holds part of the same data, yet its hash must not equal that of
            // the whole document.
            SANITY_CHECK(otherConstructAccessor.hash() != parsedAccessor.hash());
            // Setter paths: a new member, then a deep path created on the way and overwritten; key texts are no paths.
            OMNodePtr setValue = OMStored::factory((OMInt) 1122);
            SANITY_CHECK(SetterTask::call( constructAccessor, "main/val99", setValue));
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/val99", matchList,
                                    OM_REF_SELECTOR_SINGLE_ELEMENT_OR_ARRAY);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getInt() == 1122);
            // For a single match the two reference types agree: both give the Int node itself and
            // no list.
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/val99", matchList, OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getInt() == 1122);
            // The accessor's own getters take the text as one key, slash included. No member has
            // the name main/val99, so the answer is 0 and not 1122. Following a path takes one of
            // the tasks: access, getter or setter.
            SANITY_CHECK(constructAccessor.getInt("main/val99") == 0);
            setValue = OMStored::factory((OMInt) 1123);
            // Nothing from val98 on exists yet. One call has to create val98 with an index 1, vvv
            // inside that, www with an index 2, and ttt to hold the value.
            SANITY_CHECK(SetterTask::call( constructAccessor, "main/val98[1]/vvv/www[2]/ttt", setValue));
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/val98[1]/vvv/www[2]/ttt", matchList,
                                    OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getInt() == 1123);
            SANITY_CHECK(matchList->getType() == OMType::Int);
            setValue = OMStored::factory((OMInt) 1121);
            // The second write finds every step of the path in place and replaces the value, 1123
            // by 1121. The write after it puts a String where the Int was, so the first value does
            // not fix the type.
            SANITY_CHECK(SetterTask::call( constructAccessor, "main/val98[1]/vvv/www[2]/ttt", setValue));
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/val98[1]/vvv/www[2]/ttt", matchList,
                                    OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getInt() == 1121);
            SANITY_CHECK(matchList->getType() == OMType::Int);
            setValue = OMStored::factory("xxx");
            SANITY_CHECK(SetterTask::call( constructAccessor, "main/val98[1]/vvv/www[2]/ttt", setValue));
            // GetterTask returns the node instead of filling a handle. Null means that the path
            // leads nowhere, which is the answer expected once val98 has been cut.
            matchList =
                GetterTask::call(constructAccessor, "main/val98[1]/vvv/www[2]/ttt", OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            SANITY_CHECK(matchList->getString() == "xxx");
            SANITY_CHECK(matchList->getType() == OMType::String);
            SANITY_CHECK(constructAccessor.getString("main/val98[1]/vvv/www[2]/ttt") != "xxx");
            SANITY_CHECK(constructAccessor.getType("main/val98[1]/vvv/www[2]/ttt") != OMType::String);
            // Cutting a branch: Undefined in its place, nothing below it reachable, the member still counted.
            setValue = OMStored::undefinedFactory();
            SANITY_CHECK(SetterTask::call( constructAccessor, "main/val98", setValue));
            matchList =
                GetterTask::call(constructAccessor, "main/val98[1]/vvv/www[2]/ttt", OM_REF_SELECTOR_FIRST_MATCH);
            // The path breaks off at [1], since val98 no longer has elements. A read must not
            // rebuild the steps as the setter did.
            SANITY_CHECK(! matchList);
            matchList = GetterTask::call(constructAccessor, "main/count()/{}.*", OM_REF_SELECTOR_FIRST_MATCH);
            SANITY_CHECK(matchList);
            // The four are val1, val2, val98 and val99: val98 keeps its key although its value is
            // Undefined.
            SANITY_CHECK(matchList->getInt() == 4);
            // name() gives the keys of the matches, sorted.
            QVL_OMTEST_CHECK_ACCESS(constructAccessor, GET, "main/name()/{}.*", matchList, OM_REF_SELECTOR_FIRST_MATCH);
            // The accessor still stands on the earlier list of every node. set puts the names in
            // its place, so its size goes from 38 to 4.
            SANITY_CHECK(matchListAccessor.set(matchList));
            SANITY_CHECK(matchListAccessor.getSize() == 4);
            SANITY_CHECK(matchListAccessor.getString(0) == "val1");
            SANITY_CHECK(matchListAccessor.getString(1) == "val2");
            SANITY_CHECK(matchListAccessor.getString(2) == "val98");
            SANITY_CHECK(matchListAccessor.getString(3) == "val99");
            // One write through a depth range reaches the eight members named exactly v1 below t1 to t4.
            OMNodePtr value99887766 = OMStored::factory((OMInt) 99887766);
            AccessOMNodeTask::call(parsed2Accessor, AccessType::SET, "{}^t[1234]$/*.*/v1", value99887766,
                                   ReferenceType::OM_REF_SELECTOR_ARRAY);
            const std::string parsed2Written = parsed2Accessor.stringify();
            // Four of the members sought held 1661144 from the earlier write. The count of 8 is
            // reached when these are replaced along with the four nested ones, which still held
            // their parsed texts.
            const std::string written2 = "\"v1\":99887766";
            size_t count = 0;
            // Each search starts behind the hit just counted; starting at pos again would find the
            // same hit without end. When nothing is left, find gives npos and the loop stops.
            for (size_t pos = parsed2Written.find(written2); pos != std::string::npos;
                 pos = parsed2Written.find(written2, pos + written2.size())) {
                ++count;
            }
            SANITY_CHECK(count == 8);

        // The handles and accessors declared since the block began are released here. One declared
        // outside it, such as matchList, would keep its node alive and make the count that follows
        // differ.
        QVL_NESTED_END
        SANITY_CHECK(OMStored::getOMStoredCount() == curOMStoredCount);
        // Reached when every check has held, the count of stored nodes included; leaving earlier
        // keeps the false set at the start.
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

#undef QVL_OMTEST_CHECK_ACCESS
#undef QVL_OMTEST_CHECK_ARRAY_ACCESS

} // namespace Qvl

// The object-model self-test: its single instance, the order of its sub-tests and the check of its case
// tables.
#include "QvlBuiltins/QvlOMTest.h"

#include "QvlBuiltins/QvlOMTestCheck.h"
#include "QvlLogger/QvlCheck.h"

namespace Qvl {

const std::string OMTest::TYPENAME = "OMTest";

std::shared_ptr<Test> OMTest::factory() { return singleInstance<OMTest>(); }

bool OMTest::test() {
    bool retVal = false;
    REPORT_OTHER_TEST;
    QVL_BLOCK_BEGIN
        SANITY_CHECK(test_json());
        SANITY_CHECK(test_parser());
        SANITY_CHECK(test_expressions());
        SANITY_CHECK(test_functions());
        SANITY_CHECK(test_scripts());
        retVal = true;
    QVL_BLOCK_END
    return retVal;
}

bool OMTestCheck::operator()(bool condition, const std::string& text) const {
    // The level decides just whether a line is written. Below 1 the failure stays silent, yet the
    // false returned further down still reaches the caller.
    if (!condition && Logger::getLogLevel() >= 1) {
        const std::string message = "SANITY_CHECK failed: '" + text + "' evaluates to false";
        // `__LINE__` expands here, so every failed case is logged with this same line number; the
        // text and the signature tell the cases apart.
        Logger::logError(fFile, __LINE__, fSignature, message.c_str());
    }
    return condition;
}

std::string OMTestCheck::parseCallText(const char* nodeName, const std::string& script) {
    std::string retVal = std::string("ParseTask::call(") + nodeName + ", \"";
    for (char c : script) {
        // Quotes and backslashes get a backslash; a line break in the script is copied unchanged
        // and splits the logged line.
        if (c == '"' || c == '\\') retVal += '\\';
        retVal += c;
    }
    retVal += "\")";
    return retVal;
}

} // namespace Qvl

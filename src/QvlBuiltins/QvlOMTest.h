// The self-test of the object model and the script language: parsing and folding, evaluation in a scope,
// expressions, function definitions and the release test scripts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "QvlTest/QvlTest.h"

namespace Qvl {

// One plain test with sub-tests run in a fixed order; the first that fails ends the run. Each sub-test
// notes the count of live stored nodes first and demands it back once its locals are gone.
class OMTest : public virtual Test {
public:
    static const std::string TYPENAME;
    static std::shared_ptr<Test> factory();

    std::string getName() const override { return TYPENAME; }
    bool test() override;

    virtual bool test_expressions();
    virtual bool test_functions();
    virtual bool test_json();
    virtual bool test_parser();
    virtual bool test_scripts();

    // Runs every entry of `folderPath` (ending with '/') whose extension is qvs in any letter case, in listing
    // order, and judges the String each returns: "mustFail.qvs" must return "mustFail", any other script
    // "success". A missing folder passes. A script that cannot run, returns no String, does not end within
    // `timeoutMicroseconds`, or a "mustFail.qvs" with another text fails at once; any other script with
    // another text logs "script %s failed: %s\n", the rest still run, and the result is false.
    static bool runTestScripts(const std::string& folderPath, int64_t timeoutMicroseconds);
};

} // namespace Qvl

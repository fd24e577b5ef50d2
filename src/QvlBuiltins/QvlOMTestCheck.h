// The check of the object-model test's case tables: a condition with a log text built at run time, logged
// with the signature of the sub-test that runs the table.
#pragma once
#include <string>

namespace Qvl {

class OMTestCheck {
public:
    // `file` and `signature` are those of the sub-test whose cases are checked.
    OMTestCheck(const char* file, const char* signature) : fFile(file), fSignature(signature) {}

    // True when `condition` holds; otherwise logs "SANITY_CHECK failed: '<text>' evaluates to false" at error
    // level and gives false.
    bool operator()(bool condition, const std::string& text) const;

    // The text of the parse check of `script` into `nodeName`, the script quoted as a string literal:
    // ParseTask::call(testNode, "a = \"b\"").
    static std::string parseCallText(const char* nodeName, const std::string& script);

private:
    const char* fFile;
    const char* fSignature;
};

} // namespace Qvl

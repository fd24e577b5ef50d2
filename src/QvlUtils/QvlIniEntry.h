// One INI key's value: the list of items and its canonical text.
#pragma once
#include <string>
#include <vector>

namespace Qvl {

// A value is a comma-separated list of items, each either quoted (with backslash escapes) or unquoted (the
// rest of the value as it stands). The canonical text writes every item quoted and escaped, joined by ","
// without blanks; parsing it gives the same items back.
struct IniEntry {
    IniEntry() = default;
    // Parses the value text and replaces it by the canonical form.
    explicit IniEntry(const std::string& valueText);

    // Fills fValues from a value text.
    void parseValueList(const std::string& valueText);
    // Sets fRawValue to the canonical form of fValues.
    void regenerateRawValue();

    std::string fRawValue;
    std::vector<std::string> fValues;
};

} // namespace Qvl

// One INI key's value: parsing a value list and writing its canonical text.
#include "QvlUtils/QvlIniEntry.h"

#include "QvlUtils/QvlUtils.h"

namespace Qvl {

IniEntry::IniEntry(const std::string& valueText) {
    parseValueList(valueText);
    regenerateRawValue();
}

// A state machine over the characters. An unquoted item runs to the end of the value (commas and quotes
// included) and loses its trailing blanks; a quoted item ends at an unescaped double quote and is decoded;
// a comma between items stands for an empty item unless it follows a closing quote.
void IniEntry::parseValueList(const std::string& valueText) {
    enum class State { BETWEEN_ITEMS, AFTER_QUOTED_ITEM, UNQUOTED_ITEM, QUOTED_ITEM };
    State state = State::BETWEEN_ITEMS;
    std::string item;
    std::string blanks;
    fValues.clear();
    const size_t length = valueText.size();
    for (size_t i = 0; i < length; ++i) {
        const char c = valueText[i];
        switch (state) {
        case State::BETWEEN_ITEMS:
        case State::AFTER_QUOTED_ITEM:
            if (c == ' ' || c == '\t') break;
            if (c == '"') {
                item.clear();
                state = State::QUOTED_ITEM;
            } else if (c == ',') {
                if (state == State::BETWEEN_ITEMS) fValues.emplace_back();
                state = State::BETWEEN_ITEMS;
            } else {
                item.assign(1, c);
                blanks.clear();
                state = State::UNQUOTED_ITEM;
            }
            break;
        case State::UNQUOTED_ITEM:
            if (c == ' ' || c == '\t') {
                blanks.push_back(c);
            } else {
                item += blanks;
                blanks.clear();
                item.push_back(c);
            }
            break;
        case State::QUOTED_ITEM:
            if (c == '"') {
                fValues.push_back(Utils::decodeString(item));
                state = State::AFTER_QUOTED_ITEM;
            } else {
                item.push_back(c);
                // The character after a backslash is taken as it is, so an escaped quote does not end the item.
                if (c == '\\' && i + 1 < length) item.push_back(valueText[++i]);
            }
            break;
        }
    }
    // An unterminated quoted item is kept as written, without decoding.
    if (state == State::UNQUOTED_ITEM || state == State::QUOTED_ITEM) fValues.push_back(std::move(item));
}

void IniEntry::regenerateRawValue() {
    fRawValue.clear();
    for (size_t i = 0; i < fValues.size(); ++i) {
        if (i > 0) fRawValue.push_back(',');
        fRawValue += Utils::quoteString(fValues[i], '"');
    }
}

} // namespace Qvl

// The plain data text that stringify writes, read into stored nodes without a nested parse: the number at hand
// that the parser's literal paths share, and the reader of a whole text of plain values, which keeps its open
// containers on a stack of its own, so that a value nested as deep as a copy may be reads whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Qvl {

class OMStored;

namespace DataText {

// The number at the start of `run`, read as the parser's number state reads it, and its length. A `negative`
// number had a '-' before it, which belongs to it. Null when the run ends before the number does, unless
// `wholeText` says that the run is all there is (its end then ends the number).
std::shared_ptr<OMStored> numberAtHand(std::string_view run, size_t& length, bool negative, bool wholeText = false);

// The value of the whole text when it is plain data, read as the parser reads it: blanks around one value, which
// is a quoted text (escapes decoded), a number with or without a '-', one of the words true, false, null,
// undefined, NaN and error (an error value), or an Array or Map of such values ("[...]" and "{...}" with quoted
// names; a ',' before the closing bracket is allowed) nested at most `maxLevels` containers deep. Null for any
// other text, which the caller may give to the parser; nothing is logged either way.
std::shared_ptr<OMStored> readPlainValue(std::string_view text, size_t maxLevels);

// The Int value of the member `name` of the Map that the text begins with, read as readPlainValue reads it, from the
// members before the first container among them (a message's numbers come before its texts and values): true and
// the value when found, each member up to it whole and followed by a ',' or the Map's end; false otherwise. The rest
// of the text is not read.
bool leadingInt(std::string_view text, std::string_view name, int64_t& value);

} // namespace DataText

} // namespace Qvl

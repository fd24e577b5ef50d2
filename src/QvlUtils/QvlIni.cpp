// The configuration model: parsing, key variants, changes, regeneration, comparison, hashing, and the
// placeholder resolution with its cache.
#include "QvlUtils/QvlIni.h"

#include <algorithm>

#include "QvlLogger/QvlCheck.h"
#include "QvlRuntime/QvlRuntimeContext.h"
#include "QvlUtils/QvlHash.h"
#include "QvlUtils/QvlUtils.h"

namespace Qvl {

namespace {

// Empty when the node has no suffix of its own. Callers test for that before appending it, because
// key + "" is the plain key and would match ahead of the platform variant.
const std::string& nodeSuffix() { return RuntimeContext::settings().thisNodeConfigSuffix; }

bool endsWith(const std::string& text, const char* suffix) { return Utils::endsWith(text, suffix); }

// The text must be at least suffixLength long, or the unsigned subtraction wraps; callers
// establish this by testing endsWith first. A length of 0 returns the text unchanged.
std::string withoutSuffix(const std::string& text, size_t suffixLength) {
    return text.substr(0, text.size() - suffixLength);
}

// The deepest chain of placeholder values resolved within one another.
constexpr size_t MAX_SUBSTITUTION_DEPTH = 1000;

// The length of `text` once every `from` in it is replaced by a text of `toLength` bytes, and the bytes the
// search looked at.
size_t replacedLength(const std::string& text, const std::string& from, size_t toLength) {
    // Computes the size without building the string. For "${a}-${a}" (9 bytes), a 4-byte reference
    // and a 10-byte replacement, it goes 9, 15, 21. The subtraction cannot wrap, since each match
    // not yet counted is still part of length. `from` must not be empty, or the search would not
    // advance.
    size_t length = text.size();
    for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, found + from.size())) {
        length = length - from.size() + toLength;
        // Past the limit the exact size no longer matters: the caller compares the result with the
        // same limit and gives up. A result above the limit is therefore not the full length.
        if (length > Ini::MAX_RESOLVED_LENGTH) break;
    }
    return length;
}

} // namespace

Ini::Ini(const std::string& iniStr) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(parse(iniStr));
    QVL_BLOCK_END
}

std::shared_ptr<Ini> Ini::factory(const std::string& iniStr) { return std::make_shared<Ini>(iniStr); }

// ---- parsing and text --------------------------------------------------------------------------------

bool Ini::parse(const std::string& iniStr) {
    // The text is kept word for word, so toString() on an unchanged model gives back comments,
    // blank lines and the original order, none of which fEntries holds.
    fIniStr = iniStr;
    fIsDirty = false;
    // Cached entries were resolved from the entries about to be dropped, so they go as well.
    fResolvedEntries.clear();
    fEntries.clear();
    std::string section;
    for (const std::string& rawLine : Utils::splitLines(iniStr)) {
        const std::string line = Utils::trim(rawLine);
        // The line is already trimmed, so an indented "#" also starts a comment. A "#" further
        // along a line is not cut off here and stays part of the value.
        if (line.empty() || line[0] == '#') continue;
        // The length test keeps "[]" from being a header; having no "=", it is then skipped below.
        // Any longer line that starts with "[" and ends with "]" is a header, even one containing
        // "=". Blanks just inside the brackets stay in the name.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        // The key runs to the first "="; further ones belong to the value. A line without one is skipped.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        // A section enters the map with its first key, so a header without keys leaves no trace. A
        // section named twice is merged, and for a repeated key the last line wins. "a = b=c"
        // gives key "a" with the value text "b=c".
        fEntries[section][Utils::trim(line.substr(0, equals))] = IniEntry(Utils::trim(line.substr(equals + 1)));
    }
    return true;
}

// The reference is to the stored text, which a later parse, or a later call after a change,
// overwrites. Once an entry has changed, the comments and layout of the parsed text are gone from
// the result.
const std::string& Ini::toString() {
    if (fIsDirty) {
        fIniStr = regenerateText();
        fIsDirty = false;
    }
    return fIniStr;
}

std::string Ini::peekString() const { return fIsDirty ? regenerateText() : fIniStr; }

std::string Ini::regenerateText() const {
    std::string text;
    for (const std::string& sectionName : getSectionNames()) {
        const Section& keys = fEntries.find(sectionName)->second;
        // Removing the last key leaves its section in the map with no keys; such a section gets no
        // header.
        if (keys.empty()) continue;
        if (!sectionName.empty()) {
            text += '[';
            text += sectionName;
            text += "]\n";
        }
        // Pointers avoid copying the names and stay valid because the map is not modified while
        // they are in use.
        std::vector<const std::string*> keyNames;
        keyNames.reserve(keys.size());
        for (const auto& [key, entry] : keys) keyNames.push_back(&key);
        std::sort(keyNames.begin(), keyNames.end(),
                  [](const std::string* a, const std::string* b) { return *a < *b; });
        for (const std::string* key : keyNames) {
            text += *key;
            text += '=';
            text += keys.find(*key)->second.fRawValue;
            text += '\n';
        }
    }
    return text;
}

// ---- lookups -----------------------------------------------------------------------------------------

const IniEntry* Ini::findEntryVariant(const std::string& section, const std::string& key) const {
    const auto sectionIt = fEntries.find(section);
    if (sectionIt == fEntries.end()) return nullptr;
    const Section& keys = sectionIt->second;
    // With node suffix ".n1", key "port" is tried as "port.n1", "port.linux" and "port". Without
    // the test for an empty suffix the first try would be "port" itself, and the plain key would
    // hide "port.linux".
    const std::string& node = nodeSuffix();
    if (!node.empty()) {
        const auto it = keys.find(key + node);
        if (it != keys.end()) return &it->second;
    }
    auto it = keys.find(key + THIS_PLATFORM_SUFFIX);
    if (it != keys.end()) return &it->second;
    it = keys.find(key);
    return it != keys.end() ? &it->second : nullptr;
}

std::string Ini::getEntry(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const {
    return getEntry(section, key, 0, defaultValue);
}

std::string Ini::getEntry(const std::string& section, const std::string& key, size_t index,
                          const std::string& defaultValue) const {
    const IniEntry* entry = findEntryVariant(section, key);
    // The default stands in for a missing key or index. An item that exists but is empty comes
    // back as an empty string, whereas getResolvedEntry replaces it by the default.
    if (entry == nullptr || index >= entry->fValues.size()) return defaultValue;
    return entry->fValues[index];
}

size_t Ini::getEntryCount(const std::string& section, const std::string& key) const {
    const IniEntry* entry = findEntryVariant(section, key);
    return entry != nullptr ? entry->fValues.size() : 0;
}

std::vector<std::string> Ini::getPlatformEntry(const std::string& section, const std::string& key) const {
    const IniEntry* entry = findEntryVariant(section, key);
    return entry != nullptr ? entry->fValues : std::vector<std::string>();
}

// Walks up the parents iteratively; setParent keeps the chain finite and short.
std::string Ini::getRawEntry(const std::string& section, const std::string& key,
                             const std::string& defaultValue) const {
    // Each model is searched through all its variants before its parent is asked, so a plain key
    // here wins over a node-specific key in the parent.
    for (const Ini* ini = this; ini != nullptr; ini = ini->fParentIni.get()) {
        if (const IniEntry* entry = ini->findEntryVariant(section, key)) return entry->fRawValue;
    }
    return defaultValue;
}

std::vector<std::string> Ini::getEntryNames(const std::string& section) const {
    std::vector<std::string> names;
    const auto sectionIt = fEntries.find(section);
    if (sectionIt == fEntries.end()) return names;
    const std::string& node = nodeSuffix();
    names.reserve(sectionIt->second.size());
    for (const auto& [key, entry] : sectionIt->second) {
        // At most one suffix is cut, the node's being tested first. Other platforms' suffixes are
        // cut too, so a key present just as "port.windows" is listed as "port" although a lookup
        // of "port" does not find it.
        size_t suffixLength = 0;
        if (!node.empty() && Utils::endsWith(key, node)) suffixLength = node.size();
        else if (endsWith(key, ".mac")) suffixLength = 4;
        else if (endsWith(key, ".windows")) suffixLength = 8;
        else if (endsWith(key, ".linux")) suffixLength = 6;
        names.push_back(withoutSuffix(key, suffixLength));
    }
    std::sort(names.begin(), names.end());
    // std::unique drops neighbouring duplicates, so it depends on the sort before it. "port",
    // "port.linux" and "port.mac" end up as one "port".
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> Ini::getSectionNames() const {
    std::vector<std::string> names;
    names.reserve(fEntries.size());
    for (const auto& [name, keys] : fEntries) names.push_back(name);
    // The map has no fixed order. Sorting makes the regenerated text repeatable and puts the empty
    // name first, which regenerateText needs: keys without a header must precede every header.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- changes -----------------------------------------------------------------------------------------

void Ini::markDirty() {
    // The stored text and the cache are both derived from the entries, so both become stale. The
    // whole cache goes because a changed entry may be a placeholder that any other resolved entry
    // used.
    fIsDirty = true;
    fResolvedEntries.clear();
}

void Ini::setEntry(const std::string& section, const std::string& key, const std::string& valueText) {
    Section& keys = fEntries[section];
    const auto it = keys.find(key);
    // The comparison is with the entry's raw text, not its parsed items. Returning early keeps the
    // original text with its comments and the resolved cache.
    if (it != keys.end() && it->second.fRawValue == valueText) return;
    keys[key] = IniEntry(valueText);
    markDirty();
}

void Ini::setEntry(const std::string& section, const std::string& key, size_t index, const std::string& value) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(index <= MAX_ITEM_INDEX);
        // try_emplace reports whether the key is new, and that starts `changed`, so a new key
        // marks the model dirty even when the value set is empty.
        auto [it, changed] = fEntries[section].try_emplace(key);
        std::vector<std::string>& values = it->second.fValues;
        // Setting index 2 of a key holding one item resizes it to three, with an empty one in the
        // middle. The index was checked first because it directly decides how much is allocated.
        // Growing counts as a change even if the value itself is empty.
        if (values.size() <= index) {
            values.resize(index + 1);
            changed = true;
        }
        if (values[index] != value) {
            values[index] = value;
            changed = true;
        }
        if (changed) {
            // The items were edited directly, so the raw text must follow them: getRawEntry, the
            // regenerated text and placeholder resolution read it.
            it->second.regenerateRawValue();
            markDirty();
        }
    QVL_BLOCK_END
}

void Ini::setEntryList(const std::string& section, const std::string& key, const std::vector<std::string>& values) {
    IniEntry& entry = fEntries[section][key];
    // Unlike the other setters, this one does not compare with the old items, so setting an equal
    // list also marks the model dirty and empties the cache.
    entry.fValues = values;
    entry.regenerateRawValue();
    markDirty();
}

// The item is emptied, not taken out, so later items keep their index. As this goes through
// setEntry, clearing index 5 of a missing key creates that key with six empty items.
void Ini::clearEntry(const std::string& section, const std::string& key, size_t index) {
    setEntry(section, key, index, Utils::EMPTY_STRING);
}

void Ini::removeEntry(const std::string& section, const std::string& key) {
    const auto sectionIt = fEntries.find(section);
    if (sectionIt == fEntries.end()) return;
    Section& keys = sectionIt->second;
    // All three forms go, since a remaining one would still answer a lookup of the key. Variants
    // of other platforms stay, and a parent's entry, if there is one, becomes visible to
    // getRawEntry.
    const std::string& node = nodeSuffix();
    if (!node.empty() && keys.erase(key + node) > 0) markDirty();
    if (keys.erase(key + THIS_PLATFORM_SUFFIX) > 0) markDirty();
    if (keys.erase(key) > 0) markDirty();
}

void Ini::removeSection(const std::string& section) {
    if (fEntries.erase(section) > 0) markDirty();
}

bool Ini::isAcceptableParent(const std::shared_ptr<Ini>& parentIni) const {
    // The walk starts at the candidate itself, so a model cannot be its own parent. The depth test
    // also bounds the walk: a candidate chain of 999 models is accepted, one of 1000 is refused.
    int depth = 0;
    for (const Ini* ini = parentIni.get(); ini != nullptr; ini = ini->fParentIni.get()) {
        if (ini == this || ++depth >= MAX_PARENT_DEPTH) return false;
    }
    return true;
}

// A parent whose chain led back here would make every lookup of a missing key run forever.
void Ini::setParent(const std::shared_ptr<Ini>& parentIni) {
    QVL_BLOCK_BEGIN
        SANITY_CHECK(parentIni);
        // A parent cannot be replaced once set. The shared pointer keeps it alive as long as this
        // model.
        SANITY_CHECK(! fParentIni);
        SANITY_CHECK(isAcceptableParent(parentIni));
        fParentIni = parentIni;
    QVL_BLOCK_END
}

// ---- comparison and hash -----------------------------------------------------------------------------

bool Ini::operator==(const Ini& other) const {
    // With equal section counts and equal key counts per section, finding each name of this model
    // in the other is enough; no pass in the opposite direction is needed.
    if (fEntries.size() != other.fEntries.size()) return false;
    for (const auto& [sectionName, keys] : fEntries) {
        const auto otherSection = other.fEntries.find(sectionName);
        if (otherSection == other.fEntries.end() || otherSection->second.size() != keys.size()) return false;
        for (const auto& [key, entry] : keys) {
            const auto otherEntry = otherSection->second.find(key);
            if (otherEntry == otherSection->second.end() || otherEntry->second.fValues != entry.fValues) return false;
        }
    }
    return true;
}

uint64_t Ini::hash() const {
    // Maps with equal content may iterate in different orders, so keys and sections are combined
    // with XOR, which does not depend on order. Sums wrap modulo 2^64. A model without sections
    // hashes to 0.
    uint64_t result = 0;
    for (const auto& [sectionName, keys] : fEntries) {
        uint64_t keysHash = 0;
        for (const auto& [key, entry] : keys) {
            uint64_t keyHash = fnv1a64(key);
            for (size_t i = 0; i < entry.fValues.size(); ++i) keyHash += fnv1a64(entry.fValues[i]) + fnv1a64(uint64_t{i});
            keysHash ^= keyHash;
        }
        result ^= fnv1a64(sectionName) ^ keysHash;
    }
    return result;
}

// ---- placeholders and resolved entries ---------------------------------------------------------------

void Ini::setPlaceholder(const std::string& name, const std::string& value) {
    // Program values are not part of the configuration text, so the cache is emptied but the model
    // does not become dirty.
    fPlaceholders[name] = value;
    fResolvedEntries.clear();
}

bool Ini::Substitution::charge(uint64_t bytes) {
    // Failure is final: after it no more work is counted, and every caller in the recursion
    // returns at its next check.
    if (failed) return false;
    work += bytes;
    // The limit is 32 * 1048576 = 33554432 units, and reaching it exactly is still allowed.
    // tooLong stays false here, which later selects the error message about references instead of
    // length.
    if (work > MAX_SUBSTITUTION_WORK) failed = true;
    return !failed;
}

std::string Ini::getSubstitutedEntry(std::string value, std::set<std::string>& namesInProgress,
                                     SubstitutionMode mode) {
    // Each call starts with a fresh work budget. Names already in the caller's set count as in
    // progress and stay unresolved; names added during the work are removed again, also on
    // failure. `value` is passed on as a copy, so the original is there to return when the work
    // fails.
    Substitution substitution{namesInProgress};
    std::string substituted = substitute(value, substitution, mode);
    return substitution.failed ? value : substituted;
}

// Applies the sources in turn to the text the previous one left, so the first source that knows a
// name wins. Each replacement is itself resolved by a recursive call before it is inserted. After
// a failure the result may be half replaced, so the outermost caller must check `failed` and
// discard it.
std::string Ini::substitute(std::string value, Substitution& substitution, SubstitutionMode mode) {
    if (value.empty() || substitution.failed) return value;
    std::set<std::string>& namesInProgress = substitution.namesInProgress;
    // Each level of recursion into a placeholder value adds a name, so this bounds the call stack.
    // It does not set `failed`: the deepest references stay as they are and the levels above
    // finish normally.
    if (namesInProgress.size() >= MAX_SUBSTITUTION_DEPTH) {
        LOG_ERROR("placeholder values nested too deeply; references left unresolved");
        return value;
    }
    const std::string& node = nodeSuffix();
    // Replaces every reference in `text` by `replacement` unless the result would be too long, which fails
    // the resolution.
    const auto replaceWithin = [&substitution](std::string& text, const std::string& reference,
                                               const std::string& replacement) {
        // The size is worked out first, so an oversized string is never built. Length is tested
        // before work is charged, so that tooLong is set and the error names the right cause.
        const size_t length = replacedLength(text, reference, replacement.size());
        if (length > MAX_RESOLVED_LENGTH) {
            substitution.failed = true;
            substitution.tooLong = true;
            return false;
        }
        if (!substitution.charge(text.size() + length)) return false;
        text = Utils::replaceSubStr(text, reference, replacement);
        return true;
    };

    // First source: this model's own placeholders section. Of the variants of one name the node's wins
    // over this platform's, which wins over the plain key; other platforms' keys never count.
    const auto placeholders = fEntries.find(PLACEHOLDERS_SECTION);
    if (placeholders != fEntries.end()) {
        const Section& keys = placeholders->second;
        // The map's order is arbitrary, so precedence comes from the count() tests, which skip a
        // variant when a stronger one exists. With "home" and "home.linux" present, "home" is
        // skipped and "home.linux" supplies the name "home".
        for (const auto& [key, entry] : keys) {
            std::string name;
            if (!node.empty() && Utils::endsWith(key, node)) {
                name = withoutSuffix(key, node.size());
            } else if (endsWith(key, THIS_PLATFORM_SUFFIX)) {
                name = withoutSuffix(key, std::char_traits<char>::length(THIS_PLATFORM_SUFFIX));
                if (!node.empty() && keys.count(name + node) > 0) continue;
            } else if (endsWith(key, ".mac") || endsWith(key, ".windows")) {
                continue;
            } else {
                if (!node.empty() && keys.count(key + node) > 0) continue;
                if (keys.count(key + THIS_PLATFORM_SUFFIX) > 0) continue;
                name = key;
            }
            // A key that consists of just a suffix, such as ".linux", leaves no name and defines
            // no placeholder.
            if (name.empty()) continue;
            const std::string reference = "${" + name + "}";
            // Names that do not occur are charged too, because finding that out scans the value.
            // With a 100-byte value a lookup costs 116 units, so lookups alone use up the budget
            // after 289262 of them.
            if (!substitution.charge(NAME_LOOKUP_WORK + value.size())) return value;
            // Skipping names in progress ends cycles. With a = ${b} and b = ${a}, resolving "${a}"
            // goes into a, then b, finds "${a}" with a in progress, leaves it, and the result is
            // "${a}" again.
            if (value.find(reference) == std::string::npos || namesInProgress.count(name) > 0) continue;

            // The name is in the set just while its own value is being resolved. It is erased
            // before any return, so the same name can be used again elsewhere in the text.
            namesInProgress.insert(name);
            std::string substituted;
            // A single value is resolved as canonical text. The items of a list are resolved one
            // by one and the canonical text is rebuilt from them. Either way `substituted` has the
            // form that the removal of the outer quotes below expects.
            if (entry.fValues.size() < 2) {
                substituted = substitute(entry.fRawValue, substitution, SubstitutionMode::VALUE_LIST);
            } else {
                IniEntry list;
                list.fValues.reserve(entry.fValues.size());
                for (const std::string& item : entry.fValues)
                    list.fValues.push_back(substitute(item, substitution, SubstitutionMode::ITEM));
                list.regenerateRawValue();
                substituted = std::move(list.fRawValue);
            }
            namesInProgress.erase(name);
            if (substitution.failed || !substitution.charge(substituted.size())) return value;
            // The canonical text without its outer quotes goes in between the quotes of the target.
            const std::string replacement =
                substituted.size() >= 2 ? substituted.substr(1, substituted.size() - 2) : std::string();
            // A value list already is canonical text and takes the replacement directly.
            if (mode == SubstitutionMode::VALUE_LIST) {
                if (!replaceWithin(value, reference, replacement)) return value;
            } else {
                // A bare item is quoted first so that the canonical replacement fits into it, then
                // parsed back. If one item results, it continues as bare text. If the replacement
                // was a list, the quoted text is kept, and getCachedResolvedEntry can split it by
                // parsing again.
                std::string quoted = Utils::quoteString(value, '"');
                if (!replaceWithin(quoted, reference, replacement)) return value;
                IniEntry parsed;
                parsed.parseValueList(quoted);
                value = parsed.fValues.size() == 1 ? std::move(parsed.fValues[0]) : std::move(quoted);
            }
        }
    }

    // Second source: the values the program set.
    for (const auto& [name, placeholderValue] : fPlaceholders) {
        const std::string reference = "${" + name + "}";
        if (!substitution.charge(NAME_LOOKUP_WORK + value.size())) return value;
        if (value.find(reference) == std::string::npos || namesInProgress.count(name) > 0) continue;
        namesInProgress.insert(name);
        // Program values are plain text, not canonical lists, hence ITEM mode here and the
        // unquoting and requoting of a value list below.
        const std::string replacement = substitute(placeholderValue, substitution, SubstitutionMode::ITEM);
        namesInProgress.erase(name);
        if (substitution.failed) return value;
        if (mode == SubstitutionMode::VALUE_LIST) {
            std::string unquoted = Utils::unquoteString(value);
            if (!replaceWithin(unquoted, reference, replacement)) return value;
            value = Utils::quoteString(unquoted, '"');
        } else {
            if (!replaceWithin(value, reference, replacement)) return value;
        }
    }

    // Last source: the parent, with its own placeholders, program values and parent.
    if (fParentIni) value = fParentIni->substitute(std::move(value), substitution, mode);
    // The parent also sees references that replacements brought in, now that their names are no
    // longer in progress. With path = ${path}/x here and path = /usr in the parent, "${path}"
    // becomes "${path}/x" here and "/usr/x" through the parent. The parent shares the same budget
    // and set of names.
    return value;
}

const IniEntry& Ini::getCachedResolvedEntry(const std::string& section, const std::string& key) {
    // This reference stays valid throughout, because substitute() does not touch the cache.
    // References returned to callers last until their entry is dropped or the cache is emptied.
    Section& cached = fResolvedEntries[section];
    const auto it = cached.find(key);
    if (it != cached.end()) return it->second;

    // The raw text may come from a parent, but its placeholders are resolved starting from this
    // model, so a child can redefine a placeholder used in an inherited entry. A missing key is
    // resolved as empty text and cached too.
    const std::string raw = getRawEntry(section, key, Utils::EMPTY_STRING);
    IniEntry resolved(raw);
    std::set<std::string> namesInProgress;
    // One budget covers all items of the entry.
    Substitution substitution{namesInProgress};
    if (resolved.fValues.size() == 1) {
        std::string text = substitute(resolved.fValues[0], substitution, SubstitutionMode::ITEM);
        // Quoting keeps outer blanks that parsing would drop; a text with a comma is left to become a list.
        if (!text.empty() && (text.front() == ' ' || text.back() == ' ') && text.find(',') == std::string::npos)
            text = Utils::quoteString(text, '"');
        // Parsing again lets a placeholder whose value is a list produce several items.
        resolved = IniEntry(text);
    } else {
        // With several items the result is not parsed again, so their number stays the same even
        // if a placeholder in one of them is a list.
        for (std::string& item : resolved.fValues)
            item = substitute(item, substitution, SubstitutionMode::ITEM);
        resolved.regenerateRawValue();
    }
    if (substitution.failed) {
        // As for a reference no source knows: the value keeps its references. The unresolved value is
        // cached like any other, so that the error is written once.
        if (substitution.tooLong) {
            LOG_ERROR(Utils::stringFormat("[%s] %s: placeholders resolve to more than %zu bytes; the value is "
                                          "left unresolved",
                                          section.c_str(), key.c_str(), MAX_RESOLVED_LENGTH));
        } else {
            LOG_ERROR(Utils::stringFormat("[%s] %s: placeholders refer to one another too often to resolve; the "
                                          "value is left unresolved",
                                          section.c_str(), key.c_str()));
        }
        // The entry falls back as a whole: items resolved before the failure return to their raw
        // form too.
        resolved = IniEntry(raw);
    }
    return cached.emplace(key, std::move(resolved)).first->second;
}

std::string Ini::getResolvedEntry(const std::string& section, const std::string& key, size_t index,
                                  const std::string& defaultValue) {
    const IniEntry& entry = getCachedResolvedEntry(section, key);
    if (index >= entry.fValues.size() || entry.fValues[index].empty()) return defaultValue;
    return entry.fValues[index];
}

std::string Ini::getResolvedEntry(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) {
    return getResolvedEntry(section, key, 0, defaultValue);
}

std::string Ini::getRawResolvedEntry(const std::string& section, const std::string& key,
                                     const std::string& defaultValue) {
    const IniEntry& entry = getCachedResolvedEntry(section, key);
    return entry.fRawValue.empty() ? defaultValue : entry.fRawValue;
}

const std::vector<std::string>& Ini::getResolvedEntryList(const std::string& section, const std::string& key) {
    return getCachedResolvedEntry(section, key).fValues;
}

size_t Ini::getResolvedEntryCount(const std::string& section, const std::string& key) {
    return getCachedResolvedEntry(section, key).fValues.size();
}

// The key must be spelled as in the lookup: an entry asked for as "port" is cached under "port",
// even if "port.linux" supplied it. A parent's markDirty empties the parent's own cache, so a
// change there shows here once the cached entry is dropped.
void Ini::dropCachedEntry(const std::string& section, const std::string& key) {
    const auto it = fResolvedEntries.find(section);
    if (it != fResolvedEntries.end()) it->second.erase(key);
}

// Drops cached results without touching entries or the dirty flag; the next lookup in the section
// resolves anew.
void Ini::dropCachedSection(const std::string& section) { fResolvedEntries.erase(section); }

} // namespace Qvl

// The in-memory model of a configuration text: sections of keys of value lists, key variants per node and
// platform, a parent that supplies missing entries, placeholders and the cache of resolved entries.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "QvlUtils/QvlIIni.h"
#include "QvlUtils/QvlIniEntry.h"

namespace Qvl {

// Text format: "[name]" lines start sections, "key = value" lines set keys (keys before any header belong
// to the section with the empty name), lines whose first character is "#" are comments. Section and key
// names are case-sensitive.
//
// Key variants: a lookup of key K tries K + node suffix (when the node has one), K + ".linux", then K;
// keys of the other platforms (".windows", ".mac") are never found through K. Setters use K unchanged.
//
// Placeholders "${name}" in values are resolved from this model's "placeholders" section, then from the
// values the program set with setPlaceholder, then through the parent; resolved entries are cached until
// the entries, the text or a placeholder change.
class Ini : public virtual IIni {
public:
    using Section = std::unordered_map<std::string, IniEntry>;
    using Sections = std::unordered_map<std::string, Section>;

    // How getSubstitutedEntry reads its text: one item, or a canonical value list.
    enum class SubstitutionMode { ITEM = 0, VALUE_LIST = 1 };

    static constexpr const char* THIS_PLATFORM_SUFFIX = ".linux";
    static constexpr const char* PLACEHOLDERS_SECTION = "placeholders";

    Ini() = default;
    explicit Ini(const std::string& iniStr);
    ~Ini() override = default;
    static std::shared_ptr<Ini> factory(const std::string& iniStr);

    // IIni
    void setPlaceholder(const std::string& name, const std::string& value) override;
    std::string getResolvedEntry(const std::string& section, const std::string& key, size_t index,
                                 const std::string& defaultValue = Utils::EMPTY_STRING) override;
    std::string getRawResolvedEntry(const std::string& section, const std::string& key,
                                    const std::string& defaultValue = Utils::EMPTY_STRING) override;
    const std::vector<std::string>& getResolvedEntryList(const std::string& section,
                                                         const std::string& key) override;

    // Replaces every placeholder reference of the value that some source defines; references whose name
    // is already being substituted on the current path (cycles) and unknown names stay as they are. A
    // substitution that would grow past MAX_RESOLVED_LENGTH, or cost more than its work allows, gives the
    // value back as it came.
    virtual std::string getSubstitutedEntry(std::string value, std::set<std::string>& namesInProgress,
                                            SubstitutionMode mode);
    virtual void dropCachedEntry(const std::string& section, const std::string& key);
    virtual void dropCachedSection(const std::string& section);
    // Equal models (by operator==) have equal hashes.
    virtual uint64_t hash() const;
    // The placeholder-resolved entry, computed on first use and cached under the key as asked.
    virtual const IniEntry& getCachedResolvedEntry(const std::string& section, const std::string& key);
    virtual bool isDirty() const { return fIsDirty; }
    // The canonical text of the key's variant; missing here, the parent's answer; else the default.
    virtual std::string getRawEntry(const std::string& section, const std::string& key,
                                    const std::string& defaultValue = Utils::EMPTY_STRING) const;
    virtual std::string getResolvedEntry(const std::string& section, const std::string& key,
                                         const std::string& defaultValue = Utils::EMPTY_STRING);
    virtual size_t getResolvedEntryCount(const std::string& section, const std::string& key);
    // Sets the parent once; it supplies raw entries and placeholders this model lacks.
    virtual void setParent(const std::shared_ptr<Ini>& parentIni);
    virtual void clearEntry(const std::string& section, const std::string& key, size_t index);
    // Removes the key with the node suffix, with this platform's suffix and without one.
    virtual void removeEntry(const std::string& section, const std::string& key);
    virtual void removeSection(const std::string& section);
    // Items of the key's variant in this model only (no parent).
    virtual std::string getEntry(const std::string& section, const std::string& key,
                                 const std::string& defaultValue = Utils::EMPTY_STRING) const;
    virtual std::string getEntry(const std::string& section, const std::string& key, size_t index,
                                 const std::string& defaultValue = Utils::EMPTY_STRING) const;
    virtual size_t getEntryCount(const std::string& section, const std::string& key) const;
    virtual std::vector<std::string> getPlatformEntry(const std::string& section, const std::string& key) const;
    // Key names with one node or platform suffix removed, sorted, each once.
    virtual std::vector<std::string> getEntryNames(const std::string& section) const;
    virtual std::vector<std::string> getSectionNames() const;
    virtual void markDirty();
    // Replaces all entries by those of the text; placeholders and the parent stay. Accepts any text.
    virtual bool parse(const std::string& iniStr);
    // Sets the key to the value text, parsed as a value list; an equal text changes nothing.
    virtual void setEntry(const std::string& section, const std::string& key, const std::string& valueText);
    // Sets one item (taken as it is), appending empty items up to the index.
    virtual void setEntry(const std::string& section, const std::string& key, size_t index,
                          const std::string& value);
    virtual void setEntryList(const std::string& section, const std::string& key,
                              const std::vector<std::string>& values);
    // The text as parsed while the model is clean; otherwise the regenerated text, after which it is clean.
    virtual const std::string& toString();
    // Same sections, keys and items; texts, placeholders, the dirty flag and parents are not compared.
    virtual bool operator==(const Ini& other) const;

    // The text toString() would return, leaving the stored text and the dirty flag alone (for writers that
    // must not change the model).
    std::string peekString() const;

    // The longest chain of parents a model accepts.
    static constexpr int MAX_PARENT_DEPTH = 1000;
    // The highest item index setEntry accepts.
    static constexpr size_t MAX_ITEM_INDEX = 1u << 20;
    // The longest text one resolved value, or any step of its substitution, may have. Placeholders that
    // repeat other placeholders grow with every level; past this length the value stays unresolved, with an
    // error naming its section and key.
    static constexpr size_t MAX_RESOLVED_LENGTH = 1u << 20;

protected:
    // One resolution of a value: the names in progress on the current path, and the work done so far in
    // bytes looked at and written, which is bounded by a multiple of MAX_RESOLVED_LENGTH so that no lookup
    // runs long however its placeholders refer to one another. Once a limit is passed the resolution has
    // failed and every step gives its text back unchanged.
    struct Substitution {
        std::set<std::string>& namesInProgress;
        uint64_t work = 0;
        bool failed = false;
        // The failure was a text too long, not too much work.
        bool tooLong = false;
        // Counts work; false once the resolution has failed.
        bool charge(uint64_t bytes);
    };
    static constexpr uint64_t MAX_SUBSTITUTION_WORK = 32 * uint64_t{MAX_RESOLVED_LENGTH};
    // What looking for one name in a text costs besides the bytes of the text, in the same unit.
    static constexpr uint64_t NAME_LOOKUP_WORK = 16;
    std::string substitute(std::string value, Substitution& substitution, SubstitutionMode mode);

    // The variant of the key that lookups use in an existing section, or null.
    const IniEntry* findEntryVariant(const std::string& section, const std::string& key) const;
    // Regenerated text: the section with the empty name first and without a header (a "[]" line would not
    // read back as one), then the others in name order, keys in name order, lines ending in LF.
    std::string regenerateText() const;
    // False when the parent's chain reaches this model or is too long.
    bool isAcceptableParent(const std::shared_ptr<Ini>& parentIni) const;

    std::unordered_map<std::string, std::string> fPlaceholders;
    std::string fIniStr;
    bool fIsDirty = false;
    Sections fResolvedEntries;
    Sections fEntries;
    std::shared_ptr<Ini> fParentIni;
};

} // namespace Qvl

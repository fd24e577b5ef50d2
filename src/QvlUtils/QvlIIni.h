// The interface of a configuration model: placeholders and the resolved view of its entries.
#pragma once
#include <string>
#include <vector>

#include "QvlUtils/QvlUtils.h"

namespace Qvl {

class IIni {
public:
    virtual ~IIni() = default;
    // Sets a program-defined placeholder value; the resolved cache is emptied.
    virtual void setPlaceholder(const std::string& name, const std::string& value) = 0;
    // The resolved item at index; the default when it is missing or empty.
    virtual std::string getResolvedEntry(const std::string& section, const std::string& key, size_t index,
                                         const std::string& defaultValue = Utils::EMPTY_STRING) = 0;
    // The canonical text of the resolved entry; the default when it is empty.
    virtual std::string getRawResolvedEntry(const std::string& section, const std::string& key,
                                            const std::string& defaultValue = Utils::EMPTY_STRING) = 0;
    // The resolved items, by reference into the cache (valid until the cache is next emptied).
    virtual const std::vector<std::string>& getResolvedEntryList(const std::string& section,
                                                                 const std::string& key) = 0;
};

} // namespace Qvl

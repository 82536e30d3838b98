#pragma once
// The per-user preference store: keys mapped to property values.
//
// Nothing registers defaults: an absent key is absent. Readers apply each
// key's default (see preferences/PreferenceKeys.h, the one table of keys).
// Every write posts notifications::defaultsDidChange with the store as the
// object, on the writing thread's notification center.
//
// Thread safety: reads may happen on any thread; writes happen on the main
// queue.

#include "common/PropertyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wordlark {

class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<PropertyValue> objectForKey(std::string_view key) const = 0;
    // nullopt removes the key. Visible to the next read at once.
    virtual void setObject(std::string_view key, std::optional<PropertyValue> value) = 0;
    // Makes sure every write so far is persisted. False when that failed.
    virtual bool synchronize() = 0;
    virtual PropertyDictionary dictionaryRepresentation() const = 0;

    // Typed reads with the platform's answers for absent keys.
    std::optional<std::string> stringForKey(std::string_view key) const;  // nullopt unless a string
    bool boolForKey(std::string_view key) const;                          // true only for a stored true
    double doubleForKey(std::string_view key) const;                      // 0 unless a number
    std::int64_t integerForKey(std::string_view key) const;               // 0 unless a number
    std::optional<PropertyData> dataForKey(std::string_view key) const;   // nullopt unless data
    std::optional<PropertyDictionary> dictionaryForKey(std::string_view key) const;

    void setBool(std::string_view key, bool value) { setObject(key, PropertyValue(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, PropertyValue(value)); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, PropertyValue(value)); }
    void setString(std::string_view key, std::string value) { setObject(key, PropertyValue(std::move(value))); }
    void removeObjectForKey(std::string_view key) { setObject(key, std::nullopt); }
};

}  // namespace wordlark

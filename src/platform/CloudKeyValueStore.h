#pragma once
// A key-value store shared between the user's computers (a file in a folder
// the user syncs). Changes made by another computer are announced with
// notifications::cloudStoreDidChangeExternally, user info "changedKeys": an
// array of strings.

#include "common/PropertyValue.h"

#include <optional>
#include <string_view>

namespace wordlark {

class CloudKeyValueStore {
public:
    virtual ~CloudKeyValueStore() = default;
    // "Signed in": the synced folder is configured and exists.
    virtual bool isAvailable() = 0;
    virtual std::optional<PropertyValue> objectForKey(std::string_view key) = 0;
    // Whether the store holds a removal of the key (what
    // removeObjectForKey leaves, a tombstone). Only a removal removes the
    // key on the other computers; a key the store has no entry for at all
    // is unknown there, not removed.
    virtual bool isRemoved(std::string_view key) = 0;
    virtual void setObject(std::string_view key, const PropertyValue& value) = 0;
    virtual void removeObjectForKey(std::string_view key) = 0;
    virtual PropertyDictionary dictionaryRepresentation() = 0;
    virtual bool synchronize() = 0;
};

}  // namespace wordlark

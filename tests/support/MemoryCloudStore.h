#pragma once
// An in-memory synced store; removals are kept as tombstones. simulateRemoteChange() plays another computer:
// it writes values and posts the external-change notification on the
// calling thread, as the real store's watcher does.

#include "dispatch/NotificationCenter.h"
#include "platform/CloudKeyValueStore.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace wordlark::testing {

class MemoryCloudStore final : public CloudKeyValueStore {
public:
    explicit MemoryCloudStore(NotificationCenter& center) : center_(center) {}

    bool available = true;
    int synchronizeCalls = 0;

    bool isAvailable() override { return available; }
    std::optional<PropertyValue> objectForKey(std::string_view key) override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    bool isRemoved(std::string_view key) override { return removed_.count(std::string(key)) != 0; }
    void setObject(std::string_view key, const PropertyValue& value) override {
        values_.insert_or_assign(std::string(key), value);
        removed_.erase(std::string(key));
    }
    void removeObjectForKey(std::string_view key) override {
        applyChange(values_, key, std::nullopt);
        removed_.insert(std::string(key));
    }
    PropertyDictionary dictionaryRepresentation() override { return values_; }
    bool synchronize() override {
        ++synchronizeCalls;
        return available;
    }

    void simulateRemoteChange(const PropertyDictionary& changes, const std::vector<std::string>& removed = {}) {
        PropertyArray keys;
        for (auto& [key, value] : changes) {
            setObject(key, value);
            keys.emplace_back(key);
        }
        for (auto& key : removed) {
            removeObjectForKey(key);
            keys.emplace_back(key);
        }
        center_.post(notifications::cloudStoreDidChangeExternally, this,
                     {{"reason", PropertyValue(0)}, {"changedKeys", PropertyValue(std::move(keys))}});
    }

private:
    NotificationCenter& center_;
    PropertyDictionary values_;
    std::set<std::string> removed_;  // tombstones
};

}  // namespace wordlark::testing

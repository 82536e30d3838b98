#include "platform/linux/SyncFolderFile.h"

#include "platform/linux/FileUtil.h"
#include "preferences/PropertyJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>

namespace wordlark::syncfolder {

using nlohmann::json;

namespace {
constexpr std::string_view kPrefix = "wordlark-settings";
constexpr std::string_view kSuffix = ".json";
}  // namespace

std::string ownFileName(std::string_view computerId) {
    return std::string(kPrefix) + "-" + std::string(computerId) + std::string(kSuffix);
}

bool isSourceFileName(std::string_view name) {
    // Temporary files of ours end in ".tmp-XXXXXX"; those of sync tools
    // start with a dot (Syncthing ".syncthing.…", Nextcloud ".~…") or end
    // in something other than ".json" (".part", ".tmp").
    return name.starts_with(kPrefix) && name.ends_with(kSuffix) && name.size() >= kPrefix.size() + kSuffix.size();
}

std::string encodeEntries(std::string_view computerId, const Entries& entries) {
    json keys = json::object();
    for (const auto& [key, entry] : entries) {
        json item = {{"modified", entry.modified}, {"by", entry.by}};
        if (entry.value) item["value"] = propertyToJson(*entry.value);
        else item["removed"] = true;
        keys[key] = std::move(item);
    }
    json document = {{"computer", std::string(computerId)}, {"keys", std::move(keys)}};
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool saneTime(std::int64_t modified) { return modified >= 0 && modified <= kLatestTime; }

Result<Entries, Error> decodeEntries(std::string_view text, int* skipped) {
    // Split, not parsed whole: another computer's file may nest without end.
    auto members = splitJsonObject(text);
    if (!members) return fail(members.error());
    const JsonMember* keysMember = nullptr;
    for (const auto& member : *members) {
        if (member.key == "keys") keysMember = &member;  // the last one, as a parser takes it
    }
    if (!keysMember) return fail(Error::failed("no \"keys\" object"));
    auto keys = splitJsonObject(keysMember->text);
    if (!keys) return fail(Error::failed("no \"keys\" object"));
    Entries entries;
    for (const auto& member : *keys) {
        Entry entry;
        json item;
        // The entry object holds the value: one level more than the value.
        if (withinValueLimits(member, 1)) item = json::parse(member.text, nullptr, /*allow_exceptions=*/false);
        bool ok = item.is_object();
        if (ok) {
            auto modified = item.find("modified");
            auto by = item.find("by");
            ok = modified != item.end() && modified->is_number_integer() && by != item.end() && by->is_string();
            if (ok && modified->is_number_unsigned()) ok = modified->get<std::uint64_t>() <= std::uint64_t(kLatestTime);
            if (ok) {
                entry.modified = modified->get<std::int64_t>();
                entry.by = by->get<std::string>();
                ok = saneTime(entry.modified);
            }
            if (ok) {
                if (auto value = item.find("value"); value != item.end()) {
                    entry.value = propertyFromJson(*value);
                    ok = entry.value.has_value();
                } else {
                    auto removed = item.find("removed");
                    ok = removed != item.end() && *removed == true;
                }
            }
        }
        if (!ok) {
            if (skipped) ++*skipped;
            entries.erase(member.key);
            continue;
        }
        entries.insert_or_assign(member.key, std::move(entry));
    }
    return entries;
}

bool isLegacyFormat(std::string_view text) {
    UnreadableMembers unreadable;
    auto values = decodePropertyDictionary(text, &unreadable);
    return values && !unreadable.count("keys") && !unreadable.count("computer");
}

Result<Entries, Error> decodeLegacy(std::string_view text, std::int64_t modified) {
    auto values = decodePropertyDictionary(text);
    if (!values) return fail(values.error());
    modified = std::clamp<std::int64_t>(modified, 0, kLatestTime);
    Entries entries;
    for (auto& [key, value] : *values) entries.emplace(key, Entry{modified, "", std::move(value)});
    return entries;
}

std::vector<std::string> mergeNewer(Entries& merged, const Entries& source) {
    std::vector<std::string> changed;
    for (const auto& [key, entry] : source) {
        auto it = merged.find(key);
        if (it == merged.end()) {
            merged.emplace(key, entry);
        } else if (entry.newerThan(it->second)) {
            it->second = entry;
        } else {
            continue;
        }
        changed.push_back(key);
    }
    return changed;
}

std::string loadOrCreateComputerId(const std::filesystem::path& idFile) {
    if (auto stored = readWholeFile(idFile)) {
        std::string id = *stored;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        bool valid = id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
        if (valid) return id;
    }
    std::random_device random;
    std::string id;
    constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) id += kHex[random() % 16];
    writeFileAtomically(idFile, id + "\n", 0600);
    return id;
}

}  // namespace wordlark::syncfolder

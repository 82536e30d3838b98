// wordlarkctl defaults read [KEY]
// wordlarkctl defaults write KEY -bool|-int|-float|-string VALUE
// wordlarkctl defaults delete KEY

#include "Commands.h"

#include "common/PropertyValue.h"
#include "dispatch/NotificationCenter.h"
#include "platform/linux/FileCloudKeyValueStore.h"
#include "platform/linux/FileDefaultsStore.h"
#include "platform/linux/XdgPaths.h"
#include "preferences/Preferences.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace wordlark::ctl {

namespace {

int usage(const char* problem) {
    std::fprintf(stderr,
                 "wordlarkctl defaults: %s\n"
                 "usage: wordlarkctl defaults read [KEY]\n"
                 "       wordlarkctl defaults write KEY -bool|-int|-float|-string VALUE\n"
                 "       wordlarkctl defaults delete KEY\n",
                 problem);
    return 2;
}

std::optional<PropertyValue> parseValue(const std::string& flag, const std::string& text, std::string& problem) {
    if (flag == "-bool") {
        if (text == "true" || text == "yes" || text == "YES" || text == "1") return PropertyValue(true);
        if (text == "false" || text == "no" || text == "NO" || text == "0") return PropertyValue(false);
        problem = "'" + text + "' is not a Boolean (true, false, yes, no, 1, 0)";
        return std::nullopt;
    }
    if (flag == "-int") {
        std::int64_t v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            problem = "'" + text + "' is not an integer";
            return std::nullopt;
        }
        return PropertyValue(v);
    }
    if (flag == "-float") {
        double v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
            problem = "'" + text + "' is not a number";
            return std::nullopt;
        }
        return PropertyValue(v);
    }
    if (flag == "-string") return PropertyValue(text);
    problem = "unknown type flag '" + flag + "'";
    return std::nullopt;
}

// A synced key written here while Wordlark may not be running is stamped
// into this computer's file of the synced folder (or, with the folder away,
// into the cache that file is written from at the next launch), exactly as
// Wordlark stamps its own changes: otherwise the older value in the folder
// would win at the next launch and undo this change.
bool stampSyncedKey(const Paths& paths, DefaultsStore& store, const std::string& key,
                    const std::optional<PropertyValue>& value) {
    if (std::find(keys::synced.begin(), keys::synced.end(), key) == keys::synced.end()) return true;
    Preferences preferences(store);
    auto folder = preferences.syncFolderPath();
    if (!preferences.iCloudSyncEnabled() || !folder || folder->empty()) return true;
    NotificationCenter center;
    FileCloudKeyValueStore synced(
        std::filesystem::path(*folder), center,
        {syncfolder::loadOrCreateComputerId(paths.syncStateDirectory / "computer-id"), paths.syncStateDirectory, {}},
        FileCloudKeyValueStore::Threading::synchronous);
    if (value) synced.setObject(key, *value);
    else synced.removeObjectForKey(key);
    if (!synced.isAvailable()) {
        std::fprintf(stderr,
                     "wordlarkctl defaults: the synced folder %s is not there; Wordlark writes '%s' into it once "
                     "it is\n",
                     folder->c_str(), key.c_str());
        return true;
    }
    if (synced.hasUnwrittenChanges()) {
        std::fprintf(stderr, "wordlarkctl defaults: could not write '%s' into the synced folder %s\n", key.c_str(),
                     folder->c_str());
        return false;
    }
    return true;
}

int writeKey(const std::string& key, const std::optional<PropertyValue>& value) {
    const Paths paths = xdgPaths();
    NotificationCenter center;
    FileDefaultsStore store(paths.preferencesFile, center);
    store.setObject(key, value);
    if (!store.synchronize()) {
        std::fprintf(stderr, "wordlarkctl defaults: could not write %s; nothing was changed\n",
                     paths.preferencesFile.c_str());
        return 1;
    }
    return stampSyncedKey(paths, store, key, value) ? 0 : 1;
}

}  // namespace

int runDefaults(const Args& args) {
    if (args.empty()) return usage("missing operation");
    const auto& op = args[0];
    if (op == "read" && args.size() <= 2) {
        // Reads only: a file that cannot be read is reported, never set
        // aside or written (that is for Wordlark itself to do).
        const auto file = xdgPaths().preferencesFile;
        UnreadableMembers unreadable;
        auto read = PropertyFile(file).read(&unreadable);
        if (!read && !read.error().isMissing()) {
            std::fprintf(stderr, "wordlarkctl defaults: cannot read %s: %s\n", file.c_str(),
                         read.error().message.c_str());
            return 1;
        }
        const PropertyDictionary values = read ? std::move(read.value()) : PropertyDictionary();
        for (const auto& [key, text] : unreadable) {
            if (args.size() == 1 || args[1] == key) {
                std::fprintf(stderr, "wordlarkctl defaults: the value of '%s' is not readable: %s\n", key.c_str(),
                             excerptForLog(text).c_str());
            }
        }
        if (args.size() == 1) {
            for (auto& [key, value] : values) {
                std::printf("%s = %s\n", key.c_str(), describe(value).c_str());
            }
            return 0;
        }
        auto value = values.find(args[1]);
        if (value == values.end()) {
            if (!unreadable.count(args[1])) {
                std::fprintf(stderr, "wordlarkctl defaults: the key '%s' does not exist\n", args[1].c_str());
            }
            return 1;
        }
        std::printf("%s\n", describe(value->second).c_str());
        return 0;
    }
    if (op == "write") {
        if (args.size() != 4) return usage("write takes KEY, a type flag and VALUE");
        if (args[1].empty()) return usage("the key is empty");
        std::string problem;
        auto value = parseValue(args[2], args[3], problem);
        if (!value) return usage(problem.c_str());
        return writeKey(args[1], *value);
    }
    if (op == "delete") {
        if (args.size() != 2) return usage("delete takes one KEY");
        return writeKey(args[1], std::nullopt);
    }
    return usage(("unknown operation or wrong arguments for '" + op + "'").c_str());
}

}  // namespace wordlark::ctl

#pragma once
// Where the system keeps its files. Backends and services receive these as
// values; only the program entry decides them (from the XDG base
// directories on Linux, from a temporary folder in tests).

#include <filesystem>

namespace wordlark {

struct Paths {
    std::filesystem::path preferencesFile;  // $XDG_CONFIG_HOME/wordlark/preferences.json
    std::filesystem::path modelsDirectory;  // $XDG_DATA_HOME/Wordlark/Models
    std::filesystem::path logsDirectory;    // $XDG_STATE_HOME/Wordlark/Logs
    std::filesystem::path autostartDirectory;  // $XDG_CONFIG_HOME/autostart
    // This computer's own state of settings sync (its id, a cache, copies
    // of unreadable synced files): never inside the synced folder.
    std::filesystem::path syncStateDirectory;  // $XDG_STATE_HOME/Wordlark/Sync

    // Every path below one root folder, laid out like the real ones.
    static Paths under(const std::filesystem::path& root);
};

}  // namespace wordlark

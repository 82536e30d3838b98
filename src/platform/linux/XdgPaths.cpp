#include "platform/linux/XdgPaths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace wordlark {

namespace {

std::filesystem::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (auto* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// An XDG variable counts only when it holds an absolute path.
std::filesystem::path xdg(const char* variable, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(variable); v && v[0] == '/') return v;
    return home() / fallbackUnderHome;
}

}  // namespace

Paths xdgPaths() {
    auto config = xdg("XDG_CONFIG_HOME", ".config");
    auto data = xdg("XDG_DATA_HOME", ".local/share");
    auto state = xdg("XDG_STATE_HOME", ".local/state");
    Paths paths;
    paths.preferencesFile = config / "wordlark" / "preferences.json";
    paths.modelsDirectory = data / "Wordlark" / "Models";
    paths.logsDirectory = state / "Wordlark" / "Logs";
    paths.autostartDirectory = config / "autostart";
    paths.syncStateDirectory = state / "Wordlark" / "Sync";
    return paths;
}

}  // namespace wordlark

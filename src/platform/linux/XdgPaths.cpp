#include "platform/linux/XdgPaths.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>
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

bool holdsResources(const std::filesystem::path& folder) {
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder / "sounds", ec) &&
           std::filesystem::is_directory(folder / "help", ec);
}

// Whether `path` lies inside `folder` (both made absolute and normal).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto f = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto [fEnd, pIt] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return fEnd == f.end();
}

}  // namespace

std::filesystem::path findResources(const std::filesystem::path& program, const std::filesystem::path& buildTree,
                                    const std::filesystem::path& sourceResources) {
    std::vector<std::filesystem::path> candidates;
    // A program that runs from its build folder uses the source tree's
    // files, never those of an installed copy.
    if (isInside(program, buildTree)) candidates.push_back(sourceResources);
    if (!program.empty()) candidates.push_back(program.parent_path().parent_path() / "share" / "wordlark");
    candidates.push_back(xdg("XDG_DATA_HOME", ".local/share") / "wordlark");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');) {
        if (!dir.empty() && dir[0] == '/') candidates.push_back(std::filesystem::path(dir) / "wordlark");
    }
    for (const auto& folder : candidates) {
        if (holdsResources(folder)) return folder;
    }
    return {};
}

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

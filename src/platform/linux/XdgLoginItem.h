#pragma once
// The login item on Linux: an XDG autostart entry
// (<autostart directory>/wordlark.desktop) that starts the application
// when the user logs in. Enabled means the entry exists and is not marked
// hidden or disabled.
//
// Thread safety: main queue only (plain file operations).

#include "platform/LoginItem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace wordlark {

class XdgLoginItem final : public LoginItem {
public:
    static constexpr const char* kFileName = "wordlark.desktop";

    // `executable`: the program the entry starts (an absolute path).
    XdgLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable);

    bool isEnabled() override;
    Result<Ok, Error> setEnabled(bool enabled) override;

    std::filesystem::path entryPath() const { return directory_ / kFileName; }

    // The Exec= value that runs `executable` with no arguments: quoted and
    // escaped as desktop entries require. nullopt when the path cannot be
    // written in an entry (a line break or another control character).
    static std::optional<std::string> execValue(const std::filesystem::path& executable);

private:
    std::filesystem::path directory_;
    std::filesystem::path executable_;
};

}  // namespace wordlark

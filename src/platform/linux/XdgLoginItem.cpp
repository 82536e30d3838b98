#include "platform/linux/XdgLoginItem.h"

#include "platform/linux/FileUtil.h"

#include <sstream>
#include <system_error>

namespace wordlark {

XdgLoginItem::XdgLoginItem(std::filesystem::path autostartDirectory, std::filesystem::path executable)
    : directory_(std::move(autostartDirectory)), executable_(std::move(executable)) {}

std::optional<std::string> XdgLoginItem::execValue(const std::filesystem::path& executable) {
    // Inside the double quotes of an Exec argument, " ` $ and \ take a
    // backslash; the value as a whole then escapes every backslash once
    // more, and % (a field code) is doubled.
    std::string out = "\"";
    for (unsigned char c : executable.string()) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        switch (c) {
        case '"': out += "\\\\\""; break;
        case '`': out += "\\\\`"; break;
        case '$': out += "\\\\$"; break;
        case '\\': out += "\\\\\\\\"; break;
        case '%': out += "%%"; break;
        default: out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

bool XdgLoginItem::isEnabled() {
    auto content = readWholeFile(entryPath());
    if (!content) return false;
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

Result<Ok, Error> XdgLoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        std::error_code ec;
        std::filesystem::remove(entryPath(), ec);
        if (ec) return fail(Error::failed(ec.message()));
        return Ok{};
    }
    auto exec = execValue(executable_);
    if (!exec || executable_.empty()) {
        return fail(Error::failed("the program path cannot be written in an autostart entry"));
    }
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Wordlark\n"
        "Comment=Push-to-talk dictation\n"
        "Exec=" + *exec + "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return writeFileAtomically(entryPath(), entry, 0644);
}

}  // namespace wordlark

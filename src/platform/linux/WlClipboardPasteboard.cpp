#include "platform/linux/WlClipboardPasteboard.h"

#include "common/Log.h"
#include "platform/linux/ChildProcess.h"

#include <algorithm>
#include <sstream>

namespace wordlark {

namespace {

constexpr double kHelperTimeout = 1.5;
constexpr const char* kTextType = "text/plain;charset=utf-8";

bool isPlainText(const std::string& type) {
    return type == "text/plain;charset=utf-8" || type == "text/plain" || type == "UTF8_STRING" ||
           type == "STRING" || type == "TEXT";
}

bool isPlainTextName(const std::string& type) { return isPlainText(type) || type == "text/plain;charset=UTF-8"; }

}  // namespace

WlClipboardPasteboard::WlClipboardPasteboard(std::string copyProgram, std::string pasteProgram)
    : copyProgram_(std::move(copyProgram)), pasteProgram_(std::move(pasteProgram)) {}

std::optional<std::string> WlClipboardPasteboard::preferredType(const std::vector<std::string>& types) {
    // Text: the UTF-8 name first, then the others in a fixed order.
    for (const char* name : {"text/plain;charset=utf-8", "text/plain;charset=UTF-8", "UTF8_STRING", "text/plain"}) {
        if (std::find(types.begin(), types.end(), name) != types.end()) return std::string(name);
    }
    // Otherwise the owner's first real format (MIME types have a slash; the
    // X selection's own targets such as TARGETS or TIMESTAMP do not).
    for (const auto& type : types) {
        if (type.find('/') != std::string::npos) return type;
    }
    for (const auto& type : types) {
        if (isPlainTextName(type)) return type;
    }
    return std::nullopt;
}

void WlClipboardPasteboard::flushClear() const {
    if (!clearPending_) return;
    clearPending_ = false;
    runProgram({copyProgram_, "--clear"}, {.input = {}, .captureOutput = false, .timeoutSeconds = kHelperTimeout});
}

std::vector<std::string> WlClipboardPasteboard::types() const {
    flushClear();
    auto run = runProgram({pasteProgram_, "--list-types"}, {.input = {}, .captureOutput = true,
                                                            .timeoutSeconds = kHelperTimeout});
    std::vector<std::string> types;
    if (!run.succeeded()) return types;  // nothing is copied
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) types.push_back(line);
    }
    return types;
}

std::optional<WlClipboardPasteboard::Content> WlClipboardPasteboard::readPreferred() const {
    auto type = preferredType(types());
    if (!type) return std::nullopt;
    auto run = runProgram({pasteProgram_, "--no-newline", "--type", *type},
                          {.input = {}, .captureOutput = true, .timeoutSeconds = kHelperTimeout});
    if (!run.succeeded()) return std::nullopt;
    // Text comes back as text whichever of its names was read.
    return Content{isPlainTextName(*type) ? kTextType : *type, std::move(run.output)};
}

std::int64_t WlClipboardPasteboard::changeCount() const {
    auto now = readPreferred();
    if (now != lastSeen_) {
        lastSeen_ = std::move(now);
        ++changeCount_;
    }
    return changeCount_;
}

std::vector<PasteboardItem> WlClipboardPasteboard::items() const {
    auto content = readPreferred();
    if (!content) return {};
    PasteboardItem item;
    item.representations.push_back({content->type, std::vector<std::uint8_t>(content->data.begin(), content->data.end())});
    return {item};
}

std::optional<std::string> WlClipboardPasteboard::string() const {
    auto content = readPreferred();
    if (!content || content->type != kTextType) return std::nullopt;
    return content->data;
}

void WlClipboardPasteboard::clearContents() {
    // Left pending: a write that follows replaces the content anyway.
    clearPending_ = true;
    if (lastSeen_) {
        lastSeen_.reset();
        ++changeCount_;
    }
}

bool WlClipboardPasteboard::copy(const std::string& type, const std::string& data) {
    clearPending_ = false;
    auto run = runProgram({copyProgram_, "--type", type},
                          {.input = data, .captureOutput = false, .timeoutSeconds = kHelperTimeout});
    if (!run.succeeded()) {
        logLine("wl-copy could not set the clipboard (", run.started ? "exit status " + std::to_string(run.exitStatus)
                                                                   : std::string("not started"),
                ")");
        return false;
    }
    Content written{type == kTextType ? kTextType : type, data};
    if (lastSeen_ != written) {
        lastSeen_ = std::move(written);
        ++changeCount_;
    }
    return true;
}

void WlClipboardPasteboard::setString(const std::string& text) { copy(kTextType, text); }

void WlClipboardPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    std::vector<std::string> types;
    for (const auto& item : items) {
        for (const auto& representation : item.representations) types.push_back(representation.type);
    }
    const auto type = preferredType(types);
    if (!type) {
        flushClear();
        return;
    }
    for (const auto& item : items) {
        for (const auto& representation : item.representations) {
            if (representation.type != *type) continue;
            copy(isPlainTextName(*type) ? kTextType : *type,
                 std::string(representation.data.begin(), representation.data.end()));
            return;
        }
    }
}

}  // namespace wordlark

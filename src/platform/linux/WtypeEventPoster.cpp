#include "platform/linux/WtypeEventPoster.h"

#include "common/Log.h"
#include "platform/linux/ChildProcess.h"
#include "platform/linux/UinputEventPoster.h"

#include <unistd.h>

namespace wordlark {

namespace {
// Milliseconds between making the virtual keyboard and its first key.
constexpr const char* kKeyboardSettleMs = "60";
}  // namespace

WtypeEventPoster::WtypeEventPoster(std::function<bool()> isTerminalFocused, std::string program,
                                   std::filesystem::path inputDevices)
    : isTerminalFocused_(std::move(isTerminalFocused)),
      program_(std::move(program)),
      inputDevices_(std::move(inputDevices)) {}

bool WtypeEventPoster::hasPostAccess() {
    return program_.find('/') != std::string::npos ? access(program_.c_str(), X_OK) == 0
                                                   : findProgram(program_).has_value();
}

std::vector<std::string> WtypeEventPoster::arguments(const KeyChord& chord) {
    std::vector<std::string> modifiers;
    if (chord.control) modifiers.push_back("ctrl");
    if (chord.shift) modifiers.push_back("shift");
    if (chord.alt) modifiers.push_back("alt");
    std::vector<std::string> args{"-s", kKeyboardSettleMs};
    for (const auto& m : modifiers) args.insert(args.end(), {"-M", m});
    args.insert(args.end(), {"-k", std::string(1, chord.letter)});
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) args.insert(args.end(), {"-m", *it});
    return args;
}

bool WtypeEventPoster::postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) {
    const bool terminal = isTerminalFocused_ && isTerminalFocused_();
    const auto chord = keyChordFor(keyCode, flags, terminal);
    if (!chord) return false;
    auto args = arguments(*chord);
    args.insert(args.begin(), program_);
    const auto run = runProgram(args, {.input = {}, .captureOutput = false, .timeoutSeconds = 3.0});
    if (!run.succeeded()) {
        logLine("wtype could not post the keys (", run.started ? "exit status " + std::to_string(run.exitStatus)
                                                                : std::string("not started"),
                ")");
        return false;
    }
    return true;
}

bool WtypeEventPoster::isCapsLockOn() { return keyboardCapsLockLight(inputDevices_); }

}  // namespace wordlark

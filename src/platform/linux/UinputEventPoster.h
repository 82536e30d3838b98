#pragma once
// Posts keystrokes through a virtual keyboard made with /dev/uinput, for
// sessions without X11 (Wayland, console). Post access = the uinput device
// opens for writing (root, or a udev rule granting the user write access);
// the node is really opened, so a read-only file system or a missing
// kernel module answer no too.
//
// The virtual keyboard is made on first need and kept for the run, since a
// compositor takes a moment to notice a new keyboard.
//
// Thread safety: main queue only.

#include "platform/EventPoster.h"

#include <filesystem>
#include <functional>

namespace wordlark {

// The name of our virtual keyboard; the evdev key listener leaves it out, so
// that our own paste keys never look like a press of the push-to-talk key.
inline constexpr const char* kUinputKeyboardName = "Wordlark virtual keyboard";

class UinputEventPoster final : public EventPoster {
public:
    // Declares the keys and makes the virtual keyboard on an open uinput
    // node; the kernel's uinput requests unless a test gives its own.
    using DeviceSetup = std::function<bool(int fd)>;
    static bool createUinputKeyboard(int fd);

    explicit UinputEventPoster(std::function<bool()> isTerminalFocused,
                               std::filesystem::path device = "/dev/uinput",
                               std::filesystem::path inputDevices = "/dev/input",
                               DeviceSetup setup = createUinputKeyboard);
    ~UinputEventPoster() override;
    UinputEventPoster(const UinputEventPoster&) = delete;
    UinputEventPoster& operator=(const UinputEventPoster&) = delete;

    bool hasPostAccess() override;
    bool requestPostAccess() override { return hasPostAccess(); }
    bool postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) override;
    // From the Caps Lock light of a readable keyboard under /dev/input;
    // false when none can be read.
    bool isCapsLockOn() override;

    // Whether `node` opens for writing.
    static bool canOpenForWriting(const std::filesystem::path& node);

private:
    bool makeKeyboard();
    bool emit(unsigned short type, unsigned short code, int value);

    std::function<bool()> isTerminalFocused_;
    std::filesystem::path device_;
    std::filesystem::path inputDevices_;
    DeviceSetup setup_;
    int fd_ = -1;
};

// The Caps Lock light of the first readable keyboard with one under
// `inputDevices`; false when none can be read.
bool keyboardCapsLockLight(const std::filesystem::path& inputDevices);

}  // namespace wordlark

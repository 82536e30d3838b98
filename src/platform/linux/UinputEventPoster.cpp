#include "platform/linux/UinputEventPoster.h"

#include "common/Log.h"
#include "platform/linux/Terminals.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace wordlark {

namespace {

// Evdev key codes of the letters a..z.
constexpr std::array<unsigned short, 26> kLetterCodes{
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
};

bool testBit(const unsigned char* bits, int bit) { return (bits[bit / 8] >> (bit % 8)) & 1; }

}  // namespace

UinputEventPoster::UinputEventPoster(std::function<bool()> isTerminalFocused, std::filesystem::path device,
                                     std::filesystem::path inputDevices, DeviceSetup setup)
    : isTerminalFocused_(std::move(isTerminalFocused)),
      device_(std::move(device)),
      inputDevices_(std::move(inputDevices)),
      setup_(std::move(setup)) {
    if (hasPostAccess()) makeKeyboard();
}

UinputEventPoster::~UinputEventPoster() {
    if (fd_ >= 0) {
        ioctl(fd_, UI_DEV_DESTROY);
        close(fd_);
    }
}

bool UinputEventPoster::canOpenForWriting(const std::filesystem::path& node) {
    int fd = open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool UinputEventPoster::hasPostAccess() { return fd_ >= 0 || canOpenForWriting(device_); }

bool UinputEventPoster::makeKeyboard() {
    if (fd_ >= 0) return true;
    int fd = open(device_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!setup_(fd)) {
        logLine("uinput: the virtual keyboard could not be made (errno ", errno, ")");
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool UinputEventPoster::createUinputKeyboard(int fd) {
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int key : {KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_LEFTALT}) ok = ok && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    for (auto key : kLetterCodes) ok = ok && ioctl(fd, UI_SET_KEYBIT, key) == 0;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;  // pid.codes open-source vendor id
    setup.id.product = 0x0001;
    std::strncpy(setup.name, kUinputKeyboardName, UINPUT_MAX_NAME_SIZE - 1);
    return ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
}

bool UinputEventPoster::emit(unsigned short type, unsigned short code, int value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return write(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

bool UinputEventPoster::postKeyStroke(std::uint16_t keyCode, std::uint64_t flags) {
    bool terminal = isTerminalFocused_ && isTerminalFocused_();
    auto chord = keyChordFor(keyCode, flags, terminal);
    if (!chord || !makeKeyboard()) return false;
    std::vector<unsigned short> modifiers;
    if (chord->control) modifiers.push_back(KEY_LEFTCTRL);
    if (chord->shift) modifiers.push_back(KEY_LEFTSHIFT);
    if (chord->alt) modifiers.push_back(KEY_LEFTALT);
    unsigned short letter = kLetterCodes[static_cast<std::size_t>(chord->letter - 'a')];

    bool ok = true;
    auto key = [&](unsigned short code, int value) {
        ok = emit(EV_KEY, code, value) && ok;
        ok = emit(EV_SYN, SYN_REPORT, 0) && ok;
    };
    for (auto m : modifiers) key(m, 1);
    key(letter, 1);
    key(letter, 0);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) key(*it, 0);
    return ok;
}

bool UinputEventPoster::isCapsLockOn() { return keyboardCapsLockLight(inputDevices_); }

bool keyboardCapsLockLight(const std::filesystem::path& inputDevices) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(inputDevices, ec)) {
        if (entry.path().filename().string().rfind("event", 0) != 0) continue;
        int fd = open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        unsigned char ledTypes[(LED_MAX + 8) / 8] = {};
        unsigned char ledState[(LED_MAX + 8) / 8] = {};
        bool hasCapsLight = ioctl(fd, EVIOCGBIT(EV_LED, sizeof ledTypes), ledTypes) >= 0 &&
                            testBit(ledTypes, LED_CAPSL);
        bool on = hasCapsLight && ioctl(fd, EVIOCGLED(sizeof ledState), ledState) >= 0 && testBit(ledState, LED_CAPSL);
        close(fd);
        if (hasCapsLight) return on;
    }
    return false;
}

}  // namespace wordlark

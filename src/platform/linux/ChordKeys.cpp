#include "platform/linux/ChordKeys.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

namespace wordlark {

unsigned letterKeyCode(char letter) {
    static constexpr std::array<unsigned, 26> codes{KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                                    KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                                    KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    return codes[static_cast<std::size_t>(letter - 'a')];
}

bool pressChord(const KeyChord& chord, const KeySender& send) {
    std::vector<unsigned> modifiers;
    if (chord.control) modifiers.push_back(KEY_LEFTCTRL);
    if (chord.shift) modifiers.push_back(KEY_LEFTSHIFT);
    if (chord.alt) modifiers.push_back(KEY_LEFTALT);
    const unsigned letter = letterKeyCode(chord.letter);

    // A press that failed may still have gone through before the failure
    // was told: its key is released with the others.
    std::vector<unsigned> down;
    bool ok = true;
    for (unsigned m : modifiers) {
        down.push_back(m);
        if (!send(m, true)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        if (send(letter, true)) {
            ok = send(letter, false);
        } else {
            send(letter, false);
            ok = false;
        }
    }
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        if (!send(*it, false)) ok = false;
    }
    return ok;
}

bool keyboardHoldsModifier(const std::filesystem::path& inputDevices) {
    constexpr std::array<int, 8> modifiers{KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
                                           KEY_LEFTALT,  KEY_RIGHTALT,  KEY_LEFTMETA, KEY_RIGHTMETA};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(inputDevices, ec)) {
        if (entry.path().filename().string().rfind("event", 0) != 0) continue;
        const int fd = open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        std::array<unsigned char, (KEY_MAX + 8) / 8> keys{};
        const bool read = ioctl(fd, EVIOCGKEY(sizeof keys), keys.data()) >= 0;
        close(fd);
        if (!read) continue;
        for (int code : modifiers) {
            if (keys[static_cast<std::size_t>(code / 8)] & (1u << (code % 8))) return true;
        }
    }
    return false;
}

}  // namespace wordlark

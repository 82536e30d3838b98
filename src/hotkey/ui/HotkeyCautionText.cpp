#include "hotkey/ui/HotkeyCautionText.h"

#include "common/Texts.h"
#include "platform/linux/X11KeyboardMap.h"

namespace wordlark {

QString hotkeyCautionText(HotkeyOption option) {
    // An X server (Xorg, or Xwayland beside a Wayland compositor) answers
    // the layout question; without one there is no AltGr caution.
    const bool altGr = isModifier(option) && isAltGrInActiveLayout(option).value_or(false);
    auto caution = hotkeyCaution(option, altGr);
    return caution ? QString::fromStdString(localizedText(*caution)) : QString();
}

}  // namespace wordlark

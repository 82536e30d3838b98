#pragma once
// What the window manager sends for a window's title-bar close button.

namespace wordlark::testing {

// Sends WM_DELETE_WINDOW to the X window `window` (its winId()), which Qt
// turns into a spontaneous close event. False without an X display.
bool askWindowManagerClose(unsigned long window);

}  // namespace wordlark::testing

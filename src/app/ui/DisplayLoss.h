#pragma once
// Ending cleanly when the display goes away (logout, an X server or
// XWayland restart).
//
// Left alone, Xlib and Qt end the process with exit(1) from whichever
// thread first notices the broken connection: static objects are then
// destroyed while our threads still run, and the process may crash on its
// way out. Once armed, this guard takes the ending over instead: on the
// main thread it runs the handler given to arm() (which logs and saves what
// must be saved) and ends the process at once with the status given; other
// threads that notice wake the main thread through QuitSignals and wait
// there for the end.
//
// Threading: arm() and disarm() on the main thread. Call arm() after the
// QApplication exists (it replaces the Xlib handler Qt installs) and
// disarm() once the event loop has returned.

#include <functional>
#include <string>

namespace wordlark {

// The QuitSignals code by which another thread reports the lost display.
inline constexpr int displayLostCode = 250;

// Called once, on the main thread, with why the program ends.
using LostDisplayHandler = std::function<void(const std::string& reason)>;

// From before the QApplication is made until arm(): a display that goes
// away meanwhile ends the process with a log line and status 1, instead of
// Qt's abort or silent exit.
void guardDisplayWhileStarting();
void armDisplayLossGuard(LostDisplayHandler onLost, int exitStatus);
void disarmDisplayLossGuard();

// Whether the X display named by DISPLAY answers; true when Qt will use
// another platform (Wayland), which is left to Qt. Qt aborts when it cannot
// connect: asking first turns that into a log line and a failure status.
bool displayReachable();

// Runs the handler and ends the process; main thread only.
[[noreturn]] void endForLostDisplay(const std::string& reason);

}  // namespace wordlark

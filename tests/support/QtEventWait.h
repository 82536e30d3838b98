#pragma once
// Waiting in tests that run a Qt event loop: the loop keeps serving events
// while the test waits for something another process or thread does.
// Header-only, for test executables that link Qt.

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace wordlark::testing {

// Runs the event loop until `done` answers true or `seconds` have passed;
// answers whether `done` held.
inline bool runUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace wordlark::testing

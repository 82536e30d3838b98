#pragma once
// The QApplication of a desktop test suite: made once per suite when the
// test desktop has an X server, otherwise none (the suite's tests then
// skip). Header-only, for test executables that link Qt Widgets.

#include <QApplication>

#include <cstdlib>
#include <string>

namespace wordlark::testing {

inline QApplication* startDesktopApplication(const char* suiteName) {
    const char* missing = std::getenv("WORDLARK_DESKTOP_MISSING");
    if (missing && std::string(missing).find("x11") != std::string::npos) return nullptr;
    static int argc = 1;
    static std::string name;
    name = suiteName;
    static char* argv[] = {name.data(), nullptr};
    return new QApplication(argc, argv);
}

}  // namespace wordlark::testing

#pragma once
// The command line of the application: what it is asked to do before any
// window or service exists. Options it does not know are left to Qt (which
// takes -platform, -display, -style...).
//
// Pure functions; call from any thread.

#include <string>

namespace wordlark {

struct CommandLine {
    enum class Action { run, printHelp, printVersion };
    Action action = Action::run;
    bool headless = false;  // --headless: no windows, even with a display
};

// The first of --help (-h) and --version decides; --headless anywhere.
CommandLine parseCommandLine(int argc, const char* const* argv);

// What --help prints: usage, the options, and where settings are kept.
std::string commandLineHelpText();
// What --version prints: "wordlark 0.1.0 (build 1)".
std::string commandLineVersionText();

}  // namespace wordlark

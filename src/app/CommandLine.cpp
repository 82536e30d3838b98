#include "app/CommandLine.h"

#include <string_view>

namespace wordlark {

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool decided = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i] ? argv[i] : "";
        if (argument == "--headless") {
            line.headless = true;
        } else if (!decided && (argument == "--help" || argument == "-h")) {
            line.action = CommandLine::Action::printHelp;
            decided = true;
        } else if (!decided && argument == "--version") {
            line.action = CommandLine::Action::printVersion;
            decided = true;
        }
    }
    return line;
}

std::string commandLineHelpText() {
    return "Usage: wordlark [OPTION]...\n"
           "Push-to-talk dictation: hold the chosen key, speak, release; the words are typed where the text "
           "cursor is.\n"
           "Runs in the system tray; its menu opens the settings.\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "      --headless run without windows (also when no display is set)\n"
           "\n"
           "Settings: $XDG_CONFIG_HOME/wordlark/preferences.json (also through wordlarkctl).\n"
           "Speech model: $XDG_DATA_HOME/Wordlark/Models.\n";
}

std::string commandLineVersionText() {
#if defined(WORDLARK_VERSION) && defined(WORDLARK_BUILD_NUMBER)
    return std::string("wordlark ") + WORDLARK_VERSION + " (build " + WORDLARK_BUILD_NUMBER + ")\n";
#else
    return "wordlark\n";
#endif
}

}  // namespace wordlark

// The application's command line: --help and --version print and exit
// before anything starts (no display, no services), --headless is kept.

#include "app/CommandLine.h"
#include "support/ShellRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wordlark {
namespace {

TEST(CommandLine, TheFirstOfHelpAndVersionDecides) {
    using A = CommandLine::Action;
    struct Case {
        std::vector<const char*> arguments;
        A action;
        bool headless;
    };
    const Case cases[] = {
        {{}, A::run, false},
        {{"--headless"}, A::run, true},
        {{"--help"}, A::printHelp, false},
        {{"-h", "--headless"}, A::printHelp, true},
        {{"--version"}, A::printVersion, false},
        {{"--version", "--help"}, A::printVersion, false},
        {{"-platform", "xcb", "--help"}, A::printHelp, false},  // Qt's own options pass
        {{"--helpme"}, A::run, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"wordlark"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const auto line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::string shown;
        for (auto* a : c.arguments) shown += std::string(a) + " ";
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.headless, c.headless) << shown;
    }
}

#ifdef WORDLARK_APP_PATH
// The real program, without a display: it must print and exit at once
// rather than start (headless it would wait for a signal).
TEST(CommandLine, TheProgramPrintsAndExits) {
    struct Case {
        const char* option;
        std::string expectedStart;
    };
    const Case cases[] = {
        {"--help", "Usage: wordlark [OPTION]..."},
        {"--version", "wordlark " WORDLARK_VERSION " (build " WORDLARK_BUILD_NUMBER ")\n"},
    };
    for (const auto& c : cases) {
        auto run = testing::runShell(std::string("env -u DISPLAY timeout 10 '") + WORDLARK_APP_PATH + "' " +
                                     c.option + " 2>/dev/null");
        EXPECT_EQ(run.status, 0) << c.option;
        EXPECT_EQ(run.out.rfind(c.expectedStart, 0), 0u) << c.option << ": " << run.out;
        EXPECT_EQ(run.out.find("[Wordlark]"), std::string::npos) << "nothing started: " << run.out;
    }
}
#endif

#ifdef WORDLARKCTL_PATH
// wordlarkctl answers what it was asked for on its output with status 0;
// a command line it does not understand gets the usage on the error
// stream and status 2.
TEST(CommandLine, WordlarkctlHelpAndVersion) {
    struct Case {
        const char* arguments;
        int status;
        std::string expectedStart;  // of standard output
    };
    const Case cases[] = {
        {"--help", 0, "usage: wordlarkctl COMMAND [ARGS...]"},
        {"-h", 0, "usage: wordlarkctl COMMAND [ARGS...]"},
        {"--version", 0, "wordlarkctl " WORDLARK_VERSION " (build " WORDLARK_BUILD_NUMBER ")\n"},
        {"--frobnicate", 2, ""},
        {"", 2, ""},
    };
    for (const auto& c : cases) {
        auto run = testing::runShell(std::string("'") + WORDLARKCTL_PATH + "' " + c.arguments + " 2>/dev/null");
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_EQ(run.out.rfind(c.expectedStart, 0), 0u) << c.arguments << ": " << run.out;
        if (c.status == 0) {
            EXPECT_EQ(run.out.find("unknown command"), std::string::npos) << c.arguments;
        } else {
            EXPECT_EQ(run.out, "") << "a refusal prints nothing on the output: " << c.arguments;
        }
    }
    // The usage lists every command.
    auto help = testing::runShell(std::string("'") + WORDLARKCTL_PATH + "' --help");
    for (const char* command : {"defaults", "dictation", "model", "postprocess", "transcribe", "tokenize"}) {
        EXPECT_NE(help.out.find(std::string("  ") + command), std::string::npos) << command;
    }
}
#endif

}  // namespace
}  // namespace wordlark

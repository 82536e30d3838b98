#include "platform/linux/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace wordlark {
namespace {

TEST(ChildProcess, RunsWithArgumentsNeverThroughAShell) {
    // Much more input than a pipe holds: feeding and reading go together.
    const std::string large(1 << 20, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        bool started;
        int exitStatus;
        std::string output;
    };
    const Case cases[] = {
        {"output", {"printf", "%s|", "a b", "$HOME;`x`"}, "", true, 0, "a b|$HOME;`x`|"},
        {"input comes back", {"cat"}, "line one\nline two", true, 0, "line one\nline two"},
        {"a megabyte through", {"cat"}, large, true, 0, large},
        {"exit status", {"false"}, "", true, 1, ""},
        {"input to a program that never reads it", {"true"}, large, true, 0, ""},
        {"no such program", {"wordlark-no-such-program"}, "", false, -1, ""},
    };
    for (const auto& c : cases) {
        auto run = runProgram(c.arguments, {.input = c.input, .captureOutput = true, .timeoutSeconds = 10});
        EXPECT_EQ(run.started, c.started) << c.name;
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name;
        EXPECT_TRUE(run.output == c.output) << c.name << ": " << run.output.size() << " bytes";
    }
    EXPECT_TRUE(findProgram("sh").has_value());
    EXPECT_FALSE(findProgram("wordlark-no-such-program").has_value());
}

TEST(ChildProcess, AProgramStartsWithTheDefaultSigpipeActionThoughWordlarkIgnoresIt) {
    struct sigaction previous = {};
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    auto run = runProgram({"grep", "^SigIgn:", "/proc/self/status"},
                          {.input = "", .captureOutput = true, .timeoutSeconds = 10});
    sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(run.succeeded()) << run.output;
    const unsigned long long mask = std::stoull(run.output.substr(run.output.find(':') + 1), nullptr, 16);
    EXPECT_EQ((mask >> (SIGPIPE - 1)) & 1u, 0u) << run.output;
}

}  // namespace
}  // namespace wordlark

#pragma once
// Runs a helper program (wtype, wl-copy, wl-paste) with an argument vector,
// never through a shell, and waits for it with a time limit.
//
// Thread safety: any thread; each call is independent.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wordlark {

struct ProgramRun {
    bool started = false;   // the program could be started
    bool finished = false;  // it ended within the time limit (else it was killed)
    int exitStatus = -1;    // its exit status when it ended normally
    std::string output;     // its standard output, when captured

    bool succeeded() const { return started && finished && exitStatus == 0; }
};

struct ProgramOptions {
    std::string input;           // written to its standard input, which is then closed
    bool captureOutput = true;   // false: standard output goes to /dev/null (for programs
                                 // that leave a background child holding it open)
    double timeoutSeconds = 2.0;
};

// `arguments[0]` is looked up on PATH. Standard error goes to /dev/null.
ProgramRun runProgram(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

// The program's path on PATH, when it is there and executable.
std::optional<std::filesystem::path> findProgram(const std::string& name);

}  // namespace wordlark

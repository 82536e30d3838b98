// wordlarkctl: the command-line companion of Wordlark.

#include "Commands.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct Command {
    std::string_view name;
    int (*run)(const wordlark::ctl::Args&);
    std::string_view summary;
};

constexpr Command kCommands[] = {
    {"defaults", wordlark::ctl::runDefaults, "read, write and delete preferences"},
    {"dictation", wordlark::ctl::runDictation, "start, stop, toggle or cancel a dictation; its state"},
    {"model", wordlark::ctl::runModel, "list the speech models; choose the one Wordlark uses"},
    {"postprocess", wordlark::ctl::runPostprocess, "clean up a text as a dictation would be"},
    {"transcribe", wordlark::ctl::runTranscribe, "transcribe audio and video files"},
    {"tokenize", wordlark::ctl::runTokenize, "print the token ids of a text"},
};

void printUsage(std::FILE* out) {
    std::fprintf(out, "usage: wordlarkctl COMMAND [ARGS...]\n"
                      "       wordlarkctl --help | -h | --version\n\ncommands:\n");
    for (auto& command : kCommands) {
        std::fprintf(out, "  %-12.*s %.*s\n", int(command.name.size()), command.name.data(),
                     int(command.summary.size()), command.summary.data());
    }
}

// A command line that was not understood: the usage goes to the error
// stream and the status is 2.
int usage() {
    printUsage(stderr);
    return 2;
}

// What the command answered, unless its output could not be written (a
// reader that went away: `wordlarkctl defaults read | head -1`): then 1.
int finished(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    const int error = errno;
    std::fprintf(stderr, "wordlarkctl: the output could not be written (%s)\n", std::strerror(error));
    return status != 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a closed pipe or socket (the bus, a reader that quit) fails
    // with EPIPE where it is made instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return usage();
    std::string_view name = argv[1];
    // Asked for: the answer goes to the output and the status is 0.
    if (name == "--help" || name == "-h" || name == "help") {
        printUsage(stdout);
        return finished(0);
    }
    if (name == "--version") {
        std::printf("wordlarkctl %s (build %s)\n", WORDLARK_VERSION, WORDLARK_BUILD_NUMBER);
        return finished(0);
    }
    for (auto& command : kCommands) {
        if (command.name == name) return finished(command.run(wordlark::ctl::Args(argv + 2, argv + argc)));
    }
    std::fprintf(stderr, "wordlarkctl: unknown command '%s'\n", argv[1]);
    return usage();
}

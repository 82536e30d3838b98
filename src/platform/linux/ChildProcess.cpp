#include "platform/linux/ChildProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace wordlark {

namespace {

// Spawn attributes that give the program the default SIGPIPE action: this
// process ignores SIGPIPE, and an ignored signal would stay ignored across
// exec.
struct DefaultSignals {
    posix_spawnattr_t attributes;
    DefaultSignals() {
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ~DefaultSignals() { posix_spawnattr_destroy(&attributes); }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
};

}  // namespace

namespace {

void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Waits for `pid`, killing it once `deadline` passes.
bool reap(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        poll(nullptr, 0, 5);
    }
}

}  // namespace

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        auto candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    return std::nullopt;
}

ProgramRun runProgram(const std::vector<std::string>& arguments, const ProgramOptions& options) {
    ProgramRun run;
    if (arguments.empty()) return run;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return run;
    if (options.captureOutput && pipe2(out, O_CLOEXEC) != 0) {
        closeFd(in[0]);
        closeFd(in[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    if (options.captureOutput) posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    DefaultSignals signals;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &signals.attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in[0]);
    closeFd(out[1]);
    if (spawned != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        return run;
    }
    run.started = true;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(options.timeoutSeconds));

    // Feed the input and gather the output together, so that neither pipe
    // can fill up and stall the program. A program that ends without reading
    // its input must not end us: SIGPIPE is held back on this thread while
    // writing, and a pending one is taken away afterwards.
    sigset_t pipeSignal;
    sigset_t previousMask;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    std::size_t written = 0;
    if (options.input.empty()) closeFd(in[1]);
    else fcntl(in[1], F_SETFL, O_NONBLOCK);
    if (out[0] >= 0) fcntl(out[0], F_SETFL, O_NONBLOCK);
    while (in[1] >= 0 || out[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2];
        nfds_t count = 0;
        if (in[1] >= 0) fds[count++] = {in[1], POLLOUT, 0};
        if (out[0] >= 0) fds[count++] = {out[0], POLLIN, 0};
        if (poll(fds, count, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in[1]) {
                ssize_t n = write(in[1], options.input.data() + written, options.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) closeFd(in[1]);
            } else {
                char buffer[4096];
                ssize_t n = read(out[0], buffer, sizeof buffer);
                if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) closeFd(out[0]);
            }
        }
    }
    closeFd(in[1]);
    closeFd(out[0]);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) && !sigismember(&previousMask, SIGPIPE)) {
        const timespec now{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    int status = 0;
    run.finished = reap(pid, deadline, status);
    if (run.finished && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    else run.finished = false;
    return run;
}

std::optional<StartedProgram> startProgram(const std::vector<std::string>& arguments, const std::string& input,
                                           const std::vector<std::string>& environment) {
    if (arguments.empty()) return std::nullopt;
    int in = memfd_create("wordlark-input", MFD_CLOEXEC);
    if (in < 0) return std::nullopt;
    for (std::size_t written = 0; written < input.size();) {
        ssize_t n = write(in, input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            closeFd(in);
            return std::nullopt;
        }
        written += static_cast<std::size_t>(n);
    }
    lseek(in, 0, SEEK_SET);
    int err[2] = {-1, -1};
    if (pipe2(err, O_CLOEXEC) != 0) {
        closeFd(in);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    DefaultSignals signals;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &signals.attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in);
    closeFd(err[1]);
    if (spawned != 0) {
        closeFd(err[0]);
        return std::nullopt;
    }
    return StartedProgram{pid, err[0]};
}

}  // namespace wordlark

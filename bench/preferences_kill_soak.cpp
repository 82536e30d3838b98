// Kill soak of the preference file: a child process writes preferences as
// fast as it can and is killed (SIGKILL) at a random moment, a thousand
// times over one file. After every kill the file must still read, and every
// key it held must still be there: the child only ever changes values of
// forty fixed keys (and sets and removes one more, "volatile", which is left
// out of the count), so a missing key is a lost one.
//
// Prints the number of runs, unreadable files, lost keys, temporary files
// left by killed writers (removed by the next writer) and files set aside.
// Exit status 0 when no file was unreadable and no key was lost.
//
//   preferences_kill_soak [runs]      (default 1000)

#include "common/Log.h"
#include "dispatch/NotificationCenter.h"
#include "platform/linux/FileDefaultsStore.h"
#include "platform/linux/FileUtil.h"
#include "platform/linux/PropertyFile.h"
#include "preferences/PropertyJson.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace wordlark;

constexpr int kKeys = 40;

std::string keyName(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "k%02d", i);
    return name;
}

[[noreturn]] void writeForever(const fs::path& file, unsigned seed) {
    ScopedLogSink quiet([](std::string_view) {});
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    std::minstd_rand random(seed);
    for (std::int64_t n = 0;; ++n) {
        store.setObject(keyName(int(random() % kKeys)), PropertyValue(n));
        if (n % 7 == 0) store.setObject("volatile", n % 2 ? std::optional<PropertyValue>() : PropertyValue("x"));
    }
}

int countWithPrefix(const fs::path& folder, const std::string& prefix) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    char pattern[] = "/tmp/wordlark-kill-soak-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path folder = pattern;
    const fs::path file = folder / "preferences.json";
    PropertyDictionary initial;
    for (int i = 0; i < kKeys; ++i) initial.emplace(keyName(i), PropertyValue(std::int64_t{-1}));
    if (!writeFileAtomically(file, encodePropertyDictionary(initial), 0600)) return 2;

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 20'000);
    int unreadable = 0, lostKeys = 0, leftoverTemporaryFiles = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
        pid_t child = fork();
        if (child < 0) return 2;
        if (child == 0) writeForever(file, random());
        usleep(useconds_t(delayMicroseconds(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        UnreadableMembers members;
        auto outcome = PropertyFile(file).read(&members);
        if (!outcome || !members.empty()) {
            ++unreadable;
            std::printf("run %d: file unreadable (%s)\n", run, outcome ? "" : outcome.error().message.c_str());
            continue;
        }
        const PropertyDictionary& values = *outcome;
        for (int i = 0; i < kKeys; ++i) {
            if (!values.count(keyName(i))) {
                ++lostKeys;
                std::printf("run %d: key %s lost\n", run, keyName(i).c_str());
            }
        }
        leftoverTemporaryFiles += countWithPrefix(folder, "preferences.json.tmp-");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The last killed writer's temporary file is removed by the next one.
    {
        NotificationCenter center;
        FileDefaultsStore store(file, center);
        store.setObject("volatile", std::nullopt);
    }
    const int remaining = countWithPrefix(folder, "preferences.json.tmp-");
    const int setAside = countWithPrefix(folder, "preferences.json.corrupt-") +
                         countWithPrefix(folder, "preferences.json.unreadable-");
    std::printf("runs: %d in %.1f s\nunreadable files: %d\nkeys lost: %d\n", runs, seconds, unreadable, lostKeys);
    std::printf("temporary files left by killed writers: %d (after the next write: %d)\nfiles set aside: %d\n",
                leftoverTemporaryFiles, remaining, setAside);
    fs::remove_all(folder);
    return unreadable == 0 && lostKeys == 0 && remaining == 0 && setAside == 0 ? 0 : 1;
}

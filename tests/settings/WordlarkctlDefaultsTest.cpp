// wordlarkctl defaults, run as the user would run it.

#include "platform/linux/FileCloudKeyValueStore.h"
#include "platform/linux/FileDefaultsStore.h"
#include "platform/linux/FileUtil.h"
#include "preferences/ICloudSyncService.h"
#include "preferences/Preferences.h"
#include "support/Capture.h"
#include "support/ShellRun.h"
#include "support/TempDir.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace wordlark {
namespace {

// `prefix` goes before the command (`timeout 10`, another user).
testing::ShellRun ctl(const testing::TempDir& home, const std::string& args, const std::string& prefix = "") {
    return testing::runShell("XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_STATE_HOME='" +
                             (home / "state").string() + "' " + prefix + " '" WORDLARKCTL_PATH "' " + args +
                             " 2>/dev/null");
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WordlarkctlDefaults, WriteThenReadEachType) {
    testing::TempDir home;
    struct Case {
        const char* write;
        const char* key;
        const char* printed;
    } cases[] = {
        {"theme -string light", "theme", "light\n"},
        {"smartInsertionDebugLogging -bool true", "smartInsertionDebugLogging", "true\n"},
        {"totalTranscriptionCount -int 12", "totalTranscriptionCount", "12\n"},
        {"hotkeyGracePeriod -float 300", "hotkeyGracePeriod", "300.0\n"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ctl(home, std::string("defaults write ") + c.write).status, 0) << c.write;
        auto read = ctl(home, std::string("defaults read ") + c.key);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.out, c.printed);
    }
    NotificationCenter center;
    FileDefaultsStore store(home / "config/wordlark/preferences.json", center);
    EXPECT_EQ(store.objectForKey("hotkeyGracePeriod"), PropertyValue(300.0));
    EXPECT_EQ(store.objectForKey("smartInsertionDebugLogging"), PropertyValue(true));

    EXPECT_EQ(ctl(home, "defaults delete theme").status, 0);
    EXPECT_EQ(ctl(home, "defaults read theme").status, 1);
}

TEST(WordlarkctlDefaults, BadInputExitsTwoWithoutTouchingTheStore) {
    testing::TempDir home;
    ASSERT_EQ(ctl(home, "defaults write theme -string dark").status, 0);
    auto file = home / "config/wordlark/preferences.json";
    auto before = readWholeFile(file).value();
    const char* bad[] = {
        "defaults write theme -color red",
        "defaults write count -int 12abc",
        "defaults write count -int ''",
        "defaults write ratio -float nan",
        "defaults write flag -bool maybe",
        "defaults write theme -string",
        "defaults write",
        "defaults delete",
        "defaults frobnicate",
        "defaults",
    };
    for (auto args : bad) EXPECT_EQ(ctl(home, args).status, 2) << args;
    EXPECT_EQ(readWholeFile(file).value(), before);
}

// `defaults read` only reads: what it cannot read is reported (exit 1) and
// left where it is, and a FIFO in the file's place never makes it wait.
TEST(WordlarkctlDefaults, ReadNeverWaitsOnAFifoNorMovesIt) {
    testing::TempDir home;
    auto file = home / "config/wordlark/preferences.json";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    for (const char* args : {"defaults read", "defaults read theme"}) {
        EXPECT_EQ(ctl(home, args, "timeout 10").status, 1) << args << " (124: it waited)";
    }
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"preferences.json"});
}

// A file the user may not read (a wrong owner after a copy, a chmod) still
// holds their settings: every command fails, and none moves the file aside
// or writes defaults over it.
TEST(WordlarkctlDefaults, AFileItMayNotReadIsAnErrorNeverAReset) {
    testing::TempDir home;
    ASSERT_EQ(ctl(home, "defaults write theme -string dark").status, 0);
    auto file = home / "config/wordlark/preferences.json";
    const auto before = readWholeFile(file).value();
    std::string as;
    if (geteuid() == 0) {
        // Root reads any file: run as nobody, who owns everything but the file.
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        std::filesystem::permissions(home.path(), std::filesystem::perms(0755));
        for (auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
            ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chown(home.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    const char* commands[] = {"defaults read", "defaults read theme", "defaults write theme -string light",
                              "defaults delete theme"};
    for (auto args : commands) {
        EXPECT_EQ(ctl(home, args, as).status, 1) << args;
        EXPECT_EQ(namesIn(file.parent_path()), (std::vector<std::string>{"preferences.json", "preferences.json.lock"}))
            << args;
    }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(file).value(), before);
}

// A synced key written while Wordlark is not running (as the README says
// to) is not undone by the next launch, whose sync takes the newest value
// of the synced folder: wordlarkctl stamps it there. A key the folder has
// never held stays as well.
TEST(WordlarkctlDefaults, ASyncedKeyWrittenWhileWordlarkIsStoppedSurvivesTheNextLaunch) {
    testing::TempDir home;
    const auto preferencesFile = home / "config/wordlark/preferences.json";
    const auto state = home / "state/Wordlark/Sync";
    const auto folder = home / "Sync";
    std::filesystem::create_directories(folder);
    auto syncedStore = [&](NotificationCenter& center) {
        return std::make_unique<FileCloudKeyValueStore>(
            folder, center,
            FileCloudKeyValueStore::Options{syncfolder::loadOrCreateComputerId(state / "computer-id"), state, {}},
            FileCloudKeyValueStore::Threading::synchronous);
    };
    {
        // Wordlark ran with sync on and synced the theme.
        NotificationCenter center;
        FileDefaultsStore local(preferencesFile, center);
        Preferences preferences(local);
        preferences.setICloudSyncEnabled(true);
        preferences.setSyncFolderPath(folder.string());
        preferences.setTheme(ThemePreference::light);
        preferences.setListeningLabel("Mine");  // never synced
        syncedStore(center)->setObject(keys::theme, PropertyValue("light"));
    }
    ASSERT_EQ(ctl(home, "defaults write theme -string dark").status, 0);
    ASSERT_EQ(ctl(home, "defaults write outputMode -string clipboard").status, 0);

    // The next launch.
    testing::VirtualDispatcher dispatcher;
    NotificationCenter center;
    FileDefaultsStore local(preferencesFile, center);
    auto synced = syncedStore(center);
    testing::CapturingUnifiedLog log;
    iCloudSyncService sync(dispatcher.mainQueue(), center, local, *synced, log);
    sync.start();
    dispatcher.runUntilIdle();
    Preferences preferences(local);
    EXPECT_EQ(preferences.theme(), ThemePreference::dark);
    EXPECT_EQ(preferences.outputMode(), OutputMode::clipboard);
    EXPECT_EQ(preferences.listeningLabel(), "Mine");
    EXPECT_EQ(synced->objectForKey(keys::theme), PropertyValue("dark"));
    NotificationCenter elsewhere;
    FileCloudKeyValueStore otherComputer(folder, elsewhere, {"other", home / "other-state", {}},
                                         FileCloudKeyValueStore::Threading::synchronous);
    EXPECT_EQ(otherComputer.objectForKey(keys::outputMode), PropertyValue("clipboard"));
}

TEST(WordlarkctlModel, SetStoresAKnownModelAndListStarsIt) {
    testing::TempDir home;
    auto run = [&](const std::string& args) {
        return testing::runShell("XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_DATA_HOME='" +
                                 (home / "data").string() + "' '" WORDLARKCTL_PATH "' " + args + " 2>/dev/null");
    };
    auto set = run("model set base");
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.out, "Wordlark downloads Base (148 MB), then switches to it\n");
    EXPECT_EQ(run("defaults read speechModel").out, "base\n");
    auto list = run("model list");
    EXPECT_NE(list.out.find("* base "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("  small "), std::string::npos) << list.out;

    for (const char* bad : {"model set medium", "model set", "model frobnicate"}) {
        EXPECT_EQ(run(bad).status, 2) << bad;
    }
    EXPECT_EQ(run("defaults read speechModel").out, "base\n");
}

}  // namespace
}  // namespace wordlark

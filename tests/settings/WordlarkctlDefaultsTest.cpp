// wordlarkctl defaults, run as the user would run it.

#include "platform/linux/FileDefaultsStore.h"
#include "platform/linux/FileUtil.h"
#include "support/ShellRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace wordlark {
namespace {

testing::ShellRun ctl(const testing::TempDir& home, const std::string& args) {
    return testing::runShell("XDG_CONFIG_HOME='" + (home / "config").string() + "' '" WORDLARKCTL_PATH "' " + args +
                             " 2>/dev/null");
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

#include "platform/linux/FileDefaultsStore.h"

#include "dispatch/ThreadDispatcher.h"
#include "platform/linux/FileUtil.h"
#include "support/Capture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace wordlark {
namespace {

using testing::TempDir;

TEST(FileDefaultsStore, EveryTypeSurvivesARestart) {
    TempDir dir;
    auto file = dir / "prefs/preferences.json";
    PropertyData bytes{0, 1, 0xff, '\n'};
    PropertyDictionary expected{
        {"b", PropertyValue(true)},
        {"i", PropertyValue(std::int64_t{42})},
        {"d", PropertyValue(300.0)},
        {"s", PropertyValue("Talk to type")},
        {"data", PropertyValue(bytes)},
        {"a", PropertyValue(PropertyArray{"x", "y"})},
        {"dict", PropertyValue(PropertyDictionary{{"k", PropertyValue(PropertyArray{"v"})}})},
    };
    {
        NotificationCenter center;
        FileDefaultsStore store(file, center);
        for (auto& [key, value] : expected) store.setObject(key, value);
        store.setObject("gone", PropertyValue(1));
        store.removeObjectForKey("gone");
    }
    NotificationCenter center;
    FileDefaultsStore reopened(file, center);
    EXPECT_EQ(reopened.dictionaryRepresentation(), expected);
    EXPECT_EQ(reopened.integerForKey("i"), 42);
    EXPECT_FALSE(reopened.boolForKey("i"));
}

TEST(FileDefaultsStore, CorruptFileIsSetAsideReportedAndNeverOverwritten) {
    TempDir dir;
    auto file = dir / "preferences.json";
    const std::string garbage = "{\"theme\": {\"string\": \"light\"";  // cut short
    ASSERT_TRUE(writeFileAtomically(file, garbage, 0600));
    testing::LogCapture log;
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("kept it as"), std::string::npos) << log.lines()[0];

    int asideCount = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("preferences.json.corrupt-")) {
            ++asideCount;
            EXPECT_EQ(readWholeFile(entry.path()).value(), garbage);
        }
    }
    EXPECT_EQ(asideCount, 1);

    store.setBool("soundsEnabled", false);
    NotificationCenter center2;
    FileDefaultsStore reopened(file, center2);
    EXPECT_EQ(reopened.objectForKey("soundsEnabled"), PropertyValue(false));
}

// A hand edit of the wrong shape costs that key only; its text is kept
// aside before the first write drops it from the file.
// Only a file that is not there reads as missing (and may be written from
// scratch); anything there that cannot be read is corrupt, so it is set
// aside before a write replaces it.
TEST(PropertyFile, ReadTellsAMissingFileFromACorruptOne) {
    using Kind = PropertyFile::ReadError::Kind;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file; "/": a folder in its place
        std::optional<Kind> error;
    } const cases[] = {
        {"no file", std::nullopt, Kind::missing},
        {"not JSON", "{\"theme\": ", Kind::corrupt},
        {"not an object", "[1]", Kind::corrupt},
        {"a folder in its place", "/", Kind::corrupt},
        {"typed values", R"({"theme": {"string": "dark"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "preferences.json";
        if (c.content == "/") {
            std::filesystem::create_directories(file);
        } else if (c.content) {
            ASSERT_TRUE(writeFileAtomically(file, *c.content, 0600));
        }
        auto values = PropertyFile(file).read();
        if (!c.error) {
            ASSERT_TRUE(values) << values.error().message;
            EXPECT_EQ(*values, (PropertyDictionary{{"theme", PropertyValue("dark")}}));
            continue;
        }
        ASSERT_FALSE(values);
        EXPECT_EQ(values.error().kind, *c.error);
        EXPECT_FALSE(values.error().message.empty());
    }
}

TEST(FileDefaultsStore, AMalformedValueCostsOnlyItsKey) {
    TempDir dir;
    auto file = dir / "preferences.json";
    ASSERT_TRUE(writeFileAtomically(file, R"({"theme": "light", "soundsEnabled": {"bool": false}})", 0600));
    testing::LogCapture log;
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    EXPECT_EQ(store.dictionaryRepresentation(), (PropertyDictionary{{"soundsEnabled", PropertyValue(false)}}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"theme\""), std::string::npos) << log.lines()[0];

    store.setString("accentColor", "mint");
    std::vector<std::filesystem::path> aside;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("preferences.json.unreadable-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(*readWholeFile(aside[0])), nlohmann::json::parse(R"({"theme": "light"})"));
    NotificationCenter center2;
    FileDefaultsStore reopened(file, center2);
    EXPECT_EQ(reopened.dictionaryRepresentation(),
              (PropertyDictionary{{"soundsEnabled", PropertyValue(false)}, {"accentColor", PropertyValue("mint")}}));
    store.setString("accentColor", "rose");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
        << "preferences.json, its lock and one copy aside";
}

// A change whose write failed is written with the next write that works;
// without the lock nothing is written at all.
TEST(FileDefaultsStore, AFailedWriteStaysPendingUntilAWriteSucceeds) {
    TempDir dir;
    auto file = dir / "preferences.json";
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    store.setString("theme", "light");
    const auto written = readWholeFile(file).value();

    std::filesystem::remove(dir / "preferences.json.lock");
    std::filesystem::create_directories(dir / "preferences.json.lock");  // the lock cannot be opened
    testing::LogCapture log;
    store.setBool("soundsEnabled", false);
    store.setString("listeningLabel", "Speak");
    EXPECT_EQ(readWholeFile(file).value(), written) << "not written without the lock";
    EXPECT_EQ(store.objectForKey("soundsEnabled"), PropertyValue(false));
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(log.lines().size(), 1u) << "a run of failures is logged once";

    std::filesystem::remove(dir / "preferences.json.lock");
    store.setString("accentColor", "mint");
    EXPECT_FALSE(store.hasPendingChanges());
    const PropertyDictionary expected{{"theme", PropertyValue("light")},
                                      {"soundsEnabled", PropertyValue(false)},
                                      {"listeningLabel", PropertyValue("Speak")},
                                      {"accentColor", PropertyValue("mint")}};
    NotificationCenter center2;
    EXPECT_EQ(FileDefaultsStore(file, center2).dictionaryRepresentation(), expected);

    // Still pending when the store goes: one last try.
    std::filesystem::remove(dir / "preferences.json.lock");
    std::filesystem::create_directories(dir / "preferences.json.lock");
    {
        NotificationCenter center3;
        FileDefaultsStore leaving(file, center3);
        leaving.setString("theme", "dark");
        std::filesystem::remove(dir / "preferences.json.lock");
    }
    auto afterwards = expected;
    afterwards["theme"] = PropertyValue("dark");
    EXPECT_EQ(FileDefaultsStore(file, center2).dictionaryRepresentation(), afterwards);
}

TEST(FileDefaultsStore, WriteKeepsAKeyWrittenMeanwhileByAnotherProcess) {
    TempDir dir;
    auto file = dir / "preferences.json";
    NotificationCenter center;
    FileDefaultsStore app(file, center);
    app.setString("theme", "dark");
    {
        NotificationCenter other;
        FileDefaultsStore ctl(file, other);  // a second process, in effect
        ctl.setBool("smartInsertionDebugLogging", true);
    }
    app.setString("theme", "light");  // app has not reloaded yet
    NotificationCenter center2;
    FileDefaultsStore reopened(file, center2);
    EXPECT_EQ(reopened.objectForKey("smartInsertionDebugLogging"), PropertyValue(true));
    EXPECT_EQ(reopened.objectForKey("theme"), PropertyValue("light"));
}

TEST(FileDefaultsStore, OutsideWriteReachesAnObserverOnTheMainQueue) {
    TempDir dir;
    auto file = dir / "preferences.json";
    dispatch::MainLoop loop;
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    ASSERT_TRUE(store.startWatching(loop));
    std::optional<std::string> seenTheme;
    auto token = center.addObserver(notifications::defaultsDidChange, &loop, [&](const Notification& n) {
        EXPECT_EQ(n.object, &store);
        seenTheme = store.stringForKey("theme");
        loop.quit();
    });
    std::thread writer([&] {
        NotificationCenter other;
        FileDefaultsStore outside(file, other);
        outside.setString("theme", "light");
    });
    auto deadline = loop.asyncAfter(10.0, [&] { loop.quit(); });  // a safety net, not a timing assertion
    loop.run();
    writer.join();
    deadline->cancel();
    EXPECT_EQ(seenTheme, "light");
    center.removeObserver(token);
}

}  // namespace
}  // namespace wordlark

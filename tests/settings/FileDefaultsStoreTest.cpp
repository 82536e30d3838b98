#include "platform/linux/FileDefaultsStore.h"

#include "dispatch/ThreadDispatcher.h"
#include "platform/linux/FileUtil.h"
#include "support/Capture.h"
#include "support/TempDir.h"
#include "StoredFileHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace wordlark {
namespace {

using testing::TempDir;

// The files of `folder` whose names start with `prefix`.
std::vector<std::filesystem::path> filesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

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

// Nesting without end (100 000 levels, 1.3 MB: a damaged file or a prank)
// or a value larger than any setting costs its key only: no crash, one log
// line that does not print it, and its text kept aside as it stood before
// a write drops it.
TEST(FileDefaultsStore, AValueTooDeepOrTooLargeCostsOnlyItsKey) {
    constexpr std::size_t kLevels = 100'000;
    struct Case {
        const char* name;
        std::string value;
    } const cases[] = {
        {"arrays in arrays", testing::repeated("[", kLevels) + testing::repeated("]", kLevels)},
        {"typed arrays in typed arrays",
         testing::repeated(R"({"array": [)", kLevels) + R"({"int": 1})" + testing::repeated("]}", kLevels)},
        {"a text of 9 MiB", R"({"string": ")" + std::string(9u << 20, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "preferences.json";
        ASSERT_TRUE(writeFileAtomically(file, R"({"theme": {"string": "light"}, "vocabulary": )" + c.value + "}", 0600));
        testing::LogCapture log;
        NotificationCenter center;
        FileDefaultsStore store(file, center);
        EXPECT_EQ(store.dictionaryRepresentation(), (PropertyDictionary{{"theme", PropertyValue("light")}}));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("\"vocabulary\""), std::string::npos) << log.lines()[0];
        EXPECT_LT(log.lines()[0].size(), 400u);

        store.setString("accentColor", "mint");
        auto aside = filesStartingWith(dir.path(), "preferences.json.unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(readWholeFile(aside[0]).value().find(c.value), std::string::npos);
        NotificationCenter center2;
        EXPECT_EQ(FileDefaultsStore(file, center2).dictionaryRepresentation(),
                  (PropertyDictionary{{"theme", PropertyValue("light")}, {"accentColor", PropertyValue("mint")}}));
    }
}

// A FIFO (or a device) in the file's place is never opened for reading:
// nothing waits for a writer that never comes. It is no settings file, so
// it is moved aside like a corrupt one and the settings start afresh.
TEST(FileDefaultsStore, AFifoInPlaceOfTheFileHoldsNothingUp) {
    TempDir dir;
    auto file = dir / "preferences.json";
    {
        testing::FifoWatchdog fifo(file);
        NotificationCenter center;
        FileDefaultsStore store(file, center);
        EXPECT_TRUE(store.dictionaryRepresentation().empty());
        store.setString("theme", "dark");
        store.reload();
        EXPECT_FALSE(fifo.released()) << "a read waited for a writer of the FIFO";
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    NotificationCenter center;
    EXPECT_EQ(FileDefaultsStore(file, center).objectForKey("theme"), PropertyValue("dark"));
    auto aside = filesStartingWith(dir.path(), "preferences.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_fifo(aside[0]));
}

// A dotfile manager's link stays a link: the write replaces its target
// (atomically, beside the target), never the link.
TEST(FileDefaultsStore, ALinkedFileIsWrittenThroughItsLink) {
    TempDir dir;
    auto target = dir / "dotfiles/wordlark.json";
    ASSERT_TRUE(writeFileAtomically(target, R"({"theme": {"string": "dark"}})", 0600));
    auto file = dir / "config/wordlark/preferences.json";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::create_symlink("../../dotfiles/wordlark.json", file);
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    store.setString("accentColor", "mint");
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(PropertyFile(target).read().value(),
              (PropertyDictionary{{"theme", PropertyValue("dark")}, {"accentColor", PropertyValue("mint")}}));
    EXPECT_TRUE(filesStartingWith(target.parent_path(), "wordlark.json.tmp-").empty());
}

// On a nearly full disk the copy aside of an unreadable value can fail
// where a smaller file without the value would still be written: the value
// then stays in the file, and the log says so.
TEST(FileDefaultsStore, AnUnreadableValueStaysWhenItsCopyAsideCannotBeWritten) {
    TempDir dir;
    auto file = dir / "preferences.json";
    const std::string handEdit = "\"" + std::string(200'000, 'w') + "\"";  // not a typed value
    ASSERT_TRUE(writeFileAtomically(file, R"({"theme": {"string": "light"}, "vocabulary": )" + handEdit + "}", 0600));
    NotificationCenter center;
    FileDefaultsStore store(file, center);
    testing::LogCapture log;
    {
        testing::FileSizeLimit nearlyFull(64 * 1024);
        store.setString("accentColor", "mint");
    }
    UnreadableMembers unreadable;
    ASSERT_TRUE(PropertyFile(file).read(&unreadable));
    EXPECT_EQ(unreadable["vocabulary"], handEdit) << "dropped without a copy";
    EXPECT_TRUE(log.contains("could not keep the unreadable value of \"vocabulary\" aside")) << log.lines().size();
    EXPECT_EQ(store.objectForKey("accentColor"), PropertyValue("mint"));

    // With room again, the copy is made, then the value leaves the file.
    EXPECT_TRUE(store.synchronize());
    auto aside = filesStartingWith(dir.path(), "preferences.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_NE(readWholeFile(aside[0]).value().find(handEdit), std::string::npos);
    unreadable.clear();
    EXPECT_EQ(PropertyFile(file).read(&unreadable).value(),
              (PropertyDictionary{{"theme", PropertyValue("light")}, {"accentColor", PropertyValue("mint")}}));
    EXPECT_TRUE(unreadable.empty());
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

// Computers sharing one synced folder, played by store instances with their
// own computer ids and state folders, on one clock the tests move.

#include "platform/linux/FileCloudKeyValueStore.h"

#include "platform/linux/FileUtil.h"
#include "preferences/ICloudSyncService.h"
#include "preferences/MemoryDefaultsStore.h"
#include "preferences/PreferenceKeys.h"
#include "support/Capture.h"
#include "support/TempDir.h"
#include "support/VirtualDispatcher.h"
#include "StoredFileHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/mount.h>
#include <thread>

namespace wordlark {
namespace {

namespace fs = std::filesystem;

struct SyncFolder : ::testing::Test {
    testing::TempDir dir;
    fs::path folder = dir / "Sync";
    NotificationCenter center;
    std::atomic<std::int64_t> clock{1'000'000};
    std::map<const void*, std::vector<std::string>> announced;  // per store
    NotificationCenter::TokenPtr token = center.addObserver(
        notifications::cloudStoreDidChangeExternally, nullptr, [this](const Notification& note) {
            for (auto& key : *note.userInfo.at("changedKeys").asArray()) announced[note.object].push_back(*key.asString());
        });

    SyncFolder() { fs::create_directories(folder); }
    ~SyncFolder() override { center.removeObserver(token); }

    std::unique_ptr<FileCloudKeyValueStore> computer(const std::string& id) {
        return std::make_unique<FileCloudKeyValueStore>(
            folder, center, FileCloudKeyValueStore::Options{id, dir / ("state-" + id), [this] { return clock.load(); }},
            FileCloudKeyValueStore::Threading::synchronous);
    }
    std::vector<std::string> filesIn(const fs::path& path) const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SyncFolder, AvailableOnlyWithAnExistingFolderWhichIsNeverMade) {
    constexpr auto synchronous = FileCloudKeyValueStore::Threading::synchronous;
    EXPECT_FALSE(FileCloudKeyValueStore(std::nullopt, center, {"a", dir / "state", {}}, synchronous).isAvailable());
    FileCloudKeyValueStore missing(dir / "missing", center, {"a", dir / "state", {}}, synchronous);
    EXPECT_FALSE(missing.isAvailable());
    missing.setObject("theme", PropertyValue("light"));
    EXPECT_FALSE(missing.synchronize());
    EXPECT_FALSE(fs::exists(dir / "missing")) << "an unmounted share is not a folder to make";
    EXPECT_TRUE(computer("a")->isAvailable());
}

TEST_F(SyncFolder, EachComputerWritesOnlyItsOwnFileAndChangesOfDifferentKeysAllArrive) {
    auto a = computer("a");
    auto b = computer("b");
    a->setObject("theme", PropertyValue("light"));
    clock += 10;
    b->setObject("accentColor", PropertyValue("mint"));  // b has not seen a's write
    b->removeObjectForKey("listeningLabel");
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"wordlark-settings-a.json", "wordlark-settings-b.json"}));

    const PropertyDictionary both{{"theme", PropertyValue("light")}, {"accentColor", PropertyValue("mint")}};
    EXPECT_TRUE(a->synchronize());
    EXPECT_EQ(a->dictionaryRepresentation(), both);
    EXPECT_EQ(announced[a.get()], std::vector<std::string>{"accentColor"});
    EXPECT_TRUE(b->synchronize());
    EXPECT_EQ(b->dictionaryRepresentation(), both);
    EXPECT_EQ(computer("c")->dictionaryRepresentation(), both);

    // Every file now holds everything: losing any one of them loses nothing.
    fs::remove(folder / "wordlark-settings-b.json");
    EXPECT_EQ(computer("d")->dictionaryRepresentation(), both);
}

TEST_F(SyncFolder, TheNewestChangeOfAKeyWinsEverywhereAndRemovalsTravel) {
    auto a = computer("a");
    auto b = computer("b");
    auto c = computer("c");
    a->setObject("theme", PropertyValue("light"));
    clock += 10;
    b->setObject("theme", PropertyValue("dark"));
    for (auto* store : {a.get(), b.get(), c.get()}) {
        store->synchronize();
        EXPECT_EQ(store->objectForKey("theme"), PropertyValue("dark"));
    }
    EXPECT_EQ(announced[a.get()], std::vector<std::string>{"theme"});
    EXPECT_TRUE(announced[b.get()].empty());

    // A computer whose clock is behind still wins with a change made after
    // it saw the others'.
    clock -= 1000;
    a->setObject("theme", PropertyValue("system"));
    clock += 2000;
    a->setObject("accentColor", PropertyValue("mint"));
    c->synchronize();
    clock += 10;
    c->removeObjectForKey("accentColor");
    for (auto* store : {a.get(), b.get(), c.get()}) store->synchronize();
    for (auto* store : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(store->objectForKey("theme"), PropertyValue("system"));
        EXPECT_FALSE(store->objectForKey("accentColor").has_value());
    }
    EXPECT_EQ(announced[b.get()], std::vector<std::string>{"theme"}) << "b never held an accent colour";
    EXPECT_EQ(announced[a.get()], (std::vector<std::string>{"theme", "accentColor"}));
}

// Absence is "unavailable", never "removed": nothing is announced, the
// values stay, and what was missing is written again.
TEST_F(SyncFolder, AMissingFolderOrFileRemovesNothing) {
    struct Case {
        const char* name;
        std::function<void(SyncFolder&)> lose;
    } cases[] = {
        {"folder unmounted", [](SyncFolder& t) { fs::rename(t.folder, t.dir / "elsewhere"); }},
        {"own file deleted", [](SyncFolder& t) { fs::remove(t.folder / "wordlark-settings-a.json"); }},
        {"other file deleted", [](SyncFolder& t) { fs::remove(t.folder / "wordlark-settings-b.json"); }},
        {"every file deleted",
         [](SyncFolder& t) {
             fs::remove_all(t.folder);
             fs::create_directories(t.folder);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::remove_all(dir / "elsewhere");
        fs::create_directories(folder);
        for (auto id : {"a", "b", "c"}) fs::remove_all(dir / (std::string("state-") + id));
        announced.clear();
        auto a = computer("a");
        auto b = computer("b");
        b->setObject("theme", PropertyValue("light"));
        a->synchronize();
        announced.clear();

        c.lose(*this);
        a->synchronize();
        EXPECT_EQ(a->objectForKey("theme"), PropertyValue("light"));
        auto relaunched = computer("a");  // knows the values from its cache
        EXPECT_EQ(relaunched->objectForKey("theme"), PropertyValue("light"));
        relaunched->synchronize();
        EXPECT_TRUE(announced.empty());

        clock += 10;
        a->setObject("listeningLabel", PropertyValue("Speak"));  // kept while the folder is away
        if (!fs::exists(folder)) fs::rename(dir / "elsewhere", folder);
        a->synchronize();
        auto fresh = computer("c");
        EXPECT_EQ(fresh->objectForKey("theme"), PropertyValue("light"));
        EXPECT_EQ(fresh->objectForKey("listeningLabel"), PropertyValue("Speak"));
    }
}

TEST_F(SyncFolder, CorruptFilesAreCopiedOutsideTheFolderAndNeverMovedInIt) {
    auto a = computer("a");
    auto b = computer("b");
    b->setObject("theme", PropertyValue("light"));
    a->setObject("accentColor", PropertyValue("mint"));
    a->synchronize();
    announced.clear();
    const std::string garbage = "{\"computer\": \"b\", \"keys\": {\"theme\"";  // cut short
    ASSERT_TRUE(writeFileAtomically(folder / "wordlark-settings-b.json", garbage, 0644));
    ASSERT_TRUE(writeFileAtomically(folder / "wordlark-settings-a.json", "\x01\x02", 0644));

    testing::LogCapture log;
    a->synchronize();
    a->synchronize();  // the same damage is reported once
    EXPECT_EQ(a->objectForKey("theme"), PropertyValue("light"));
    EXPECT_EQ(a->objectForKey("accentColor"), PropertyValue("mint"));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(log.lines().size(), 2u);

    // Another computer's file stays as it is; ours is written anew. Copies
    // of both are kept in our own state folder.
    EXPECT_EQ(readWholeFile(folder / "wordlark-settings-b.json").value(), garbage);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"wordlark-settings-a.json", "wordlark-settings-b.json"}));
    auto aside = filesIn(dir / "state-a" / "SetAside");
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_TRUE(aside[0].starts_with("wordlark-settings-a.json.corrupt-")) << aside[0];
    EXPECT_TRUE(aside[1].starts_with("wordlark-settings-b.json.corrupt-")) << aside[1];
    EXPECT_EQ(readWholeFile(dir / "state-a" / "SetAside" / aside[1]).value(), garbage);
    EXPECT_EQ(computer("c")->objectForKey("theme"), PropertyValue("light")) << "a's new file holds b's value";
}

TEST_F(SyncFolder, ConflictCopiesOfSyncToolsAreFurtherSources) {
    const char* names[] = {
        "wordlark-settings-b.sync-conflict-20261215-101500-ABCDEFG.json",   // Syncthing
        "wordlark-settings-b (conflicted copy 2026-12-15 101500).json",     // Nextcloud
        "wordlark-settings-b (Laptop's conflicted copy 2026-12-15).json",  // Dropbox
        "wordlark-settings-b_conflict-20261215-101500.json",               // older Nextcloud
    };
    auto b = computer("b");
    b->setObject("theme", PropertyValue("light"));
    int copies = 0;
    for (auto name : names) {
        SCOPED_TRACE(name);
        clock += 10;
        auto other = computer("copy" + std::to_string(++copies));
        other->setObject("listeningLabel", PropertyValue(name));
        fs::rename(folder / ("wordlark-settings-" + other->computerId() + ".json"), folder / name);
        auto a = computer("a");
        EXPECT_EQ(a->objectForKey("theme"), PropertyValue("light"));
        EXPECT_EQ(a->objectForKey("listeningLabel"), PropertyValue(name));
    }
    for (auto name : {".syncthing.wordlark-settings-x.json.tmp", "wordlark-settings-x.json.part", "notes.json"}) {
        ASSERT_TRUE(writeFileAtomically(folder / name, "not settings", 0644));
    }
    testing::LogCapture log;
    computer("a")->synchronize();
    EXPECT_TRUE(log.lines().empty()) << "temporary and foreign files are not sources";
}

TEST_F(SyncFolder, TheSharedFileOfEarlierVersionsMovesIntoTheNewLayoutOnce) {
    const std::string legacy =
        R"({"theme": {"string": "light"}, "hotkeyGracePeriod": {"double": 300}, "cancelPhrases": {"data": "WyJ4Il0="}})";
    ASSERT_TRUE(writeFileAtomically(folder / "wordlark-settings.json", legacy, 0644));
    const PropertyDictionary values{{"theme", PropertyValue("light")},
                                    {"hotkeyGracePeriod", PropertyValue(300.0)},
                                    {"cancelPhrases", PropertyValue(dataFromString("[\"x\"]"))}};
    testing::LogCapture log;
    auto a = computer("a");
    EXPECT_EQ(a->dictionaryRepresentation(), values);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"wordlark-settings-a.json"});
    auto kept = filesIn(dir / "state-a" / "SetAside");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readWholeFile(dir / "state-a" / "SetAside" / kept[0]).value(), legacy);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(computer("b")->dictionaryRepresentation(), values);
}

// A write that cannot reach the folder is kept and written by the next
// synchronize, never marked as stored.
TEST_F(SyncFolder, AFailedWriteIsRetried) {
    fs::create_directories(folder / "wordlark-settings-a.json");  // the rename over it fails
    testing::LogCapture log;
    auto a = computer("a");
    a->setObject("theme", PropertyValue("light"));
    a->setObject("accentColor", PropertyValue("mint"));
    EXPECT_TRUE(a->hasUnwrittenChanges());
    EXPECT_FALSE(a->synchronize());
    EXPECT_EQ(log.lines().size(), 1u) << "a run of failures is logged once";
    EXPECT_EQ(a->objectForKey("theme"), PropertyValue("light"));

    fs::remove(folder / "wordlark-settings-a.json");
    EXPECT_TRUE(a->synchronize());
    EXPECT_FALSE(a->hasUnwrittenChanges());
    EXPECT_EQ(computer("b")->dictionaryRepresentation(),
              (PropertyDictionary{{"theme", PropertyValue("light")}, {"accentColor", PropertyValue("mint")}}));
}

// Synchronizing on one thread while writing on another never rolls a write
// back and never announces our own write as a remote change.
TEST_F(SyncFolder, SynchronizeRacingLocalWritesLosesNothing) {
    auto a = computer("a");
    auto b = computer("b");
    b->setObject("accentColor", PropertyValue("mint"));
    std::atomic<bool> done{false};
    std::thread syncing([&] {
        while (!done) a->synchronize();
    });
    for (int i = 0; i < 200; ++i) {
        ++clock;
        a->setObject("listeningLabel", PropertyValue("label " + std::to_string(i)));
        ASSERT_EQ(a->objectForKey("listeningLabel"), PropertyValue("label " + std::to_string(i)));
    }
    done = true;
    syncing.join();
    a->synchronize();
    for (auto& key : announced[a.get()]) EXPECT_EQ(key, "accentColor");
    EXPECT_EQ(computer("c")->objectForKey("listeningLabel"), PropertyValue("label 199"));
}

// (b as the application's store: its watch runs in the background too.)
TEST_F(SyncFolder, AChangeByOneComputerReachesAWatchingOneAsAnExternalChange) {
    auto a = computer("a");
    auto b = std::make_unique<FileCloudKeyValueStore>(folder, center,
                                                      FileCloudKeyValueStore::Options{"b", dir / "state-b", {}});
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> changedKeys;
    auto watching = center.addObserver(notifications::cloudStoreDidChangeExternally, nullptr,
                                       [&](const Notification& note) {
                                           if (note.object != b.get()) return;
                                           std::lock_guard lock(mutex);
                                           changedKeys.push_back(*note.userInfo.at("changedKeys").asArray()->at(0).asString());
                                           arrived.notify_all();
                                       });
    ASSERT_TRUE(b->startWatching());
    a->setObject("theme", PropertyValue("light"));
    {
        std::unique_lock lock(mutex);
        // A safety net for a broken watch, not a timing assertion.
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !changedKeys.empty(); });
    }
    b->setFolder(std::nullopt);  // stops the watch
    EXPECT_EQ(changedKeys, std::vector<std::string>{"theme"});
    center.removeObserver(watching);
}

// Another computer's file is as untrusted as a hand edit: nesting without
// end in one entry (1.3 MB) costs that entry only, with one log line and a
// copy of the file kept aside; a FIFO with a file's name holds nothing up.
TEST_F(SyncFolder, AnEntryNestedTooDeepOrAFifoCostsNothingElse) {
    constexpr std::size_t kLevels = 100'000;
    auto b = computer("b");
    b->setObject("theme", PropertyValue("light"));
    const std::string deep = R"({"computer": "x", "keys": {"accentColor": {"modified": 5, "by": "x", "value": )" +
                             testing::repeated(R"({"array": [)", kLevels) + R"({"int": 1})" +
                             testing::repeated("]}", kLevels) +
                             R"(}, "listeningLabel": {"modified": 5, "by": "x", "value": {"string": "Speak"}}}})";
    ASSERT_TRUE(writeFileAtomically(folder / "wordlark-settings-x.json", deep, 0644));
    testing::FifoWatchdog fifo(folder / "wordlark-settings-fifo.json");
    testing::LogCapture log;
    auto a = computer("a");
    a->synchronize();
    EXPECT_FALSE(fifo.released()) << "a read waited for a writer of the FIFO";
    EXPECT_EQ(a->dictionaryRepresentation(),
              (PropertyDictionary{{"theme", PropertyValue("light")}, {"listeningLabel", PropertyValue("Speak")}}));
    EXPECT_EQ(log.lines().size(), 2u) << "one line for each file, once";
    for (auto& line : log.lines()) EXPECT_LT(line.size(), 400u) << line;
    auto aside = filesIn(dir / "state-a" / "SetAside");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readWholeFile(dir / "state-a" / "SetAside" / aside[0]).value(), deep);
}

// A time stamp no clock gives (2^63 - 1 would overflow the next change's
// "modified + 1" and keep the key from ever changing again) makes its
// entry unreadable: a later change of the key wins everywhere.
TEST_F(SyncFolder, AnEntryWithATimeStampOutOfRangeIsUnreadable) {
    struct Case {
        const char* name;
        std::string modified;
    } const cases[] = {
        {"the largest 64-bit time", std::to_string(INT64_MAX)},
        {"past 64 bits", "18446744073709551615"},
        {"the year 287 396", std::to_string(std::int64_t{1} << 53)},
        {"before 1970", "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (auto id : {"a", "c"}) fs::remove_all(dir / (std::string("state-") + id));
        ASSERT_TRUE(writeFileAtomically(
            folder / "wordlark-settings-b.json",
            R"({"computer": "b", "keys": {"theme": {"modified": )" + c.modified +
                R"(, "by": "b", "value": {"string": "light"}}}})",
            0644));
        auto a = computer("a");
        clock += 10;
        a->setObject("theme", PropertyValue("dark"));
        a->synchronize();
        EXPECT_EQ(a->objectForKey("theme"), PropertyValue("dark"));
        EXPECT_EQ(computer("c")->objectForKey("theme"), PropertyValue("dark"));
    }
}

// The old single-file format dates its values by the file's time. It is
// read once: a conflict copy of it (or the migrated file coming back)
// would date old values anew whenever its time changes, and flip every
// computer back. Such a copy is ignored, with one log line and a copy kept.
TEST_F(SyncFolder, CopiesOfTheOldSingleFileAreIgnored) {
    const std::string old = R"({"theme": {"string": "light"}})";
    ASSERT_TRUE(writeFileAtomically(folder / "wordlark-settings.json", old, 0644));
    auto a = computer("a");  // moves the old file into its own
    ASSERT_EQ(a->objectForKey("theme"), PropertyValue("light"));
    clock += 10;
    a->setObject("theme", PropertyValue("dark"));

    const char* copies[] = {
        "wordlark-settings.sync-conflict-20261215-101500-ABCDEFG.json",  // Syncthing
        "wordlark-settings (conflicted copy 2026-12-15 101500).json",    // Nextcloud
        "wordlark-settings.json",                                        // the migrated file, brought back
    };
    for (auto name : copies) {
        SCOPED_TRACE(name);
        testing::LogCapture log;
        ASSERT_TRUE(writeFileAtomically(folder / name, old, 0644));
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() + std::chrono::hours(1));  // after "dark"
        a->synchronize();
        a->synchronize();
        EXPECT_EQ(a->objectForKey("theme"), PropertyValue("dark"));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(computer("b")->objectForKey("theme"), PropertyValue("dark"));
    }
}

// A folder replaced under the watch (deleted and made again, or another
// moved into its place, as a share mounted again is) is watched again at
// once: a change in it arrives without waiting for the periodic look.
TEST_F(SyncFolder, AReplacedFolderIsWatchedAgain) {
    struct Case {
        const char* name;
        std::function<bool(SyncFolder&)> replace;  // false: cannot be done here
    } const cases[] = {
        {"deleted and made again",
         [](SyncFolder& t) {
             // Moved out of reach first: the watching store may be writing in it.
             fs::rename(t.folder, t.dir / "deleted");
             std::error_code ec;
             fs::remove_all(t.dir / "deleted", ec);
             fs::create_directories(t.folder);
             return true;
         }},
        {"another folder moved into its place",
         [](SyncFolder& t) {
             fs::create_directories(t.dir / "new");
             fs::rename(t.folder, t.dir / "old");
             fs::rename(t.dir / "new", t.folder);
             return true;
         }},
        // No inotify event says so; the mount table does.
        {"a file system mounted on it",
         [](SyncFolder& t) { return mount("wordlark-test", t.folder.c_str(), "tmpfs", 0, nullptr) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "old");
        auto b = computer("b");
        std::mutex mutex;
        std::condition_variable arrived;
        bool themeArrived = false;
        auto watching = center.addObserver(notifications::cloudStoreDidChangeExternally, nullptr,
                                           [&](const Notification& note) {
                                               if (note.object != b.get()) return;
                                               std::lock_guard lock(mutex);
                                               for (auto& key : *note.userInfo.at("changedKeys").asArray()) {
                                                   if (key == PropertyValue("theme")) themeArrived = true;
                                               }
                                               arrived.notify_all();
                                           });
        ASSERT_TRUE(b->startWatching(std::chrono::hours(1)));
        if (!c.replace(*this)) {
            std::printf("skipped \"%s\": %s\n", c.name, std::strerror(errno));
            b->setFolder(std::nullopt);
            center.removeObserver(watching);
            continue;
        }
        clock += 10;
        auto a = computer("a");
        a->setObject("theme", PropertyValue("theme of " + std::string(c.name)));
        {
            std::unique_lock lock(mutex);
            // A safety net for a broken watch, not a timing assertion.
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return themeArrived; });
        }
        b->setFolder(std::nullopt);  // stops the watch
        EXPECT_TRUE(themeArrived);
        center.removeObserver(watching);
    }
    umount2(folder.c_str(), MNT_DETACH);
}

// In the application no caller (the main thread) ever waits on the folder:
// with the share hanging (every access to it blocks), reads, writes,
// synchronize() and isAvailable() answer at once from what is known; what
// was written reaches the folder once it answers again, and what the first
// look finds is announced.
TEST_F(SyncFolder, InTheBackgroundNoCallerWaitsOnAHungFolder) {
    computer("b")->setObject("theme", PropertyValue("light"));
    std::mutex mutex;
    std::condition_variable resumed;
    bool hanging = true;
    auto hang = [&] {
        std::unique_lock lock(mutex);
        resumed.wait(lock, [&] { return !hanging; });
    };
    FileCloudKeyValueStore a(folder, center, {"a", dir / "state-a", [this] { return clock.load(); }},
                             FileCloudKeyValueStore::Threading::background, hang);
    EXPECT_FALSE(a.isAvailable()) << "not looked at yet";
    clock += 10;
    a.setObject("accentColor", PropertyValue("mint"));
    EXPECT_EQ(a.objectForKey("accentColor"), PropertyValue("mint"));
    EXPECT_FALSE(a.synchronize());
    EXPECT_TRUE(a.hasUnwrittenChanges());
    EXPECT_FALSE(fs::exists(folder / "wordlark-settings-a.json"));
    {
        std::lock_guard lock(mutex);
        hanging = false;
    }
    resumed.notify_all();
    a.waitUntilIdle();
    EXPECT_TRUE(a.isAvailable());
    EXPECT_FALSE(a.hasUnwrittenChanges());
    EXPECT_EQ(a.objectForKey("theme"), PropertyValue("light"));
    EXPECT_EQ(announced[&a], std::vector<std::string>{"theme"});
    EXPECT_EQ(computer("c")->dictionaryRepresentation(),
              (PropertyDictionary{{"theme", PropertyValue("light")}, {"accentColor", PropertyValue("mint")}}));
}

// At launch the application's store knows only its cache until the folder
// answers: the sync applies nothing it does not know, and what another
// computer changed meanwhile arrives once the folder has been read.
TEST_F(SyncFolder, AtLaunchWhatTheFolderHoldsBeyondTheCacheArrivesOnceItIsRead) {
    computer("a")->setObject("theme", PropertyValue("dark"));  // the last run: the cache knows "dark"
    clock += 10;
    computer("b")->setObject("theme", PropertyValue("light"));  // changed elsewhere meanwhile

    testing::VirtualDispatcher dispatcher;
    MemoryDefaultsStore local(center);
    local.setBool(keys::iCloudSyncEnabled, true);
    local.setString(keys::theme, "dark");
    local.setString(keys::listeningLabel, "Mine");
    std::mutex mutex;
    std::condition_variable resumed;
    bool hanging = true;
    FileCloudKeyValueStore a(
        folder, center, {"a", dir / "state-a", [this] { return clock.load(); }},
        FileCloudKeyValueStore::Threading::background, [&] {
            std::unique_lock lock(mutex);
            resumed.wait(lock, [&] { return !hanging; });
        });
    testing::CapturingUnifiedLog log;
    iCloudSyncService sync(dispatcher.mainQueue(), center, local, a, log);
    sync.start();
    dispatcher.runUntilIdle();
    EXPECT_EQ(local.stringForKey(keys::theme), "dark");
    {
        std::lock_guard lock(mutex);
        hanging = false;
    }
    resumed.notify_all();
    a.waitUntilIdle();
    dispatcher.runUntilIdle();
    EXPECT_EQ(local.stringForKey(keys::theme), "light");
    EXPECT_EQ(local.stringForKey(keys::listeningLabel), "Mine");
}

TEST(SyncComputerId, IsMadeOnceAndKept) {
    testing::TempDir dir;
    auto first = syncfolder::loadOrCreateComputerId(dir / "state/computer-id");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(syncfolder::loadOrCreateComputerId(dir / "state/computer-id"), first);
    testing::TempDir other;
    EXPECT_NE(syncfolder::loadOrCreateComputerId(other / "computer-id"), first);
}

}  // namespace
}  // namespace wordlark

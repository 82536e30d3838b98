/*
 * Runs the sync service between an in-memory local store and an in-memory cloud store, and checks
 * which keys cross in either direction, which removals are honoured and what is logged. Both
 * stores and the service share one notification center, and the service does its work on a virtual
 * main queue. A test therefore makes a change, calls runUntilIdle() and only then looks at the
 * stores; pushAll() and hasCloudData() are checked without turning the queue.
 */
#include "preferences/ICloudSyncService.h"

#include "preferences/MemoryDefaultsStore.h"
#include "preferences/Preferences.h"
#include "support/Capture.h"
#include "support/MemoryCloudStore.h"
#include "support/VirtualDispatcher.h"

#include <gtest/gtest.h>

namespace wordlark {
namespace {

// Member order matters: members are built from top to bottom and destroyed in reverse, so sync is
// built after the queue, center, stores and log it is given and goes away before them. The token
// comes after the counter its handler increments.
struct SyncFixture : ::testing::Test {
    testing::VirtualDispatcher dispatcher;
    NotificationCenter center;
    MemoryDefaultsStore local{center};
    testing::MemoryCloudStore cloud{center};
    testing::CapturingUnifiedLog log;
    iCloudSyncService sync{dispatcher.mainQueue(), center, local, cloud, log};
    int appliedNotices = 0;
    NotificationCenter::TokenPtr token = center.addObserver(
        notifications::cloudSyncDidApplyRemoteChanges, nullptr, [this](const Notification&) { ++appliedNotices; });

    // The value carries the key's name, such as "local-theme", so an untouched key can be told
    // from one that was overwritten. Boolean keys get a string too, which is enough for tests that
    // compare raw values.
    void setEverySyncedKeyLocally() {
        for (auto key : keys::synced) local.setString(key, "local-" + std::string(key));
    }
    // Matches a fragment, and only in the iCloudSync category, so the same words logged under
    // another category do not count.
    bool logged(std::string_view fragment) const {
        for (auto& m : log.messages()) {
            if (m.category == "iCloudSync" && m.message.find(fragment) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(SyncFixture, PushAllCopiesLocalKeysUpAndRemovesTheOnesAbsentLocally) {
    local.setString(keys::theme, "light");
    local.setBool(keys::soundsEnabled, false);
    local.setBool(keys::iCloudSyncEnabled, true);  // local only: never pushed
    // Present in the cloud but not locally, so the push has to remove it. The exact comparison
    // below fails if it stays, or if iCloudSyncEnabled goes up.
    cloud.setObject(keys::accentColor, PropertyValue("rose"));
    sync.pushAll();
    EXPECT_EQ(cloud.dictionaryRepresentation(),
              (PropertyDictionary{{"theme", PropertyValue("light")}, {"soundsEnabled", PropertyValue(false)}}));
    EXPECT_GE(cloud.synchronizeCalls, 1);
}

TEST_F(SyncFixture, HasCloudDataLooksOnlyAtSyncedKeys) {
    // A key outside keys::synced must not be taken for earlier sync data.
    cloud.setObject("somethingElse", PropertyValue(1));
    EXPECT_FALSE(sync.hasCloudData());
    EXPECT_TRUE(logged("The synced folder has no synced keys yet"));
    cloud.setObject(keys::overlayPosition, PropertyValue("center"));
    EXPECT_TRUE(sync.hasCloudData());
    EXPECT_TRUE(logged("synced folder has prior data for key=overlayPosition"));
}

// Keys the synced store has no entry for (never synced, or set here while
// Wordlark was not running) stay as they are; only a removal recorded in
// the store removes a key.
TEST_F(SyncFixture, PullingRemovesOnlyKeysTheCloudHoldsARemovalFor) {
    setEverySyncedKeyLocally();
    local.setBool(keys::iCloudSyncEnabled, true);
    cloud.setObject(keys::theme, PropertyValue("light"));
    // Setting the key and then removing it leaves a removal on record, which differs from a key
    // the cloud never held.
    cloud.setObject(keys::selectedLanguageCode, PropertyValue("de"));
    cloud.removeObjectForKey(keys::selectedLanguageCode);
    // Taken before the pull and then edited by exactly two changes, so the comparison also shows
    // that the other synced keys and the sync switch were left alone.
    auto expected = local.dictionaryRepresentation();
    sync.pullAll();
    EXPECT_EQ(local.stringForKey(keys::theme), "local-theme");  // not before the main queue turns
    dispatcher.runUntilIdle();
    expected["theme"] = PropertyValue("light");
    expected.erase("selectedLanguageCode");
    EXPECT_EQ(local.dictionaryRepresentation(), expected);
    EXPECT_EQ(Preferences(local).listeningLabel(), "local-listeningLabel");
    EXPECT_EQ(appliedNotices, 1);
    EXPECT_TRUE(logged("applied 2 key(s) from synced folder: theme, selectedLanguageCode"));
}

// A synced folder that is not mounted knows nothing: its missing keys are
// not removals, at launch or when a change is announced.
TEST_F(SyncFixture, AnUnavailableCloudRemovesNothingLocally) {
    setEverySyncedKeyLocally();
    local.setBool(keys::iCloudSyncEnabled, true);
    const auto before = local.dictionaryRepresentation();
    cloud.available = false;
    sync.start();
    dispatcher.runUntilIdle();
    // Names theme as removed while the store is unavailable; the local value must survive this as
    // well as the pull at launch.
    cloud.simulateRemoteChange({}, {std::string(keys::theme)});
    dispatcher.runUntilIdle();
    EXPECT_EQ(local.dictionaryRepresentation(), before);
    EXPECT_EQ(appliedNotices, 0);
}

TEST_F(SyncFixture, LaunchWithSyncOnLetsTheCloudWinAndThenMirrorsBothWays) {
    local.setBool(keys::iCloudSyncEnabled, true);
    // Both sides hold this key with different values, so the result shows which side wins at
    // launch.
    local.setString(keys::listeningLabel, "Mine");
    cloud.setObject(keys::listeningLabel, PropertyValue("Theirs"));
    sync.start();
    dispatcher.runUntilIdle();
    EXPECT_TRUE(logged("start: enabled=true syncedFolderAvailable=true"));
    EXPECT_EQ(local.stringForKey(keys::listeningLabel), "Theirs");
    // Applying remote values does not echo them back as a push.
    EXPECT_FALSE(logged("pushed"));

    local.setString(keys::theme, "dark");
    dispatcher.runUntilIdle();
    EXPECT_EQ(cloud.objectForKey(keys::theme), PropertyValue("dark"));
    EXPECT_TRUE(logged("pushed 1 key(s) to synced folder: theme synchronize=true"));

    cloud.simulateRemoteChange({{"accentColor", PropertyValue("mint")}});
    dispatcher.runUntilIdle();
    EXPECT_EQ(local.stringForKey(keys::accentColor), "mint");
    EXPECT_TRUE(logged("remote change: reason=0 keys=accentColor"));
}

TEST_F(SyncFixture, RemoteChangeOfForeignKeysChangesAndPostsNothing) {
    local.setBool(keys::iCloudSyncEnabled, true);
    sync.start();
    dispatcher.runUntilIdle();
    auto before = local.dictionaryRepresentation();
    // Starting may already have posted a notice, so the count is compared with its value here and
    // not with zero.
    int noticesBefore = appliedNotices;
    // iCloudSyncEnabled is a local-only key: a false coming from elsewhere must not switch sync
    // off on this computer.
    cloud.simulateRemoteChange({{"iCloudSyncEnabled", PropertyValue(false)}, {"unrelated", PropertyValue(3)}});
    dispatcher.runUntilIdle();
    EXPECT_EQ(local.dictionaryRepresentation(), before);
    EXPECT_EQ(appliedNotices, noticesBefore);
}

TEST_F(SyncFixture, WithSyncOffNothingFlowsUntilObservingBegins) {
    sync.start();  // disabled
    dispatcher.runUntilIdle();
    EXPECT_FALSE(sync.isObserving());
    local.setString(keys::theme, "light");
    cloud.simulateRemoteChange({{"outputMode", PropertyValue("clipboard")}});
    dispatcher.runUntilIdle();
    EXPECT_FALSE(cloud.objectForKey(keys::theme));
    EXPECT_FALSE(local.objectForKey(keys::outputMode));

    // Stopping has to undo the observing just begun: the change to "dark" is made afterwards and
    // must not reach the cloud, even once the queue has run dry.
    sync.beginObserving();
    sync.stopObserving();
    local.setString(keys::theme, "dark");
    dispatcher.runUntilIdle();
    EXPECT_FALSE(cloud.objectForKey(keys::theme));
}

TEST_F(SyncFixture, RemovedRemoteKeyIsRemovedLocally) {
    local.setBool(keys::iCloudSyncEnabled, true);
    local.setString(keys::theme, "light");
    // Both sides agree at launch, so only the later removal can explain the missing local key.
    cloud.setObject(keys::theme, PropertyValue("light"));
    sync.start();
    dispatcher.runUntilIdle();
    cloud.simulateRemoteChange({}, {"theme"});
    dispatcher.runUntilIdle();
    EXPECT_FALSE(local.objectForKey(keys::theme));
}

}  // namespace
}  // namespace wordlark

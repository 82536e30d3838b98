#pragma once
// Mirrors the synced preference keys between the local store and the
// synced key-value store: local changes are pushed as they happen, changes
// from other computers are applied as they arrive, and at launch (with sync
// on) the synced store wins. Absence there is never removal: a key the
// synced store has no entry for stays as it is locally; only a removal
// recorded in the store (a tombstone) removes it. While the synced store is
// unavailable nothing is applied from it.
//
// Threading: every operation runs on the main queue, except the remote
// change handler, which runs on the thread that posts the store's
// external-change notification and hands over to the main queue.

#include "dispatch/Lifetime.h"
#include "dispatch/NotificationCenter.h"
#include "dispatch/Queue.h"
#include "platform/CloudKeyValueStore.h"
#include "platform/DefaultsStore.h"
#include "platform/UnifiedLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace wordlark {

class iCloudSyncService {
public:
    iCloudSyncService(dispatch::Queue& mainQueue, NotificationCenter& center, DefaultsStore& defaults,
                      CloudKeyValueStore& kvs, UnifiedLog& log);
    ~iCloudSyncService();
    iCloudSyncService(const iCloudSyncService&) = delete;
    iCloudSyncService& operator=(const iCloudSyncService&) = delete;

    void start();
    bool hasCloudData();
    void pushAll();
    void pullAll();
    void beginObserving();
    void stopObserving();

    bool isObserving() const { return defaultsObserver_ != nullptr; }
    bool isCloudAvailable() { return kvs_.isAvailable(); }
    // Synchronises the synced store (the settings window does this when
    // sync is switched on).
    bool synchronize() { return kvs_.synchronize(); }

private:
    void pushChanges();
    void handleRemoteChange(const Notification& note);
    void applyRemote(const std::vector<std::string>& keys);
    bool readApplyingFlag();
    void setApplyingFlag(bool on);

    dispatch::Queue& mainQueue_;
    NotificationCenter& center_;
    DefaultsStore& defaults_;
    CloudKeyValueStore& kvs_;
    Logger log_;
    // Guards isApplyingRemoteChanges_ (what a serial coordination queue
    // does with synchronous blocks).
    std::mutex coordination_;
    bool isApplyingRemoteChanges_ = false;
    NotificationCenter::TokenPtr defaultsObserver_;
    NotificationCenter::TokenPtr kvsObserver_;
    dispatch::Lifetime lifetime_;  // last: dies first
};

}  // namespace wordlark

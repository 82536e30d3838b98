#include "preferences/ICloudSyncService.h"

#include "common/Log.h"
#include "preferences/Preferences.h"

#include <algorithm>

namespace wordlark {

namespace {

std::string joined(const std::vector<std::string>& keys) {
    std::string out;
    for (auto& key : keys) {
        if (!out.empty()) out += ", ";
        out += key;
    }
    return out;
}

// Two stores differ on a key unless both lack it or both hold equal values.
bool differs(const std::optional<PropertyValue>& a, const std::optional<PropertyValue>& b) {
    if (!a && !b) return false;
    if (a && b) return *a != *b;
    return true;
}

}  // namespace

iCloudSyncService::iCloudSyncService(dispatch::Queue& mainQueue, NotificationCenter& center,
                                     DefaultsStore& defaults, CloudKeyValueStore& kvs, UnifiedLog& log)
    : mainQueue_(mainQueue), center_(center), defaults_(defaults), kvs_(kvs), log_(log, "iCloudSync") {}

iCloudSyncService::~iCloudSyncService() { stopObserving(); }

bool iCloudSyncService::readApplyingFlag() {
    std::lock_guard lock(coordination_);
    return isApplyingRemoteChanges_;
}

void iCloudSyncService::setApplyingFlag(bool on) {
    std::lock_guard lock(coordination_);
    isApplyingRemoteChanges_ = on;
}

void iCloudSyncService::start() {
    Preferences prefs(defaults_);
    log_.info(logConcat("start: enabled=", prefs.iCloudSyncEnabled(), " iCloudAvailable=", kvs_.isAvailable()));
    log_.info(logConcat("initial synchronize() returned ", kvs_.synchronize()));
    if (prefs.iCloudSyncEnabled()) {
        beginObserving();
        pullAll();
    }
}

bool iCloudSyncService::hasCloudData() {
    kvs_.synchronize();
    for (auto key : keys::synced) {
        if (kvs_.objectForKey(key)) {
            log_.info(logConcat("iCloud has prior data for key=", key));
            return true;
        }
    }
    log_.info(logConcat("iCloud KVS has no synced keys yet"));
    return false;
}

void iCloudSyncService::pushAll() {
    for (auto key : keys::synced) {
        if (auto value = defaults_.objectForKey(key)) kvs_.setObject(key, *value);
        else kvs_.removeObjectForKey(key);
    }
    kvs_.synchronize();
}

void iCloudSyncService::pullAll() {
    mainQueue_.async(lifetime_.guard([this] {
        applyRemote(std::vector<std::string>(keys::synced.begin(), keys::synced.end()));
    }));
}

void iCloudSyncService::beginObserving() {
    stopObserving();
    defaultsObserver_ = center_.addObserver(notifications::defaultsDidChange, &mainQueue_,
                                            lifetime_.guard([this](const Notification& note) {
                                                if (note.object == &defaults_) pushChanges();
                                            }));
    kvsObserver_ = center_.addObserver(notifications::cloudStoreDidChangeExternally, nullptr,
                                       lifetime_.guard([this](const Notification& note) {
                                           if (note.object == &kvs_) handleRemoteChange(note);
                                       }));
}

void iCloudSyncService::stopObserving() {
    if (defaultsObserver_) center_.removeObserver(defaultsObserver_);
    if (kvsObserver_) center_.removeObserver(kvsObserver_);
    defaultsObserver_.reset();
    kvsObserver_.reset();
}

void iCloudSyncService::pushChanges() {
    if (readApplyingFlag()) return;
    std::vector<std::string> pushed;
    for (auto key : keys::synced) {
        auto local = defaults_.objectForKey(key);
        if (!differs(local, kvs_.objectForKey(key))) continue;
        if (local) kvs_.setObject(key, *local);
        else kvs_.removeObjectForKey(key);
        pushed.emplace_back(key);
    }
    if (pushed.empty()) return;
    bool synchronized = kvs_.synchronize();
    log_.info(logConcat("pushed ", static_cast<long>(pushed.size()), " key(s) to iCloud: ", joined(pushed),
                        " synchronize=", synchronized));
}

void iCloudSyncService::handleRemoteChange(const Notification& note) {
    long reason = -1;
    if (auto it = note.userInfo.find("reason"); it != note.userInfo.end()) {
        reason = static_cast<long>(it->second.asInteger().value_or(-1));
    }
    std::vector<std::string> changed;
    if (auto it = note.userInfo.find("changedKeys"); it != note.userInfo.end() && it->second.isArray()) {
        for (auto& key : *it->second.asArray()) {
            if (key.isString()) changed.push_back(*key.asString());
        }
    }
    log_.info(logConcat("remote change: reason=", reason, " keys=", joined(changed)));
    std::vector<std::string> synced;
    for (auto& key : changed) {
        if (std::find(keys::synced.begin(), keys::synced.end(), key) != keys::synced.end()) synced.push_back(key);
    }
    if (synced.empty()) return;
    mainQueue_.async(lifetime_.guard([this, synced] { applyRemote(synced); }));
}

void iCloudSyncService::applyRemote(const std::vector<std::string>& keys) {
    // An unavailable store (the synced folder is not mounted) knows nothing
    // for certain: its missing keys are no removals.
    if (!kvs_.isAvailable()) {
        log_.info(logConcat("synced store unavailable: nothing applied"));
        return;
    }
    setApplyingFlag(true);
    std::vector<std::string> applied;
    for (auto& key : keys) {
        auto remote = kvs_.objectForKey(key);
        // No entry at all is no removal: only a tombstone removes a local
        // key (a key no computer has synced yet, or one set here while
        // Wordlark was not running, stays).
        if (!remote && !kvs_.isRemoved(key)) continue;
        if (!differs(remote, defaults_.objectForKey(key))) continue;
        defaults_.setObject(key, remote);
        applied.push_back(key);
    }
    if (!applied.empty()) {
        log_.info(logConcat("applied ", static_cast<long>(applied.size()), " key(s) from iCloud: ", joined(applied)));
        center_.post(notifications::cloudSyncDidApplyRemoteChanges);
    }
    setApplyingFlag(false);
}

}  // namespace wordlark

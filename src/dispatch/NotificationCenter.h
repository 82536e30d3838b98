#pragma once
// Named notifications with optional user info, posted by one part of the
// system and observed by others.
//
// Thread safety: every operation may be called from any thread. An observer
// registered with a queue is called on that queue; one registered without a
// queue is called on the posting thread, before post() returns. Removing an
// observer guarantees no later call is started for it (a call already
// running on another thread finishes). A token may still be removed after
// its centre has been destroyed (an observer that outlives the centre at
// shutdown): removal then only stops the token.

#include "common/PropertyValue.h"
#include "dispatch/Queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wordlark {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, when it says so
    PropertyDictionary userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // The very object returned is what removeObserver takes.
    class Token;
    using TokenPtr = std::shared_ptr<Token>;

    TokenPtr addObserver(std::string name, dispatch::Queue* queue, Observer observer);
    // Needs only the token, so it is safe after the centre is gone.
    static void removeObserver(const TokenPtr& token);

    void post(std::string name, const void* object = nullptr, PropertyDictionary userInfo = {});

private:
    struct Registry {
        std::mutex mutex;
        std::vector<TokenPtr> observers;
    };

public:
    class Token {
    public:
        const std::string& name() const { return name_; }

    private:
        friend class NotificationCenter;
        std::string name_;
        dispatch::Queue* queue_ = nullptr;
        Observer observer_;
        std::atomic<bool> active_{true};
        std::weak_ptr<Registry> registry_;
    };

private:
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

// Names of the notifications the system posts.
namespace notifications {
inline constexpr const char* defaultsDidChange = "wordlarkDefaultsDidChange";
inline constexpr const char* didTranscribe = "wordlarkDidTranscribe";
inline constexpr const char* modelLoaded = "wordlarkModelLoaded";
inline constexpr const char* modelLoadFailed = "wordlarkModelLoadFailed";
inline constexpr const char* microphoneGranted = "wordlarkMicrophoneGranted";
inline constexpr const char* inputMonitoringGranted = "wordlarkInputMonitoringGranted";
inline constexpr const char* accessibilityGranted = "wordlarkAccessibilityGranted";
inline constexpr const char* openSettingsTab = "wordlarkOpenSettingsTab";
inline constexpr const char* cloudSyncDidApplyRemoteChanges = "iCloudSyncServiceDidApplyRemoteChanges";
inline constexpr const char* cloudStoreDidChangeExternally = "wordlarkCloudStoreDidChangeExternally";
}  // namespace notifications

}  // namespace wordlark

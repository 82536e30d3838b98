#pragma once
// Microphone authorisation. The numeric values are the platform's status
// codes and appear in log lines; soundServerUnreachable (4) is ours: the
// sound server does not answer, so there is nothing to grant, only a
// service to start.

#include <functional>

namespace wordlark {

enum class AuthorizationStatus {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
    soundServerUnreachable = 4,
};

class MediaAuthorization {
public:
    virtual ~MediaAuthorization() = default;
    virtual AuthorizationStatus microphoneStatus() = 0;
    // `completion` receives whether access was granted, on any thread.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;
};

}  // namespace wordlark

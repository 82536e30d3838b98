#pragma once
// Microphone access on the Linux desktop: there is no permission prompt
// outside a sandbox portal, so access is granted (3) exactly when the sound
// server can be reached; otherwise the server is reported unreachable (4),
// never denied: there is no setting the user could change.
//
// Threading: may block for a connection attempt; call it off the real-time
// thread. The request's completion runs on the calling thread.

#include "platform/MediaAuthorization.h"
#include "platform/linux/PulseContext.h"

#include <memory>

namespace wordlark {

class PulseMediaAuthorization final : public MediaAuthorization {
public:
    explicit PulseMediaAuthorization(std::shared_ptr<PulseContext> context) : context_(std::move(context)) {}

    AuthorizationStatus microphoneStatus() override {
        return context_->connect() ? AuthorizationStatus::authorized
                                   : AuthorizationStatus::soundServerUnreachable;
    }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override {
        const bool granted = context_->connect();
        if (completion) completion(granted);
    }

private:
    std::shared_ptr<PulseContext> context_;
};

}  // namespace wordlark

#include "dispatch/NotificationCenter.h"

#include <algorithm>

namespace wordlark {

NotificationCenter::TokenPtr NotificationCenter::addObserver(std::string name, dispatch::Queue* queue,
                                                             Observer observer) {
    auto token = std::make_shared<Token>();
    token->name_ = std::move(name);
    token->queue_ = queue;
    token->observer_ = std::move(observer);
    token->registry_ = registry_;
    std::lock_guard lock(registry_->mutex);
    registry_->observers.push_back(token);
    return token;
}

void NotificationCenter::removeObserver(const TokenPtr& token) {
    if (!token) return;
    token->active_.store(false);
    auto registry = token->registry_.lock();
    if (!registry) return;
    std::lock_guard lock(registry->mutex);
    std::erase(registry->observers, token);
}

void NotificationCenter::post(std::string name, const void* object, PropertyDictionary userInfo) {
    auto note = std::make_shared<const Notification>(Notification{std::move(name), object, std::move(userInfo)});
    std::vector<TokenPtr> targets;
    {
        std::lock_guard lock(registry_->mutex);
        for (auto& token : registry_->observers) {
            if (token->name_ == note->name) targets.push_back(token);
        }
    }
    for (auto& token : targets) {
        if (token->queue_) {
            token->queue_->async([token, note] {
                if (token->active_.load()) token->observer_(*note);
            });
        } else if (token->active_.load()) {
            token->observer_(*note);
        }
    }
}

}  // namespace wordlark

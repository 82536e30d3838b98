#include "platform/linux/PulseContext.h"

#include <algorithm>
#include <cstring>

namespace wordlark {

namespace {

struct Deadline {
    PulseContext* owner;
    bool passed = false;
};

void deadlineCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    deadline->owner->signal();
}

}  // namespace

PulseContext::PulseContext(std::string applicationName) : applicationName_(std::move(applicationName)) {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ && pa_threaded_mainloop_start(mainloop_) < 0) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

PulseContext::~PulseContext() {
    if (!mainloop_) return;
    {
        Lock lock(*this);
        cancelRetry();
        dropContext();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

PulseContext::Lock::Lock(PulseContext& owner) : owner_(owner), locked_(owner.mainloop_ && !owner.inServerThread()) {
    if (locked_) pa_threaded_mainloop_lock(owner_.mainloop_);
}

PulseContext::Lock::~Lock() {
    if (locked_) pa_threaded_mainloop_unlock(owner_.mainloop_);
}

bool PulseContext::inServerThread() const { return mainloop_ && pa_threaded_mainloop_in_thread(mainloop_); }

void PulseContext::signal() {
    if (mainloop_) pa_threaded_mainloop_signal(mainloop_, 0);
}

pa_context* PulseContext::context() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

void PulseContext::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    wasReady_ = false;
}

bool PulseContext::connect() {
    if (!mainloop_ || inServerThread()) return false;
    Lock lock(*this);
    // Another thread may be connecting right now (the lock is let go while
    // waiting for the server): wait for its outcome instead.
    while (connecting_) pa_threaded_mainloop_wait(mainloop_);
    if (context()) return true;
    connecting_ = true;
    const bool connected = connectLocked();
    connecting_ = false;
    pa_threaded_mainloop_signal(mainloop_, 0);
    return connected;
}

bool PulseContext::connectLocked() {
    cancelRetry();
    // A background attempt may be under way: wait for its outcome rather
    // than starting over.
    const bool underWay = context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    if (!underWay && !beginConnecting()) {
        lost_ = true;
        scheduleRetry();
        return false;
    }
    waitUntil([this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!context()) {
        dropContext();
        lost_ = true;
        scheduleRetry();
        return false;
    }
    return true;
}

bool PulseContext::beginConnecting() {
    dropContext();
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, applicationName_.c_str());
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), applicationName_.c_str(),
                                            properties);
    pa_proplist_free(properties);
    if (!context_) return false;
    pa_context_set_state_callback(context_, &PulseContext::stateCallback, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

void PulseContext::becameReady() {
    wasReady_ = true;
    retryDelay_ = firstRetryDelay;
    cancelRetry();
    pa_context_set_subscribe_callback(context_, &PulseContext::subscribeCallback, this);
    // Neither request is waited for: the server answers requests in order,
    // so whatever a caller asks after connect() sees both done.
    if (pa_operation* op = pa_context_subscribe(
            context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr)) {
        pa_operation_unref(op);
    }
    // Remember the default source, to tell later changes apart.
    if (pa_operation* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                auto* self = static_cast<PulseContext*>(userdata);
                self->defaultSourceName_ = info && info->default_source_name ? info->default_source_name : "";
                self->signal();
            },
            this)) {
        pa_operation_unref(op);
    }
    if (lost_) {
        lost_ = false;
        publishEvent(PulseEvent::reconnected, PA_INVALID_INDEX);
    }
}

void PulseContext::scheduleRetry() {
    if (retryEvent_ || !mainloop_) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(retryDelay_ * PA_USEC_PER_SEC));
    retryEvent_ = api->time_new(api, &when, &PulseContext::retryCallback, this);
    retryDelay_ = std::min(retryDelay_ * 2, longestRetryDelay);
}

void PulseContext::cancelRetry() {
    if (!retryEvent_) return;
    pa_threaded_mainloop_get_api(mainloop_)->time_free(retryEvent_);
    retryEvent_ = nullptr;
}

void PulseContext::retryCallback(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    api->time_free(event);
    self->retryEvent_ = nullptr;
    // A caller of connect() is connecting right now, or it already has.
    if (self->connecting_ || self->context()) return;
    if (!self->beginConnecting()) self->scheduleRetry();
}

bool PulseContext::queryDefaultSourceName(std::string& name) {
    name.clear();
    if (!context()) return false;
    struct Query {
        PulseContext* owner;
        std::string name;
    } query{this, {}};
    const bool answered = await(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* q = static_cast<Query*>(userdata);
            if (info && info->default_source_name) q->name = info->default_source_name;
            q->owner->signal();
        },
        &query));
    name = std::move(query.name);
    return answered;
}

bool PulseContext::waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    if (done()) return true;
    if (!context_) return false;
    Deadline deadline{this};
    pa_time_event* event = pa_context_rttime_new(
        context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutSeconds * PA_USEC_PER_SEC), deadlineCallback,
        &deadline);
    while (!done() && !deadline.passed) pa_threaded_mainloop_wait(mainloop_);
    if (event) pa_threaded_mainloop_get_api(mainloop_)->time_free(event);
    return done();
}

bool PulseContext::await(pa_operation* op) {
    if (!op) return false;
    waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    const bool finished = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished;
}

int PulseContext::addEventHandler(EventHandler handler) {
    Lock lock(*this);
    const int token = nextToken_++;
    handlers_.emplace_back(token, std::move(handler));
    return token;
}

void PulseContext::removeEventHandler(int token) {
    Lock lock(*this);
    std::erase_if(handlers_, [token](const auto& entry) { return entry.first == token; });
}

void PulseContext::publishEvent(PulseEvent event, std::uint32_t index) {
    for (auto& [token, handler] : handlers_) handler(event, index);
}

void PulseContext::stateCallback(pa_context* context, void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    if (context != self->context_) return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        self->becameReady();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        if (self->wasReady_) {
            self->wasReady_ = false;
            self->publishEvent(PulseEvent::connectionLost, PA_INVALID_INDEX);
        }
        self->lost_ = true;
        // A waiting connect() schedules the retry itself.
        if (!self->connecting_) self->scheduleRetry();
    }
    self->signal();
}

void PulseContext::subscribeCallback(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                     void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
        if (kind == PA_SUBSCRIPTION_EVENT_NEW) self->publishEvent(PulseEvent::sourceAdded, index);
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) self->publishEvent(PulseEvent::sourceRemoved, index);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
        // Which server setting changed is not said: compare the default
        // source with the one last seen.
        if (pa_operation* op = pa_context_get_server_info(context, &PulseContext::serverInfoCallback, self)) {
            pa_operation_unref(op);
        }
    }
}

void PulseContext::serverInfoCallback(pa_context*, const pa_server_info* info, void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    if (!info) return;
    const std::string name = info->default_source_name ? info->default_source_name : "";
    if (name == self->defaultSourceName_) return;
    self->defaultSourceName_ = name;
    self->publishEvent(PulseEvent::defaultSourceChanged, PA_INVALID_INDEX);
}

}  // namespace wordlark

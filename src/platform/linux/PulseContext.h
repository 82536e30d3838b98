#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// server), shared by the PulseAudio backends: a threaded main loop, a
// context, and the subscription to source and server events.
//
// A lost connection (the server restarted or stopped) is tried again in the
// background, first after half a second, then at growing intervals up to
// five seconds; once it is back, handlers hear `reconnected`. A connect()
// that fails starts the same retries.
//
// Threading: connect(), addEventHandler() and removeEventHandler() may be
// called from any thread except the server thread (PulseAudio's main-loop
// thread). Members marked "(locked)" need a Lock held by the caller. Event
// handlers run on the server thread with the lock held; they must not wait
// for the server.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wordlark {

enum class PulseEvent {
    sourceAdded,
    sourceRemoved,
    defaultSourceChanged,
    connectionLost,  // every source is gone with the connection
    reconnected,     // connected again after a loss or a failed attempt
};

class PulseContext {
public:
    explicit PulseContext(std::string applicationName);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connects, or connects again after the server went away. False when
    // the server cannot be reached within the time-out.
    bool connect();

    class Lock {
    public:
        explicit Lock(PulseContext& owner);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseContext& owner_;
        bool locked_;
    };

    // (locked) The connected context, or null.
    pa_context* context() const;
    // (locked) Waits for `op` to finish, letting the server thread run, and
    // releases it. False when it failed, was cancelled or timed out.
    bool await(pa_operation* op);
    // (locked) Asks the server for the name of its default source (empty
    // when there is none); false when the server did not answer.
    bool queryDefaultSourceName(std::string& name);
    // (locked) Waits until `done()` holds; false on time-out.
    bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = defaultTimeout);
    // Wakes waiters; called from server-thread callbacks.
    void signal();
    bool inServerThread() const;

    using EventHandler = std::function<void(PulseEvent event, std::uint32_t sourceIndex)>;
    // Returns a token for removeEventHandler.
    int addEventHandler(EventHandler handler);
    void removeEventHandler(int token);

    static constexpr double defaultTimeout = 3.0;
    static constexpr double firstRetryDelay = 0.5;
    static constexpr double longestRetryDelay = 5.0;

private:
    static void stateCallback(pa_context* context, void* userdata);
    static void subscribeCallback(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                                  void* userdata);
    static void serverInfoCallback(pa_context* context, const pa_server_info* info, void* userdata);
    static void retryCallback(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when,
                              void* userdata);
    bool connectLocked();
    // Starts connecting without waiting; the state callback takes it from
    // there. False when the attempt could not even start.
    bool beginConnecting();
    // (server thread) The context became ready: subscribe and learn the
    // default source; tells handlers when it follows a loss.
    void becameReady();
    void scheduleRetry();
    void cancelRetry();
    void publishEvent(PulseEvent event, std::uint32_t index);
    void dropContext();

    std::string applicationName_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool wasReady_ = false;
    bool connecting_ = false;
    // Set when the connection was lost or an attempt failed; the next ready
    // context is a reconnection.
    bool lost_ = false;
    pa_time_event* retryEvent_ = nullptr;
    double retryDelay_ = firstRetryDelay;
    std::string defaultSourceName_;
    std::vector<std::pair<int, EventHandler>> handlers_;
    int nextToken_ = 1;
};

}  // namespace wordlark

// wordlarkctl dictation start|stop|toggle|cancel|status: drives the running
// Wordlark through its control interface on the session bus.

#include "Commands.h"
#include "app/ControlInterface.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace wordlark::ctl {

namespace {

// The commands that change the dictation call the method that carries a
// deadline, so that one still queued in a Wordlark that is busy when this
// command gives up does nothing later.
struct Verb {
    std::string_view name;
    const char* method;
    bool withDeadline;
};
constexpr Verb kVerbs[] = {
    {"start", "StartBefore", true},   {"stop", "StopBefore", true}, {"toggle", "ToggleBefore", true},
    {"cancel", "CancelBefore", true}, {"status", "Status", false},
};

// How long Wordlark has to act on a command; its answer then has a further
// second to arrive before this command gives up.
constexpr std::uint64_t kDeadlineMicroseconds = 5'000'000;
constexpr std::uint64_t kCallTimeoutMicroseconds = kDeadlineMicroseconds + 1'000'000;

int usage() {
    std::fprintf(stderr,
                 "usage: wordlarkctl dictation start|stop|toggle|cancel|status\n\n"
                 "  start    as pressing the push-to-talk key (bind it to a key press)\n"
                 "  stop     as releasing it (bind it to the key's release)\n"
                 "  toggle   start when stopped, stop when started (one shortcut)\n"
                 "  cancel   as Esc: drops a dictation that is listening\n"
                 "  status   prints idle, listening or transcribing\n");
    return 2;
}

// Frees what sd-bus handed out, whichever way the command ends.
struct BusCall {
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusCall() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_flush_close_unref(bus);
    }
};

}  // namespace

int runDictation(const Args& args) {
    if (args.size() != 1) return usage();
    const Verb* verb = nullptr;
    for (const auto& v : kVerbs) {
        if (v.name == args[0]) verb = &v;
    }
    if (!verb) return usage();

    BusCall c;
    if (int r = sd_bus_open_user(&c.bus); r < 0) {
        std::fprintf(stderr, "wordlarkctl: no session bus (%s); is Wordlark running in this session?\n",
                     std::strerror(-r));
        return 1;
    }
    const std::string name = controlBusName();
    const std::string path = controlObjectPath();
    int r = sd_bus_message_new_method_call(c.bus, &c.call, name.c_str(), path.c_str(), kControlInterfaceName,
                                           verb->method);
    // Never start a program through bus activation: Wordlark runs or it does not.
    if (r >= 0) r = sd_bus_message_set_auto_start(c.call, 0);
    if (r >= 0 && verb->withDeadline) {
        const std::uint64_t deadline = controlClockMicroseconds() + kDeadlineMicroseconds;
        r = sd_bus_message_append(c.call, "t", deadline);
    }
    if (r >= 0) r = sd_bus_call(c.bus, c.call, kCallTimeoutMicroseconds, &c.error, &c.reply);
    if (r < 0) {
        if (sd_bus_error_has_name(&c.error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
            sd_bus_error_has_name(&c.error, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
            std::fprintf(stderr, "wordlarkctl: Wordlark is not running\n");
        } else if (r == -ETIMEDOUT || sd_bus_error_has_name(&c.error, SD_BUS_ERROR_NO_REPLY) ||
                   sd_bus_error_has_name(&c.error, kControlTooLateError)) {
            std::fprintf(stderr, "wordlarkctl: Wordlark did not answer in time; the command was not carried out\n");
        } else if (sd_bus_error_is_set(&c.error)) {
            std::fprintf(stderr, "wordlarkctl: %s\n", c.error.message ? c.error.message : c.error.name);
        } else {
            std::fprintf(stderr, "wordlarkctl: the call failed (%s)\n", std::strerror(-r));
        }
        return 1;
    }
    if (verb->name == "status") {
        const char* state = nullptr;
        if (sd_bus_message_read(c.reply, "s", &state) < 0 || !state) {
            std::fprintf(stderr, "wordlarkctl: Wordlark answered with no state\n");
            return 1;
        }
        std::printf("%s\n", state);
    }
    return 0;
}

}  // namespace wordlark::ctl

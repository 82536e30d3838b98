#include "platform/linux/AtspiAccessibilityReader.h"

#include "common/Log.h"
#include "platform/linux/AtspiElement.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <vector>

namespace wordlark {

namespace {

constexpr auto kFocusReuseWindow = std::chrono::seconds(2);
constexpr int kWalkBudget = 2000;  // objects looked at per search

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states) return false;
    bool has = atspi_state_set_contains(states, state) && !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
    g_object_unref(states);
    return has;
}

// A focused descendant by the toolkit's own search, when it offers one.
AtspiAccessible* collectionFocused(AtspiAccessible* window) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(window);
    if (!collection) return nullptr;
    AtspiStateSet* states = atspi_state_set_new(nullptr);
    atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_ALL, FALSE);
    GError* error = nullptr;
    GArray* matches =
        atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
    AtspiAccessible* found = nullptr;
    if (matches) {
        for (guint i = 0; i < matches->len; ++i) {
            auto* match = g_array_index(matches, AtspiAccessible*, i);
            if (!found) {
                found = match;
            } else {
                g_object_unref(match);
            }
        }
        g_array_free(matches, TRUE);
    }
    if (error) g_error_free(error);
    g_object_unref(rule);
    g_object_unref(states);
    g_object_unref(collection);
    return found;
}

// Depth-first search of the showing objects under `root` for the focused
// one; containers that manage their descendants (long lists, tables) are
// not entered.
AtspiAccessible* walkFocused(AtspiAccessible* root, int& budget, std::chrono::steady_clock::time_point deadline) {
    std::vector<AtspiAccessible*> stack{static_cast<AtspiAccessible*>(g_object_ref(root))};
    AtspiAccessible* found = nullptr;
    while (!stack.empty()) {
        AtspiAccessible* node = stack.back();
        stack.pop_back();
        if (found || budget-- <= 0 || std::chrono::steady_clock::now() > deadline) {
            g_object_unref(node);
            continue;
        }
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        bool enter = states && !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT) &&
                     !atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS) &&
                     (node == root || atspi_state_set_contains(states, ATSPI_STATE_SHOWING));
        if (states) g_object_unref(states);
        if (focused) {
            found = node;
            continue;
        }
        if (enter) {
            // Pushed in reverse so that the first child is looked at first.
            for (int i = atspiChildCount(node) - 1; i >= 0; --i) {
                if (AtspiAccessible* child = atspiChildAt(node, i)) stack.push_back(child);
            }
        }
        g_object_unref(node);
    }
    return found;
}

}  // namespace

AtspiAccessibilityReader::AtspiAccessibilityReader(int timeoutMilliseconds) : timeout_(timeoutMilliseconds) {
    // Without a session bus libatspi cannot find the accessibility bus.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS") && !g_getenv("AT_SPI_BUS_ADDRESS")) {
        logLine("accessibility: no session bus; the focused field cannot be read");
        return;
    }
    int status = atspi_init();
    initialized_ = status == 0;
    available_ = status == 0 || status == 1;
    if (!available_) {
        logLine("accessibility: the accessibility bus is not reachable (", status, ")");
        return;
    }
    // Enforced from the first call on: a stuck application never stalls a
    // dictation for longer than this.
    atspi_set_timeout(timeoutMilliseconds, -1);
    if (initialized_) connection_ = atspi_get_a11y_bus();
}

AtspiAccessibilityReader::~AtspiAccessibilityReader() {
    if (lastFocused_) g_object_unref(lastFocused_);
    if (initialized_) atspi_exit();
}

bool AtspiAccessibilityReader::busStillThere() {
    // The connection is watched by the GLib main context, so a bus that went
    // away has been noticed by the time the main thread asks.
    if (!connection_ || dbus_connection_get_is_connected(connection_)) return true;
    // libatspi cannot move to a new accessibility bus within one process:
    // started again, it keeps its records of the old bus's applications,
    // whose names the new bus hands out again. Fields stay unread (the text
    // goes in as said) until Wordlark starts again.
    logLine("accessibility: the accessibility bus went away; the text around the cursor is read again after "
            "Wordlark restarts");
    available_ = false;
    if (lastFocused_) g_object_unref(lastFocused_);
    lastFocused_ = nullptr;
    return false;
}

AtspiAccessible* AtspiAccessibilityReader::findFocused() {
    if (!available_ || !busStillThere()) return nullptr;
    auto now = std::chrono::steady_clock::now();
    if (lastFocused_ && now - lastFocusedAt_ < kFocusReuseWindow && hasState(lastFocused_, ATSPI_STATE_FOCUSED)) {
        return static_cast<AtspiAccessible*>(g_object_ref(lastFocused_));
    }
    if (lastFocused_) {
        g_object_unref(lastFocused_);
        lastFocused_ = nullptr;
    }

    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    const guint ownProcess = static_cast<guint>(getpid());
    int budget = kWalkBudget;
    // Each call has its own time-out; the whole search gets one too, so that
    // a stalled application or a registry that is starting over costs the
    // main thread at most about that long.
    const auto deadline = now + timeout_;
    auto inTime = [deadline] { return std::chrono::steady_clock::now() <= deadline; };
    AtspiAccessible* found = nullptr;
    std::vector<AtspiAccessible*> inactiveWindows;

    const int applications = atspiChildCount(desktop);
    for (int a = 0; a < applications && !found && inTime(); ++a) {
        AtspiAccessible* app = atspiChildAt(desktop, a);
        if (!app) continue;
        GError* error = nullptr;
        guint pid = atspi_accessible_get_process_id(app, &error);
        if (error) g_clear_error(&error);
        if (pid == ownProcess) {
            g_object_unref(app);
            continue;
        }
        const int windows = atspiChildCount(app);
        for (int w = 0; w < windows && !found && inTime(); ++w) {
            AtspiAccessible* window = atspiChildAt(app, w);
            if (!window) continue;
            if (hasState(window, ATSPI_STATE_ACTIVE)) {
                found = collectionFocused(window);
                if (!found) found = walkFocused(window, budget, deadline);
                g_object_unref(window);
            } else {
                inactiveWindows.push_back(window);
            }
        }
        g_object_unref(app);
    }
    // Without a window manager no window is active; look at the others.
    for (AtspiAccessible* window : inactiveWindows) {
        if (!found && inTime() && hasState(window, ATSPI_STATE_SHOWING)) found = walkFocused(window, budget, deadline);
        g_object_unref(window);
    }
    g_object_unref(desktop);

    if (found) {
        lastFocused_ = static_cast<AtspiAccessible*>(g_object_ref(found));
        lastFocusedAt_ = now;
    }
    return found;
}

std::shared_ptr<AccessibleElement> AtspiAccessibilityReader::focusedElement() {
    AtspiAccessible* focused = findFocused();
    if (!focused) return nullptr;
    return std::make_shared<AtspiElement>(focused);  // takes the reference
}

std::optional<std::string> AtspiAccessibilityReader::focusedApplicationName() {
    AtspiAccessible* focused = findFocused();
    if (!focused) return std::nullopt;
    GError* error = nullptr;
    AtspiAccessible* app = atspi_accessible_get_application(focused, &error);
    if (error) g_clear_error(&error);
    g_object_unref(focused);
    if (!app) return std::nullopt;
    gchar* name = atspi_accessible_get_name(app, &error);
    if (error) g_clear_error(&error);
    g_object_unref(app);
    if (!name) return std::nullopt;
    std::string out(name);
    g_free(name);
    if (out.empty()) return std::nullopt;
    return out;
}

bool AtspiAccessibilityReader::focusedIsTerminal() {
    AtspiAccessible* focused = findFocused();
    if (!focused) return false;
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(focused, &error);
    bool terminal = !error && role == ATSPI_ROLE_TERMINAL;
    if (error) g_error_free(error);
    g_object_unref(focused);
    return terminal;
}

}  // namespace wordlark

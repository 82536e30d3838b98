#!/usr/bin/env bash
# The real application in a Wayland session: a headless Sway (wlroots) with
# XWayland, its own session bus, accessibility bus and PulseAudio with a pipe
# source playing speech. A native Wayland Qt text field of another process
# holds "Hello world."; `wordlarkctl dictation start/stop` drives a dictation;
# the text must arrive after "Hello world." through the virtual keyboard, and
# the clipboard the user had (set with wl-copy) must come back. Then the same
# with the clipboard output mode: the text must be readable with wl-paste and
# the field left alone. The tray icon must reach the bar's StatusNotifier
# host where the bar has one.
#
# Usage: wayland-system-test.sh WORDLARK WORDLARKCTL TARGET_WINDOW
# Exit status 77: a component is missing (the test is skipped, with a reason).
set -u

wordlark=$1
wordlarkctl=$2
target=$3
text="Testing the Wayland session"

skip() { echo "SKIP: $*"; exit 77; }

fail() {
  echo "FAIL: $*"
  echo "--- wordlark log"; cat "$session/wordlark.log" 2>/dev/null | tail -60
  echo "--- target log"; cat "$session/target.log" 2>/dev/null | tail -20
  echo "--- clipboard: $(in_session wl-paste 2>&1 | head -3)"
  echo "--- focused: $(in_session swaymsg -t get_tree 2>/dev/null | grep -A2 '"focused": true' | grep '"name"' | head -1)"
  echo "--- sway log"; grep -v "DRM\|drm" "$session/sway.log" 2>/dev/null | tail -20
  exit 1
}

for tool in sway wtype wl-copy wl-paste dbus-daemon pulseaudio pactl ffmpeg espeak-ng setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so \
  >/dev/null 2>&1 || skip "Qt's Wayland platform (qt6-wayland) is not installed"

# Sway will not run as root: the session belongs to an unprivileged user.
as_user=()
user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  user=wltest
  id "$user" >/dev/null 2>&1 || useradd -m "$user" >/dev/null 2>&1 || skip "cannot create the user $user"
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
fi

session=$(mktemp -d /tmp/wordlark-wayland-XXXXXX)
chmod 755 "$session"
run="$session/run"
home="$session/home"
mkdir -p "$run" "$home/config/wordlark" "$home/data/Wordlark/Models/test-model" "$home/state"
chmod 700 "$run"
chown -R "$user" "$run" "$home"
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1; done
  [ -n "${pulse_started:-}" ] && in_session pulseaudio --kill >/dev/null 2>&1
  [ -n "${dbus_pid:-}" ] && kill "$dbus_pid" >/dev/null 2>&1
  # wl-copy leaves a process serving the clipboard until the compositor goes;
  # give them a moment to see that before the folder goes.
  for _ in $(seq 1 20); do pgrep -u "$user" -x wl-copy >/dev/null || break; sleep 0.1; done
  rm -rf "$session"
}
trap cleanup EXIT

environment=(XDG_RUNTIME_DIR="$run" HOME="$home" PATH="$PATH" LANG=C.UTF-8
             XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state")
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && environment+=("$name=${!name}")
done
in_session() { "${as_user[@]}" env -i "${environment[@]}" "$@"; }
# Starts a program of the session in the background: its PID (kept for the
# clean-up) is the program's own, setpriv and env only exec into it.
start_in_session() {  # log file, then the command
  local log=$1; shift
  "${as_user[@]}" env -i "${environment[@]}" "$@" </dev/null >"$log" 2>&1 &
  started=$!
  pids+=("$started")
}

# Session bus; accessibility bus (the text field is read through it); sound
# server with a pipe source that speech is played into.
. "$(dirname "$0")/../support/session-pieces.sh"
start_session_bus || skip "$session_problem"
start_accessibility_bus
write_sound_server_config
chown "$user" "$run/test.pa"
start_speaking_microphone "$text" || skip "$session_problem"

# The compositor.
cat >"$session/sway.conf" <<CONF
output HEADLESS-1 resolution 1280x800
xwayland force
exec env > $run/sway.env
bar {
  mode dock
}
CONF
start_in_session "$session/sway.log" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$session/sway.conf"
for _ in $(seq 1 100); do grep -q "^DISPLAY=" "$run/sway.env" 2>/dev/null && break; sleep 0.1; done
grep -q "^WAYLAND_DISPLAY=" "$run/sway.env" 2>/dev/null || skip "sway did not start"
for name in WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP; do
  value=$(sed -n "s/^$name=//p" "$run/sway.env")
  [ -n "$value" ] && environment+=("$name=$value")
done
environment+=(XDG_SESSION_TYPE=wayland)
display=$(sed -n "s/^DISPLAY=//p" "$run/sway.env")
[ -n "$display" ] || skip "sway started no XWayland"
for _ in $(seq 1 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# The session's keyboard. A headless compositor has none, and then every
# wtype run brings the seat its only keyboard: a client is told of it, must
# ask for it and only then gets focus, so paste keys typed before a busy
# target (one just read over the accessibility bus, say) has caught up went
# nowhere. A desktop always has a keyboard: this virtual one stands for it,
# idle for the whole test (it would press Shift after ten minutes).
start_in_session "$session/keyboard.log" wtype -s 600000 -k Shift_L
for _ in $(seq 1 50); do grep -q "keyboard" <(in_session swaymsg -t get_inputs 2>/dev/null) && break; sleep 0.1; done

# The target: the delivery tests' line edit, a native Wayland window here
# (Qt's Wayland platform), holding "Hello world." and printing its text on
# each change. It runs while its standard input stays open.
mkfifo "$session/target.in"
chown "$user" "$session/target.in"
"${as_user[@]}" env -i "${environment[@]}" QT_QPA_PLATFORM=wayland "$target" \
  <"$session/target.in" >"$session/target.log" 2>&1 &
pids+=($!)
exec 7>"$session/target.in"
for _ in $(seq 1 100); do grep -q "^ready" "$session/target.log" && break; sleep 0.1; done
grep -q "^ready" "$session/target.log" || fail "the target window did not start"

# The bar's tray is the session's StatusNotifier host (it owns the watcher).
watcher_items() {
  in_session dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems \
    2>/dev/null
}
tray_host=
for _ in $(seq 1 50); do watcher_items >/dev/null && { tray_host=1; break; }; sleep 0.1; done

# The user's clipboard before dictating.
in_session wl-copy "the user's clipboard" >/dev/null 2>&1 || fail "wl-copy could not set the clipboard"

# Wordlark, set up, with an engine that answers a fixed text.
echo "fixed-text engine" >"$home/data/Wordlark/Models/test-model/ggml-test.bin"
cat >"$home/config/wordlark/preferences.json" <<JSON
{"downloadedModelPath": {"string": "$home/data/Wordlark/Models/test-model"}}
JSON
chown -R "$user" "$home"
start_in_session "$session/wordlark.log" WORDLARK_TEST_ENGINE_TEXT="$text" "$wordlark"
wordlark_pid=$started

wait_for() {  # seconds, then a command; true once the command succeeds
  local seconds=$1; shift
  for _ in $(seq 1 $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
logged() { grep -q "$1" "$session/wordlark.log"; }
state_is() { [ "$(in_session "$wordlarkctl" dictation status 2>/dev/null)" = "$1" ]; }
clipboard_is() { [ "$(in_session wl-paste --no-newline 2>/dev/null)" = "$1" ]; }

wait_for 30 logged "hotkey listener started" || fail "wordlark's key source did not start"
wait_for 30 logged "Whisper model loaded" || fail "wordlark did not load its model"
wait_for 10 logged "Audio subsystem warmed up" || fail "wordlark's microphone did not warm up"
logged "session: Wayland with XWayland (wlroots)" || fail "the session was not told as Wayland with XWayland (wlroots)"
logged "keystrokes: virtual keyboard" || fail "the virtual keyboard was not chosen for the paste keys"
logged "clipboard: data control" || fail "the data-control clipboard was not chosen"
if [ -n "$tray_host" ]; then
  wait_for 10 eval 'watcher_items | grep -q StatusNotifierItem' \
    || fail "the tray icon was not offered to the StatusNotifier host: $(watcher_items | tail -3)"
else
  echo "NOTE: the bar offers no StatusNotifier host (swaybar without its tray): the tray icon is not checked"
fi

dictate() {
  in_session "$wordlarkctl" dictation start || fail "wordlarkctl dictation start failed"
  wait_for 10 state_is listening || fail "no dictation started"
  sleep 2  # two seconds of speech
  in_session "$wordlarkctl" dictation stop || fail "wordlarkctl dictation stop failed"
  wait_for 30 state_is idle || fail "the dictation did not end"
}

# 1. Paste mode: the text lands in the field after "Hello world.".
dictate
wait_for 10 grep -q "^text: Hello world\..*$text" "$session/target.log" \
  || fail "the text did not arrive in the field"
grep "^text:" "$session/target.log" | tail -1
wait_for 10 clipboard_is "the user's clipboard" || fail "the user's clipboard was not restored: $(in_session wl-paste)"
logged "the paste was not fetched" && fail "the paste into the field was not seen being fetched"

# 2. Clipboard mode: the text is on the clipboard, the field unchanged.
before=$(grep -c "^text:" "$session/target.log")
# (The running program sees the file change well within the dictation's two seconds.)
in_session "$wordlarkctl" defaults write outputMode -string clipboard >/dev/null \
  || fail "could not choose the clipboard mode"
dictate
wait_for 10 clipboard_is "$text" || fail "the text is not on the clipboard: $(in_session wl-paste)"
[ "$(grep -c "^text:" "$session/target.log")" = "$before" ] || fail "the clipboard mode changed the field"

# A second start hands over to the running one.
in_session "$wordlark" >"$session/second.log" 2>&1 || fail "the second start failed"
grep -q "already running" "$session/second.log" || fail "the second start did not hand over: $(cat "$session/second.log")"
kill -0 "$wordlark_pid" || fail "the first instance is gone"

# 3. A paste that reaches no field (nothing focused on an empty workspace):
# nobody fetches the text, so it stays on the clipboard instead of being
# restored away, and stays there after wordlark has ended.
in_session "$wordlarkctl" defaults write outputMode -string insert >/dev/null || fail "could not choose the paste mode"
in_session wl-copy "the user's clipboard" >/dev/null 2>&1 || fail "wl-copy could not set the clipboard"
in_session swaymsg workspace 2 >/dev/null || fail "could not switch to an empty workspace"
dictate
wait_for 10 logged "the paste was not fetched" || fail "the missed paste was not noticed"
clipboard_is "$text" || fail "the text did not stay on the clipboard: $(in_session wl-paste)"

kill "$wordlark_pid"
wait "$wordlark_pid"
status=$?
[ "$status" -eq 0 ] || fail "wordlark ended with status $status"
wait_for 5 clipboard_is "$text" || fail "the text left the clipboard with wordlark: $(in_session wl-paste)"
echo "PASS"

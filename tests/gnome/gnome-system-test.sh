#!/usr/bin/env bash
# The real application under GNOME on Wayland: a headless mutter (with
# XWayland, as a GNOME 43 session runs it; without it when asked) with its
# own runtime folder, session bus (started with
# XDG_CURRENT_DESKTOP=GNOME, as a GNOME session starts it), accessibility bus
# and PulseAudio with a pipe source playing speech. A native Wayland GTK 3
# text field of another process holds "Hello world." and has put "the user's
# clipboard" on the clipboard; `wordlarkctl dictation start/stop` drives a
# dictation. The same follows in a GTK 4 field, with text and HTML on the
# clipboard. Wordlark must choose mutter's remote desktop session for the
# keys and the clipboard, the text must arrive after "Hello world.", the
# user's clipboard must come back, and the field must keep the keyboard
# focus throughout. Last, a mutter that refuses the session: Wordlark must
# say so and fall back.
#
# Without XWayland (--no-xwayland) Wordlark's own windows are native Wayland
# toplevels, and mutter gives each the keyboard focus as it maps them: there
# the pill stays off, and the field must keep the focus all the same.
#
# Usage: gnome-system-test.sh WORDLARK WORDLARKCTL GTK3_TARGET [--no-xwayland]
# (the GTK 4 target and the stand-in keyboard are beside GTK3_TARGET)
# Exit status 77: mutter is not installed (the test is skipped).
set -u

wordlark=$1
wordlarkctl=$2
target_dir=$(dirname "$3")
xwayland=1
[ "${4:-}" = "--no-xwayland" ] && xwayland=
keyboard="$target_dir/keyboard.py"
text="Testing the GNOME session"

skip() { echo "SKIP: $*"; exit 77; }

fail() {
  echo "FAIL: $*"
  echo "--- wordlark log"; tail -60 "$session/wordlark.log" 2>/dev/null; [ -n "${WAYLAND_TRACE:-}" ] && grep -E "set_title|set_app_id|get_toplevel|wl_keyboard.*enter|wl_keyboard.*leave" "$session/wordlark.log"
  echo "--- target log"; tail -20 "${target_log:-/dev/null}" 2>/dev/null
  echo "--- mutter log"; tail -20 "$session/mutter.log" 2>/dev/null
  exit 1
}

command -v mutter >/dev/null || skip "mutter is not installed"
/usr/bin/python3 -c "import dbus, gi" 2>/dev/null || fail "python3-dbus or python3-gi is missing"

session=$(mktemp -d /tmp/wordlark-gnome-XXXXXX)
run="$session/run"
home="$session/home"
mkdir -p "$run" "$home/config/wordlark" "$home/data/Wordlark/Models/test-model" "$home/state"
chmod 700 "$run"
pids=()

cleanup() {
  exec 7>&- 8>&- 2>/dev/null
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1; done
  [ -n "${pulse_started:-}" ] && in_session pulseaudio --kill >/dev/null 2>&1
  [ -n "${dbus_pid:-}" ] && kill "$dbus_pid" >/dev/null 2>&1
  rm -rf "$session"
}
trap cleanup EXIT

environment=(XDG_RUNTIME_DIR="$run" HOME="$home" PATH="$PATH" LANG=C.UTF-8 XDG_CURRENT_DESKTOP=GNOME
             XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state")
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  [ -n "${!name:-}" ] && environment+=("$name=${!name}")
done
in_session() { env -i "${environment[@]}" "$@"; }
start_in_session() {  # log file, then the command
  local log=$1; shift
  env -i "${environment[@]}" "$@" </dev/null >"$log" 2>&1 7>&- 8>&- &
  started=$!
  pids+=("$started")
}
wait_for() {  # seconds, then a command; true once the command succeeds
  local seconds=$1; shift
  for _ in $(seq 1 $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Session bus, with the desktop's name in its environment (bus-activated
# services inherit it); accessibility bus; sound server with a pipe source
# that speech is played into.
. "$(dirname "$0")/../support/session-pieces.sh"
start_session_bus || fail "$session_problem"
start_accessibility_bus
write_sound_server_config
start_speaking_microphone "$text" || fail "$session_problem"

# The compositor.
mutter_options=()
[ -n "$xwayland" ] || mutter_options=(--no-x11)
start_in_session "$session/mutter.log" mutter --headless --wayland "${mutter_options[@]}" --virtual-monitor 1280x800
wait_for 10 test -S "$run/wayland-0" || fail "mutter did not start"
if [ -n "$xwayland" ]; then
  # XWayland's display: the one mutter says it took (other X servers may run
  # on this machine).
  x_display() { sed -n 's/.*Using public X11 display :\([0-9]*\),.*/\1/p' "$session/mutter.log" | head -1; }
  wait_for 10 eval '[ -n "$(x_display)" ]' || fail "mutter started no XWayland"
  environment+=(DISPLAY=":$(x_display)" XAUTHORITY="$(ls "$run"/.mutter-Xwaylandauth.*)")
  wait_for 10 test -S "/tmp/.X11-unix/X$(x_display)" || fail "XWayland's socket did not appear"
fi
remote_desktop_up() {
  in_session dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.gnome.Mutter.RemoteDesktop 2>/dev/null | grep -q "boolean true"
}
wait_for 10 remote_desktop_up || fail "mutter offers no remote desktop interface"
environment+=(WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland)

# The desktop's keyboard: headless mutter has none until a virtual one
# exists, and without one no window gets the focus.
mkfifo "$session/keyboard.in"
env -i "${environment[@]}" /usr/bin/python3 "$keyboard" <"$session/keyboard.in" >"$session/keyboard.log" 2>&1 &
pids+=($!)
exec 8>"$session/keyboard.in"
wait_for 10 grep -q "^ready" "$session/keyboard.log" || fail "the stand-in keyboard did not start: $(cat "$session/keyboard.log")"

# A target: a text field of GTK 3 or GTK 4, a native Wayland window of its
# own process, driven through descriptor 7; its lines go to $target_log.
start_target() {  # name, script
  target_log="$session/$1.log"
  [ -e "$session/$1.in" ] || mkfifo "$session/$1.in"
  env -i "${environment[@]}" GDK_BACKEND=wayland /usr/bin/python3 "$2" \
    <"$session/$1.in" >>"$target_log" 2>&1 7>&- 8>&- &
  target_pid=$!
  pids+=("$target_pid")
  exec 7>"$session/$1.in"
  wait_for 10 grep -q "^ready" "$target_log" || fail "the $1 window did not start"
  wait_for 10 grep -q "^focus: in" "$target_log" || fail "the $1 window did not get the keyboard focus"
}
stop_target() {
  exec 7>&-
  wait_for 5 eval '! kill -0 "$target_pid" 2>/dev/null' || kill "$target_pid"
}
# The last line of the target's log that starts with $1.
last_line() { grep "^$1" "$target_log" | tail -1; }
# Asks the target (command $1) and waits until its answer is $2.
target_answers() {
  echo "$1" >&7
  sleep 0.2
  [ "$(last_line "${2%%:*}:")" = "$2" ]
}

logged() { grep -q "$1" "$session/wordlark.log"; }
state_is() { [ "$(in_session "$wordlarkctl" dictation status 2>/dev/null)" = "$1" ]; }

# One dictation into the focused target: the text must land after "Hello
# world.", the target must keep the focus throughout.
dictate_into_target() {  # name
  local focus_changes
  focus_changes=$(grep -c "^focus:" "$target_log")
  local pastes_missed
  pastes_missed=$(grep -c "the paste was not fetched" "$session/wordlark.log")
  echo "mark: start" >>"$target_log"
  in_session "$wordlarkctl" dictation start || fail "wordlarkctl dictation start failed"
  wait_for 10 state_is listening || fail "no dictation started"
  sleep 2  # two seconds of speech
  echo "mark: stop" >>"$target_log"
  in_session "$wordlarkctl" dictation stop || fail "wordlarkctl dictation stop failed"
  wait_for 30 state_is idle || fail "the dictation did not end"
  echo "mark: idle" >>"$target_log"
  wait_for 10 grep -q "^text: Hello world\..*$text" "$target_log" || fail "the text did not arrive in the $1 field"
  echo "$1: $(last_line text:)"
  [ "$(grep -c "the paste was not fetched" "$session/wordlark.log")" = "$pastes_missed" ] \
    || fail "the paste into the $1 field was not seen being fetched"
  [ "$(grep -c "^focus:" "$target_log")" = "$focus_changes" ] || fail "the $1 field lost the keyboard focus"
}

# 1. GTK 3; the user's clipboard (text), put there by the focused target
# before Wordlark starts.
start_target gtk3 "$target_dir/gtk3-target.py"
echo "copy the user's clipboard" >&7
wait_for 5 grep -q "^copied" "$target_log" || fail "the target could not set the clipboard"

# Wordlark, set up, with an engine that answers a fixed text.
echo "fixed-text engine" >"$home/data/Wordlark/Models/test-model/ggml-test.bin"
cat >"$home/config/wordlark/preferences.json" <<JSON
{"downloadedModelPath": {"string": "$home/data/Wordlark/Models/test-model"}}
JSON
start_in_session "$session/wordlark.log" ${WAYLAND_TRACE:+WAYLAND_DEBUG=1} WORDLARK_TEST_ENGINE_TEXT="$text" "$wordlark"
wordlark_pid=$started

wait_for 30 logged "Whisper model loaded" || fail "wordlark did not load its model"
wait_for 10 logged "Audio subsystem warmed up" || fail "wordlark's microphone did not warm up"
grep -Eq "session: Wayland with(out)? XWayland \(GNOME\)" "$session/wordlark.log" || fail "the session was not told as GNOME on Wayland"
logged "keystrokes: GNOME remote desktop session" || fail "mutter's remote desktop was not chosen for the paste keys"
logged "clipboard: GNOME remote desktop session" || fail "mutter's remote desktop was not chosen for the clipboard"
wait_for 5 logged "remote desktop: session .* started" || fail "the remote desktop session did not start"

dictate_into_target gtk3
wait_for 10 target_answers read "clipboard: the user's clipboard" \
  || fail "the user's clipboard was not restored: $(last_line clipboard:)"
stop_target

# 2. GTK 4; the user's clipboard holds text and HTML, copied while Wordlark runs.
if /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "4.0")' 2>/dev/null; then
  start_target gtk4 "$target_dir/gtk4-target.py"
  echo "copyhtml rich words" >&7
  wait_for 5 grep -q "^copied" "$target_log" || fail "the GTK 4 target could not set the clipboard"
  sleep 0.3  # the owner change reaches Wordlark
  dictate_into_target gtk4
  wait_for 10 target_answers read "clipboard: rich words" || fail "the user's text was not restored: $(last_line clipboard:)"
  target_answers readhtml "html: <b>rich words</b>" || fail "the user's HTML was not restored: $(last_line html:)"
  stop_target
else
  echo "NOTE: GTK 4's introspection data (gir1.2-gtk-4.0) is not installed: the GTK 4 field is not checked"
fi

kill "$wordlark_pid"
wait "$wordlark_pid"
status=$?
[ "$status" -eq 0 ] || fail "wordlark ended with status $status"

# 3. Where mutter refuses the session, Wordlark says so and uses what the
# session offers without it. (A bus of its own, whose remote desktop name
# belongs to a stand-in that refuses.)
refusing_bus=$(in_session dbus-daemon --session --fork --print-address=1 --print-pid=1) \
  || fail "the second session bus did not start"
pids+=("$(echo "$refusing_bus" | sed -n 2p)")
refusing_environment=("${environment[@]}" DBUS_SESSION_BUS_ADDRESS="$(echo "$refusing_bus" | sed -n 1p)")
env -i "${refusing_environment[@]}" /usr/bin/python3 "$target_dir/refusing-remote-desktop.py" \
  </dev/null >"$session/refusing.log" 2>&1 7>&- 8>&- &
pids+=($!)
wait_for 10 grep -q "^ready" "$session/refusing.log" || fail "the refusing stand-in did not start"
env -i "${refusing_environment[@]}" WORDLARK_TEST_ENGINE_TEXT="$text" "$wordlark" \
  </dev/null >"$session/refused.log" 2>&1 7>&- 8>&- &
refused_pid=$!
pids+=("$refused_pid")
wait_for 20 grep -q "remote desktop session did not start; instead session: .*keystrokes: none" "$session/refused.log" \
  || fail "the refused session was not told: $(tail -5 "$session/refused.log")"
kill "$refused_pid"
echo "PASS"

#!/usr/bin/env bash
# Runs a command inside a private desktop session: a session bus, Xvfb with a
# window manager, the accessibility bus and a PulseAudio daemon with a null
# sink. Exports DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_RUNTIME_PATH,
# XDG_RUNTIME_DIR and HOME for the command, and WORDLARK_DESKTOP_SESSION, a
# folder holding start-pulse.sh (starts the sound server again after a test
# stopped it). Components that cannot start are
# reported in WORDLARK_DESKTOP_MISSING (space-separated: x11 pulse atspi wm);
# tests skip what they cannot do and say why.
set -u

session=$(mktemp -d /tmp/wordlark-desktop-XXXXXX)
chmod 700 "$session"
export XDG_RUNTIME_DIR="$session/run" HOME="$session/home"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
missing=""
pids=()

cleanup() {
  if [ -n "${PULSE_RUNTIME_PATH:-}" ]; then pulseaudio --kill >/dev/null 2>&1 || true; fi
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1 || true; done
  [ -n "${DBUS_PID:-}" ] && kill "$DBUS_PID" >/dev/null 2>&1
  rm -rf "$session"
}
trap cleanup EXIT

if command -v dbus-daemon >/dev/null; then
  eval "$(dbus-daemon --session --fork --print-address=1 --print-pid=1 \
          | { read -r a; read -r p; echo "export DBUS_SESSION_BUS_ADDRESS=$a DBUS_PID=$p"; })"
fi

if command -v Xvfb >/dev/null; then
  # Pick a free display number.
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  if xdpyinfo >/dev/null 2>&1; then
    if command -v openbox >/dev/null; then
      openbox >"$session/openbox.log" 2>&1 &
      pids+=($!)
    else
      missing="$missing wm"
    fi
  else
    missing="$missing x11"
    unset DISPLAY
  fi
else
  missing="$missing x11"
fi

if [ -x /usr/libexec/at-spi-bus-launcher ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$session/atspi.log" 2>&1 &
  pids+=($!)
  dbus-send --session --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null 2>&1 || true
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
else
  missing="$missing atspi"
fi

if command -v pulseaudio >/dev/null; then
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
  cat >"$XDG_RUNTIME_DIR/test.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=nullsink
PA
  # Kept as a script: tests that restart the sound server start it the same way.
  cat >"$session/start-pulse.sh" <<START
pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n -F "$XDG_RUNTIME_DIR/test.pa" \\
  --log-target=file:"$session/pulse.log" >/dev/null 2>&1
START
  sh "$session/start-pulse.sh"
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { missing="$missing pulse"; unset PULSE_RUNTIME_PATH; }
else
  missing="$missing pulse"
fi

export WORDLARK_DESKTOP_MISSING="${missing# }"
export WORDLARK_DESKTOP_SESSION="$session"
"$@"
exit $?

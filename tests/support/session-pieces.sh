# Pieces of a test desktop session, sourced by the session scripts
# (tests/app/wayland-system-test.sh, tests/gnome/gnome-system-test.sh).
# The caller sets `run` (the session's runtime folder), `session` (its log
# folder) and the array `environment`, and defines `in_session` (runs a
# command in the session's environment) and `start_in_session` (the same in
# the background, keeping its PID). The functions answer false and leave the
# reason in `session_problem`.

# The session bus: its address goes into the environment, its PID into dbus_pid.
start_session_bus() {
  local bus
  bus=$(in_session dbus-daemon --session --fork --print-address=1 --print-pid=1) ||
    { session_problem="the session bus did not start"; return 1; }
  dbus_pid=$(echo "$bus" | sed -n 2p)
  environment+=(DBUS_SESSION_BUS_ADDRESS="$(echo "$bus" | sed -n 1p)")
}

# The accessibility bus, where installed (text fields are read through it).
start_accessibility_bus() {
  if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    start_in_session "$session/atspi.log" /usr/libexec/at-spi-bus-launcher --launch-immediately
  fi
}

# The sound server's configuration: a pipe source, fed through
# $run/mic.fifo, as the default input.
write_sound_server_config() {
  environment+=(PULSE_RUNTIME_PATH="$run/pulse")
  cat >"$run/test.pa" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=nullsink
load-module module-pipe-source source_name=fakemic file=$run/mic.fifo format=float32le rate=48000 channels=1
set-default-source fakemic
PA
}

# Starts the sound server of write_sound_server_config and plays `text`,
# spoken, into its pipe source at real-time pace, over and over, as a
# microphone would deliver it; sets pulse_started.
start_speaking_microphone() {
  local text=$1
  in_session pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n -F "$run/test.pa" \
    --log-target=file:"$session/pulse.log" >/dev/null 2>&1
  pulse_started=1
  for _ in $(seq 1 50); do in_session pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  in_session pactl info >/dev/null 2>&1 || { session_problem="PulseAudio did not start"; return 1; }
  espeak-ng -w "$session/speech.wav" "$text" >/dev/null 2>&1 ||
    { session_problem="espeak-ng could not speak"; return 1; }
  start_in_session /dev/null ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -i "$session/speech.wav" \
    -f f32le -ar 48000 -ac 1 -y "$run/mic.fifo"
}

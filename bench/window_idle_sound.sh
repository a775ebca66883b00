#!/usr/bin/env bash
# Idle cost of the application with "Record the computer's sound too" ticked or not, on a PulseAudio
# of its own (speakers, and a microphone fed by a second output's monitor): the application's
# processes and the sound server, utime+stime over SECONDS s.
# Usage: bench/window_idle_sound.sh build/app/quillora true|false [SECONDS]
# (RATE=48000 runs the outputs at 48 kHz, the rate the program reads at: no resampling in the server)
set -eu
BIN=$1; TICKED=$2; SECS=${3:-60}; DATA=Tarnwick; RATE=${RATE:+ rate=$RATE}
T=$(mktemp -d /tmp/quillora-idle-XXXXXX)
mkdir -p $T/home $T/config/$DATA $T/run/pulse $T/data; chmod 700 $T/run
export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_RUNTIME_DIR=$T/run DISABLE_UPDATE_CHECK=1
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
cat > $T/server.pa <<PA
load-module module-native-protocol-unix socket=$T/run/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=speakers$RATE
load-module module-null-sink sink_name=voice$RATE
load-module module-remap-source source_name=mic master=voice.monitor
set-default-sink speakers
set-default-source mic
PA
pulseaudio -n -F $T/server.pa --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes >/dev/null 2>&1 &
PA_PID=$!
D=:$((90 + RANDOM % 9))
Xvfb $D -screen 0 1280x800x24 >/dev/null 2>&1 &
X_PID=$!
sleep 2
echo "{\"system_audio\": $TICKED}" > $T/config/$DATA/settings.json
DISPLAY=$D $BIN >/dev/null 2>&1 &
APP=$!
sleep 12
ticks() { # utime+stime of a pid and its descendants
  local total=0
  for p in $1 $(pgrep -P $1 2>/dev/null) $(for c in $(pgrep -P $1 2>/dev/null); do pgrep -P $c; done); do
    [ -r /proc/$p/stat ] || continue
    local s=$(sed 's/.*) //' /proc/$p/stat); set -- $s; total=$((total + ${12} + ${13}))
  done; echo $total
}
a0=$(ticks $APP); s0=$(ticks $PA_PID); t0=$(date +%s.%N)
sleep $SECS
a1=$(ticks $APP); s1=$(ticks $PA_PID); t1=$(date +%s.%N)
HZ=$(getconf CLK_TCK)
python3 -c "w=$t1-$t0; a=($a1-$a0)/$HZ; s=($s1-$s0)/$HZ; print(f'ticked=$TICKED: application {100*a/w:.2f} %, sound server {100*s/w:.2f} %, together {100*(a+s)/w:.2f} % of a core over {w:.0f} s')"
PULSE_SERVER=unix:$T/run/pulse/native pactl list short source-outputs | sed 's/^/  stream: /'
kill $APP 2>/dev/null; sleep 1; kill -9 $APP 2>/dev/null || true
kill $PA_PID $X_PID 2>/dev/null || true
wait 2>/dev/null || true
rm -rf $T

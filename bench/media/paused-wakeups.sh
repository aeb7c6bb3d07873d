#!/usr/bin/env bash
# Wake-ups of the program's main thread over 10 s with a paused track in the closed
# panel, beside the same 10 s while the track plays (the bars' 20 Hz redraw). Runs the
# built program against a dbusmock MPRIS player in a private session:
#
#   scripts/test-session bench/media/paused-wakeups.sh [build]
set -euo pipefail
build=${1:-build}
seconds=${KYROZAND_WAKEUP_SECONDS:-10}
session=${KYROZAND_TEST_SESSION:?run inside scripts/test-session}
export XDG_DATA_HOME=$session/data XDG_CONFIG_HOME=$session/config HOME=$session
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

/usr/bin/python3 -m dbusmock org.mpris.MediaPlayer2.bench /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player \
  >/dev/null 2>&1 &
mock=$!
"$build/bin/KyroZand" >"$session/app.log" 2>&1 &
app=$!
trap 'kill $app $mock 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  gdbus introspect --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 >/dev/null 2>&1 && break
  sleep 0.05
done
player() {
  gdbus call --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 \
    -m "org.freedesktop.DBus.Mock.$1" org.mpris.MediaPlayer2.Player "$2" >/dev/null
}
player AddProperties "{'PlaybackStatus': <'Paused'>, 'Rate': <1.0>, 'Position': <int64 0>,
  'Metadata': <{'xesam:title': <'Song'>, 'xesam:artist': <['Artist']>, 'mpris:length': <int64 215000000>}>}"

switches() { awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n}' "/proc/$app/task/$app/status"; }
measure() {
  sleep 2 # let the change settle
  local before after
  before=$(switches)
  sleep "$seconds"
  after=$(switches)
  echo $((after - before))
}

paused=$(measure)
player UpdateProperties "{'PlaybackStatus': <'Playing'>}"
playing=$(measure)
player UpdateProperties "{'PlaybackStatus': <'Paused'>}"
paused_again=$(measure)
echo "main-thread wake-ups over ${seconds} s: paused ${paused}, playing ${playing} (reference), paused again ${paused_again}"

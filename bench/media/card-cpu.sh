#!/usr/bin/env bash
# CPU time of the whole program over 10 s with the panel open on its home tab, first
# with nothing playing (the reference), then with the player card showing a playing
# track whose title scrolls (seek bar, scrolling title, bars). Runs the built program
# against a dbusmock MPRIS player in a private session:
#
#   scripts/test-session bench/media/card-cpu.sh [build]
set -euo pipefail
build=${1:-build}
seconds=${KYROZAND_CPU_SECONDS:-10}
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
for _ in $(seq 1 100); do
  xdotool search --all --pid "$app" --name "^KyroZand " >/dev/null 2>&1 && break
  sleep 0.1
done
player() {
  gdbus call --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 \
    -m "org.freedesktop.DBus.Mock.$1" org.mpris.MediaPlayer2.Player "$2" >/dev/null
}

player AddProperties "{'PlaybackStatus': <'Stopped'>, 'Rate': <1.0>, 'Position': <int64 0>,
  'Metadata': <@a{sv} {}>}"

# The pointer rests on the panel, which keeps it open.
read -r width _ < <(xdotool getdisplaygeometry)
xdotool mousemove $((width / 2)) 4
sleep 1.5
xdotool mousemove $((width / 2)) 60

ticks=$(getconf CLK_TCK)
cpu_ms() { awk -v t="$ticks" '{print int(($14 + $15) * 1000 / t)}' "/proc/$app/stat"; }
measure() {
  sleep 2 # let the change settle
  local before after
  before=$(cpu_ms)
  sleep "$seconds"
  after=$(cpu_ms)
  echo $((after - before))
}

idle=$(measure)
[ -n "${KYROZAND_CPU_SHOT:-}" ] && import -window root "${KYROZAND_CPU_SHOT%.png}-idle.png"
# Set announces the change (dbusmock's UpdateProperties cannot carry a dictionary).
gdbus call --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 \
  -m org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player Metadata \
  "<{'xesam:title': <'${KYROZAND_CPU_TITLE:-A title far too long to fit the player card, so it keeps scrolling along}'>,
  'xesam:artist': <['Artist']>, 'xesam:album': <'Album'>, 'mpris:length': <int64 215000000>}>" >/dev/null
player UpdateProperties "{'PlaybackStatus': <'Playing'>}"
playing=$(measure)
[ -n "${KYROZAND_CPU_SHOT:-}" ] && import -window root "${KYROZAND_CPU_SHOT%.png}-playing.png"
awk -v i="$idle" -v p="$playing" -v s="$seconds" 'BEGIN {
  printf "CPU over %d s, panel open: nothing playing %d ms (%.2f %% of a core), playing with a scrolling title %d ms (%.2f %%); the card adds %.2f %% of one core (target <= 3 %%)\n",
    s, i, i / (s * 10), p, p / (s * 10), (p - i) / (s * 10) }'

#!/usr/bin/env bash
# Wake-ups of the whole program (every thread of it) over 10 s with a paused track in
# the closed panel, beside the same 10 s while the track plays (the bars' 20 Hz redraw).
# The bars are drawn on a thread of their own, so counting one thread would miss the
# very wake-ups this is meant to catch; each figure is followed by its threads, busiest
# first. Runs the built program against a dbusmock MPRIS player in a private session:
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

# Context switches of every thread now, one "id name count" line each. A thread that
# starts during a window counts from zero; one that ends takes its count with it.
switches() {
  local task
  for task in /proc/"$app"/task/*; do
    awk -v id="${task##*/}" '/^Name:/ {name = $0; sub(/^Name:[ \t]*/, "", name); gsub(/ /, "_", name)}
      /^(non)?voluntary_ctxt_switches/ {n += $2}
      END {if (name != "") print id, name, n}' "$task/status" 2>/dev/null || true
  done
}
# Prints the window's total, then "name=count" for each thread that woke, busiest first.
measure() {
  sleep 2 # let the change settle
  local before after
  before=$(switches)
  sleep "$seconds"
  after=$(switches)
  awk 'NR == FNR {start[$1] = $3; next}
    {d = $3 - start[$1]; if (d > 0) {total += d; woke[$2 "(" $1 ")"] = d}}
    END {
      printf "%d", total
      n = 0; for (t in woke) order[++n] = t
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
        if (woke[order[j]] > woke[order[i]]) {x = order[i]; order[i] = order[j]; order[j] = x}
      for (i = 1; i <= n; i++) printf " %s=%d", order[i], woke[order[i]]
      print ""
    }' <(echo "$before") <(echo "$after")
}

paused=$(measure)
player UpdateProperties "{'PlaybackStatus': <'Playing'>}"
playing=$(measure)
player UpdateProperties "{'PlaybackStatus': <'Paused'>}"
paused_again=$(measure)
echo "wake-ups of the whole program over ${seconds} s, each with its threads:"
echo "  paused:       $paused"
echo "  playing:      $playing (reference)"
echo "  paused again: $paused_again"

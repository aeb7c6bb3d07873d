#!/usr/bin/env bash
# A day on a laptop: KyroZand with a full profile (20 modules at their limit, 3 idle
# plugins, 100 notes, 1,000 to-dos, 200 Tray items, 500 calendar events) beside the
# minimal Qt window of bench/shell, and beside xfce4-panel (clock, PulseAudio and
# notification area plugins) when it is installed, each measured in the same run:
#
# - start to the first panel (bench_shell_start, medians of --runs);
# - resident memory 10 s after start, of the program and of its whole process tree
#   (helpers and plugins included), each as RSS, PSS and USS;
# - closed and idle: CPU time and wake-ups (context switches of every thread) per minute;
# - closed with a track playing (a dbusmock MPRIS player): the same, and beside it the
#   minimal window drawing four such bars itself (--bars), what the frames cost Qt alone;
# - resident memory 1 minute after a first open and collapse, the same three ways.
#
#   cmake --build build --target KyroZand bench_shell_start bench_minimal_window \
#     bench_full_profile module_store_bench kyrozand_test_plugin
#   KYROZAND_SESSION_SERVICES="pulse eds" scripts/test-session bench/shell/full-profile.sh \
#     [--seconds S] [--runs N] [--program <prefix>/bin/KyroZand]
#
# The sound server is there for both panels' volume controls, the calendar service for
# the events (without it the profile has none, and says so).
#
# --program measures an installed KyroZand (`cmake --install build --prefix …`) in place
# of the build tree's; the benches and the minimal window still come from the build tree.
#
# S (default 60) is the length of each CPU and wake-up window; figures are scaled to a
# minute. The machine's load is printed first: absolute figures on a shared machine
# are noisy, the ratios to the minimal window taken in the same run hold better.
set -euo pipefail
build=${KYROZAND_BUILD:-build}
seconds=60
runs=3
program=
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) echo "full-profile.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
program=${program:-$build/bin/KyroZand}
session=${KYROZAND_TEST_SESSION:?run inside scripts/test-session}
work=$(mktemp -d "$session/full-profile.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The profile's calendar lives in the session's service, not in the work folder.
  if [ -n "${KYROZAND_EDS:-}" ]; then
    "$build/bench/shell/bench_full_profile" --remove-calendar || true
  fi
}
trap cleanup EXIT

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"

"$build/bench/modules/module_store_bench" --write-modules 20 "$work/modules.json" >/dev/null
if [ -n "${KYROZAND_EDS:-}" ]; then
  "$build/bench/shell/bench_full_profile" "$work/profile" "$work/modules.json" --calendar-events 500
else
  echo "no calendar service in this session: the profile has no calendar events"
  "$build/bench/shell/bench_full_profile" "$work/profile" "$work/modules.json"
fi

echo
echo "== start to first panel (medians of $runs runs, full profile)"
"$build/bench/shell/bench_shell_start" --runs "$runs" --idle-seconds 1 --profile "$work/profile" \
  --program "$program"

ticks=$(getconf CLK_TCK)
# The process and every descendant, one id a line.
tree() {
  local all=("$1") i=0
  while [ $i -lt ${#all[@]} ]; do
    local kids
    kids=$(cat /proc/"${all[$i]}"/task/*/children 2>/dev/null || true)
    for k in $kids; do all+=("$k"); done
    i=$((i + 1))
  done
  printf '%s\n' "${all[@]}"
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# Resident memory three ways, in KiB: "RSS PSS USS". RSS counts every shared library
# page in full in every process that maps it; PSS shares such a page out among the
# processes that map it; USS counts only the pages no other process maps.
memory_kib() {
  awk '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2}
       END {print r + 0, p + 0, u + 0}' "/proc/$1/smaps_rollup" 2>/dev/null || echo "0 0 0"
}
tree_memory_kib() {
  local r=0 p=0 u=0 a b c
  for id in $(tree "$1"); do
    read -r a b c < <(memory_kib "$id")
    r=$((r + a)); p=$((p + b)); u=$((u + c))
  done
  echo "$r $p $u"
}
# "key value" lines of the program's and its tree's memory, the keys ending in the moment.
memory_lines() {
  local pid=$1 at=$2 r p u
  read -r r p u < <(memory_kib "$pid")
  echo "rss$at $r"; echo "pss$at $p"; echo "uss$at $u"
  read -r r p u < <(tree_memory_kib "$pid")
  echo "tree$at $r"; echo "treepss$at $p"; echo "treeuss$at $u"
}
# CPU time in ms of the process (all its threads) and of its live descendants.
cpu_ms() {
  local total=0
  for p in $(tree "$1"); do
    total=$((total + $(awk -v t="$ticks" '{print int(($14 + $15) * 1000 / t)}' "/proc/$p/stat" 2>/dev/null || echo 0)))
  done
  echo $total
}
# "tid switches" for every thread of the process and its descendants.
switches() {
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*; do
      awk -v id="${t##*/}" '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print id, n}' "$t/status" 2>/dev/null || true
    done
  done
}
# Wake-ups between two looks: a thread that began or ended in between counts once.
wakeups_between() {
  awk 'NR == FNR {before[$1] = $2; next} {if ($1 in before) {n += $2 - before[$1]; delete before[$1]} else n += 1}
       END {for (t in before) n += 1; print n + 0}' "$1" "$2"
}
# CPU ms and wake-ups of the tree over the window, scaled to a minute.
per_minute() {
  local pid=$1 cpu0 cpu1
  switches "$pid" >"$work/before"
  cpu0=$(cpu_ms "$pid")
  sleep "$seconds"
  cpu1=$(cpu_ms "$pid")
  switches "$pid" >"$work/after"
  local w
  w=$(wakeups_between "$work/before" "$work/after")
  echo "$(( (cpu1 - cpu0) * 60 / seconds )) $(( w * 60 / seconds ))"
}

start_player() {
  /usr/bin/python3 -m dbusmock org.mpris.MediaPlayer2.bench /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player >/dev/null 2>&1 &
  player_pid=$!
  pids+=("$player_pid")
  for _ in $(seq 1 100); do
    gdbus introspect --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 >/dev/null 2>&1 && break
    sleep 0.05
  done
  gdbus call --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Mock.AddProperties org.mpris.MediaPlayer2.Player \
    "{'PlaybackStatus': <'Paused'>, 'Rate': <1.0>, 'Position': <int64 0>,
      'Metadata': <{'xesam:title': <'Song'>, 'xesam:artist': <['Artist']>, 'mpris:length': <int64 215000000>}>}" \
    >/dev/null
  sleep 1
  # Playing is announced as a change, as a player does when the user presses play.
  gdbus call --session -d org.mpris.MediaPlayer2.bench -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Mock.UpdateProperties org.mpris.MediaPlayer2.Player \
    "{'PlaybackStatus': <'Playing'>}" >/dev/null
}
stop_player() {
  kill "$player_pid" 2>/dev/null || true
  wait "$player_pid" 2>/dev/null || true
}

# xfce4-panel reads its panels from its settings service: one panel with the clock,
# the PulseAudio plugin and the notification area, served from the program's own home
# by a settings service outside the measured process tree.
xfce_settings() {
  local home=$1 folder="$1/config/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$folder"
  cat >"$folder/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
    <property name="plugin-2" type="string" value="pulseaudio"/>
    <property name="plugin-3" type="string" value="clock"/>
  </property>
</channel>
XML
  local xfconfd
  xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -1)
  XDG_CONFIG_HOME="$home/config" HOME="$home" "$xfconfd" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    gdbus introspect --session -d org.xfce.Xfconf -o /org/xfce/Xfconf >/dev/null 2>&1 && break
    sleep 0.05
  done
}

# On a desktop the panel is never the first GTK program on its X server. The first one
# probes OpenGL once (loading the software renderer here, about 50 MB that stay mapped)
# and leaves what it found on the root window (GDK_VISUALS) for every later one. A GTK
# window shown and closed first pays that probe outside the measured start, as the
# session's other GTK programs would; without Python's GTK binding the panel itself is
# started once and stopped before the measured start.
pay_gtk_probe() {
  if ! /usr/bin/python3 - >/dev/null 2>&1 <<'PY'
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk
window = Gtk.Window(title="first GTK program")
window.show_all()
GLib.timeout_add(500, Gtk.main_quit)
Gtk.main()
PY
  then
    local home="$work/home-first-gtk"
    mkdir -p "$home"
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" HOME="$home" xfce4-panel >/dev/null 2>&1 &
    local first=$!
    for _ in $(seq 1 100); do
      xprop -root GDK_VISUALS 2>/dev/null | grep -q = && break
      sleep 0.1
    done
    kill "$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
  fi
  if xprop -root GDK_VISUALS 2>/dev/null | grep -q =; then
    echo "GTK's OpenGL probe paid by a GTK program started before xfce4-panel"
  else
    echo "GTK's OpenGL probe could not be paid first: xfce4-panel's figures include it"
  fi
}

# One program with its own copy of the profile; prints its figures as "key value" lines.
measure() {
  local name=$1; shift
  local home="$work/home-$name"
  rm -rf "$home"; mkdir -p "$home"
  cp -a "$work/profile/config" "$work/profile/data" "$home/"
  if [ "$name" = xfce4-panel ]; then xfce_settings "$home"; fi
  read -r width _ < <(xdotool getdisplaygeometry)
  xdotool mousemove $((width / 2)) 400
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" HOME="$home" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 10
  memory_lines "$pid" 10
  read -r cpu wake < <(per_minute "$pid")
  echo "idle_cpu $cpu"
  echo "idle_wake $wake"
  start_player
  sleep 3
  read -r cpu wake < <(per_minute "$pid")
  echo "music_cpu $cpu"
  echo "music_wake $wake"
  stop_player
  # A first open and collapse, by the system-wide key (it toggles).
  xdotool key ctrl+alt+n
  sleep 3
  xdotool key ctrl+alt+n
  sleep 60
  memory_lines "$pid" _after_open
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The minimal window drawing the bars: its CPU and wake-ups over one window.
measure_bars() {
  "$build/bench/shell/bench_minimal_window" --bars >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 3
  read -r cpu wake < <(per_minute "$pid")
  echo "bars_cpu $cpu"
  echo "bars_wake $wake"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

value() { awk -v k="$2" '$1 == k {print $2}' "$1"; }

echo
echo "== full profile, ${seconds} s windows scaled to a minute"
measure minimal "$build/bench/shell/bench_minimal_window" >"$work/minimal.fig"
measure_bars >"$work/bars.fig"
measure kyrozand "$program" >"$work/kyrozand.fig"
columns=(kyrozand minimal)
if command -v xfce4-panel >/dev/null; then
  pay_gtk_probe
  measure xfce4-panel xfce4-panel >"$work/xfce4-panel.fig"
  columns+=(xfce4-panel)
fi

# Ratios of KyroZand's figure to the minimal window's and to xfce4-panel's.
printf '%-44s' figure; for c in "${columns[@]}"; do printf '%14s' "$c"; done
printf '%10s%10s\n' /minimal /xfce
ratio() { if [ "${2:-0}" -gt 0 ]; then awk -v k="$1" -v m="$2" 'BEGIN {printf "%10.2f", k / m}'; else printf '%10s' ''; fi; }
row() {
  local key=$1 label=$2
  printf '%-44s' "$label"
  for c in "${columns[@]}"; do printf '%14s' "$(value "$work/$c.fig" "$key")"; done
  local k
  k=$(value "$work/kyrozand.fig" "$key")
  ratio "$k" "$(value "$work/minimal.fig" "$key")"
  if [ -f "$work/xfce4-panel.fig" ]; then ratio "$k" "$(value "$work/xfce4-panel.fig" "$key")"; fi
  echo
}
row rss10 "resident at 10 s, RSS (KiB)"
row pss10 "resident at 10 s, PSS (KiB)"
row uss10 "resident at 10 s, USS (KiB)"
row tree10 "process tree at 10 s, RSS (KiB)"
row treepss10 "process tree at 10 s, PSS (KiB)"
row treeuss10 "process tree at 10 s, USS (KiB)"
row idle_cpu "CPU per minute, closed, idle (ms)"
row idle_wake "wake-ups per minute, closed, idle"
row music_cpu "CPU per minute, closed, music (ms)"
row music_wake "wake-ups per minute, closed, music"
row rss_after_open "resident 1 min after open, RSS (KiB)"
row pss_after_open "resident 1 min after open, PSS (KiB)"
row uss_after_open "resident 1 min after open, USS (KiB)"
row tree_after_open "process tree 1 min after open, RSS (KiB)"
row treepss_after_open "process tree 1 min after open, PSS (KiB)"
row treeuss_after_open "process tree 1 min after open, USS (KiB)"
echo "the minimal window drawing the bars: $(value "$work/bars.fig" bars_cpu) ms CPU and" \
  "$(value "$work/bars.fig" bars_wake) wake-ups a minute"

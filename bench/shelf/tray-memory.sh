#!/usr/bin/env bash
# What a long Tray costs the running program: KyroZand with a Tray of 1,000 and of
# 10,000 files (nothing else in its home), its resident memory with the panel closed
# 10 s after start, 3 s after the first open (the panel opens on the Tray) and 40 s
# after the collapse; then the 10,000-entry Tray's figures over the 1,000-entry one's.
#
#   cmake --build build --target KyroZand bench_full_profile
#   scripts/test-session bench/shelf/tray-memory.sh [--runs N] [--program <prefix>/bin/KyroZand]
#
# The runs of the two sizes alternate, so both see the same machine. Resident memory is
# VmRSS of the program's process (its plugins and helpers apart).
set -euo pipefail
build=${KYROZAND_BUILD:-build}
runs=3
program=
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) echo "tray-memory.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
program=${program:-$build/bin/KyroZand}
session=${KYROZAND_TEST_SESSION:?run inside scripts/test-session}
work=$(mktemp -d "$session/tray-memory.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
sizes=(1000 10000)
for n in "${sizes[@]}"; do
  "$build/bench/shell/bench_full_profile" --tray "$work/profile-$n" "$n"
done

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# One start of the program on a fresh copy of the profile's settings and Tray file (the
# files themselves stay where the profile made them); prints "closed open after" in KiB.
measure() {
  local n=$1 home="$work/home-$n"
  rm -rf "$home"; mkdir -p "$home"
  cp -a "$work/profile-$n/config" "$work/profile-$n/data" "$home/"
  read -r width _ < <(xdotool getdisplaygeometry)
  xdotool mousemove $((width / 2)) 400
  XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" HOME="$home" "$program" >"$work/run-$n.log" 2>&1 &
  pid=$!
  sleep 10
  local closed open after
  closed=$(rss_kib "$pid")
  xdotool key ctrl+alt+n
  sleep 3
  open=$(rss_kib "$pid")
  xdotool key ctrl+alt+n
  sleep 40
  after=$(rss_kib "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=
  echo "$closed $open $after"
}

printf '%-6s %8s %12s %12s %12s\n' run entries closed open "40 s after"
for run in $(seq 1 "$runs"); do
  for n in "${sizes[@]}"; do
    read -r c o a < <(measure "$n")
    printf '%-6s %8s %12s %12s %12s\n' "$run" "$n" "$c" "$o" "$a"
    echo "$n $c $o $a" >>"$work/figures"
  done
done
echo
echo "medians, KiB (10,000 entries over 1,000):"
for column in 2 3 4; do
  name=$(case $column in 2) echo closed ;; 3) echo open ;; 4) echo "40 s after the collapse" ;; esac)
  small=$(awk -v c=$column '$1 == 1000 {print $c}' "$work/figures" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  large=$(awk -v c=$column '$1 == 10000 {print $c}' "$work/figures" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}')
  echo "$name: 1,000 entries $small, 10,000 entries $large, difference $((large - small))"
done

#!/usr/bin/env bash
# A plugin flooding its dashboard, as a user meets it: the installed KyroZand in a
# private Xvfb session with an AT-SPI bus, the flood plugin (flood.py, installed into a
# fresh home by seed.py) sending valid snapshots at each RATE. Each case is RATE with
# optional words after colons: "closed" (the Zand stays closed, the stage is never
# shown) and "same" (the same dashboard every time: nothing on screen changes). Prints
# per case: the rate the plugin reached, KyroZand's processor time over 10 s (% of one
# core, every thread of the process) beside its target, and with the stage shown how
# long three full AT-SPI walks of the program take and the title the stage showed.
#   [A11Y=helper.py] bench/plugin-flood/run.sh PREFIX [DISPLAY_NUMBER] [CASES...]
# Default cases: 0:closed 0 40 1000 10000 10000:same 10000:closed.
set -u
here=$(cd "$(dirname "$0")" && pwd); prefix=${1:?installed prefix}; disp=${2:-179}; shift 2 || true
cases=${*:-0:closed 0 40 1000 10000 10000:same 10000:closed}
for case in $cases; do
  rate=${case%%:*}
  w=$(mktemp -d); mkdir -m 700 -p "$w/home" "$w/runtime"
  SCRIPT=flood.py NAME=Flood /usr/bin/python3 "$here/seed.py" "$here" "$w/home" >/dev/null
  echo "$rate" > "$w/home/flood-rate"
  case $case in *:same*) touch "$w/home/flood-same";; esac
  closed=0; case $case in *:closed*) closed=1;; esac
  Xvfb :$disp -nolisten tcp -noreset -screen 0 1512x982x24 >/dev/null 2>&1 & xp=$!
  for i in $(seq 100); do xdpyinfo -display :$disp >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=:$disp HOME=$w/home XDG_RUNTIME_DIR=$w/runtime XDG_DATA_HOME=$w/home/.local/share \
  XDG_CONFIG_HOME=$w/home/.config XDG_STATE_HOME=$w/home/.local/state XDG_CACHE_HOME=$w/home/.cache \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 RATE=$rate CASE=$case CLOSED=$closed \
  PREFIX=$prefix HERE=$here A11Y=${A11Y:-} \
  dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & al=$!; sleep 0.3
    openbox --sm-disable >/dev/null 2>&1 & ob=$!
    "$PREFIX/bin/KyroZand" >"$HOME/kz.log" 2>&1 & pid=$!
    shown() { /usr/bin/python3 "$HERE/walk.py" $pid | grep -q "Plugin Settings"; }
    if [ "$CLOSED" = 1 ]; then
      # Running, its dashboard taken in, the Zand never opened.
      for i in $(seq 60); do sleep 0.5; [ -s "$HOME/flood.log" ] || [ "$RATE" = 0 ] && break; done; sleep 3
    else
      for i in $(seq 15); do sleep 2; shown && break; xdotool key ctrl+alt+n; sleep 6; shown && break; done
      shown || echo "case $CASE: the stage never showed"
    fi
    tick=$(getconf CLK_TCK); cpu() { awk "{print \$14+\$15}" /proc/$pid/stat; }
    sent() { cat "$HOME/flood.log" 2>/dev/null || echo 0; }
    a=$(cpu); n1=$(sent); sleep 10; b=$(cpu); n2=$(sent)
    share=$(( (b-a)*100/tick/10 ))
    if [ "$CLOSED" = 1 ]; then target="target: idle beyond the reading"
    elif [ "$RATE" -le 40 ]; then target="target <= 10%"
    else target="target <= 25%"; fi
    line="case $CASE: plugin sent $(( (n2-n1)/10 ))/s; cpu ${share}% of a core ($target);"
    if [ "$CLOSED" = 0 ]; then
      for i in 1 2 3; do
        s=$(date +%s%N); t=$(/usr/bin/python3 "$HERE/walk.py" $pid | grep -o "Flood [0-9]*" | head -1); e=$(date +%s%N)
        line="$line walk $(( (e-s)/1000000 )) ms ($t);"; sleep 1
      done
      line="$line (target: walk < 1000 ms);"
      # With A11Y naming a screen-reader helper that takes "dump PID", its dumps are timed too.
      if [ -n "$A11Y" ]; then
        for i in 1 2 3; do
          s=$(date +%s%N); /usr/bin/python3 "$A11Y" dump $pid >/dev/null 2>&1; e=$(date +%s%N)
          line="$line dump $(( (e-s)/1000000 )) ms;"; sleep 1
        done
      fi
    fi
    echo "$line resident $(awk "/^VmRSS/ {print int(\$2/1024)}" /proc/$pid/status) MB; load $(cut -d" " -f1 /proc/loadavg)"
    kill $pid; wait $pid; kill $ob $al 2>/dev/null'
  kill $xp; wait $xp 2>/dev/null; rm -rf "$w"
done

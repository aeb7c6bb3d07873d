#!/usr/bin/env bash
# A plugin that puts a "present" between its dashboards, as a user meets it: the
# installed KyroZand in a private Xvfb session with an AT-SPI bus, HelloPython's
# program (burst.py around SDK/Examples/HelloPython/hello.py) sending its dashboard as
# fast as it can, each followed by a "present", for SECONDS while its stage is shown;
# then the user presses "Refresh" and the plugin answers. Prints per run: dashboards
# sent, KyroZand's resident memory before, at its peak during the burst, when the
# answer came and 10 s later, and how long the answer took from the moment the plugin
# wrote it until the host had taken it in (the router's reply to a "discover" sent right
# behind it).
#   bench/plugin-flood/burst.sh PREFIX [DISPLAY_NUMBER] [RUNS] [SECONDS] [MODE]
# MODE "present" (the default) or "snapshots" (the dashboards alone).
set -u
here=$(cd "$(dirname "$0")" && pwd); prefix=${1:?installed prefix}; disp=${2:-181}
runs=${3:-1}; seconds=${4:-20}; mode=${5:-present}
for run in $(seq "$runs"); do
  w=$(mktemp -d); mkdir -m 700 -p "$w/home" "$w/runtime"
  SCRIPT=burst.py NAME=Burst WITH="$here/../../SDK/Examples/HelloPython/hello.py" \
    /usr/bin/python3 "$here/seed.py" "$here" "$w/home" >/dev/null
  echo "$seconds" > "$w/home/burst-seconds"; echo "$mode" > "$w/home/burst-mode"
  Xvfb :$disp -nolisten tcp -noreset -screen 0 1512x982x24 >/dev/null 2>&1 & xp=$!
  for i in $(seq 100); do xdpyinfo -display :$disp >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=:$disp HOME=$w/home XDG_RUNTIME_DIR=$w/runtime XDG_DATA_HOME=$w/home/.local/share \
  XDG_CONFIG_HOME=$w/home/.config XDG_STATE_HOME=$w/home/.local/state XDG_CACHE_HOME=$w/home/.cache \
  QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 PREFIX=$prefix HERE=$here RUN=$run \
  dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 & al=$!; sleep 0.3
    openbox --sm-disable >/dev/null 2>&1 & ob=$!
    "$PREFIX/bin/KyroZand" >"$HOME/kz.log" 2>&1 & pid=$!
    shown() { /usr/bin/python3 "$HERE/walk.py" $pid | grep -q "Plugin Settings"; }
    for i in $(seq 15); do sleep 2; shown && break; xdotool key ctrl+alt+n; sleep 6; shown && break; done
    rss() { awk "/^VmRSS/ {print int(\$2/1024)}" /proc/$pid/status; }
    before=$(rss); peak=$before
    touch "$HOME/burst-go"
    while [ ! -s "$HOME/burst.log" ] && kill -0 $pid 2>/dev/null; do
      r=$(rss); [ "$r" -gt "$peak" ] && peak=$r; sleep 0.25
    done
    sent=$(cut -d" " -f2 "$HOME/burst.log")
    pressed=no
    for i in $(seq 40); do /usr/bin/python3 "$HERE/press.py" $pid "push button" Refresh && { pressed=yes; break; }; sleep 0.5; done
    for i in $(seq 1200); do
      [ -s "$HOME/answer.log" ] && break; r=$(rss); [ "$r" -gt "$peak" ] && peak=$r; sleep 0.25
    done
    atanswer=$(rss); [ "$atanswer" -gt "$peak" ] && peak=$atanswer
    answer=$(awk "NR==1 {printf \"%d ms\", (\$3-\$2)*1000}" "$HOME/answer.log" 2>/dev/null)
    sleep 10; later=$(rss)
    echo "run $RUN: $sent dashboards; resident MB: before $before, peak $peak, at the answer $atanswer, 10 s later $later; answer ${answer:-none (pressed: $pressed)}; load $(cut -d" " -f1 /proc/loadavg)"
    kill $pid; wait $pid; kill $ob $al 2>/dev/null'
  kill $xp; wait $xp 2>/dev/null; rm -rf "$w"
done

#!/usr/bin/env bash
# Long notes in the installed program, as a user meets them: a paste of one line of
# SIZE characters ("line") or of SIZE characters in short lines ("lines") into a new
# note, keys typed into it, a scroll through it, a quit by SIGTERM, a start that opens
# Notes on it again, and a SIGTERM while such a paste goes in. Each phase's figure is the
# longest time the panel did not answer a _NET_WM_PING (answered on the main thread).
#
#   TRY=<folder of session.sh, start.sh, a11y.py, pingwin.py> KZ_PREFIX=<install prefix> \
#       bench/notes/long-notes.sh SHAPE SIZE RUNS
#
# Prints one line per run: the longest unanswered ping of each phase in ms (`idle`, the
# panel with nothing to do just before the paste, is the machine's own share), the exit
# status of each quit, and whether the note's stored text is exactly what was pasted
# and typed.
set -u
shape=${1:-line}; size=${2:-8000000}; runs=${3:-5}
TRY=${TRY:?the folder of the try scripts}; export TRY KZ_PREFIX shape size
here=$(cd "$(dirname "$0")" && pwd)
for run in $(seq "$runs"); do
    W=$(mktemp -d)
    DISP=${DISP:-77} W=$W "$TRY/session.sh" bash "$here/long-notes-run.sh" > "$W/run.log" 2>&1
    echo "run $run ($(cut -d' ' -f1 /proc/loadavg) load): $(grep '^RESULT' "$W/run.log" | cut -d' ' -f2- | tr '\n' ' ')"
done

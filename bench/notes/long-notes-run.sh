#!/usr/bin/env bash
# One run of long-notes.sh inside a private session ($VS_W is its folder).
P=$TRY
py=/usr/bin/python3
notes=$VS_W/home/.local/share/KyroZand/notes.json
make_text() {
    if [ "$shape" = lines ]; then
        $py -c "import sys; sys.stdout.write(''.join('line %07d of the note\n' % i for i in range($size // 22)))"
    else
        $py -c "import sys; sys.stdout.write('H' * $size)"
    fi
}
panel() { for w in $(xdotool search --onlyvisible --pid "$1" --name '^KyroZand'); do
    xprop -id "$w" WM_PROTOCOLS | grep -q _NET_WM_PING && echo "$w"; done | head -1; }
ping_start() { $py "$P/pingwin.py" "$1" 0.02 "$2" "$VS_W/$3.ping" & }
longest() { sed -n 's/.*max_ms=\([-0-9]*\).*/\1/p' "$VS_W/$1.ping"; }
open_notes() {
    xdotool key ctrl+alt+n; sleep 1.5
    $py "$P/a11y.py" press "$1" "page tab" "Automations"; sleep 0.7
    $py "$P/a11y.py" press "$1" "page tab" "Notes"; sleep 0.7
}
quit() {
    kill -TERM "$1"
    for i in $(seq 300); do [ -s "$VS_W/kz/kz.rc" ] && break; sleep 0.1; done
    cat "$VS_W/kz/kz.rc"
}
make_text > "$VS_W/text"
# Paste, keys, scroll, quit.
pid=$("$P/start.sh" "$VS_W/kz"); sleep 2
open_notes "$pid"
$py "$P/a11y.py" press "$pid" "push button" "New note"; sleep 1
xdotool type n; sleep 0.5
xclip -selection clipboard < "$VS_W/text"
win=$(panel "$pid")
# The reference: the same panel with nothing to do, for the machine's own share.
ping_start "$win" 5 idle
wait
ping_start "$win" 20 paste; sleep 0.3
xdotool key ctrl+v
wait
ping_start "$win" 6 keys; sleep 0.3
for k in $(seq 10); do xdotool type x; sleep 0.2; done
xdotool key ctrl+Home; for k in $(seq 5); do xdotool type y; sleep 0.2; done
wait
ping_start "$win" 6 scroll; sleep 0.3
for k in $(seq 20); do xdotool key Page_Down; sleep 0.1; done
xdotool key ctrl+End; sleep 0.5; xdotool key ctrl+Home
wait
sleep 1
rc1=$(quit "$pid")
same=$($py - "$notes" "$VS_W/text" <<'PY'
import json, sys
text = json.load(open(sys.argv[1]))["notes"][0]["text"]
pasted = open(sys.argv[2]).read()
print("exact" if text == "y" * 5 + "n" + pasted + "x" * 10 else "DIFFERENT(%d)" % len(text))
PY
)
# A start that opens Notes on the note again.
pid=$("$P/start.sh" "$VS_W/kz"); sleep 2
xdotool key ctrl+alt+n; sleep 1.5
win=$(panel "$pid")
ping_start "$win" 8 reopen; sleep 0.3
$py "$P/a11y.py" press "$pid" "page tab" "Automations"; sleep 0.5
$py "$P/a11y.py" press "$pid" "page tab" "Notes"
wait
# A SIGTERM while a paste goes in.
$py "$P/a11y.py" press "$pid" "push button" "New note"; sleep 1
xdotool key ctrl+v; sleep 0.8
rc2=$(quit "$pid")
echo "RESULT idle=$(longest idle)ms paste=$(longest paste)ms keys=$(longest keys)ms scroll=$(longest scroll)ms quit=$rc1 text=$same reopen=$(longest reopen)ms term-during-paste=$rc2"

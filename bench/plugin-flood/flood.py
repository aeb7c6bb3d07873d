#!/usr/bin/python3
# A plugin written from SDK/README.md alone that sends valid dashboards at RATE a second
# (from $HOME/flood-rate), each titled with its number (or, with $HOME/flood-same, the
# same dashboard each time), and logs how many it sent. At RATE 0 it sends one and then
# a heartbeat every 5 s.
import json, os, sys, threading, time
RATE = float(open(os.path.join(os.environ["HOME"], "flood-rate")).read())
pid = sid = None; seq = 0; lock = threading.Lock()
def send(obj):
    global seq
    with lock:
        if obj["type"] != "ready":
            seq += 1; obj["sequence"] = seq
        obj.update({"apiVersion": 1, "pluginID": pid, "session": sid})
        sys.stdout.write(json.dumps(obj, separators=(",", ":")) + "\n"); sys.stdout.flush()
SAME = os.path.exists(os.path.join(os.environ["HOME"], "flood-same"))
def flood():
    n = 0; start = time.monotonic(); logged = start
    while True:
        n += 1
        k = 1 if SAME else n
        send({"type": "snapshot", "snapshot": {"title": "Flood %d" % k, "status": "Sent %d" % k, "activity": "",
              "fields": [{"label": "Sent", "value": str(k)}], "actions": []}})
        if RATE <= 0:
            while True:
                time.sleep(5); send({"type": "heartbeat"})
        due = start + n / RATE
        d = due - time.monotonic()
        if d > 0: time.sleep(d)
        if time.monotonic() - logged >= 0.25:
            logged = time.monotonic()
            with open(os.path.join(os.environ["HOME"], "flood.log"), "w") as f: f.write("%d\n" % n)
for line in sys.stdin:
    m = json.loads(line)
    if m["type"] == "hello":
        pid, sid = m["pluginID"], m["session"]
        send({"type": "ready", "sequence": 0, "features": ["dashboard-v1"]})
        threading.Thread(target=flood, daemon=True).start()

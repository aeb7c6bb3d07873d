#!/usr/bin/python3
# A plugin written from SDK/README.md alone that sends valid dashboards at RATE a second
# (from $HOME/flood-rate), each titled with its number, and logs how many it sent.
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
def flood():
    n = 0; start = time.monotonic()
    while True:
        n += 1
        send({"type": "snapshot", "snapshot": {"title": "Flood %d" % n, "status": "Sent %d" % n, "activity": "",
              "fields": [{"label": "Sent", "value": str(n)}], "actions": []}})
        due = start + n / RATE
        d = due - time.monotonic()
        if d > 0: time.sleep(d)
        if n % 1000 == 0:
            with open(os.path.join(os.environ["HOME"], "flood.log"), "w") as f: f.write("%d\n" % n)
for line in sys.stdin:
    m = json.loads(line)
    if m["type"] == "hello":
        pid, sid = m["pluginID"], m["session"]
        send({"type": "ready", "sequence": 0, "features": ["dashboard-v1"]})
        threading.Thread(target=flood, daemon=True).start()

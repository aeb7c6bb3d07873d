#!/usr/bin/env python3
"""Page Stage: a plugin over standard input and output whose stage is a page of its own.

The page (Views/index.html) shows the plugin's state, sends events when its buttons are
pressed or its field changes, and loads pictures under /_plugin/pictures/, which this
plugin serves from the PNG files in Contents/Resources/pictures. A second panel holds
a collection whose items the page's events add. Written from SDK/README.md alone.
"""

import base64
import json
import os
import queue
import sys
import threading
import time

FEATURES = ["dashboard-v1", "panels-v1", "collections-v1", "custom-views-v1", "view-resources-v1"]
HEARTBEAT_SECONDS = 5


class Plugin:
    def __init__(self):
        self.plugin_id = ""
        self.session = ""
        self.sequence = 0
        self.lock = threading.Lock()
        self.last_sent = time.monotonic()
        self.count = 0
        self.notes = []
        self.revision = 1
        folder = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "..", "Resources", "pictures")
        self.pictures = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                self.pictures[name] = base64.b64encode(f.read()).decode("ascii")

    def send(self, kind, **payload):
        with self.lock:
            message = {"apiVersion": 1, "type": kind, "pluginID": self.plugin_id,
                       "session": self.session, "sequence": self.sequence}
            message.update(payload)
            sys.stdout.write(json.dumps(message, separators=(",", ":"), ensure_ascii=False) + "\n")
            sys.stdout.flush()
            self.sequence += 1
            self.last_sent = time.monotonic()

    def snapshot(self):
        items = [{"id": f"note_{i}", "title": text, "subtitle": "From the page", "detail": "",
                  "category": "Page", "unread": i == len(self.notes) - 1, "completed": False,
                  "action": {"id": "drop_notes", "label": "Drop All", "enabled": True,
                             "confirmation": "Drop every note of the page?"}}
                 for i, text in enumerate(self.notes[-20:])]
        self.send("snapshot", snapshot={
            "title": "Page Stage",
            "status": f"{self.count} presses",
            "activity": f"{self.count} presses",
            "fields": [{"label": "Presses", "value": str(self.count)}],
            "actions": [{"id": "new_revision", "label": "New Revision", "enabled": True},
                        {"id": "drop_notes", "label": "Drop All", "enabled": bool(self.notes),
                         "confirmation": "Drop every note of the page?"}],
            "panels": [
                {"id": "page", "title": "Page", "usesMedia": False, "sections": [],
                 "customView": {"entry": "index.html", "revision": f"r{self.revision}",
                                "state": {"count": self.count, "last": self.notes[-1] if self.notes else ""},
                                "events": [{"id": "press", "input": {"fields": [
                                               {"name": "by", "kind": "number", "required": True,
                                                "minimum": 1, "maximum": 10}]}},
                                           {"id": "note", "input": {"fields": [
                                               {"name": "text", "kind": "string", "required": True}]}}],
                                "resourceNamespaces": ["pictures"]}},
                {"id": "notes", "title": "Notes", "usesMedia": False, "sections": [],
                 "collection": {"layout": "inbox", "title": "From the page", "subtitle": "",
                                "emptyText": "Nothing written on the page yet.", "items": items,
                                "actions": [{"id": "new_revision", "label": "New Revision", "enabled": True}]}},
            ],
        })

    def resource(self, request):
        name = request["path"].split("/")[-1]
        if request["path"].startswith("pictures/") and name in self.pictures:
            self.send("viewResourceResult", viewResourceResult={"id": request["id"], "mime": "image/png",
                                                                "data": self.pictures[name]})
        else:
            self.send("viewResourceResult", viewResourceResult={"id": request["id"], "error": "No such picture."})

    def handle(self, message):
        kind = message.get("type")
        if kind == "action":
            if message.get("action") == "new_revision":
                self.revision += 1
            elif message.get("action") == "drop_notes":
                self.notes = []
            self.snapshot()
        elif kind == "viewEvent":
            event = message["viewEvent"]
            if event["name"] == "press":
                self.count += int(event["values"]["by"])
            elif event["name"] == "note":
                self.notes.append(str(event["values"]["text"])[:160] or "(empty)")
            self.snapshot()
        elif kind == "viewResource":
            self.resource(message["viewResource"])

    def run(self):
        lines = queue.Queue()

        def read():
            for line in sys.stdin:
                lines.put(line)
            lines.put(None)

        threading.Thread(target=read, daemon=True).start()
        hello = json.loads(lines.get())
        self.plugin_id, self.session = hello["pluginID"], hello["session"]
        self.send("ready", features=[f for f in FEATURES if f in hello["features"]])
        self.snapshot()
        while True:
            quiet = time.monotonic() - self.last_sent
            if quiet >= HEARTBEAT_SECONDS:
                self.send("heartbeat")
                continue
            try:
                line = lines.get(timeout=HEARTBEAT_SECONDS - quiet)
            except queue.Empty:
                continue
            if line is None:
                return
            self.handle(json.loads(line))


if __name__ == "__main__":
    Plugin().run()

#!/usr/bin/env python3
"""Media Stage: a plugin over standard input and output that shows video frames.

Its dashboard has media of its own (the video area under the summary) and a stage of
three panels: "Live" shows the frames too, "Rooms" holds control cards (one asks
before it runs) and "Flow" a diagram. Its actions switch between the two layouts,
show a caption, open the Zand on its stage and publish a volume control. Frames are
the JPEG files in Contents/Resources/frames, sent in turn while the host says the
dashboard is visible. Written from SDK/README.md alone.
"""

import base64
import json
import os
import queue
import sys
import threading
import time

FEATURES = ["dashboard-v1", "inline-media-v1", "panels-v1", "control-cards-v1", "diagrams-v1",
            "transient-caption-v1", "presentation-v1", "volume-v1"]
FRAME_SECONDS = 0.15
HEARTBEAT_SECONDS = 5


def load_frames():
    folder = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), "..", "Resources", "frames")
    frames = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            frames.append(base64.b64encode(f.read()).decode("ascii"))
    return frames


class Plugin:
    def __init__(self):
        self.plugin_id = ""
        self.session = ""
        self.sequence = 0
        self.lock = threading.Lock()
        self.last_sent = time.monotonic()
        self.visible = False
        self.with_panels = True
        self.lamp_on = True
        self.volume = 0.5
        self.muted = False
        self.frames = load_frames()

    def send(self, kind, **payload):
        with self.lock:
            message = {"apiVersion": 1, "type": kind, "pluginID": self.plugin_id,
                       "session": self.session, "sequence": self.sequence}
            message.update(payload)
            sys.stdout.write(json.dumps(message, separators=(",", ":")) + "\n")
            sys.stdout.flush()
            self.sequence += 1
            self.last_sent = time.monotonic()

    def snapshot(self):
        snapshot = {
            "title": "Media Stage",
            "status": "Showing frames" if self.visible else "Waiting to be shown",
            "activity": "Lamp on" if self.lamp_on else "Lamp off",
            "fields": [{"label": "Layout", "value": "Panels" if self.with_panels else "Media only"}],
            "actions": [
                {"id": "switch_layout", "label": "Switch Layout", "enabled": True},
                {"id": "show_caption", "label": "Show Caption", "enabled": True},
                {"id": "present", "label": "Present", "enabled": True},
                {"id": "reset", "label": "Reset", "enabled": True, "confirmation": "Reset the stage?"},
            ],
            "media": {"label": "Camera 1", "status": "Live"},
            "volumeEndpoints": [{"id": "stage-speaker", "name": "Stage Speaker", "available": True,
                                 "volume": self.volume, "muted": self.muted, "canSetVolume": True,
                                 "canMute": True, "observedAt": time.time()}],
        }
        if self.with_panels:
            snapshot["panels"] = [
                {"id": "live", "title": "Live", "usesMedia": True,
                 "sections": [{"title": "Camera 1", "detail": "The latest frame."}]},
                {"id": "rooms", "title": "Rooms", "usesMedia": False, "sections": [],
                 "cards": [{"id": "lamp", "title": "Desk Lamp", "subtitle": "Study",
                            "value": "On" if self.lamp_on else "Off", "detail": "", "symbol": "pin.fill",
                            "highlighted": self.lamp_on,
                            "actions": [{"id": "toggle_lamp", "label": "Toggle", "enabled": True},
                                        {"id": "reset", "label": "Reset", "enabled": True,
                                         "confirmation": "Reset the stage?"}]},
                           {"id": "fan", "title": "Fan", "subtitle": "Hall", "value": "Off", "detail": "",
                            "highlighted": False, "actions": []}]},
                {"id": "flow", "title": "Flow", "usesMedia": False, "sections": [],
                 "diagrams": [{"id": "main", "title": "Pipeline", "width": 300, "height": 120,
                               "summary": "Capture, then encode.",
                               "elements": [
                                   {"kind": "box", "x": 10, "y": 30, "w": 100, "h": 50, "fill": "#2D6CDF",
                                    "radius": 8},
                                   {"kind": "text", "x": 20, "y": 45, "w": 80, "h": 20, "text": "Capture",
                                    "font": 14, "fill": "#FFFFFF"},
                                   {"kind": "line", "x": 110, "y": 55, "w": 80, "h": 0, "stroke": "#AAAAAA",
                                    "weight": 2},
                                   {"kind": "ellipse", "x": 190, "y": 30, "w": 100, "h": 50,
                                    "stroke": "#2D6CDF"}]}]},
            ]
        self.send("snapshot", snapshot=snapshot)

    def handle(self, message):
        kind = message.get("type")
        if kind == "visibility":
            self.visible = bool(message.get("visible"))
            self.snapshot()
        elif kind == "action":
            action = message.get("action")
            if action == "switch_layout":
                self.with_panels = not self.with_panels
            elif action == "toggle_lamp":
                self.lamp_on = not self.lamp_on
            elif action == "reset":
                self.with_panels, self.lamp_on = True, True
            elif action == "show_caption":
                self.send("caption", caption={"phase": "result", "title": "Stage", "text": "Frames are flowing.",
                                              "detail": "", "symbol": ""})
            elif action == "present":
                self.send("present")
            self.snapshot()
        elif kind == "volumeCommand":
            command = message["volumeCommand"]
            operation = command["operation"]
            if "setVolume" in operation:
                self.volume = min(1.0, max(0.0, float(operation["setVolume"]["_0"])))
            elif "adjustVolume" in operation:
                self.volume = min(1.0, max(0.0, self.volume + float(operation["adjustVolume"]["_0"])))
            elif "setMuted" in operation:
                self.muted = bool(operation["setMuted"]["_0"])
            elif "toggleMute" in operation:
                self.muted = not self.muted
            self.send("volumeResult", volumeResult={
                "requestID": command["requestID"], "endpointID": command["endpointID"],
                "state": {"id": "stage-speaker", "name": "Stage Speaker", "available": True,
                          "volume": self.volume, "muted": self.muted, "canSetVolume": True, "canMute": True,
                          "observedAt": time.time()}})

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
        frame = 0
        next_frame = time.monotonic()
        next_snapshot = time.monotonic() + 30  # the volume control counts for 45 s
        while True:
            now = time.monotonic()
            if self.visible and now >= next_frame:
                self.send("frame", frame={"jpeg": self.frames[frame % len(self.frames)]})
                frame += 1
                next_frame = now + FRAME_SECONDS
            if now >= next_snapshot:
                self.snapshot()
                next_snapshot = now + 30
            if now - self.last_sent >= HEARTBEAT_SECONDS:
                self.send("heartbeat")
            wait = max(0.01, (next_frame if self.visible else now + 1) - time.monotonic())
            try:
                line = lines.get(timeout=min(wait, 1.0))
            except queue.Empty:
                continue
            if line is None:
                return
            self.handle(json.loads(line))


if __name__ == "__main__":
    Plugin().run()

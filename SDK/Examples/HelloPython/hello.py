#!/usr/bin/env python3
"""Hello Python: a KyroZand plugin over standard input and output.

It shows a dashboard with fields and actions (one asks before it runs), a stage of
panels (an inbox, tasks, files and a month calendar, a form whose action waits for the
user's review, and a page of its own), adds a stand-up to the Calendar's day, and
answers the action router. Every message is one JSON object on one line; see
SDK/README.md for the rules each one follows.
"""

import datetime
import json
import queue
import sys
import threading
import time
import uuid

REFERENCE = 978307200  # 2001-01-01 00:00 UTC in Unix seconds: dates are seconds since then
HEARTBEAT_SECONDS = 5  # the host stops a plugin that is silent for 15 s

FEATURES = ["dashboard-v1", "panels-v1", "actions-v1", "forms-v1", "collections-v1",
            "agenda-v1", "custom-views-v1"]

SEND_GREETING = {
    "id": "send_greeting", "title": "Send Greeting",
    "input": {"fields": [{"name": "text", "kind": "string", "required": True},
                         {"name": "loud", "kind": "boolean", "required": False}]},
    "output": {"fields": [{"name": "sent", "kind": "number", "required": True}]},
    # Anything but readOnly waits for the user's Confirm before the router runs it.
    "effect": "localChange", "cancellable": False, "timeoutSeconds": 10,
}


class Plugin:
    def __init__(self):
        self.plugin_id = ""
        self.session = ""
        self.sequence = 0
        self.first_weekday = 1  # from the hello's locale: 1 for Sunday up to 7 for Saturday
        self.greetings = ["Hello, world"]
        self.count = 0
        self.write_lock = threading.Lock()
        self.last_sent = time.monotonic()

    # --- the wire ----------------------------------------------------------------------

    def send(self, message_type, **payload):
        with self.write_lock:
            message = {"apiVersion": 1, "type": message_type, "pluginID": self.plugin_id,
                       "session": self.session, "sequence": self.sequence}
            message.update(payload)
            sys.stdout.write(json.dumps(message, separators=(",", ":"), ensure_ascii=False) + "\n")
            sys.stdout.flush()
            self.sequence += 1  # "ready" is 0, every later message one more
            self.last_sent = time.monotonic()

    def bus(self, operation, request_id=None, **fields):
        body = {"operation": operation, "requestID": request_id or str(uuid.uuid4()).upper()}
        body.update(fields)
        self.send("bus", bus=body)

    # --- what the user sees ------------------------------------------------------------

    def snapshot(self):
        latest = self.greetings[-1] if self.greetings else "No greetings"
        self.send("snapshot", snapshot={
            "title": "Hello Python",
            "status": f"{len(self.greetings)} greeting{'' if len(self.greetings) == 1 else 's'}",
            "activity": latest[:100],
            "fields": [{"label": "Latest", "value": latest},
                       {"label": "Page count", "value": str(self.count)}],
            "actions": [
                {"id": "refresh", "label": "Refresh", "enabled": True},
                {"id": "clear_all", "label": "Clear All", "enabled": bool(self.greetings),
                 "confirmation": "Clear every greeting?"},
            ],
            "panels": [self.inbox(), self.tasks(), self.files(), self.month(), self.compose(), self.page()],
        })

    def inbox(self):
        items = [{"id": f"greeting_{i}", "title": text, "subtitle": "Hello Python",
                  "detail": "", "category": "Greetings", "unread": i == len(self.greetings) - 1,
                  "completed": False} for i, text in enumerate(self.greetings)]
        return {"id": "inbox", "title": "Inbox", "usesMedia": False, "sections": [],
                "collection": {"layout": "inbox", "title": "Greetings", "subtitle": "",
                               "emptyText": "No greetings yet.", "items": items,
                               "actions": [{"id": "refresh", "label": "Refresh", "enabled": True}]}}

    def tasks(self):
        return {"id": "tasks", "title": "Tasks", "usesMedia": False, "sections": [],
                "collection": {"layout": "tasks", "title": "To greet", "subtitle": "", "emptyText": "Nothing to do.",
                               "items": [{"id": "ana", "title": "Greet Ana", "subtitle": "", "detail": "",
                                          "category": "Team", "unread": False, "completed": True},
                                         {"id": "ben", "title": "Greet Ben", "subtitle": "", "detail": "",
                                          "category": "Team", "unread": False, "completed": False}],
                               "actions": []}}

    def files(self):
        return {"id": "files", "title": "Files", "usesMedia": False, "sections": [],
                "collection": {"layout": "files", "title": "Cards", "subtitle": "", "emptyText": "No files.",
                               "items": [{"id": "card_pdf", "title": "greeting-card.pdf", "subtitle": "",
                                          "detail": "48 KB", "category": "pdf", "unread": False,
                                          "completed": False}],
                               "actions": []}}

    def month(self):
        # A month grid of 42 days, in local time, from the user's first weekday on or
        # before the first of the month: the host heads the grid's seven columns with the
        # weekdays from that day on, and places each day by its place in the list alone.
        today = datetime.date.today()
        first = today.replace(day=1)
        weekday = first.isoweekday() % 7 + 1  # 1 for Sunday up to 7 for Saturday
        start = first - datetime.timedelta(days=(weekday - self.first_weekday) % 7)
        days = []
        for i in range(42):
            day = start + datetime.timedelta(days=i)
            days.append({"date": self.date_of(day),
                         "action": {"id": f"day_{i}", "label": day.isoformat(), "enabled": True}})
        standup = datetime.datetime.combine(today, datetime.time(9, 0)).timestamp() - REFERENCE
        return {"id": "month", "title": "Month", "usesMedia": False, "sections": [],
                "collection": {"layout": "calendar", "title": today.strftime("%B %Y"), "subtitle": "",
                               "emptyText": "Nothing planned.", "selectedDate": self.date_of(today),
                               "days": days,
                               "items": [{"id": "standup", "title": "Stand-up", "subtitle": "09:00",
                                          "detail": "", "category": "Team", "date": standup,
                                          "unread": False, "completed": False}],
                               "actions": []}}

    def compose(self):
        return {"id": "compose", "title": "Compose", "usesMedia": False, "sections": [],
                "forms": [{"id": "send_form", "title": "Send a Greeting", "revision": "1", "enabled": True,
                           # The very same action the plugin registers on the bus.
                           "action": SEND_GREETING,
                           "inputs": [{"id": "text", "label": "Text", "style": "text", "value": "Hello"},
                                      {"id": "loud", "label": "Loud", "style": "toggle", "value": False}]}]}

    def page(self):
        return {"id": "page", "title": "Page", "usesMedia": False, "sections": [],
                "customView": {"entry": "index.html", "revision": "r1",
                               "state": {"count": self.count, "greeting": self.greetings[-1] if self.greetings else ""},
                               "events": [{"id": "bump", "input": {"fields": [
                                   {"name": "by", "kind": "number", "required": True,
                                    "minimum": 1, "maximum": 10}]}}]}}

    @staticmethod
    def date_of(day):
        return datetime.datetime.combine(day, datetime.time()).timestamp() - REFERENCE

    def agenda(self, agenda_date):
        day = datetime.datetime.fromtimestamp(agenda_date + REFERENCE).date()
        start = datetime.datetime.combine(day, datetime.time(9, 0)).timestamp() - REFERENCE
        now = datetime.datetime.now().timestamp() - REFERENCE
        self.send("agenda", agenda={
            "date": agenda_date, "fetchedAt": now, "expiresAt": now + 300,
            "entries": [{"id": "standup", "title": "Stand-up (Hello Python)", "start": start,
                         "end": start + 900, "allDay": False, "source": "Hello Python",
                         "color": "#4F8EF7", "isTask": False}]})

    # --- what arrives ------------------------------------------------------------------

    def handle(self, message):
        kind = message.get("type")
        if kind == "action":
            if message.get("action") == "clear_all":
                self.greetings = []
            self.snapshot()
        elif kind == "agendaRequest":
            self.agenda(message["agendaDate"])
        elif kind == "viewEvent":
            event = message["viewEvent"]
            if event["name"] == "bump":
                self.count += int(event["values"]["by"])
                self.snapshot()
        elif kind == "bus":
            self.handle_bus(message["bus"])

    def handle_bus(self, bus):
        if bus["operation"] != "execute":
            return  # catalogs, events and failures need no answer here
        if bus["address"]["name"] != "send_greeting":
            self.bus("update", bus["requestID"],
                     update={"phase": "failed", "message": "Unknown action.", "values": {}})
            return
        text = bus["values"]["text"]
        if bus["values"].get("loud"):
            text = text.upper()
        self.greetings.append(text)
        self.bus("update", bus["requestID"],
                 update={"phase": "succeeded", "message": f"Sent \u201c{text}\u201d.",
                         "values": {"sent": len(self.greetings)}})
        self.snapshot()

    def run(self):
        # The wire is UTF-8 whatever the user's locale (which the plugin's environment
        # carries) says of other text.
        sys.stdin.reconfigure(encoding="utf-8")
        sys.stdout.reconfigure(encoding="utf-8")
        lines = queue.Queue()

        def read():
            for line in sys.stdin:
                lines.put(line)
            lines.put(None)  # the host closed our input: time to go

        threading.Thread(target=read, daemon=True).start()
        hello = json.loads(lines.get())
        self.plugin_id, self.session = hello["pluginID"], hello["session"]
        self.first_weekday = hello.get("locale", {}).get("firstWeekday", 1)
        self.send("ready", features=[f for f in FEATURES if f in hello["features"]])
        self.bus("register", registration={"actions": [SEND_GREETING], "channels": []})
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

#!/usr/bin/python3
# HelloPython's program (hello.py, copied beside this file) in a burst: once ready it
# sends its dashboard as fast as it can, each followed by a "present" (or, with
# $HOME/burst-mode holding "snapshots", the dashboards alone), for $HOME/burst-seconds,
# then writes "done" to $HOME/burst.log and goes quiet apart from heartbeats. The
# "refresh" action is answered by a dashboard whose latest greeting is "Answer N" and a
# "discover" on the action bus right behind it: the router's catalog comes back once
# the host took in both, so $HOME/answer.log gets "N <sent> <taken in>" (seconds of
# CLOCK_MONOTONIC). The burst starts once $HOME/burst-go exists.
import os, sys, threading, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hello

HOME = os.environ["HOME"]
SECONDS = float(open(os.path.join(HOME, "burst-seconds")).read())
try:
    MODE = open(os.path.join(HOME, "burst-mode")).read().strip()
except OSError:
    MODE = "present"
hello.FEATURES = hello.FEATURES + ["presentation-v1"]


class Burst(hello.Plugin):
    answers = 0
    started = False

    def snapshot(self):
        super().snapshot()
        if not self.started:
            self.started = True
            threading.Thread(target=self.burst, daemon=True).start()

    def burst(self):
        while not os.path.exists(os.path.join(HOME, "burst-go")):
            time.sleep(0.05)
        end = time.monotonic() + SECONDS
        sent = 0
        while time.monotonic() < end:
            hello.Plugin.snapshot(self)
            if MODE != "snapshots":
                self.send("present")
            sent += 1
        with open(os.path.join(HOME, "burst.log"), "w") as f:
            f.write("done %d %.3f\n" % (sent, time.monotonic()))

    def handle(self, message):
        if message["type"] == "action" and message.get("action") == "refresh":
            self.answers += 1
            self.greetings.append("Answer %d" % self.answers)
            self.asked = time.monotonic()
            hello.Plugin.snapshot(self)
            self.bus("discover")
            return
        if message["type"] == "bus" and message["bus"]["operation"] == "catalog":
            if message["bus"].get("complete") and getattr(self, "asked", None) is not None:
                with open(os.path.join(HOME, "answer.log"), "a") as f:
                    f.write("%d %.3f %.3f\n" % (self.answers, self.asked, time.monotonic()))
                self.asked = None
            return
        super().handle(message)


if __name__ == "__main__":
    Burst().run()

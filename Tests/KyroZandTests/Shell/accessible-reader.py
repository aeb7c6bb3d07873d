#!/usr/bin/python3
# A screen reader's load on a running program: listens to the program's events and
# reads each event's source, and walks its whole tree on the session's accessibility
# bus again and again (name, role, state, place, relations of every node) until it is
# ended with SIGTERM. Prints "reading" once a walk first reached the program's windows,
# and at its end how many walks did, then exits 0.
#
#   accessible-reader.py PID
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

ended = False


def end(*_):
    global ended
    ended = True


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def read(node):
    try:
        node.get_name()
        node.get_role_name()
        node.get_state_set()
        node.get_extents(Atspi.CoordType.SCREEN)
        node.get_index_in_parent()
        for relation in node.get_relation_set():
            for i in range(relation.get_n_targets()):
                relation.get_target(i).get_name()
    except GLib.Error:
        pass


def walk(node, depth=0):
    if node is None or depth > 40 or ended:
        return 0
    read(node)
    count = 1
    try:
        for i in range(node.get_child_count()):
            count += walk(node.get_child_at_index(i), depth + 1)
    except GLib.Error:
        pass
    # Events are read between the nodes of a walk, as a reader following the focus does.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass
    return count


def main(argv):
    pid = int(argv[1])
    signal.signal(signal.SIGTERM, end)
    listener = Atspi.EventListener.new(lambda event: read(event.source))
    for kind in ("object:", "window:", "focus:"):
        listener.register(kind)
    walks = 0
    while not ended:
        if walk(application(pid)) > 1:
            walks += 1
            if walks == 1:
                print("reading", flush=True)
    print(walks)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

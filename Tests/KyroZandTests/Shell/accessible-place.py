#!/usr/bin/python3
# Where a running program shows a control, found the way a screen reader finds it: by
# its role and accessible name on the session's accessibility bus. Waits while no such
# control is on screen; prints "X Y WIDTH HEIGHT" in screen pixels, or says what never
# showed and exits with 1.
#
#   accessible-place.py PID ROLE NAME SECONDS [TEXT]
#
# With TEXT: waits until the control's text, as a screen reader reads it, contains TEXT
# (keys typed reach a program one after another, well after they were sent).
#
# With the role "at rest" (and any name): waits until one of the program's windows has
# its content laid out over the whole window, as a panel has once its animation has
# ended (while it runs, the content takes only part of the window's room), and prints
# the place of every window that has, a line each.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def holds(node, text):
    if text is None:
        return True
    return text in Atspi.Text.get_text(node, 0, -1)


def find(node, role, name, text=None, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.get_role_name() == role and node.get_name() == name and holds(node, text):
            if node.get_state_set().contains(Atspi.StateType.SHOWING):
                box = node.get_extents(Atspi.CoordType.SCREEN)
                if box.width > 0 and box.height > 0:
                    return box
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), role, name, text, depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def same(a, b):
    return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height


def at_rest(app):
    found = []
    if app is None:
        return found
    try:
        for i in range(app.get_child_count()):
            window = app.get_child_at_index(i)
            if window is None or window.get_child_count() != 1:
                continue
            if not window.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            box = window.get_extents(Atspi.CoordType.SCREEN)
            content = window.get_child_at_index(0)
            if box.width > 0 and box.height > 0 and content is not None and \
                    same(box, content.get_extents(Atspi.CoordType.SCREEN)):
                found.append(box)
    except gi.repository.GLib.Error:
        return []
    return found


def main(argv):
    pid, role, name, seconds = int(argv[1]), argv[2], argv[3], float(argv[4])
    text = argv[5] if len(argv) > 5 else None
    deadline = time.monotonic() + seconds
    while True:
        app = application(pid)
        boxes = at_rest(app) if role == "at rest" else [find(app, role, name, text)]
        if boxes and boxes[0] is not None:
            for box in boxes:
                print(box.x, box.y, box.width, box.height)
            return 0
        if time.monotonic() >= deadline:
            holding = "" if text is None else f" holding '{text}'"
            print(f"no {role} '{name}'{holding} on screen", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/python3
# Every showing named node of the program with PID, as a screen reader walks it:
# "role|name" per line.
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid = int(sys.argv[1])
def walk(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        yield node
        for i in range(node.get_child_count()):
            yield from walk(node.get_child_at_index(i), depth + 1)
    except Exception:
        return
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        for n in walk(app):
            try:
                print("%s|%s" % (n.get_role_name(), n.get_name()))
            except Exception:
                pass

#!/usr/bin/python3
# Presses the first showing control of the program with PID whose role and name match,
# as a screen reader does: press.py PID ROLE NAME. Fails when there is none.
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid, role, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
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
    if app is None or app.get_process_id() != pid:
        continue
    for n in walk(app):
        try:
            if n.get_role_name() == role and n.get_name() == name:
                if Atspi.Action.get_n_actions(n) and Atspi.Action.do_action(n, 0):
                    sys.exit(0)
        except Exception:
            pass
sys.exit(1)

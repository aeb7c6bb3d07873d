#!/usr/bin/python3
# Presses controls of a running program the way a screen reader does, through the
# session's accessibility bus: each ROLE NAME pair names one control (for instance
# "check box" "Launch at login"), waited for while it is not yet on screen, then its
# first action is done. "--absent ROLE NAME" instead checks that no such control shows.
#
#   press-accessible.py PID [--absent] ROLE NAME [[--absent] ROLE NAME ...]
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


def find(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.get_role_name() == role and node.get_name() == name:
            states = node.get_state_set()
            if states.contains(Atspi.StateType.SHOWING):
                return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), role, name, depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def main(argv):
    pid = int(argv[1])
    steps = []
    args = argv[2:]
    while args:
        absent = args[0] == "--absent"
        if absent:
            args = args[1:]
        steps.append((absent, args[0], args[1]))
        args = args[2:]
    for absent, role, name in steps:
        deadline = time.monotonic() + 15
        control = None
        while time.monotonic() < deadline:
            control = find(application(pid), role, name)
            if control is not None or absent:
                break
            time.sleep(0.2)
        if absent:
            if control is not None:
                print(f"shows {role} '{name}'", file=sys.stderr)
                return 1
            continue
        if control is None:
            print(f"no {role} '{name}' on screen", file=sys.stderr)
            return 1
        if Atspi.Action.get_n_actions(control) == 0 or not Atspi.Action.do_action(control, 0):
            print(f"{role} '{name}' cannot be pressed", file=sys.stderr)
            return 1
        time.sleep(0.3)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

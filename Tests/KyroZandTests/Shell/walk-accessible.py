#!/usr/bin/python3
# Walks a running KyroZand the way a screen reader does, through the session's
# accessibility bus, view by view: the closed panel, the open panel on every tab and
# every tool, the gear's menu, the to-do list with the keyboard in it, the workflow
# editor's page, and every pane of the settings window. In each it reads every control
# that shows and reports the ones a screen reader could not use: without a name, or
# enabled but with nothing to do; a title read as a bare filler. In the workflow editor
# it also Tabs through the page: every control is reached, one node focused at a time,
# and the last one a reader is told of is that one. In every view one node at most says
# it has the focus, and every menu button's and check box's action does what its click
# does (the menu opens; the box and what it shows change), then is undone. Once Escape
# lets go of the note editor, one node still has the focus.
# Views are reached by pressing their tabs as a screen reader does; the keyboard goes
# through xdotool. Each wait is for the program's own state, up to DEADLINE seconds.
#
#   walk-accessible.py PID DEADLINE
#
# Prints one line per view and per finding; exits 1 when anything was found.
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

S = Atspi.StateType
# The library's Debian build names an action's name get_action_name only, and says it is
# deprecated each time.
warnings.filterwarnings("ignore", category=DeprecationWarning)
# What a screen reader offers as a control: it must say what it is.
CONTROLS = {
    "push button", "toggle button", "check box", "radio button", "menu item", "check menu item",
    "radio menu item", "page tab", "combo box", "text", "password text", "spin button", "slider",
    "link", "list item", "table cell", "tree item", "menu", "popup menu",
}
# Controls that are used by an action (a text field is used by typing into it).
PRESSED = {"push button", "toggle button", "check box", "radio button", "menu item", "check menu item",
           "radio menu item", "page tab", "link"}

pid = int(sys.argv[1])
began = time.monotonic()
deadline = began + float(sys.argv[2])
findings = []

# A press is answered once the program has carried it out (a tab shown, its view
# built), which on the sanitizer build and busy cores takes seconds, not the library's
# default 0.8 s. Ten seconds still ends inside the margin the entry leaves this walk.
Atspi.set_timeout(10000, 15000)


def application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1)


def showing(node):
    try:
        return node.get_state_set().contains(S.SHOWING)
    except GLib.Error:
        return False


def nodes():
    # Read afresh each time, as a screen reader reviewing the screen does, not from what
    # this walk saw of it before.
    app = application()
    if app is not None:
        app.clear_cache()
    return [n for n in walk(app) if showing(n)]


def describe(node):
    try:
        return f"{node.get_role_name()} '{node.get_name()}'"
    except GLib.Error:
        return "a control that went away"


# The controls the program last told to have taken the keyboard, as a screen reader
# hears it: "object:state-changed:focused" events, newest last.
told = []


def heard(event):
    if event.detail1 == 1:
        try:
            told.append((event.source.get_role_name(), event.source.get_name()))
        except GLib.Error:
            pass


listener = Atspi.EventListener.new(heard)


def wait_for(what, condition):
    context = GLib.MainContext.default()
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        try:
            found = condition()
        except GLib.Error:
            found = None
        if found:
            return found
        time.sleep(0.05)
    print(f"never came: {what}; the last controls told as focused: {told[-4:]}")
    sys.exit(1)


def find(role, name):
    for n in nodes():
        try:
            if n.get_role_name() == role and n.get_name() == name:
                return n
        except GLib.Error:
            pass
    return None


def press(role, name):
    node = wait_for(f"{role} '{name}'", lambda: find(role, name))
    Atspi.Action.do_action(node, 0)


def selected(role, name):
    node = find(role, name)
    return node is not None and node.get_state_set().contains(S.SELECTED)


def focused():
    for n in nodes():
        if n.get_state_set().contains(S.FOCUSED):
            return n
    return None


def in_active_window(node):
    # In the window that has the keyboard: Qt says the current row of a list in another
    # window is focused too, which a reader, following the active window, never reads.
    while node is not None and node.get_role_name() not in ("frame", "window", "dialog"):
        node = node.get_parent()
    return node is not None and node.get_state_set().contains(S.ACTIVE)


def key(*names):
    subprocess.run(["xdotool", "key", *names], check=True)


def read(view):
    shown = nodes()
    print(f"{view}: {len(shown)} showing, {time.monotonic() - began:.0f} s into the walk")
    # A reader follows one focus: the control that gets the keys, not also a list or a
    # view around it.
    try:
        now = [n for n in shown if n.get_state_set().contains(S.FOCUSED) and in_active_window(n)]
    except GLib.Error:
        now = []
    if len(now) > 1:
        findings.append(f"{view}: {len(now)} nodes focused at once: {[describe(n) for n in now]}")
    for n in shown:
        try:
            role, name, states = n.get_role_name(), n.get_name(), n.get_state_set()
        except GLib.Error:
            continue
        if role == "filler" and name.strip() and n.get_child_count() == 0:
            # Words with no role: a reader says them as nothing in particular (a title
            # is a heading, a text a label).
            findings.append(f"{view}: {describe(n)} is words read as a filler")
        if role not in CONTROLS:
            continue
        if not name.strip():
            findings.append(f"{view}: a {role} without a name, in {describe(n.get_parent())}")
        elif role in PRESSED and name.strip().isdigit():
            # "3, button" says neither what is counted nor what pressing does.
            findings.append(f"{view}: {describe(n)} is named by a bare number")
        elif role in PRESSED and states.contains(S.ENABLED) and Atspi.Action.get_n_actions(n) == 0:
            # A control gone between two questions has no actions to give: said, not found.
            if describe(n) == "a control that went away":
                print(f"{view}: {role} '{name}' went away while it was read")
            else:
                findings.append(f"{view}: {role} '{name}' can be used by no action")


def actions(node):
    try:
        return [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))]
    except GLib.Error:
        return []


def checked(node):
    return node is not None and node.get_state_set().contains(S.CHECKED)


def popup_menu():
    return next((n for n in nodes() if n.get_role_name() in ("popup menu", "menu") and
                 n.get_parent() is not None and n.get_parent().get_role_name() in ("application", "window")), None)


def check_boxes():
    # Each check box a mouse can click, by its parent's name and its own (a row
    # rebuilt by a press is found again by these).
    found = {}
    for n in nodes():
        try:
            if n.get_role_name() == "check box" and n.get_state_set().contains(S.ENABLED) and \
                    "Toggle" in actions(n):
                found[(n.get_parent().get_name(), n.get_name())] = checked(n)
        except GLib.Error:
            pass
    return found


def find_box(key):
    for n in nodes():
        try:
            if n.get_role_name() == "check box" and (n.get_parent().get_name(), n.get_name()) == key:
                return n
        except GLib.Error:
            pass
    return None


def toggle(view, key, then):
    box = find_box(key)
    if box is None:
        return False
    Atspi.Action.do_action(box, actions(box).index("Toggle"))
    wait_for(f"{view}: check box '{key[1]}' {'checked' if then else 'unchecked'} by its action, as its click does",
             lambda: (lambda b: b is not None and checked(b) == then)(find_box(key)))
    return True


def press_every_action(view, boxes_too=True):
    """Each control's action does what its click does: a menu's action opens the menu,
    a check box's action changes its state as a click does (and what it shows: a row of
    the workspace rail checked is the item on the stage, so the row checked before is not
    any more). Each is undone again: the menu closed, the box pressed back, the item shown
    before shown again."""
    menus = boxes = 0
    for n in nodes():
        try:
            # The buttons that open a menu; a combo box's list and its rows are the box's.
            if n.get_role_name() not in ("push button", "toggle button") or "ShowMenu" not in actions(n) or \
                    not n.get_state_set().contains(S.ENABLED):
                continue
            label = describe(n)
            Atspi.Action.do_action(n, actions(n).index("ShowMenu"))
        except GLib.Error:
            continue
        wait_for(f"{view}: the menu of {label}, opened by its action as its click opens it", popup_menu)
        key("Escape")
        wait_for(f"{view}: the menu of {label} closed", lambda: popup_menu() is None)
        menus += 1
    # The rail's rows are pressed by press_rail_rows: a row's item is shown, the rail put away.
    before = check_boxes() if boxes_too else {}
    for box, was in before.items():
        if was or find_box(box) is None:
            continue
        others = {k for k, v in check_boxes().items() if v}
        toggle(view, box, True)
        boxes += 1
        # A box that takes the place of another (one item on the stage) is undone by
        # pressing the other; a box of its own by pressing it again.
        lost = [k for k in others if not checked(find_box(k))]
        if lost:
            toggle(view, lost[0], True)
            wait_for(f"{view}: check box '{box[1]}' given up for '{lost[0][1]}'", lambda: not checked(find_box(box)))
        else:
            toggle(view, box, False)
    if menus or boxes:
        print(f"{view}: the actions of {menus} menu buttons and {boxes} check boxes did what their clicks do")


def press_rail_rows(view):
    """A row of the workspace's rail checked by its action shows its item on the stage,
    as its click does: the stage's status line changes. Qt's own action checked the
    row and showed nothing. The item shown before is shown again after."""
    def rows():
        return [n.get_name() for n in nodes() if n.get_role_name() == "check box" and n.get_name().startswith("Show ")]

    def status():
        return next((n.get_name() for n in nodes() if n.get_role_name() == "label" and
                     n.get_name().startswith("Module status: ")), "")

    def show(name):
        # The rail, put away once an item is chosen, is brought back first.
        if find("check box", name) is None:
            press("push button", "Show workspace")
        row = wait_for(f"{view}: the rail's row '{name}'", lambda: find("check box", name))
        was = status()
        Atspi.Action.do_action(row, actions(row).index("Toggle"))
        wait_for(f"{view}: '{name}' by its action shows its item on the stage, as its click does "
                 f"(the stage still says '{was}')", lambda: status() != was)

    names = rows()
    before = [name for name in names if checked(find("check box", name))]
    shown = 0
    for name in names:
        if name not in before:
            show(name)
            shown += 1
    if before:
        show(before[0])
    if find("push button", "Hide workspace") is None:
        press("push button", "Show workspace")
        wait_for(f"{view}: the rail back", lambda: find("push button", "Hide workspace"))
    print(f"{view}: {shown} rail rows shown by their actions")


# --- the closed panel, then open ------------------------------------------------------
wait_for("the closed panel", lambda: application() is not None and
         any(n.get_role_name() == "push button" and n.get_name().startswith("Open KyroZand on ") for n in nodes()))
read("closed panel")
# Listened to once the program is on the accessibility bus: a listener registered
# before the bus is there is never told anything.
listener.register("object:state-changed:focused")
key("ctrl+alt+n")
wait_for("the open panel's tabs", lambda: find("page tab list", "Tabs"))

tabs = [n.get_name() for n in walk(find("page tab list", "Tabs")) if n.get_role_name() == "page tab"]
for tab in tabs:
    press("page tab", tab)
    wait_for(f"the tab {tab}", lambda: selected("page tab", tab))
    if tab != "Automations":
        read(f"tab {tab}")
        press_every_action(f"tab {tab}")
        if find("push button", "Show workspace") is not None:
            # The workspace's rail: a row's action shows its item on the stage, as its
            # click does. Hidden again after.
            press("push button", "Show workspace")
            wait_for("the workspace's rail", lambda: find("push button", "Hide workspace"))
            read(f"tab {tab} with the workspace")
            press_rail_rows(f"tab {tab} with the workspace")
            press_every_action(f"tab {tab} with the workspace", boxes_too=False)
            press("push button", "Hide workspace")
            wait_for("the workspace hidden", lambda: find("push button", "Show workspace"))
        if tab == "Zand" and find("heading", "Shortcuts") is None:
            findings.append("tab Zand: the Shortcuts widget's title is not a heading")
        continue
    tools = wait_for("the tools", lambda: [n.get_name() for n in walk(find("page tab list", "Tools"))
                                            if n.get_role_name() == "page tab"])
    for tool in tools:
        press("page tab", tool)
        wait_for(f"the tool {tool}", lambda: selected("page tab", tool))
        read(f"tool {tool}")
        press_every_action(f"tool {tool}")

# --- the to-do list, by the keyboard ------------------------------------------------------
press("page tab", "To-dos")
wait_for("the tool To-dos", lambda: selected("page tab", "To-dos"))
field = wait_for("the to-do field", lambda: find("text", "Add a to-do"))
Atspi.Component.grab_focus(field)
wait_for("the keyboard in the to-do field", lambda: field.get_state_set().contains(S.FOCUSED))
for title in ("Water the plants", "Call the plumber"):
    subprocess.run(["xdotool", "type", "--delay", "20", title], check=True)
    key("Return")
    wait_for(f"the to-do {title}", lambda: find("check box", title))
told.clear()
key("Tab")
row = wait_for("the keyboard in the to-do list", lambda: (lambda f: f if f is not None and f.get_role_name() != "text" else None)(focused()))
if describe(row) != "check box 'Call the plumber'":
    findings.append(f"to-do list: with the keyboard on its first row, the focused control is {describe(row)}")
# A screen reader is told of the row last, after the list around it.
wait_for("the first row told as focused", lambda: told and told[-1] == ("check box", "Call the plumber"))
key("Down")
row = wait_for("the keyboard on the second row", lambda: (lambda f: f if f is not None and f.get_name() == "Water the plants" else None)(focused()))
wait_for("the second row told as focused", lambda: told and told[-1] == ("check box", "Water the plants"))
if row.get_role_name() != "check box" or row.get_state_set().contains(S.CHECKED):
    findings.append(f"to-do list: the second row reads as {describe(row)}, checked {row.get_state_set().contains(S.CHECKED)}")
key("space")
wait_for("the row told done", lambda: (lambda f: f if f is not None and f.get_name() == "Water the plants" and
                                      f.get_state_set().contains(S.CHECKED) else None)(focused()))
read("to-do list with the keyboard")

# --- the note editor, let go of with Escape ------------------------------------------------
# The panel keeps the keys once Escape has let go of the editor: one node says it has
# them, and it is no longer the editor.
press("page tab", "Notes")
wait_for("the tool Notes", lambda: selected("page tab", "Notes"))
editor = wait_for("the note editor", lambda: find("text", "Note"))
Atspi.Component.grab_focus(editor)
wait_for("the keyboard in the note editor", lambda: editor.get_state_set().contains(S.FOCUSED))
key("Escape")
holder = wait_for("one node focused once Escape let go of the note editor",
                  lambda: (lambda now: now[0] if len(now) == 1 and now[0].get_role_name() != "text" else None)(
                      [n for n in nodes() if n.get_state_set().contains(S.FOCUSED)]))
print(f"note editor let go of: {describe(holder)} has the focus")
if find("page tab list", "Tabs") is None:
    findings.append("note editor: the first Escape closed the panel too")

# --- the gear's menu ----------------------------------------------------------------------
press("push button", "Settings")
menu = wait_for("the gear's menu", lambda: next((n for n in nodes() if n.get_role_name() == "popup menu"), None))
items = {n.get_name(): n for n in walk(menu) if n.get_role_name().endswith("menu item")}
for wanted in ("Open Zand Here", "Collapse All", "Show Zands", "Settings\u2026", "Quit KyroZand"):
    if wanted not in items:
        findings.append(f"gear menu: no item '{wanted}' among {sorted(items)}")
if "Quit KyroZand" in items and Atspi.Action.get_key_binding(items["Quit KyroZand"], 0) != "Ctrl+Q":
    findings.append(f"gear menu: 'Quit KyroZand' tells the keys '{Atspi.Action.get_key_binding(items['Quit KyroZand'], 0)}'")
first = focused()
if first is None or first.get_name() != "Open Zand Here":
    findings.append(f"gear menu: opened without the pointer, the focused control is {describe(first) if first else 'none'}")
wait_for("the menu's first item told as focused", lambda: told and told[-1] == ("menu item", "Open Zand Here"))
read("gear menu")
# Escape closes the menu and leaves the panel open.
key("Escape")
wait_for("the menu closed", lambda: not any(n.get_role_name() == "popup menu" for n in nodes()))
if find("page tab list", "Tabs") is None:
    findings.append("gear menu: Escape in the menu closed the panel too")

# --- the settings window, pane by pane ---------------------------------------------------
press("push button", "Settings")
wait_for("the gear's menu", lambda: find("menu item", "Settings\u2026"))
press("menu item", "Settings\u2026")


def sidebar():
    window = next((n for n in nodes() if n.get_role_name() == "frame" and n.get_name() == "KyroZand Settings"), None)
    for n in walk(window):
        if n.get_role_name() == "list" and showing(n) and n.get_child_count() > 0 and \
                n.get_child_at_index(0).get_role_name() == "list item":
            return n
    return None


def row(pane):
    rows = wait_for("the settings window's panes", sidebar)
    for i in range(rows.get_child_count()):
        if rows.get_child_at_index(i).get_name() == pane:
            return rows, i
    return rows, -1


rows = wait_for("the settings window's panes", sidebar)
for pane in [rows.get_child_at_index(i).get_name() for i in range(rows.get_child_count())]:
    # Chosen as a screen reader chooses a row of a list: by its action.
    rows, index = row(pane)
    item = rows.get_child_at_index(index)
    if not item.get_state_set().contains(S.SELECTED):
        Atspi.Action.do_action(item, 0)
    wait_for(f"the pane {pane} chosen", lambda: (lambda r, i: r.get_child_at_index(i).get_state_set().contains(S.SELECTED))(*row(pane)))
    read(f"settings {pane}")
    press_every_action(f"settings {pane}")

# --- the workflow editor, a web page ------------------------------------------------------
# The panel open again, whatever the settings window did to it.
if find("page tab list", "Tabs") is None:
    key("ctrl+alt+n")
    wait_for("the open panel's tabs", lambda: find("page tab list", "Tabs"))
press("page tab", "Automations")
wait_for("the tab Automations", lambda: selected("page tab", "Automations"))
press("page tab", "Workflows")
wait_for("the tool Workflows", lambda: selected("page tab", "Workflows"))
press("push button", "Open editor")


def editor_page():
    # The page as the engine hands it over once it is loaded: its controls inside.
    page = find("document web", "Workflow editor")
    return page if page is not None and any(
        n.get_role_name() == "push button" for n in walk(page)) else None


def inside(node, ancestor):
    while node is not None:
        if node == ancestor:
            return True
        node = node.get_parent()
    return False


page = wait_for("the workflow editor's page with its controls", editor_page)
# A workflow to edit, made by the keyboard: its name field and its buttons are then
# enabled.
def tab():
    # One Tab, and the control a reader is told of: the page's own control, beside the
    # view around it and the document the engine tells of on the way in.
    before = len(told)
    key("Tab")
    wait_for("a control told as focused after Tab",
             lambda: any(role in CONTROLS for role, _ in told[before:]))
    for role, name in told[before:]:
        if not name.strip():
            findings.append(f"workflow editor: Tab told a reader of a {role} without a name")
    return [t for t in told[before:] if t[0] in CONTROLS][-1]


def last_control():
    return next((t for t in reversed(told) if t[0] in CONTROLS), None)


def tab_to(role, name):
    # By Tab, as the keyboard goes: a focus a reader gives a node of the page moves the
    # page's focus, not the window's keyboard.
    for _ in range(20):
        if last_control() == (role, name):
            return
        tab()
    wait_for(f"the keyboard on {role} '{name}'", lambda: last_control() == (role, name))


tab_to("push button", "New")
key("Return")
wait_for("the new workflow's name field", lambda: (lambda f: f if f is not None and
                                                   f.get_state_set().contains(S.ENABLED) else None)(find("text", "Name")))
read("workflow editor")
page = editor_page()
wanted = set()
for n in walk(page):
    states = n.get_state_set()
    if showing(n) and n.get_role_name() in CONTROLS and states.contains(S.ENABLED) and \
            states.contains(S.FOCUSABLE):
        wanted.add((n.get_role_name(), n.get_name()))
reached = set()


def one_focused_node(heard_last):
    # One node focused: the control a reader was just told of, not the engine's view
    # around the page, which keeps the window's keyboard for it, and, with the keyboard on
    # a control of the window outside the page, not the node the page focused last.
    # Says whether the keyboard left the page.
    now = [n for n in nodes() if n.get_state_set().contains(S.FOCUSED) and in_active_window(n)]
    if [(n.get_role_name(), n.get_name()) for n in now] != [heard_last]:
        findings.append(f"workflow editor: told {heard_last}, focused {[describe(n) for n in now]}")
    # A reader follows what it was told last: the control, not the page told of after it.
    # The program tells that in the same turn as the control, before it answers the walk
    # above, so it is here once the walk's answers are.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
    if told[-1] != heard_last:
        findings.append(f"workflow editor: told {heard_last}, then {told[-1]}")
    return bool(now) and not any(inside(n, page) for n in now)


# From the page's first control, Tab goes through every control and comes round.
tab_to("push button", "New")
for step in range(2 * len(wanted) + 10):
    if wanted <= reached:
        break
    heard_last = tab()
    reached.add(heard_last)
    one_focused_node(heard_last)
# On to the window's own controls outside the page.
outside = False
for step in range(len(wanted) + 10):
    if outside:
        break
    outside = one_focused_node(tab())
if not outside:
    findings.append("workflow editor: Tab never left the page for the window's own controls")
for role, name in sorted(wanted - reached):
    findings.append(f"workflow editor: Tab never reaches the {role} '{name}'")

for finding in dict.fromkeys(findings):
    print(finding)
sys.exit(1 if findings else 0)

"""Walks the program's accessibility tree on the accessibility bus, as a screen reader does, and
prints one line per object that is showing, in reading order: its role, whether it takes the
focus and has it, and its name.

Usage: atspi_tree.py APP"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

app_name = sys.argv[1]


def walk(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        states = child.get_state_set()
        if states.contains(Atspi.StateType.SHOWING):
            focus = "focused" if states.contains(Atspi.StateType.FOCUSED) else (
                "focusable" if states.contains(Atspi.StateType.FOCUSABLE) else "-")
            print(f"{child.get_role_name()}\t{focus}\t{child.get_name()}")
        walk(child)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_name() == app_name:
        walk(app)

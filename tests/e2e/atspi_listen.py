#!/usr/bin/python3
"""Listens on the accessibility bus, as a screen reader does, for the text changes of two fields
until SIGTERM, then prints what it heard: the text of the plain field, and for the secret field only
counts (the secret never reaches a log).

Usage: atspi_listen.py READY_FILE APP SECRET_FILE PLAIN_FIELD SECRET_FIELD
READY_FILE is written once the listener is registered and the application APP is on the bus;
SECRET_FILE holds the secret typed."""
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

ready, app, secret_file, plain_field, secret_field = sys.argv[1:6]
heard = {plain_field: [], secret_field: []}


def on_text_changed(event):
    try:
        name = event.source.get_name()
    except GLib.Error:  # gone before we asked
        return
    if name in heard:
        heard[name].append(event.any_data if isinstance(event.any_data, str) else "")


listener = Atspi.EventListener.new(on_text_changed)
listener.register("object:text-changed")
GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, lambda: Atspi.event_quit() or False)


def ready_when_app_is_on_the_bus():
    desktop = Atspi.get_desktop(0)
    names = [desktop.get_child_at_index(i).get_name() for i in range(desktop.get_child_count())]
    if app not in names:
        return True  # ask again
    with open(ready, "w") as f:
        f.write("ready\n")
    return False


GLib.timeout_add(100, ready_when_app_is_on_the_bus)
Atspi.event_main()

with open(secret_file) as f:
    secret = f.read().strip()
plain = "".join(heard[plain_field])
masked = "".join(heard[secret_field])
print(f"{plain_field}: {len(heard[plain_field])} changes, heard {plain!r}")
print(f"{secret_field}: {len(heard[secret_field])} changes, {len(masked)} characters, "
      f"{sum(ch in secret for ch in masked)} of them the secret's")

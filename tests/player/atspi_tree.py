#!/usr/bin/python3
"""Prints, as JSON lines, the accessible tree that the application named
argv[1] shows on the session's AT-SPI bus, as a screen reader reads it;
waits up to argv[2] seconds for the application to appear. Exit status 1
when it never does.

Run with the system's Python, which has the AT-SPI bindings."""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    entry = {"role": node.get_role_name(), "name": node.get_name(), "depth": depth}
    if "Text" in node.get_interfaces():
        entry["text"] = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    out.append(entry)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    name, seconds = sys.argv[1].lower(), float(sys.argv[2])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and (app.get_name() or "").lower() == name:
                out = []
                walk(app, 0, out)
                for entry in out:
                    print(json.dumps(entry))
                return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())

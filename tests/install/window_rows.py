#!/usr/bin/python3
"""Prints the rows of a running Corvina window's file list as a screen reader reads them
(through the accessibility bus), one tab-separated line per row; waits up to TIMEOUT seconds
(default 20) for the window and for at least one row. Exit status 1 when neither came."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, role, name):
    if node is None:
        return None
    if node.get_role_name() == role and node.get_name() == name:
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), role, name)
        if found is not None:
            return found
    return None


def rows_of(tree):
    columns = 0
    cells = []
    for i in range(tree.get_child_count()):
        child = tree.get_child_at_index(i)
        if child is None:
            continue
        role = child.get_role_name()
        if role == "table column header":
            columns += 1
        elif role == "table cell":
            cells.append(child.get_name())
    if columns == 0:
        return []
    return [cells[i:i + columns] for i in range(0, len(cells) - columns + 1, columns)]


def main():
    deadline = time.time() + (float(sys.argv[1]) if len(sys.argv) > 1 else 20)
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "Corvina":
                continue
            tree = find(app, "tree", "Video File List")
            rows = rows_of(tree) if tree is not None else []
            if rows:
                for row in rows:
                    print("\t".join(row))
                return 0
        time.sleep(0.5)
    print("no Corvina window with rows on the accessibility bus", file=sys.stderr)
    return 1


sys.exit(main())

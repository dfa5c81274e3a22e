#!/usr/bin/python3
# Waits until an application's accessibility tree holds a node with the given name.
# Usage: find-accessible.py NAME [deadline-seconds]; exit 0 when found, 1 at the deadline.
import sys
import time

import pyatspi

name = sys.argv[1]
deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 30)


def holds(node, depth=0):
    if node is None or depth > 40:
        return False
    try:
        if node.name == name:
            return True
        return any(holds(node.getChildAtIndex(i), depth + 1) for i in range(node.childCount))
    except Exception:  # a node that went away while walking
        return False


while time.monotonic() < deadline:
    desktop = pyatspi.Registry.getDesktop(0)
    if any(holds(desktop.getChildAtIndex(i)) for i in range(desktop.childCount)):
        sys.exit(0)
    time.sleep(0.2)
print(f"no accessible named {name!r} before the deadline", file=sys.stderr)
sys.exit(1)

# The toolbar under the stage as a screen reader meets it with the keyboard
# only, over AT-SPI: Tab walks through its buttons and every one it reaches
# is named and described by its tooltip (the icon-only ones too), the
# Quick Command button that opens
# the assistant's panel is read enabled, and a capture started from the toolbar's
# Capture button with Space is read back as a status naming the saved file.
#
# toolbar.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate` (its
# output in OUT_DIR/gui.txt), prints one line per failed check and exits 1
# on any.
import os
import subprocess
import sys

import pyatspi

from reader import (Said, app_window, fail, failures, focus_window, key, open_simulated_camera, pump, screenshot,
                    stop_window, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
BUTTONS = ("push button", "toggle button")
EXPECTED = ("Capture", "Capture All", "Record", "Session activity")
SHEET_BUTTONS = ("Quick command",)


def toolbar():
    return next((n for n in walk(app_window()) if n.getRoleName() == "tool bar" and n.name == "Toolbar"), None)


def focused():
    return next((n for n in walk(app_window()) if n.getState().contains(pyatspi.STATE_FOCUSED)
                 and n.getRoleName() in BUTTONS), None)


def in_toolbar(node, bar):
    for n in walk(bar):
        if n.getRoleName() == node.getRoleName() and n.name == node.name:
            return True
    return False


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
said = Said()
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not open_simulated_camera():
        sys.exit(1)
    bar = wait_for(lambda: toolbar() if any(n.name == "Capture" for n in walk(toolbar())) else None, 30)
    if not bar:
        fail("no Toolbar with its Capture button")
        sys.exit(1)
    for name in SHEET_BUTTONS:
        b = next((n for n in walk(bar) if n.getRoleName() in BUTTONS and n.name == name), None)
        if b is None:
            fail("the toolbar has no %r" % name)
        elif not b.getState().contains(pyatspi.STATE_ENABLED):
            fail("%r is disabled though its sheet opens" % name)

    # Tab through the window; every toolbar button it reaches is named.
    focus_window(gui)
    reached, capture = [], None
    for _ in range(120):
        key("Tab")
        pump(0.1)
        n = wait_for(focused, 2)
        if n is None or not in_toolbar(n, bar):
            continue
        if not (n.name or "").strip():
            fail("Tab reached a toolbar button without a name: %r" % n.description)
        if n.name in reached:
            break
        reached.append(n.name)
        # Its tooltip, read as its description: what an icon alone shows.
        if not (n.description or "").strip():
            fail("the toolbar's %r has no tooltip for a reader" % n.name)
        else:
            print("  %s: %s" % (n.name, n.description))
    print("toolbar by Tab: " + " | ".join(reached))
    for name in EXPECTED:
        if name not in reached:
            fail("Tab never reached %r in the toolbar" % name)
    if not any(r.startswith("Capture destination: Saves to ") for r in reached):
        fail("Tab never reached the Saves-to button")

    # Back on Capture with the keyboard, Space captures; the toast is read as a status.
    for _ in range(120):
        n = focused()
        if n is not None and n.name == "Capture" and in_toolbar(n, bar):
            capture = n
            break
        key("Tab")
        pump(0.1)
    if capture is None:
        fail("Tab does not come back to Capture")
    else:
        since = said.mark()
        key("space")
        status = wait_for(lambda: said.heard(lambda n: n.startswith("Saved "), since, ("status bar",)), 30)
        if not status:
            fail("no status reads Saved … after the capture: %r" % said.names[since:])
        else:
            print("heard: " + status.replace("\n", " / "))
        screenshot(os.path.join(OUT, "toolbar.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

# The toolbar's buttons stay where a person aims, as xdotool clicks and
# AT-SPI extents show: while a capture saves ("Saving…", "Saved") and its
# notice comes and fades, every toolbar button keeps its place and width,
# and a click where Resources stood before the notice came opens the
# Resources sheet (not Session analytics).
#
# toolbar_places.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0` (its
# output in OUT_DIR/gui.txt), its window made 1100 wide, prints one line per
# failed check and exits 1 on any.
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from reader import (app_window, fail, failures, find, focus_window, key, pump, screenshot, stop_window, stream_started,
                    wait_for, walk, x_windows)

EXE, OUT = sys.argv[1], sys.argv[2]
WATCHED = ("Capture All", "Record", "Quick command", "Resource usage and limits", "Session analytics for all cameras",
           "Session activity")


def toolbar():
    return next((n for n in walk(app_window()) if n.getRoleName() == "tool bar" and n.name == "Toolbar"), None)


def places():
    """Where each watched button of the toolbar stands: name → (x, width);
    None when a node went away while it was read (the tree changes as the
    notice comes and goes), so the caller reads again."""
    try:
        bar = toolbar()
        if bar is None:
            return {}
        out = {}
        for n in walk(bar):
            if n.getRoleName() in ("push button", "toggle button") and n.name in WATCHED:
                box = n.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                out[n.name] = (box.x, box.width, box.y + box.height // 2)
        return out
    except GLib.GError:
        return None


def all_places():
    now = places()
    return now if now and len(now) == len(WATCHED) else None


def resources_sheet():
    return find(app_window(), "heading", lambda n: n == "Resources")


def analytics_sheet():
    return find(app_window(), "heading", lambda n: n.startswith("Session analytics"))


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 30) or not stream_started():
        fail("the window or its stream never came")
        sys.exit(1)
    for window in x_windows(gui):
        subprocess.run(["xdotool", "windowsize", str(window), "1100", "800"], check=False, timeout=30)
    pump(1.0)
    focus_window(gui)
    before = wait_for(all_places, 20)
    if not before:
        fail("the toolbar lacks some of %r: %r" % (WATCHED, places()))
        sys.exit(1)
    # A capture: its button reads "Saving…" then "Saved", and its notice
    # takes the status slot, then fades after five seconds.
    key("ctrl+s")
    moved = []
    end = time.monotonic() + 8
    while time.monotonic() < end:
        now = places() or {}
        for name, place in now.items():
            if place[:2] != before[name][:2] and (name, place) not in moved:
                moved.append((name, place))
        pump(0.1)
    for name, place in moved:
        fail("%s moved from x=%d (%d wide) to x=%d (%d wide) while the capture saved and its notice showed"
             % (name, before[name][0], before[name][1], place[0], place[1]))
    if moved:
        screenshot(os.path.join(OUT, "moved.png"))

    # Another capture, and at once a click where Resources stood.
    key("ctrl+s")
    pump(0.3)
    x, width, y = before["Resource usage and limits"]
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y), "click", "1"], check=False, timeout=30)
    if not wait_for(resources_sheet, 10):
        fail("a click where Resources stood opened no Resources sheet%s"
             % (" but Session analytics" if analytics_sheet() else ""))
        screenshot(os.path.join(OUT, "click.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

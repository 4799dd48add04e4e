# The window's menu bar worked from the keyboard and read by a screen
# reader, over AT-SPI: F10 shows the bar with File open, read as a menu bar
# with its menus and items (names, enabled and checked states); Down to
# "Capture and Save" and Enter saves a file, each item the arrows reach
# heard as the focus; "Discover Cameras" pressed over
# AT-SPI closes the bar; Edit's Paste and Select All act on the focused
# search field.
#
# menus.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate` (its
# output in OUT_DIR/gui.txt), prints one line per failed check and exits 1
# on any.
import os
import subprocess
import sys

import pyatspi

from reader import (fail, failures, focus_window, key, named, open_simulated_camera, press, pump, screenshot,
                    saved_pictures, stop_window, wait_for, walk, app_window)

EXE, OUT = sys.argv[1], sys.argv[2]
ROOT = os.path.join(OUT, "Rudivedava")
ITEMS = ("menu item", "check menu item")


def menu_bar():
    return named(("menu bar",), "Menu bar")


def item(name):
    return named(ITEMS, name)


def enabled(node):
    return node is not None and node.getState().contains(pyatspi.STATE_ENABLED)


def checked(node):
    return node is not None and node.getState().contains(pyatspi.STATE_CHECKED)


def keys(*names):
    for n in names:
        key(n)
        pump(0.15)


def focused_field():
    return next((n for n in walk(app_window()) if n.getRoleName() in ("entry", "text")
                 and n.getState().contains(pyatspi.STATE_FOCUSED)), None)


def search_text():
    field = focused_field()
    if field is None:
        return None
    return field.queryText().getText(0, -1)


def focused_item():
    # The open menu is a layer of its own beside the bar.
    return next((n.name for n in walk(app_window()) if n.getRoleName() in ITEMS
                 and n.getState().contains(pyatspi.STATE_FOCUSED)), None)


heard = []  # the nodes a screen reader was told took the focus


def on_focus(event):
    if event.detail1 == 1 and event.source is not None:
        heard.append(event.source.name)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not open_simulated_camera():
        sys.exit(1)
    focus_window(gui)
    pump(0.5)
    keys("F10")
    if not wait_for(menu_bar, 10):
        fail("F10 shows no menu bar")
    else:
        titles = [n.name for n in walk(menu_bar()) if n.getRoleName() == "popup menu" and n.name]
        for title in ("File", "Edit", "View", "Camera", "Help"):
            if title not in titles:
                fail("the menu bar has no %s menu: %r" % (title, titles))
        capture = wait_for(lambda: item("Capture and Save"), 10)
        if not enabled(capture):
            fail("File has no enabled Capture and Save")
        if enabled(item("Enter Camera Address")):
            fail("Enter Camera Address is enabled with a camera connected")
        screenshot(os.path.join(OUT, "file.png"))
        # Connect to Camera…, Quick Command…, Discover Cameras, Capture and Save:
        # each one the arrows reach is the focus, and the reader hears it.
        if not wait_for(lambda: focused_item() == "Connect to Camera\u2026", 10):
            fail("File's first item is not focused when it opens: %r" % focused_item())
        keys("Down")
        if not wait_for(lambda: focused_item() == "Quick Command\u2026", 10):
            fail("Down does not move the focus to Quick Command: %r" % focused_item())
        if not wait_for(lambda: "Quick Command\u2026" in heard, 10):
            fail("no focus event for Quick Command; heard %r" % heard)
        keys("Down", "Down", "Return")
        if not wait_for(lambda: menu_bar() is None, 10):
            fail("the bar stays after Enter")
        files = wait_for(lambda: saved_pictures(ROOT), 30)
        if not files:
            fail("no file under %s after Capture and Save from the menu" % ROOT)
        else:
            print("saved: " + ", ".join(os.path.relpath(f, OUT) for f in files))

    # View's check marks, read as a screen reader hears them.
    keys("alt+v")
    zoom_fit = wait_for(lambda: item("Zoom to Fit"), 10)
    if zoom_fit is None:
        fail("Alt+V opens no View menu with Zoom to Fit")
    elif not wait_for(lambda: checked(item("Zoom to Fit")), 10):
        fail("Zoom to Fit is not heard as checked")
    elif checked(item("Zoom Out")):
        fail("Zoom Out is heard as checked")
    keys("Escape", "Escape")

    # "Discover Cameras" pressed by the screen reader.
    keys("F10")
    discover = wait_for(lambda: item("Discover Cameras"), 10)
    if not discover:
        fail("File has no Discover Cameras")
    else:
        press(discover)
        if not wait_for(lambda: menu_bar() is None, 10):
            fail("pressing Discover Cameras leaves the bar open")

    # Edit on the focused field: the search of the Features column.
    subprocess.run(["xclip", "-selection", "clipboard"], input=b"Gain", check=False, timeout=10)
    keys("ctrl+f")
    if not wait_for(lambda: search_text() is not None, 10):
        fail("Ctrl+F shows no feature search")
    else:
        # Edit's only enabled item that starts with p, typed ahead, is Paste.
        keys("F10", "Right", "p")
        if not wait_for(lambda: search_text() == "Gain", 10):
            fail("Edit › Paste left the search as %r" % search_text())
        # And with s, Select All.
        keys("F10", "Right", "s")
        field = focused_field()
        text = field.queryText() if field else None
        if not wait_for(lambda: text and text.getNSelections() == 1 and text.getSelection(0) == (0, 4), 10):
            fail("Edit › Select All did not select the search text")
        screenshot(os.path.join(OUT, "edited.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

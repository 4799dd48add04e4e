# The destination editor after a refused save, as a person works it with
# the pointer and the keyboard: Save with an empty name puts its error under
# the Name field; a click in the field and "dest1" typed at an ordinary pace
# leave "dest1" there, the focus staying in the field although its error
# goes with the first key, and the sheet keeps its size and place so that
# nothing moves under the pointer. Test on a folder that does not exist yet
# says that it made it.
#
# destination_editor.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import os
import subprocess
import sys

import pyatspi

from reader import (app_window, fail, failures, focus_window, focused_name, keys, named, pump, screenshot, stop_window,
                    tab_to, type_text, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
NAME = "Destination name"
FIELDS = ("text", "entry", "password text")


def field(name):
    return next((n for n in walk(app_window()) if n.name == name and n.getRoleName() in FIELDS), None)


def text_of(node):
    if node is None:
        return None
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return None


def extents(node):
    if node is None:
        return None
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def dialog():
    return next((n for n in walk(app_window()) if n.getRoleName() == "dialog"), None)


def shows(text):
    return any(text in (n.name or "") for n in walk(app_window()))


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(lambda: named(("push button",), "Capture & save"), 40):
        fail("the window never showed sim:0 with its Capture & save")
        sys.exit(1)
    focus_window(gui)
    pump(0.5)
    # File › Manage Destinations…, then the empty list's card.
    keys("F10", "m")
    if not wait_for(lambda: named(("push button",), "Close Destinations"), 10):
        fail("File › Manage Destinations… opens no sheet")
        sys.exit(1)
    if not tab_to("Folder or drive"):
        fail("Tab never reaches the empty list's Folder or drive card")
    keys("Return")
    if not wait_for(lambda: field(NAME), 10):
        fail("the editor shows no name field")
        sys.exit(1)
    folder = os.path.join(OUT, "not-yet", "dest1")
    if not tab_to("Destination folder", role_names=FIELDS):
        fail("Tab never reaches the editor's folder field")
    type_text(folder)

    # Save with no name: the name field shows its error.
    if not tab_to("Save"):
        fail("Tab never reaches Save")
    keys("Return")
    if not wait_for(lambda: shows("Destination names"), 10):
        fail("Save with an empty name shows no error: %r" % [n.name for n in walk(app_window()) if n.name])
    pump(0.5)
    before = extents(dialog())
    x, y, w, h = extents(field(NAME))
    screenshot(os.path.join(OUT, "refused.png"))

    # A click in the field and the name typed at an ordinary pace.
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=False, timeout=30)
    pump(0.3)
    type_text("dest1", delay=60)
    if not wait_for(lambda: text_of(field(NAME)) == "dest1", 5):
        fail("typing dest1 after the error left %r in the name field" % text_of(field(NAME)))
    if focused_name(FIELDS) != NAME:
        fail("the focus left the name field while its error went: %r" % focused_name())
    if extents(dialog()) != before:
        fail("the sheet moved or changed its size while its content changed: %r, then %r" % (before, extents(dialog())))
    if extents(field(NAME)) != (x, y, w, h):
        fail("the name field moved under the pointer: %r, then %r" % ((x, y, w, h), extents(field(NAME))))
    screenshot(os.path.join(OUT, "typed.png"))

    # Test makes the missing folder and says so.
    if not tab_to("Test"):
        fail("Tab never reaches Test")
    keys("Return")
    if not wait_for(lambda: shows("Created the folder"), 15):
        fail("Test on a missing folder does not say it made it: %r" %
             [n.name for n in walk(app_window()) if "older" in (n.name or "")])
    if not os.path.isdir(folder):
        fail("Test did not make %s" % folder)
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

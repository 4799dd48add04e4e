# The Save-to destinations worked from the keyboard alone and read by a
# screen reader, over AT-SPI: the toolbar's Saves-to button opens the sheet,
# "line-1" is added by typing its name and folder, tested and saved; its
# removal question is an alert dialog with the focus on Cancel; a capture
# from the toolbar's Capture button lands under line-1's folder, its toast
# names the file and destinations.json lists the entry; Edit › Undo "Add
# destination line-1" removes the entry and leaves the file; File › Manage
# Destinations… opens the sheet again, where an entry added from the shell
# is listed within a bounded wait.
#
# destinations.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0` (its
# output in OUT_DIR/gui.txt), prints one line per failed check and exits 1
# on any.
import json
import os
import subprocess
import sys

import pyatspi

from reader import (Said, app_window, cli, fail, failures, focus_window, keys, named, pump, saved_pictures, screenshot,
                    stop_window, type_text, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
FOLDER = os.path.join(OUT, "line-1")
STORE = os.path.join(OUT, "destinations.json")
ITEMS = ("menu item", "check menu item")
CLOSE = "Close Destinations"  # the sheet's close button


def focused():
    return next((n for n in walk(app_window()) if n.getState().contains(pyatspi.STATE_FOCUSED)
                 and n.getRoleName() not in ("frame", "window", "filler", "panel")), None)


def focused_name():
    node = focused()
    return node.name if node is not None else None


def tab_to(name, presses=30):
    """Tab until the control of that name has the focus; False when it never does."""
    for _ in range(presses):
        if focused_name() == name:
            return True
        keys("Tab")
        pump(0.1)
    return focused_name() == name


def shows(text):
    return any(text in (n.name or "") for n in walk(app_window()))


def saved_names():
    try:
        with open(STORE) as f:
            return [d.get("name") for d in json.load(f).get("destinations", [])]
    except (OSError, ValueError):
        return []


def manage():
    # File's only item that starts with M.
    keys("F10", "m")
    return wait_for(lambda: named(("push button",), CLOSE), 10)


def toolbar_button(name, prefix=False, presses=120):
    """Tab to the toolbar's button of that name (or name start); None when Tab never reaches it."""
    for _ in range(presses):
        node = focused()
        shown = (node.name or "") if node is not None else ""
        if (shown.startswith(name) if prefix else shown == name) and node.getRoleName() == "push button" \
                and any(a.getRoleName() == "tool bar" for a in ancestors(node)):
            return node
        keys("Tab")
        pump(0.1)
    return None


def ancestors(node):
    while node is not None:
        node = node.parent
        if node is not None:
            yield node


os.makedirs(FOLDER, mode=0o700, exist_ok=True)
pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
said = Said()
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(lambda: named(("push button",), "Capture & save"), 40):
        fail("the window never showed sim:0 with its Capture & save")
        sys.exit(1)
    focus_window(gui)
    pump(0.5)

    # The toolbar's Saves-to button opens the sheet.
    if toolbar_button("Capture destination: ", prefix=True) is None:
        fail("Tab never reaches the toolbar's Saves-to button")
        sys.exit(1)
    keys("Return")
    if not wait_for(lambda: named(("push button",), CLOSE), 10):
        fail("the toolbar's Saves-to button opens no sheet with its %s button" % CLOSE)
        sys.exit(1)
    if not wait_for(lambda: focused_name() == CLOSE, 10):
        fail("the sheet does not put the focus on its Close button: %r" % focused_name())
    if not tab_to("Folder or drive"):
        fail("Tab never reaches the empty list's Folder or drive card")
    keys("Return")
    if not wait_for(lambda: focused_name() == "Destination name", 10):
        fail("the editor does not focus its name field: %r" % focused_name())
    type_text("line-1")
    if not tab_to("Destination folder"):
        fail("Tab never reaches the editor's folder field")
    type_text(FOLDER)
    if not tab_to("Test"):
        fail("Tab never reaches Test")
    keys("Return")
    if not wait_for(lambda: shows("Folder is writable"), 15):
        fail("Test never says the folder is writable")
    screenshot(os.path.join(OUT, "tested.png"))
    if not tab_to("Save"):
        fail("Tab never reaches Save")
    keys("Return")
    if not wait_for(lambda: "line-1" in saved_names(), 15):
        fail("Save left destinations.json without line-1: %r" % saved_names())
    if not wait_for(lambda: named(("push button",), "Remove"), 10):
        fail("the saved list offers no Remove")

    # The removal question: an alert dialog, the focus on its Cancel.
    if not tab_to("Remove"):
        fail("Tab never reaches line-1's Remove")
    keys("Return")
    alert = wait_for(lambda: next((n for n in walk(app_window()) if n.getRoleName() == "alert"
                                   and (n.name or "").startswith("Remove destination")), None), 10)
    if alert is None:
        fail("the removal question is not an alert dialog")
    if not wait_for(lambda: focused_name() == "Cancel", 10):
        fail("the removal question does not focus Cancel: %r" % focused_name())
    screenshot(os.path.join(OUT, "remove.png"))
    keys("Return")
    # The question, not a warning the toolbar still shows (read as an alert too).
    question = alert.name if alert is not None else None
    if not wait_for(lambda: not any(n.getRoleName() == "alert" and n.name == question for n in walk(app_window())), 10):
        fail("Cancel leaves the removal question up")
    if "line-1" not in saved_names():
        fail("Cancel removed line-1")
    # A focused button may take the first Escape to give its focus up.
    for _ in range(2):
        keys("Escape")
        if wait_for(lambda: named(("push button",), CLOSE) is None, 2):
            break
    if named(("push button",), CLOSE) is not None:
        fail("Escape leaves the destinations sheet open")

    # A capture from the toolbar goes under line-1's folder; its toast names the file.
    if toolbar_button("Capture destination: Saves to line-1", prefix=True) is None:
        fail("the toolbar's Saves-to button does not name line-1: %r" %
             [n.name for n in walk(app_window()) if (n.name or "").startswith("Capture destination: ")])
    if toolbar_button("Capture") is None:
        fail("Tab never reaches the toolbar's Capture")
    since = said.mark()
    keys("space")
    files = wait_for(lambda: saved_pictures(FOLDER), 30)
    if not files:
        fail("no file under %s after the toolbar's Capture" % FOLDER)
    else:
        print("saved: " + ", ".join(os.path.relpath(f, OUT) for f in files))
        name = os.path.basename(files[0])
        toast = wait_for(lambda: said.heard(name, since, ("status bar",)), 10)
        if toast is None:
            fail("no status names %s: %r" % (name, said.names[since:]))
    if "line-1" not in saved_names():
        fail("destinations.json does not list line-1: %r" % saved_names())

    # Edit › Undo "Add destination line-1": the entry goes, the files stay.
    keys("F10", "Right")
    if not wait_for(lambda: named(ITEMS, "Undo Add destination line-1"), 10):
        fail("Edit has no Undo Add destination line-1: %r" %
             [n.name for n in walk(app_window()) if n.getRoleName() in ITEMS and (n.name or "").startswith("Undo")])
    keys("u")
    if not wait_for(lambda: "line-1" not in saved_names(), 15):
        fail("Undo left line-1 in destinations.json")
    if files and not all(os.path.exists(f) for f in files):
        fail("Undo removed the captured files")

    # An entry saved from the shell shows in the open sheet.
    dock = os.path.join(OUT, "dock")
    os.makedirs(dock, mode=0o700, exist_ok=True)
    added = cli(EXE, "destination", "add-folder", "dock", dock)
    if not added.get("ok", True) or "dock" not in saved_names():
        fail("the shell could not add dock: %r" % added)
    if not manage():
        fail("the sheet does not open again")
    elif not wait_for(lambda: shows("dock"), 10):
        fail("the entry added from the shell is not listed within 10 s")
    screenshot(os.path.join(OUT, "shell.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

# A camera change made from the shell taken back in the window: `set
# ExposureTime` on the window's own session labels Edit › Undo, the item
# pressed over AT-SPI restores the old value (read from the shell), Edit ›
# Redo then names the change and puts it back; an undo from the shell moves
# the entry across so that the window offers to redo it.
#
# camera_history.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import os
import subprocess
import sys

import pyatspi

import reader
from reader import fail, failures, focus_window, key, named, press, pump, screenshot, stop, wait_for, app_window

EXE, OUT = sys.argv[1], sys.argv[2]
ITEMS = ("menu item", "check menu item")


def cli(*args):
    return reader.cli(EXE, *args)


def exposure():
    reply = cli("--session", "gui", "get", "ExposureTime")
    if not reply.get("ok"):
        return None
    return reply["result"]["features"][0]["value"]


def edit_item(name):
    """Opens Edit from the bar and finds the item; the bar is left open
    when it is there, closed otherwise."""
    focus_window(gui)
    key("F10")
    pump(0.15)
    key("Right")
    found = wait_for(lambda: named(ITEMS, name), 2)
    if not found:
        key("Escape")
        key("Escape")
        pump(0.15)
    return found


def undo_row(word):
    """The name of Edit's row starting with the word, as it is heard."""
    focus_window(gui)
    key("F10")
    pump(0.15)
    key("Right")
    row = wait_for(lambda: next((n.name for n in reader.walk(app_window()) if n.getRoleName() in ITEMS
                                 and (n.name or "").startswith(word)), None), 5)
    key("Escape")
    key("Escape")
    pump(0.15)
    return row


def menu_press(name, seconds=20):
    """Presses Edit's item of that name once it shows; False when it never does."""
    item = wait_for(lambda: edit_item(name), seconds)
    if not item:
        return False
    return press(item)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 30):
        sys.exit("the window did not appear on the accessibility bus")
    before = wait_for(exposure, 30)
    if before is None:
        sys.exit("the window's session answers no ExposureTime")
    changed = 20000.0 if before != 20000.0 else 30000.0

    # Set from the shell: the window's Edit menu offers to undo it.
    reply = cli("--session", "gui", "set", "ExposureTime=%g" % changed)
    if not reply.get("ok") or exposure() != changed:
        fail("set ExposureTime=%g from the shell: %r" % (changed, reply))
    elif not menu_press("Undo Set ExposureTime"):
        fail("Edit offers no Undo Set ExposureTime after the shell's set (Undo reads %r)" % undo_row("Undo"))
    elif not wait_for(lambda: exposure() == before, 20):
        fail("Edit › Undo left ExposureTime at %r (was %r)" % (exposure(), before))
    else:
        screenshot(os.path.join(OUT, "undone.png"))
        # The undone change is next to redo, and redo puts it back.
        if not menu_press("Redo Set ExposureTime"):
            fail("Edit offers no Redo Set ExposureTime after the undo (Redo reads %r)" % undo_row("Redo"))
        elif not wait_for(lambda: exposure() == changed, 20):
            fail("Edit › Redo left ExposureTime at %r (set was %r)" % (exposure(), changed))

    # Undone from the shell: the window follows, and offers to redo it.
    if exposure() == changed:
        undone = cli("--session", "gui", "undo")
        if not undone.get("ok") or exposure() != before:
            fail("undo from the shell: %r" % undone)
        elif not wait_for(lambda: edit_item("Redo Set ExposureTime"), 20):
            fail("after the shell's undo Edit offers no Redo Set ExposureTime (Redo reads %r)" % undo_row("Redo"))
        else:
            key("Escape")
            key("Escape")
            # What is left to undo is the start of the live view the
            # window made as the camera connected, never the undone set.
            if undo_row("Undo") not in ("Undo", "Undo Start stream"):
                fail("after the shell's undo Edit still offers %r" % undo_row("Undo"))
finally:
    stop(gui, "the window")
sys.exit(1 if failures else 0)

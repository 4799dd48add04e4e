# The storage panel's limits with the keyboard alone, as a screen reader
# user sets them: View › Capture, "Storage & retention" opened, "Keep at
# most" 3 files with "Stop when full": three captures are saved and the
# fourth is refused with the storage-full notice, its file never written;
# choosing "Delete oldest" asks first, in an alert dialog with the focus on
# its Cancel, where Return answers it and the focus goes back to the list.
#
# storage_limits.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), prints one line per failed check and
# exits 1 on any.
import os
import sys

import pyatspi

from reader import (app_window, capture_and_save, capture_panel_by_keyboard, fail, failures, focused_name, keys,
                    saved_pictures, screenshot, stop, tab_to, type_text, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]
ROOT = os.path.join(OUT, "Rudivedava")
ON_FULL = "When a storage limit is reached"


def shows(part):
    return next((n for n in walk(app_window()) if part in (n.name or "")), None)


def alert():
    return next((n for n in walk(app_window()) if n.getRoleName() == "alert"), None)


def deleting_question():
    # The storage-full notice is an alert too: the question is found by its name.
    return next((n for n in walk(app_window()) if n.getRoleName() == "alert" and n.name == "Permanently delete files?"),
                None)


gui = capture_panel_by_keyboard(EXE, OUT)
try:
    if not tab_to("Storage & retention", limit=120):
        sys.exit("Tab never reaches Storage & retention (focus on %r)" % focused_name())
    keys("space")
    if not tab_to("Maximum managed file count", ("text", "entry", "spin button"), limit=20):
        sys.exit("Tab never reaches Maximum managed file count (focus on %r)" % focused_name())
    keys("ctrl+a")
    type_text("3")
    keys("Tab")
    if not wait_for(lambda: shows("3 files"), 10):
        fail("the panel does not read a budget of 3 files")

    for n in range(1, 4):
        if not capture_and_save(gui) or not wait_for(lambda: len(saved_pictures(ROOT)) == n, 20):
            fail("capture %d was not saved under the 3-file limit: %r" % (n, saved_pictures(ROOT)))
            break
    if capture_and_save(gui):
        if not wait_for(lambda: shows("Storage full"), 20):
            fail("the fourth capture brought no storage-full notice")
        if len(saved_pictures(ROOT)) != 3:
            fail("the fourth capture was written past the limit: %r" % saved_pictures(ROOT))
        screenshot(os.path.join(OUT, "full.png"))

    # Delete oldest asks first, the focus on its Cancel.
    if not tab_to(ON_FULL, ("combo box", "push button"), limit=120):
        fail("Tab never reaches %r (focus on %r)" % (ON_FULL, focused_name()))
    else:
        keys("Down", "Return")
        if wait_for(deleting_question, 10) is None:
            shown = alert()
            fail("choosing Delete oldest asked no alert dialog: %r" % (shown.name if shown else None))
        elif not wait_for(lambda: focused_name(("push button",)) == "Cancel", 10):
            fail("the question does not focus Cancel: %r"
                 % [(n.getRoleName(), n.name) for n in walk(app_window()) if n.getState().contains(
                     pyatspi.STATE_FOCUSED)])
        else:
            if not shows("permanently deletes the oldest Rudivedava managed files"):
                fail("the question does not say what is deleted")
            screenshot(os.path.join(OUT, "question.png"))
            # Return on its Cancel answers it: the limits stay as they were.
            keys("Return")
            if not wait_for(lambda: deleting_question() is None, 10):
                fail("Return on Cancel does not answer the question (focus on %r)" % focused_name())
            elif not wait_for(lambda: focused_name(("combo box",)) == ON_FULL, 10):
                fail("answering the question leaves the focus on %r, not on %r" % (focused_name(), ON_FULL))
            if shows("permanently deletes the oldest Rudivedava managed files"):
                fail("Cancel switched the panel to Delete oldest")
finally:
    stop(gui, "the window")
sys.exit(1 if failures else 0)

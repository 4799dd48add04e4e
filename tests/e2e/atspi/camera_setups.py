# Camera setups with the keyboard alone: Camera › Save Setup…, the name
# "line-2-mono" typed and Enter saves the camera's settings (the shell's
# `setup list` shows it); ExposureTime changed from the shell; Camera ›
# Restore Setup…, the saved setup chosen, its review read row by row (the
# pattern camera's settings are image settings: no row carries the badge)
# and Restore bring the saved value back, as the shell reads it. Then the
# line scan pattern camera, whose line rate is not an image setting: its
# row carries the badge "Check before restoring", Restore asks to confirm
# that change in an alert, and Confirm brings the saved line rate back.
#
# camera_setups.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0`
# (its output in OUT_DIR/gui.txt), later `gui -c sim:line` (OUT_DIR/
# gui-line.txt), prints one line per failed check and exits 1 on any.
import os
import subprocess
import sys

import pyatspi

import reader
from reader import app_window, fail, failures, focused_name, keys, pump, screenshot, stop, tab_to, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
ROWS = ("table row", "row")
BADGE = "Check before restoring"


def cli(*args):
    return reader.cli(EXE, *args)


def exposure():
    return reader.feature_value(EXE, "ExposureTime")


def camera_item(name):
    """Camera from the bar, the item chosen with the keyboard."""
    return reader.menu_item(gui, 3, name)


def node(name, roles):
    return next((n for n in walk(app_window()) if n.name == name and n.getRoleName() in roles), None)


def enabled(n):
    return n is not None and n.getState().contains(pyatspi.STATE_ENABLED)


def rows():
    return [n.name for n in walk(app_window()) if n.getRoleName() in ROWS and n.name]


def saved_names():
    reply = cli("setup", "list")
    return [s.get("name") for s in reply.get("result", {}).get("setups", [])] if reply.get("ok") else []


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 30):
        sys.exit("the window did not appear on the accessibility bus")
    before = wait_for(exposure, 30)
    if before is None:
        sys.exit("the window's session answers no ExposureTime")
    pump(1.0)

    # Save: the name field has the focus; Enter saves once the reading is in.
    if not camera_item("Save Setup\u2026"):
        sys.exit("Camera has no Save Setup\u2026 the keyboard reaches")
    if not wait_for(lambda: focused_name(("text", "entry")) == "Setup name", 10):
        fail("Save Setup\u2026 leaves the focus on %r, not the setup name" % focused_name())
    if not wait_for(lambda: node("Save Setup", ("heading",)) or node("Save setup", ("push button", "button")), 10):
        fail("no Save Setup sheet is heard")
    subprocess.run(["xdotool", "type", "--delay", "40", "line-2-mono"], check=False, timeout=30)
    if not wait_for(lambda: enabled(node("Save setup", ("push button", "button"))), 20):
        fail("Save setup stays disabled after typing the name (the camera's reading never came)")
    keys("Return")
    if not wait_for(lambda: "line-2-mono" in saved_names(), 20):
        fail("`setup list` does not show line-2-mono after Enter: %r" % cli("setup", "list"))
    screenshot(os.path.join(OUT, "saved.png"))

    # Changed from the shell, then restored from the window.
    changed = 20000.0 if before != 20000.0 else 30000.0
    reply = cli("--session", "gui", "set", "ExposureTime=%g" % changed)
    if not reply.get("ok") or exposure() != changed:
        fail("set ExposureTime=%g from the shell: %r" % (changed, reply))
    pump(1.0)
    if not camera_item("Restore Setup\u2026"):
        fail("Camera has no Restore Setup\u2026 the keyboard reaches")
    elif not tab_to("Compare setup line-2-mono"):
        fail("Tab never reaches the saved setup line-2-mono (focus on %r)" % focused_name())
    else:
        keys("Return")
        review = wait_for(lambda: [r for r in rows() if r.startswith("ExposureTime:")], 20)
        if not review:
            fail("the review shows no ExposureTime row: %r" % rows())
        else:
            for r in rows():
                print("row: " + r)
            # Microseconds read as milliseconds from 1,000.
            saved = "setup %g ms" % (before / 1000) if before >= 1000 else "setup %g \u00b5s" % before
            if not review[0].endswith(saved):
                fail("the ExposureTime row does not end with %r: %r" % (saved, review[0]))
            # The simulator's writable settings are all image settings: a
            # row with the badge would be a change it does not have.
            badged = [r for r in rows() if r.endswith(BADGE)]
            if badged:
                fail("image settings carry the badge: %r" % badged)
            if node("Restore line-2-mono", ("heading",)) is None:
                fail("the review is not headed Restore line-2-mono")
            screenshot(os.path.join(OUT, "review.png"))
            restore = wait_for(lambda: next((n for n in walk(app_window()) if (n.name or "").startswith("Restore ")
                                             and n.getRoleName() in ("push button", "button") and enabled(n)), None),
                               20)
            if restore is None:
                fail("no enabled Restore button in the review")
            elif not tab_to(restore.name):
                fail("Tab never reaches %r" % restore.name)
            else:
                keys("Return")
                if not wait_for(lambda: exposure() == before, 20):
                    fail("the restore left ExposureTime at %r (saved %r)" % (exposure(), before))
                elif not wait_for(lambda: node("Restore line-2-mono", ("heading",)) is None, 10):
                    fail("the sheet stays open after the restore")
finally:
    stop(gui, "the window")

# The line scan camera: its line rate is not an image setting, so its row
# carries the badge and Restore asks before it changes the camera.
LINE_RATE = "AcquisitionLineRate"
log = open(os.path.join(OUT, "gui-line.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:line"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window, 30):
        sys.exit("the line scan camera's window did not appear on the accessibility bus")
    saved_rate = wait_for(lambda: reader.feature_value(EXE, LINE_RATE), 30)
    if saved_rate is None:
        sys.exit("the line scan camera's session answers no %s" % LINE_RATE)
    pump(1.0)
    if not camera_item("Save Setup\u2026") or not wait_for(lambda: focused_name(("text", "entry")) == "Setup name", 10):
        sys.exit("Save Setup\u2026 does not reach the setup name for the line scan camera")
    subprocess.run(["xdotool", "type", "--delay", "40", "line-rate"], check=False, timeout=30)
    if not wait_for(lambda: enabled(node("Save setup", ("push button", "button"))), 20):
        sys.exit("Save setup stays disabled for the line scan camera")
    keys("Return")
    if not wait_for(lambda: "line-rate" in saved_names(), 20):
        sys.exit("`setup list` does not show line-rate: %r" % cli("setup", "list"))

    changed = saved_rate * 2
    reply = cli("--session", "gui", "set", "%s=%g" % (LINE_RATE, changed))
    if not reply.get("ok") or reader.feature_value(EXE, LINE_RATE) != changed:
        sys.exit("set %s=%g from the shell: %r" % (LINE_RATE, changed, reply))
    pump(1.0)
    if not camera_item("Restore Setup\u2026") or not tab_to("Compare setup line-rate"):
        sys.exit("Restore Setup\u2026 does not reach the saved setup line-rate (focus on %r)" % focused_name())
    keys("Return")
    review = wait_for(lambda: [r for r in rows() if r.startswith(LINE_RATE + ":")], 20)
    if not review:
        sys.exit("the review shows no %s row: %r" % (LINE_RATE, rows()))
    print("row: " + review[0])
    if not review[0].endswith(", " + BADGE):
        fail("the %s row is read without its badge: %r" % (LINE_RATE, review[0]))
    restore = wait_for(lambda: next((n for n in walk(app_window()) if (n.name or "").startswith("Restore ")
                                     and n.getRoleName() in ("push button", "button") and enabled(n)), None), 20)
    if restore is None or not tab_to(restore.name):
        sys.exit("Tab never reaches an enabled Restore button (focus on %r)" % focused_name())
    keys("Return")
    sentence = "Confirm this change: %s " % LINE_RATE
    if not wait_for(lambda: next((n for n in walk(app_window()) if n.getRoleName() == "alert"
                                  and (n.name or "").startswith(sentence)), None), 10):
        fail("Restore asks no alert starting %r" % sentence)
    if reader.feature_value(EXE, LINE_RATE) != changed:
        fail("Restore changed %s before it was confirmed" % LINE_RATE)
    screenshot(os.path.join(OUT, "confirm.png"))
    if not tab_to("Confirm 1 change"):
        fail("Tab never reaches Confirm 1 change (focus on %r)" % focused_name())
    else:
        pump(0.6)  # a confirm within half a second of the question is ignored
        keys("Return")
        if not wait_for(lambda: reader.feature_value(EXE, LINE_RATE) == saved_rate, 20):
            fail("the confirmed restore left %s at %r (saved %r)" % (LINE_RATE, reader.feature_value(EXE, LINE_RATE),
                                                                     saved_rate))
finally:
    stop(gui, "the line scan camera's window")
sys.exit(1 if failures else 0)

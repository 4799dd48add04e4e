# Opens the quick guide with F1 as a screen reader user does and reads it:
# the four first steps, the shortcut groups, Ctrl+Q beside Quit Rudivedava;
# the "Connecting cameras" card opened from its header, Escape closing the
# sheet, and "Enter an address" closing it onto the address field.
#
# quick_guide.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt and pictures of
# the guide in OUT_DIR/guide*.png.
import os
import subprocess
import sys

import pyatspi

from reader import app_window, button, fail, failures, focus_window, key, named, press, screenshot, stop_window, wait_for

EXE, OUT = sys.argv[1], sys.argv[2]
STEPS = ["Connect a camera", "Start the stream", "Capture a frame", "Capture a series"]
GROUPS = ["Editing", "Cameras", "Acquisition", "View", "Panels", "Window"]


def label(name):
    return named(("label",), name)


def middle(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y + box.height / 2.0


def open_guide(child):
    focus_window(child)
    key("F1")
    if not wait_for(lambda: button("Close Quick guide")):
        fail("F1 did not open the quick guide")
        return False
    return True


def read_guide():
    for step in STEPS:
        if not wait_for(lambda: label(step), 5):
            fail("the guide does not read the step %r" % step)
    for group in GROUPS:
        if not label(group):
            fail("the guide does not read the shortcut group %r" % group)
    quit_row, ctrl_q = label("Quit Rudivedava"), label("Ctrl+Q")
    if not quit_row or not ctrl_q:
        fail("no Quit Rudivedava row with Ctrl+Q (%r, %r)" % (quit_row, ctrl_q))
    else:
        (qx, qy), (cx, cy) = middle(quit_row), middle(ctrl_q)
        if abs(qy - cy) > 2 or cx <= qx:
            fail("Ctrl+Q is not in the Quit Rudivedava row: %r against %r" % ((cx, cy), (qx, qy)))


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    if open_guide(gui):
        read_guide()
        screenshot(os.path.join(OUT, "guide.png"))
        header = button("Connecting cameras")
        if not header:
            fail("no Connecting cameras card header")
        else:
            press(header)
            if not wait_for(lambda: label("Streams"), 10):
                fail("the Connecting cameras card did not open")
            elif not button("Check network"):
                fail("the open card has no Check network button")
            screenshot(os.path.join(OUT, "guide-connecting.png"))
        focus_window(gui)
        key("Escape")
        if not wait_for(lambda: not button("Close Quick guide"), 10):
            fail("Escape left the quick guide open")
    if open_guide(gui):
        enter = button("Enter an address")
        if not enter:
            fail("the first step offers no Enter an address")
        else:
            press(enter)
            if not wait_for(lambda: not button("Close Quick guide"), 10):
                fail("Enter an address left the quick guide open")
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

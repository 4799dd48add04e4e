# The window's close button as the window manager sends it (WM_DELETE_WINDOW)
# while the quick guide is open: the guide closes and the window stays;
# pressed again, the settings are saved in the background and the program
# ends with status 0.
#
# close_button.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import os
import subprocess
import sys

import pyatspi

from reader import app_window, button, close_button, fail, failures, focus_window, key, wait_for, x_windows

EXE, OUT = sys.argv[1], sys.argv[2]
PREFS = os.path.join(OUT, "gui.prefs.json")


def press_close_button(child):
    """Presses the child's window's close button."""
    found = x_windows(child)
    if not found:
        fail("the window is not on the display")
        return
    close_button(found[-1])


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=open(os.path.join(OUT, "gui.txt"), "w"),
                       stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    focus_window(gui)
    key("F1")
    if not wait_for(lambda: button("Close Quick guide")):
        sys.exit("F1 did not open the quick guide")
    press_close_button(gui)
    if not wait_for(lambda: button("Close Quick guide") is None, 10):
        fail("the close button left the quick guide open")
    wait_for(lambda: False, 1.0)
    if gui.poll() is not None:
        fail("the close button over the quick guide ended the window (status %d)" % gui.returncode)
    else:
        press_close_button(gui)
        try:
            rc = gui.wait(20)
            if rc != 0:
                fail("the close button with nothing in front ended the window with status %d" % rc)
            if not os.path.exists(PREFS):
                fail("the window closed without its settings in %s" % PREFS)
        except subprocess.TimeoutExpired:
            fail("the close button with nothing in front left the window open for 20 s")
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()
sys.exit(1 if failures else 0)

# Ctrl+Q while the settings cannot be saved: with the state folder made
# read-only, the window stays and shows "Could Not Save Settings"; Cancel
# takes the dialog away and leaves the window running; once the folder is
# writable again, Retry saves the settings and the program exits 0.
#
# As root the window runs without the capability to write past file
# permissions, so the read-only folder holds for it as for anyone else.
#
# quit_unsaved.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt.
import json
import os
import subprocess
import sys

import pyatspi

from reader import app_window, button, fail, failures, focus_window, key, press, screenshot, wait_for, walk

EXE, OUT = sys.argv[1], sys.argv[2]
PREFS = os.path.join(OUT, "gui.prefs.json")


def dialog():
    return next((n for n in walk(app_window()) if (n.name or "") == "Could Not Save Settings"), None)


def quit_refused(what):
    focus_window(gui)
    key("ctrl+q")
    if not wait_for(dialog, 15):
        fail("%s: Ctrl+Q over a read-only state folder showed no Could Not Save Settings" % what)
        return False
    if gui.poll() is not None:
        fail("%s: the window ended (status %d) although its settings were not saved" % (what, gui.returncode))
        return False
    return True


unprivileged = []
if os.geteuid() == 0:
    unprivileged = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"]

pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
gui = subprocess.Popen(unprivileged + [EXE, "gui"], stdout=open(os.path.join(OUT, "gui.txt"), "w"),
                       stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    os.chmod(OUT, 0o500)
    try:
        if quit_refused("first"):
            screenshot(os.path.join(OUT, "could-not-save.png"))
            if not (button("Cancel") and button("Retry")):
                fail("the dialog does not offer Cancel and Retry")
            press(button("Cancel"))
            if not wait_for(lambda: dialog() is None, 10):
                fail("Cancel left the dialog up")
            wait_for(lambda: False, 1.0)
            if gui.poll() is not None:
                fail("Cancel ended the window (status %d)" % gui.returncode)
            quit_refused("again")
    finally:
        os.chmod(OUT, 0o700)
    if gui.poll() is None and dialog():
        press(button("Retry"))
        try:
            if gui.wait(20) != 0:
                fail("Retry with the folder writable ended with status %d" % gui.returncode)
        except subprocess.TimeoutExpired:
            fail("Retry with the folder writable did not end the program within 20 s")
        try:
            with open(PREFS) as f:
                json.load(f)
        except (OSError, ValueError) as e:
            fail("no readable gui.prefs.json after Retry: %s" % e)
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()

sys.exit(1 if failures else 0)

# Works the workbench window as a screen reader does, over AT-SPI: the
# simulator camera chosen in the welcome list, its stream started, and the
# live picture read back.
#
# screen_reader.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui --simulate`
# once this script listens (its output in OUT_DIR/gui.txt), prints one line
# per failed check and exits 1 on any.
import os
import re
import subprocess
import sys

import pyatspi

from reader import (app_window, fail, failures, find, focus_window, is_sim0_card, key, press, screenshot, stop_window,
                    stream_started, unnamed, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]


def check_activity_drawer():
    # The toolbar's Activity opens the drawer on what the session did (the
    # stream started above is there) and closes it again; so does its
    # shortcut, Ctrl+J. The drawer itself has nothing that closes it.
    def activity():
        return next((n for n in walk(app_window()) if n.getRoleName() in ("push button", "toggle button")
                     and n.name == "Session activity"), None)

    if not wait_for(activity):
        fail("no Activity button in the toolbar")
        return

    def copy_log():
        return find(app_window(), "push button", lambda n: n == "Copy activity log")

    press(activity())
    if not wait_for(copy_log):
        fail("Activity did not open the activity drawer")
        return
    started = wait_for(lambda: find(app_window(), "label", lambda n: "start" in n.lower()
                                    and ("sim:0" in n or "Pattern" in n or "·" in n)))
    if not started:
        fail("the activity drawer does not list the stream start: %r"
             % sorted({n.name for n in walk(app_window()) if n.getRoleName() == "label"}))
    if find(app_window(), "push button", lambda n: n == "Close Activity"):
        fail("the activity drawer has a close button of its own")
    try:
        screenshot(os.path.join(OUT, "activity.png"))
    except FileNotFoundError:
        pass
    press(activity())
    if not wait_for(lambda: not copy_log()):
        fail("the toolbar's Activity left the drawer open")
        return
    focus_window(gui)
    key("ctrl+j")
    if not wait_for(copy_log):
        fail("Ctrl+J did not open the activity drawer")
        return
    key("ctrl+j")
    if not wait_for(lambda: not copy_log()):
        fail("Ctrl+J left the activity drawer open")


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    window = wait_for(app_window)
    if not window:
        sys.exit("the window did not appear on the accessibility bus")
    # The card of the simulated camera: its name, with its serial and
    # transport as its detail.
    choice = wait_for(lambda: next((n for n in walk(app_window()) if n.getRoleName() == "push button"
                                    and is_sim0_card(n)), None))
    if not choice:
        fail("no camera sim:0 in the welcome list")
    else:
        press(choice)
        if not stream_started():
            fail("sim:0 neither streams nor offers Start stream after choosing it")
        else:
            picture = wait_for(lambda: find(app_window(), "image",
                                            lambda n: re.fullmatch(r".+\. Live camera preview, \d+ by \d+ pixels\.", n)), 30)
            if not picture:
                fail("no live picture after starting the stream")
            else:
                print("heard: " + picture.name)
                if unnamed(app_window()):
                    fail("the streaming window has controls without a name: %r" % unnamed(app_window()))
                check_activity_drawer()
    try:  # a screenshot to look at, where ImageMagick is at hand
        screenshot(os.path.join(OUT, "screen.png"))
    except FileNotFoundError:
        pass
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

# The window with a camera, worked from the keyboard as a new user does:
# the agent briefing leaves it running; Ctrl+0 fits the whole picture inside the stage,
# clear of the status strip, the toolbar and the side panels.
#
# window_faults.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0
# --simulate` (its output in OUT_DIR/gui.txt), prints one line per failed
# check and exits 1 on any.
import os
import re
import subprocess
import sys

import pyatspi

from reader import (app_window, button, fail, failures, focus_window, key, named, press, screenshot, stop_window, stream_started,
                    unnamed, wait_for, walk)

EXE, OUT = sys.argv[1], sys.argv[2]


def running(child, what):
    if child.poll() is not None:
        fail("the window ended with status %d after %s" % (child.returncode, what))
        return False
    return True


def picture():
    return next((n for n in walk(app_window()) if n.getRoleName() == "image"
                 and " preview, 640 by 480 pixels" in (n.name or "")), None)


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def zoom_label():
    return next((n for n in walk(app_window()) if n.getRoleName() == "label"
                 and re.fullmatch(r"\d+%", n.name or "")), None)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    stream_started()
    if not wait_for(picture, 30):
        sys.exit("no picture of sim:0 came")

    # The agent briefing, from the quick guide.
    focus_window(gui)
    key("F1")
    agent = wait_for(lambda: button("Open agent setup"), 10)
    if not agent:
        fail("the quick guide offers no agent setup")
    else:
        press(agent)
        if not wait_for(lambda: named(("label",), "Give your agent this workbench"), 10):
            fail("the agent briefing did not open")
        if running(gui, "opening the agent briefing"):
            screenshot(os.path.join(OUT, "agent.png"))
        if unnamed(app_window()):
            fail("the agent briefing has controls without a name: %r" % unnamed(app_window()))
        focus_window(gui)
        key("Escape")
        wait_for(lambda: not named(("label",), "Give your agent this workbench"), 10)

    # Fit: the whole picture inside the stage element.
    if running(gui, "closing the briefing"):
        focus_window(gui)
        key("ctrl+0")
        stage = extents(picture())
        subprocess.run(["xdotool", "mousemove", str(stage.x + stage.width // 2), str(stage.y + stage.height // 2)],
                       check=False, timeout=30)
        label = wait_for(zoom_label, 10)
        if not label:
            fail("the picture's controls show no zoom")
        else:
            stage = extents(picture())
            z = int(label.name[:-1]) / 100.0
            shown = (640 * z, 480 * z)
            print("stage %dx%d, zoom %s, picture %.0fx%.0f" % (stage.width, stage.height, label.name, *shown))
            # The label is rounded to whole per cent: half a per cent of slack.
            slack = (640 * 0.005 + 1, 480 * 0.005 + 1)
            if shown[0] > stage.width + slack[0] or shown[1] > stage.height + slack[1]:
                fail("after Ctrl+0 the picture (%.0f x %.0f at %s) overflows the stage (%d x %d)"
                     % (shown[0], shown[1], label.name, stage.width, stage.height))
            elif shown[0] < stage.width - slack[0] and shown[1] < stage.height - slack[1]:
                fail("after Ctrl+0 the picture (%.0f x %.0f at %s) does not fill the stage (%d x %d)"
                     % (shown[0], shown[1], label.name, stage.width, stage.height))
            screenshot(os.path.join(OUT, "fit.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)

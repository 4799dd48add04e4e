# A second camera window on the same session, as a person opens one: the
# window of sim:0 streams, Ctrl+N opens a window beside it, sim:1 chosen
# there streams in it while the first keeps its own picture; the first's
# close button closes it and leaves the second running; Ctrl+N there opens
# another, and Ctrl+Q ends both with status 0.
#
# second_window.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0
# --simulate` (its output in OUT_DIR/gui.txt, screenshots beside it),
# prints one line per failed check and exits 1 on any.
import os
import subprocess
import sys

import pyatspi

from reader import (app_windows as frames, close_button, fail, failures, key, press, pump, screenshot, stream_started, wait_for,
                    walk, x_windows)

EXE, OUT = sys.argv[1], sys.argv[2]


def in_window(window, roles, test):
    return next((n for n in walk(window) if n.getRoleName() in roles and test(n.name or "", n.description or "")),
                None)


def picture(window):
    """The window's live picture."""
    return in_window(window, ("image",), lambda name, _: " Live camera preview, " in name)


def showing(window, serial):
    """The window streams the camera of that serial number: its title names
    it (both simulated cameras are the same model) and its live picture is
    there."""
    return ("S/N " + serial) in (window.name or "") and picture(window)


def focus(x_window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(x_window)], check=False, timeout=30)


def start_stream(window):
    stream_started(root=window)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(lambda: len(frames()) == 1):
        sys.exit("the window did not appear on the accessibility bus")
    start_stream(frames()[0])
    if not wait_for(lambda: picture(frames()[0]), 30):
        sys.exit("no picture of sim:0 came")
    first_x = wait_for(lambda: x_windows(gui), 10)
    if not first_x:
        sys.exit("the window is not on the X display")

    # Connect to Camera beside a camera: a window of its own.
    focus(first_x[-1])
    key("ctrl+n")
    if not wait_for(lambda: len(frames()) == 2, 20):
        sys.exit("Ctrl+N opened no second window")
    second_x = wait_for(lambda: [w for w in x_windows(gui) if w not in first_x], 10)
    if not second_x:
        sys.exit("the second window is not on the X display")
    second = frames()[1]
    # sim:1 typed into its address field, as a person connects another camera.
    focus(second_x[-1])
    key("ctrl+l")
    subprocess.run(["xdotool", "type", "--delay", "50", "sim:1"], check=False, timeout=30)
    key("Return")
    start_stream(second)
    if not wait_for(lambda: showing(frames()[1], "SIM1"), 30):
        fail("no picture of sim:1 came in the second window")
    # The first window's title names the serial number only once its own
    # snapshot lists the second camera of the same model, a tick or more
    # after the second window's does.
    if not wait_for(lambda: showing(frames()[0], "SIM0"), 10):
        fail("the first window lost its picture of sim:0")
    if showing(frames()[0], "SIM1") or showing(frames()[1], "SIM0"):
        fail("a camera shows in both windows")
    # Each window's picture to look at: no window manager stacks them here.
    subprocess.run(["xdotool", "windowraise", str(first_x[-1])], check=False, timeout=30)
    pump(1.0)
    screenshot(os.path.join(OUT, "first-window.png"))
    subprocess.run(["xdotool", "windowraise", str(second_x[-1])], check=False, timeout=30)
    pump(1.0)
    screenshot(os.path.join(OUT, "second-window.png"))

    # Closing the first with its close button leaves the second running.
    close_button(first_x[-1])
    if not wait_for(lambda: len(frames()) == 1, 20):
        fail("the close button did not close the first window")
    if gui.poll() is not None:
        sys.exit("the program ended with status %d when its first window closed" % gui.returncode)
    if not wait_for(lambda: frames() and picture(frames()[0]), 10):
        fail("the second window does not show sim:1 after the first closed")
    screenshot(os.path.join(OUT, "second-left.png"))

    # Another window beside it, then Ctrl+Q ends both with status 0.
    focus(second_x[-1])
    key("ctrl+n")
    if not wait_for(lambda: len(frames()) == 2, 20):
        fail("Ctrl+N in the second window opened no other")
    focus(second_x[-1])
    key("ctrl+q")
    try:
        rc = gui.wait(20)
        if rc != 0:
            fail("Ctrl+Q ended the program with status %d" % rc)
    except subprocess.TimeoutExpired:
        fail("Ctrl+Q did not end the program within 20 s")
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()
sys.exit(1 if failures else 0)

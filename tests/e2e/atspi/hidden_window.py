# A window taken off the screen stops taking preview frames, and takes the
# newest one when it is shown again: `gui -c sim:0 --simulate` streams,
# then its X window is unmapped (as minimising does; the tests' X server
# runs no window manager) and mapped again.
#
# The session's status tells whether the window takes frames: while a
# window watches the camera's frame ring, a frame it did not take before the
# next one came counts as a skipped preview; a ring that nobody has read for
# 2 s stops counting. A window that keeps taking frames while unmapped
# therefore shows no burst of skipped previews after the unmap, and one
# that stopped shows a burst that ends.
#
# hidden_window.py EXECUTABLE OUT_DIR: prints one line per failed check and
# exits 1 on any; the window's output is in OUT_DIR/gui.txt, screenshots
# beside it.
import os
import subprocess
import sys
import time

import pyatspi

import reader
from reader import app_window, fail, failures, focus_window, pump, screenshot, stop_window, wait_for, walk, x_windows

EXE, OUT = sys.argv[1], sys.argv[2]


def camera():
    """sim:0's record in the window's session, or None."""
    reply = reader.cli(EXE, "--session", "gui", "status")
    if not reply.get("ok"):
        return None
    cameras = reply.get("result", {}).get("cameras", [])
    return next((c for c in cameras if c.get("info", {}).get("id") == "sim:0"), None)


def counts():
    c = camera() or {}
    return c.get("frames", 0), c.get("preview_skipped", 0)


def over(seconds):
    """Frames the camera sent and previews the window skipped in that time."""
    frames, skipped = counts()
    pump(seconds)
    frames_after, skipped_after = counts()
    return frames_after - frames, skipped_after - skipped


def texts():
    return [n.name or "" for n in walk(app_window())]


def live_picture():
    return next((n for n in walk(app_window()) if n.getRoleName() == "image"
                 and " Live camera preview, " in (n.name or "")), None)


def overdue():
    return [t for t in texts() if t.startswith("No new frame for ")]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=False, timeout=30)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(app_window):
        sys.exit("the window did not appear on the accessibility bus")
    reader.stream_started()
    if not wait_for(live_picture, 30):
        sys.exit("no live picture of sim:0 came")
    window = wait_for(lambda: x_windows(gui), 10)
    if not window:
        sys.exit("the window is not on the X display")
    focus_window(gui)
    pump(2.0)  # the preview settles into its pace

    shown_frames, shown_skipped = over(3.0)
    if shown_frames < 10:
        sys.exit("sim:0 sent only %d frames in 3 s" % shown_frames)
    screenshot(os.path.join(OUT, "shown.png"))

    xdotool("windowunmap", "--sync", str(window[-1]))
    # The window notices within its tick; a ring nobody reads stops counting
    # its skipped previews 2 s after the last read.
    burst_frames, burst = over(4.0)
    quiet_frames, quiet = over(3.0)
    print("shown: %d frames, %d skipped; unmapped: %d frames, %d skipped, then %d frames, %d skipped"
          % (shown_frames, shown_skipped, burst_frames, burst, quiet_frames, quiet))
    if burst < max(5, burst_frames // 4):
        fail("the unmapped window kept taking frames: %d of %d frames skipped after the unmap (%d of %d while shown)"
             % (burst, burst_frames, shown_skipped, shown_frames))
    if quiet > 1:
        fail("the unmapped window still took frames now and then: %d skipped in its last 3 s" % quiet)
    if quiet_frames < 10:
        fail("sim:0 stopped streaming while the window was unmapped (%d frames in 3 s)" % quiet_frames)

    # Shown again, it takes the newest frame at once and goes on taking
    # them: no "No new frame" after 7 s away, nor once a frame older than
    # the stage's 3 s would be overdue.
    mapped_at = time.monotonic()
    xdotool("windowmap", "--sync", str(window[-1]))
    focus_window(gui)
    if not wait_for(lambda: live_picture() and not overdue(), 5):
        fail("mapped again, the window shows %r instead of a live picture" % overdue())
    else:
        print("live again %.1f s after the map" % (time.monotonic() - mapped_at))
    pump(4.0)
    if overdue() or not live_picture():
        fail("4 s after the map the stage says %r" % overdue())
    if any("Switched to Efficient mode" in t for t in texts()):
        fail("the time away was judged as falling behind: the window switched to Efficient mode")
    screenshot(os.path.join(OUT, "shown-again.png"))
    stop_window(gui)
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()
sys.exit(1 if failures else 0)

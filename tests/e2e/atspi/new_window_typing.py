# An address typed at once into the window that Ctrl+N opens, as a new user
# types it: the window of sim:0 streams, Ctrl+N opens a window beside it,
# and `rtsp://x` typed with nothing clicked in between lands whole in the new
# window's address field, which has the keyboard; no letter of it became a
# one-key shortcut (r is the focus region's) in either window.
#
# new_window_typing.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0
# --simulate` (its output in OUT_DIR/gui.txt, a screenshot beside it),
# prints one line per failed check and exits 1 on any.
import os
import subprocess
import sys

import pyatspi

from reader import (app_windows as frames, ended, fail, failures, key, pump, screenshot, stream_started, wait_for, walk,
                    x_windows)

EXE, OUT = sys.argv[1], sys.argv[2]
TYPED = "rtsp://x"


def address_field(window):
    return next((n for n in walk(window) if n.getRoleName() in ("entry", "text") and n.name == "Camera address"), None)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def named_in(window, name):
    return next((n for n in walk(window) if (n.name or "") == name), None)


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(lambda: len(frames()) == 1):
        sys.exit("the window did not appear on the accessibility bus")
    stream_started(root=frames()[0])
    first_x = wait_for(lambda: x_windows(gui), 10)
    if not first_x:
        sys.exit("the window is not on the X display")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(first_x[-1])], check=False, timeout=30)
    if named_in(frames()[0], "Hide focus region") is not None:
        sys.exit("the focus region is open before anything was typed")

    key("ctrl+n")
    if not wait_for(lambda: len(frames()) == 2, 20):
        sys.exit("Ctrl+N opened no second window")
    second = frames()[1]
    field = wait_for(lambda: address_field(second), 10)
    if field is None:
        sys.exit("the new window has no address field")
    if not wait_for(lambda: address_field(frames()[1]).getState().contains(pyatspi.STATE_FOCUSED), 10):
        fail("the new window's address field does not have the keyboard")
    # Typed where the keyboard is, nothing clicked first.
    subprocess.run(["xdotool", "type", "--delay", "60", TYPED], check=False, timeout=30)
    if not wait_for(lambda: text_of(address_field(frames()[1])) == TYPED, 10):
        fail("the address field holds %r, not %r" % (text_of(address_field(frames()[1])), TYPED))
    pump(1.0)
    if named_in(frames()[0], "Hide focus region") is not None:
        fail("a typed r opened the first window's focus region")
    if any(named_in(w, "Close Quick guide") is not None for w in frames()):
        fail("a typed letter opened the quick guide")
    screenshot(os.path.join(OUT, "typed.png"))
    key("ctrl+q")
    ended(gui, "the program", "Ctrl+Q")
finally:
    if gui.poll() is None:
        gui.kill()
        gui.wait()
sys.exit(1 if failures else 0)

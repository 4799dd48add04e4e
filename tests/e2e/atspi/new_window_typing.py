# An address typed at once into the window that Ctrl+N opens, as a new user
# types it: started as the desktop entry starts it, under a window manager,
# "Try a simulated camera" clicked, Ctrl+N opens a window beside it, and
# `rtsp://x` typed a few seconds later with nothing clicked in between lands
# whole in the new window's address field, which has the keyboard; no letter
# of it became a one-key shortcut (r is the focus region's) in either window.
# With RDV_OFFLINE=1 (in_offline_netns.sh: a network of loopback only, as an
# offline computer has) the welcome views show discovery's warning first,
# which comes into the new window while its field has the keyboard.
#
# new_window_typing.py EXECUTABLE OUT_DIR: its output in OUT_DIR/gui.txt, a
# screenshot beside it; prints one line per failed check and exits 1 on any,
# 77 (skipped) without openbox.
import os
import shlex
import subprocess
import sys

import pyatspi

from reader import (active_window_name, app_windows as frames, ended, fail, failures, key, pump, screenshot,
                    stream_started, wait_for, walk, window_manager)

EXE, OUT = sys.argv[1], sys.argv[2]
TYPED = "rtsp://x"
OFFLINE = os.environ.get("RDV_OFFLINE") == "1"
ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "packaging", "linux",
                     "dev.rudivedava.Rudivedava.desktop")


def desktop_command():
    """The desktop entry's Exec line, this build's executable for its program."""
    with open(ENTRY) as f:
        line = next(l for l in f if l.startswith("Exec="))
    words = [w for w in shlex.split(line[len("Exec="):]) if not w.startswith("%")]
    return [EXE, *words[1:]]


def address_field(window):
    return next((n for n in walk(window) if n.getRoleName() in ("entry", "text") and n.name == "Camera address"), None)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def named_in(window, name):
    return next((n for n in walk(window) if (n.name or "") == name), None)


def warning_in(window):
    return next((n for n in walk(window) if "ONVIF discovery: cannot send" in (n.name or "")), None)


def settled(node):
    """The node's place on the screen when it is the same 0.3 s later, else None."""
    before = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pump(0.3)
    after = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    same = (before.x, before.y, before.width, before.height) == (after.x, after.y, after.width, after.height)
    return after if same else None


def undo_labels():
    """Each window's Undo button, as its label tells what it would undo."""
    return [next((n.name for n in walk(w) if n.getRoleName() == "push button" and (n.name or "").startswith("Undo")),
                 None) for w in frames()]


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
log = open(os.path.join(OUT, "gui.txt"), "w")
with window_manager(OUT) as wm:
    gui = subprocess.Popen(desktop_command(), stdout=log, stderr=subprocess.STDOUT)
    try:
        if not wait_for(lambda: len(frames()) == 1):
            sys.exit("the window did not appear on the accessibility bus")
        if OFFLINE and not wait_for(lambda: warning_in(frames()[0]), 20):
            sys.exit("the welcome view shows no ONVIF warning in a network of loopback only")
        simulate = wait_for(lambda: next((n for n in walk(frames()[0]) if n.getRoleName() == "push button"
                                          and n.name == "Try a simulated camera"), None), 20)
        if simulate is None:
            sys.exit("the welcome view offers no Try a simulated camera")
        # Clicked as a person clicks, the pointer left where it was, once the
        # button stands still: the warning line slides in above it, and a
        # loaded machine draws that slowly.
        at = wait_for(lambda: settled(simulate), 10) or simulate.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(at.x + at.width // 2), str(at.y + at.height // 2),
                        "click", "1"], check=False, timeout=30)
        if not stream_started(root=frames()[0]):
            sys.exit("the simulated camera's stream never started")
        first_title = frames()[0].name
        if not wait_for(lambda: active_window_name() == first_title, 10):
            sys.exit("the window manager did not make the camera's window active (%r)" % active_window_name())
        if named_in(frames()[0], "Hide focus region") is not None:
            sys.exit("the focus region is open before anything was typed")

        key("ctrl+n")
        if not wait_for(lambda: len(frames()) == 2, 20):
            sys.exit("Ctrl+N opened no second window")
        if wait_for(lambda: address_field(frames()[1]), 10) is None:
            sys.exit("the new window has no address field")
        if OFFLINE and not wait_for(lambda: warning_in(frames()[1]), 20):
            fail("the new window's welcome view shows no ONVIF warning")
        pump(2.5)  # as long as a person takes to start typing
        if not address_field(frames()[1]).getState().contains(pyatspi.STATE_FOCUSED):
            fail("the new window's address field does not have the keyboard")
        if active_window_name() != frames()[1].name:
            fail("the window manager's active window is %r, not the new window" % active_window_name())
        if wm.poll() is not None:
            fail("the window manager ended")
        undo_before = undo_labels()
        # Typed where the keyboard is, nothing clicked first.
        subprocess.run(["xdotool", "type", "--delay", "60", TYPED], check=False, timeout=30)
        if not wait_for(lambda: text_of(address_field(frames()[1])) == TYPED, 10):
            fail("the address field holds %r, not %r" % (text_of(address_field(frames()[1])), TYPED))
        pump(1.0)
        undo_after = undo_labels()
        if undo_after[0] != undo_before[0]:
            fail("a typed letter reached the first window: its Edit reads %r" % undo_after[0])
        if undo_after[1] not in (undo_before[1], "Undo Edit camera address"):
            fail("a typed letter became a shortcut in the new window: its Edit reads %r" % undo_after[1])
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

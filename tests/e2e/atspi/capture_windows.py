# Two camera windows on one session, each with its own capture settings, as
# a person sets them: in the window of sim:1 the frame count is typed to 3,
# the Save-to chosen as the destination "second" and the file names as
# "Numbered" from the keyboard, while the window of sim:0 keeps 1 frame, This
# computer and its own file names; Capture All from the first window saves
# sim:0's frame as the first window asks and sim:1's three frames, numbered,
# into "second", and its notice names how many files went where.
#
# capture_windows.py EXECUTABLE OUT_DIR: starts `EXECUTABLE gui -c sim:0
# --simulate` (its output in OUT_DIR/gui.txt), prints one line per failed
# check and exits 1 on any.
import glob
import os
import subprocess
import sys

import pyatspi

from reader import (Said, app_windows as frames, fail, failures, key, pump, screenshot, stop_window, stream_started,
                    wait_for, walk, x_windows)

EXE, OUT = sys.argv[1], sys.argv[2]
SECOND = os.path.join(OUT, "second")
FIELDS = ("text", "entry")


def in_window(window, roles, test):
    return next((n for n in walk(window) if n.getRoleName() in roles and test(n.name or "")), None)


def picture(window):
    return in_window(window, ("image",), lambda name: " Live camera preview, " in name)


def showing(window, serial):
    return ("S/N " + serial) in (window.name or "") and picture(window)


def focus(x_window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(x_window)], check=False, timeout=30)


def field(window, name):
    return in_window(window, FIELDS, lambda n: n == name)


def text_of(node):
    if node is None:
        return None
    t = node.queryText()
    return t.getText(0, t.characterCount)


def edit(window, name, text):
    """Types the text into the window's field of that name, replacing what it held."""
    f = field(window, name)
    if f is None:
        fail("the window has no %s field: %r" % (name, [n.name for n in walk(window) if n.getRoleName() in FIELDS]))
        return False
    f.queryEditableText().setTextContents(text)
    return wait_for(lambda: text_of(field(window, name)) == text, 10)


def press(window, name):
    b = in_window(window, ("push button",), lambda n: n == name)
    if b is None:
        return False
    b.queryAction().doAction(0)
    return True


def choose(window, combo, typed):
    """Chooses the option of the window's drop-down that starts with the typed text, from the keyboard."""
    c = in_window(window, ("combo box",), lambda n: n == combo)
    if c is None:
        fail("the window has no %s drop-down: %r" % (combo, [n.name for n in walk(window) if n.getRoleName() == "combo box"]))
        return False
    c.queryComponent().grabFocus()
    pump(0.3)
    subprocess.run(["xdotool", "type", "--delay", "60", typed], check=False, timeout=30)
    pump(0.3)
    key("Return")
    pump(0.5)
    return True


def combo_value(window, combo):
    c = in_window(window, ("combo box",), lambda n: n == combo)
    if c is None:
        return None
    try:
        return c.queryText().getText(0, -1) or c.description
    except NotImplementedError:
        return c.description


def window_of(serial):
    return next((w for w in frames() if ("S/N " + serial) in (w.name or "")), None)


def files_in(folder):
    return sorted(glob.glob(os.path.join(folder, "**", "*.png"), recursive=True))


pyatspi.Registry.registerEventListener(lambda e: None, "object:state-changed")
os.makedirs(SECOND, mode=0o700, exist_ok=True)
subprocess.run([EXE, "destination", "add-folder", "second", SECOND], check=False, timeout=60,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
said = Said()
log = open(os.path.join(OUT, "gui.txt"), "w")
gui = subprocess.Popen([EXE, "gui", "-c", "sim:0", "--simulate"], stdout=log, stderr=subprocess.STDOUT)
try:
    if not wait_for(lambda: len(frames()) == 1):
        sys.exit("the window did not appear on the accessibility bus")
    stream_started(root=frames()[0])
    if not wait_for(lambda: picture(frames()[0]), 30):
        sys.exit("no picture of sim:0 came")
    first_x = wait_for(lambda: x_windows(gui), 10)
    focus(first_x[-1])
    key("ctrl+n")
    if not wait_for(lambda: len(frames()) == 2, 20):
        sys.exit("Ctrl+N opened no second window")
    second_x = wait_for(lambda: [w for w in x_windows(gui) if w not in first_x], 10)
    focus(second_x[-1])
    key("ctrl+l")
    subprocess.run(["xdotool", "type", "--delay", "50", "sim:1"], check=False, timeout=30)
    key("Return")
    if not wait_for(lambda: window_of("SIM1"), 30):
        sys.exit("the second window never showed sim:1")
    stream_started(root=window_of("SIM1"))
    first, second = window_of("SIM0"), window_of("SIM1")
    pump(1)

    # The second window's own count, Save-to and file names.
    focus(second_x[-1])
    names_before = combo_value(first, "File names")
    if not edit(second, "Capture count", "3"):
        fail("the second window's Frames field does not take 3")
    choose(second, "Save destination", "second")
    choose(second, "File names", "Numbered")
    pump(2)
    first, second = window_of("SIM0"), window_of("SIM1")
    if text_of(field(first, "Capture count")) != "1":
        fail("the second window's frame count reached the first: %r" % text_of(field(first, "Capture count")))
    if combo_value(first, "File names") != names_before:
        fail("the second window's file names reached the first: %r, then %r" %
             (names_before, combo_value(first, "File names")))
    screenshot(os.path.join(OUT, "settings.png"))

    # Capture All from the first window.
    focus(first_x[-1])
    since = said.mark()
    if not press(first, "Capture All"):
        fail("the first window has no Capture All button")
    if not wait_for(lambda: len(files_in(SECOND)) == 3, 40):
        fail("Capture All saved %r in the second window's destination, not its 3 frames of sim:1" % files_in(SECOND))
    elif not all(os.path.basename(f).startswith("capture-") for f in files_in(SECOND)):
        fail("sim:1's frames are not numbered as its window asks: %r" % files_in(SECOND))
    root = os.path.join(OUT, "Rudivedava")
    if not wait_for(lambda: len(files_in(root)) == 1, 20):
        fail("Capture All saved %r under the first window's root, not its 1 frame of sim:0" % files_in(root))
    heard = wait_for(lambda: said.heard("Saved 4 files from 2 cameras", since, ("status bar", "alert")), 20)
    if heard is None:
        fail("Capture All's notice does not say what it saved: %r" % said.names[since:])
    screenshot(os.path.join(OUT, "captured.png"))
finally:
    stop_window(gui)
sys.exit(1 if failures else 0)
